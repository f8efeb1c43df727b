#ifndef BM_PROCESS_H
#define BM_PROCESS_H

/* Processes: start programs (never through a shell), as the current user or, when running as
 * root, as another user; wait for them, test and end them; read and set environment
 * variables; run a program as a foreground service that stops on SIGTERM. */

#include <bm/bm_types.h>

BM_BEGIN_DECLS

#define BM_PROCESS_NAME_SIZE 512

/* States of bm_process_wait. */
#define BM_PROCESS_ENDED 0
#define BM_PROCESS_RUNNING 1
#define BM_PROCESS_ABANDONED 2
#define BM_PROCESS_WAIT_FAILED 3

/* A started process. The token is the user a logon chose (uid and gid, -1 for none). */
typedef struct bm_process_t {
    int pid;
    int pidfd;
    int tid;
    int token_uid;
    int token_gid;
    char user[BM_PROCESS_NAME_SIZE];
    char domain[BM_PROCESS_NAME_SIZE];
    int exit_code;
    int reaped;
    int killed;
} bm_process_t;

typedef struct bm_process_credentials_t {
    const char* user; /* optionally DOMAIN\user */
    const char* password;
} bm_process_credentials_t;

typedef int (*bm_process_prepare_t)(bm_process_t* process, void* context);
typedef int (*bm_process_main_t)(int argc, char** argv);

int bm_process_create(bm_process_t* process, const char* command);
int bm_process_spawn(const char* command, const char** variables, unsigned count);
int bm_process_runas(bm_process_t* process, const bm_process_credentials_t* credentials);
int bm_process_fork(bm_process_t* process, const char* command, const char* folder,
                    void* unused1, void* unused2, void* unused3, bm_process_prepare_t prepare,
                    void* context);
int bm_process_kill(bm_process_t* process);
int bm_process_wait(bm_process_t* process, unsigned milliseconds, int* state);
int bm_process_exited(bm_process_t* process, int* exited, unsigned* code);
int bm_process_waitany(void);
int bm_process_setenv(const char* name, const char* value);
int bm_process_getenv(const char* name, char* out, unsigned size);
int bm_process_daemonize(bm_process_main_t main, int argc, char** argv, const char* name);

BM_END_DECLS

#endif
