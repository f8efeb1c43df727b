#ifndef BM_PROCESS_INTERNAL_H
#define BM_PROCESS_INTERNAL_H

/* Helpers of the process functions that stay inside the library (not exported). */

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* How long bm_process_spawn waits for its child, in milliseconds. */
extern unsigned bm_process_spawn_wait_ms;

/* Splits a command line into a null-terminated argument vector: blanks separate, double quotes
 * group, a tripled double quote is one literal quote. Free with bm_process_free_command. */
int bm_process_split_command(const char* command, char*** argv);
void bm_process_free_command(char** argv);

/* Whether password matches a crypt(3) hash; locked and empty hashes match nothing. */
int bm_process_password_matches(const char* password, const char* hash);

BM_END_DECLS

#endif
