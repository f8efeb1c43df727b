#ifndef BM_LOG_H
#define BM_LOG_H

/* The log file writer: printf-style lines with a time stamp, a ring of ten numbered files kept
 * below a size limit, a hard link of the fixed name to the current one, and a run of identical
 * lines folded into one note. Safe to call from any thread. */

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* Modes of bm_log_init: a file (or only standard error), or lines handed to a callback. */
#define BM_LOG_MODE_FILE 2
#define BM_LOG_MODE_FUNCTION 3

/* Echo thresholds of bm_log_set_echo. */
#define BM_LOG_ECHO_NONE (-1)
#define BM_LOG_ECHO_ERR 0
#define BM_LOG_ECHO_LOG 1
#define BM_LOG_ECHO_ALL 2

extern int g_log_enabled;
extern int g_debug_enabled;
extern int g_dbg_level;

typedef void (*bm_log_function_t)(const char* line);

int bm_log_init(int mode, const char* target);
int bm_log_init_function(bm_log_function_t function);
int bm_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int bm_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
int bm_dbg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void bm_log_set(int enabled);
int bm_log_get(void);
void bm_dbg_set(int enabled);
int bm_dbg_get(void);
void bm_dbg_set_all(int level);
void bm_log_set_echo(int threshold);
void bm_log_set_logfile_size(int megabytes);
int bm_log_cleanup(void);
int bm_syslog_init(void);

BM_END_DECLS

#endif
