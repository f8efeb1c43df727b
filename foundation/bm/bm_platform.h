#ifndef BM_PLATFORM_H
#define BM_PLATFORM_H

#include <bm/bm_types.h>

#include <stdarg.h>

BM_BEGIN_DECLS

/* Text sizes of the platform records. */
#define BM_PLATFORM_LOCALE_TEXT 129
#define BM_PLATFORM_NAME_PART 511

typedef struct bm_drive_t {
    char path[BM_MAX_PATH]; /* a mount point, forward slashes */
    struct bm_drive_t* next;
} bm_drive_t;

typedef struct bm_mnt_t {
    char path[BM_MAX_PATH];
    char device[BM_MAX_PATH];  /* left empty */
    char fs_type[BM_MAX_PATH]; /* left empty */
    uint64_t total_bytes;
    uint64_t used_bytes;  /* total minus available */
    uint64_t avail_bytes; /* available to the caller */
    uint32_t reserved[2];
    int error; /* 21 when the medium cannot be read; the sizes stay 0 */
    uint32_t spare[3];
    struct bm_mnt_t* next;
} bm_mnt_t;

typedef struct bm_locale_t {
    char language[BM_PLATFORM_LOCALE_TEXT];
    char territory[BM_PLATFORM_LOCALE_TEXT];
    char codeset[BM_PLATFORM_LOCALE_TEXT];
} bm_locale_t;

/* Bounded formatting. _bm_snprintf returns the length written (size - 1 when cut; with a null out
 * and size 0, the length needed); _bm_vsnprintf returns the length written, or size when cut. */
int _bm_snprintf(char* out, unsigned size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int _bm_vsnprintf(char* out, unsigned size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Network (big-endian) order and back: one function under two names. */
uint64_t bm_htonll(uint64_t value);
uint64_t bm_ntohll(uint64_t value);

int bm_platform_errstr(unsigned code, char* out, unsigned size);
/* out on success, otherwise "Could not retrieve error message". */
const char* bm_platform_errstr_inline(unsigned code, char* out, unsigned size);
int bm_platform_hostname(char* out, unsigned size);
int bm_platform_os(char* out, unsigned size);
/* out needs room for BM_PLATFORM_BUILD_TEXT bytes. */
#define BM_PLATFORM_BUILD_TEXT 8
char* bm_platform_build_os(char* out);
char* bm_platform_build_ver(char* out);
int bm_platform_locale(bm_locale_t* locale);
int bm_platform_thread_init(void);
int bm_platform_root(char* out, unsigned* size);
int bm_platform_winpath(char* out, unsigned* size);
int bm_platform_uname(unsigned id, char* out, unsigned size);
int bm_platform_gname(unsigned id, char* out, unsigned size);

int bm_platform_usr(char* out, unsigned size);
int bm_platform_normalize_user_name(char* name, unsigned size);
int bm_platform_normalize_user_name_ex(char* name, unsigned size, int level);
int bm_platform_normalize_set_level(int level);
int bm_platform_uid(int* uid);

int bm_platform_drives(bm_drive_t** list);
int bm_platform_free_drives(bm_drive_t** list);
int bm_platform_mnt(bm_mnt_t** list, const char* path);
int bm_platform_free_mnt(bm_mnt_t** list);

BM_END_DECLS

#endif
