#ifndef BM_ERR_H
#define BM_ERR_H

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* Result codes. The numbers are the ones callers of the library test for, so they keep their
 * historical values; where a function reports a system failure it returns errno. */
enum {
    BM_OK = 0,
    BM_E_NOT_FOUND = 2,
    BM_E_ACCESS = 5,
    BM_E_HANDLE = 6,
    BM_E_NOMEM = 8,
    BM_E_TOO_LONG = 14,
    BM_E_NOT_READY = 21,
    BM_E_INVAL = 22,
    BM_E_BUFFER = 122,
    BM_E_ABANDONED = 128,
    BM_E_NAME_TOO_LONG = 206,
    BM_E_TIMEOUT = 258,
    BM_E_TOO_MANY_POSTS = 298,
    BM_E_EINTR = 4,
    BM_E_SOCK_EINTR = 10004,
    BM_E_WOULDBLOCK = 10035,
    BM_E_TIMEDOUT = 10060
};

/* The library's own codes: BM_ERR_BASE + row of g_bm_err_table. */
enum {
    BM_ERR_BASE = 28672,
    BM_ERR_INVALID_DOC_ROOT = 28672,
    BM_ERR_TOKEN = 28673,
    BM_ERR_BASENAME = 28674,
    BM_ERR_PATH_MISMATCH = 28675,
    BM_ERR_ILLEGAL_UTF = 28676,
    BM_ERR_NO_SPACE = 28677,
    BM_ERR_END_OF_DIR = 28678,
    BM_ERR_LIBRARY = 28679,
    BM_ERR_MODULE = 28680,
    BM_ERR_UUID = 28681,
    BM_ERR_XML_CONFIG = 28682,
    BM_ERR_LOCALE = 28683,
    BM_ERR_MD5 = 28684,
    BM_ERR_LOG = 28685,
    BM_ERR_USER_NAME = 28686,
    BM_ERR_UAC = 28687,
    BM_ERR_NO_XFER = 28688,
    BM_ERR_UNIMPLEMENTED = 28689,
    BM_ERR_INTERNAL = 28690,
    BM_ERR_REACHED_END = 28691,
    BM_ERR_STORAGE = 28692,
    BM_ERR_BAD_PATHNAME = 28693
};

extern const char* const g_bm_err_table[];
extern const int g_bm_err_count;

/* While 0, every null pointer argument a library function meets adds one to
 * g_bm_asserts_skipped. Either way the function refuses it with 22 and never crashes. */
extern int g_bm_asserts_active;
extern int g_bm_asserts_skipped;

/* 1 for an interrupted call (4) or an interrupted socket call (10004), else 0. */
int bm_err_is_eintr(int code);

/* The table text of a library code, or null for any other code. */
const char* bm_err_table_text(unsigned code);

/* Counts a refused null argument (see g_bm_asserts_active) and returns 22. */
int bm_err_null_arg(void);

/* errno, or fallback when errno is 0, so a failure is never reported as success. */
int bm_err_errno_or(int fallback);

BM_END_DECLS

#endif
