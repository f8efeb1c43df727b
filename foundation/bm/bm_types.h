#ifndef BM_TYPES_H
#define BM_TYPES_H

/* Types shared by every area of the platform library. The library is C11 with C linkage; every
 * header can be included from C++. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define BM_BEGIN_DECLS extern "C" {
#define BM_END_DECLS }
#else
#include <uchar.h>
#define BM_BEGIN_DECLS
#define BM_END_DECLS
#endif

BM_BEGIN_DECLS

/* A UTF-16 code unit. Linux wchar_t is 32 bits wide, so the library never uses it for UTF-16. */
typedef char16_t bm_wchar_t;

/* A time span or a point on the library's monotonic clock. */
typedef struct bm_timeval_t {
    int64_t tv_sec;
    int32_t tv_usec; /* 0 to 999,999 when normalised */
} bm_timeval_t;

/* Size of the fixed path and name buffers the library works with. */
#define BM_MAX_PATH 520

BM_END_DECLS

#endif
