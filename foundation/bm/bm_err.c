/*
 * Holds the texts of the library's own codes and small helpers for classifying and choosing result
 * codes.
 */
#include <bm/bm_err.h>

#include <errno.h>

/* A text is found by its position, so the rows must keep the order of the codes in bm_err.h. */
const char* const g_bm_err_table[] = {
    "Invalid doc root path",
    "Invalid command or token separator mismatch",
    "Base file/directory name not found in path",
    "File/directory path mismatch",
    "Illegal UTF string",
    "Insufficient buffer space",
    "End or directory reached",
    "Library open/close failed",
    "Library module loading failed",
    "Could not create UUID string",
    "Could not parse xml file for configs",
    "Could not read locale info",
    "Could not compute md5sum",
    "Could not log message",
    "Invalid user name",
    "Parse error inside UAC",
    "No transmitting xfer found",
    "Unimplemented function",
    "Internal error",
    "Reached end",
    "Storage inaccessible",
    "Bad pathname",
};

const int g_bm_err_count = (int)(sizeof g_bm_err_table / sizeof g_bm_err_table[0]);

int g_bm_asserts_active = 1;
int g_bm_asserts_skipped = 0;

int bm_err_is_eintr(int code)
{
    return code == BM_E_EINTR || code == BM_E_SOCK_EINTR;
}

const char* bm_err_table_text(unsigned code)
{
    /* Codes outside the table are refused before the subtraction. For example 28677 - 28672 gives
       row 5, "Insufficient buffer space". */
    if (code < BM_ERR_BASE || code >= BM_ERR_BASE + (unsigned)g_bm_err_count)
        return NULL;
    return g_bm_err_table[code - BM_ERR_BASE];
}

int bm_err_null_arg(void)
{
    /* Atomic because several threads may be refused at once and each must be counted. */
    if (!g_bm_asserts_active)
        __atomic_fetch_add(&g_bm_asserts_skipped, 1, __ATOMIC_RELAXED);
    return BM_E_INVAL;
}

int bm_err_errno_or(int fallback)
{
    return errno ? errno : fallback;
}
