#ifndef BM_FILE_H
#define BM_FILE_H

/* Files over POSIX descriptors: open in four modes (never inherited by children), read with a
 * retry on transient resource errors, write, seek, truncate, stat records, names and a copy. */

#include <bm/bm_types.h>

#include <stdint.h>
#include <stdio.h>

BM_BEGIN_DECLS

/* A file descriptor; -1 means no file. */
typedef int bm_file_t;

/* Kinds in bm_stat_t.type. */
#define BM_FILE_TYPE_DIR 0
#define BM_FILE_TYPE_REG 1
#define BM_FILE_TYPE_CHR 2
#define BM_FILE_TYPE_OTHER 65535

/* bm_file_stat flag that also fills the file index and the link count. */
#define BM_FILE_STAT_IDENTITY 2
/* bm_file_openrw flags that open an existing file only. */
#define BM_FILE_OPEN_EXISTING 7

typedef struct bm_stat_t {
    uint64_t index;
    uint64_t size;
    uint32_t reserved1;
    uint32_t reserved2;
    int type;
    int mode;
    int uid;
    int gid;
    int64_t ctime; /* creation */
    int64_t mtime;
    int64_t atime;
    int nlink;
    uint32_t reserved3;
} bm_stat_t;

int bm_file_init(bm_file_t* file);
int bm_file_openread(const char* path, bm_file_t* file);
int bm_file_openappend(const char* path, bm_file_t* file, int mode);
int bm_file_openwrite(const char* path, bm_file_t* file, int mode);
int bm_file_openrw(const char* path, bm_file_t* file, int flags);
int bm_file_close(bm_file_t* file);
int bm_file_flush(bm_file_t* file);
int bm_file_valid(const bm_file_t* file);
int bm_file_desc(const bm_file_t* file);
int bm_filestream_openread(const char* path, FILE** stream);
int bm_filestream_close(FILE** stream);

int bm_file_read(bm_file_t* file, void* buffer, unsigned count, unsigned* done);
int bm_file_write(bm_file_t* file, const void* buffer, unsigned count, unsigned* written);
int bm_file_pwrite(bm_file_t* file, const void* buffer, unsigned count, int64_t offset,
                   unsigned* written);
int bm_file_seek(bm_file_t* file, int64_t offset, int origin);
int bm_file_truncate(bm_file_t* file, int64_t length);
int bm_file_copy(const char* source, const char* target, int mode);

int bm_file_stat(const char* path, bm_stat_t* record, int flags);
int bm_file_fstat(bm_file_t* file, bm_stat_t* record);
int bm_isreg(int mode);
int bm_isdir(int mode);
int bm_ischr(int mode);
int bm_isblk(int mode);
int bm_isfifo(int mode);
int bm_islnk(int mode);
int bm_issock(int mode);
int bm_file_permissions(const bm_stat_t* record, char* out, unsigned size);
int bm_file_default_mask(int mask, int* oldMask);

void bm_file_tounixpath(char* path);
int bm_file_append_path(const char* folder, const char* name, char* out, unsigned size);
int bm_file_basename(const char* path, const char** name);
int bm_file_dirname(char* path);
int bm_file_path_compare(const char* first, const char* second);
int bm_file_realpath(const char* path, char* out, unsigned size);

int bm_file_delete(const char* path);
int bm_file_rename(const char* from, const char* to);
int bm_file_hardlink(const char* existing, const char* link);
int bm_file_symlink(const char* target, const char* link);
int bm_file_readlink(const char* path, char* out, unsigned size);
int bm_file_readlink_source(void);
int bm_file_utime(const char* path, int64_t seconds);
int bm_file_utime3(const char* path, int64_t modification, int64_t access, int64_t creation);
int bm_file_support_symlinks(void);
int bm_file_chown_create_context(int uid, int gid, void** context);
int bm_file_chown_context(void* context, const char* path);
int bm_file_chown(const char* path, const char* user, const char* group);
int bm_file_chown_release_context(void* context);

/* Library-internal: writes the whole buffer, repeating partial writes; 5 when nothing moves. */
int bm_file_write_all(bm_file_t* file, const void* buffer, unsigned count);

BM_END_DECLS

#endif
