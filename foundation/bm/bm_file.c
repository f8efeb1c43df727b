/*
 * Wraps the Linux file calls behind functions that mostly answer 0 or an errno value or library
 * code. Descriptors are opened through open_path, and a file variable holding -1 means that
 * nothing is open. Copying builds on the retrying read and on bm_file_write_all, which in turn
 * loops over the single write; seeking, positioned writes and truncation share seek_to. The path
 * helpers further down work on text alone, except bm_file_realpath. Symbolic links are neither
 * created nor read here, and ownership requests change nothing.
 */
#include <bm/bm_file.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>
#include <bm/bm_str.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define BM_FILE_COPY_BLOCK 4096
/* The type part of a mode, compared as a whole after masking; the bits below it are permissions
   and must not take part. */
#define BM_FILE_MODE_TYPE 0xF000
#define BM_FILE_MODE_DIR 0x4000
#define BM_FILE_MODE_REG 0x8000
#define BM_FILE_MODE_CHR 0x2000

/* Pauses in milliseconds before each retry of a read that hit a transient resource shortage. */
static const int kReadRetryPauses[] = {0, 0, 0, 0, 0, 10, 10, 10, 10, 10};

/* Open flags every file gets: children must never inherit a file of ours. */
static int open_path(const char* path, bm_file_t* file, int flags, int mode)
{
    if (!path || !file)
        return bm_err_null_arg();
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, (mode_t)mode);
    while (fd < 0 && errno == EINTR);
    /* The variable becomes -1 on failure, so closing it afterwards is harmless. */
    if (fd < 0) {
        *file = -1;
        return errno;
    }
    *file = fd;
    return 0;
}

int bm_file_init(bm_file_t* file)
{
    if (!file)
        return bm_err_null_arg();
    *file = -1;
    return 0;
}

int bm_file_openread(const char* path, bm_file_t* file)
{
    return open_path(path, file, O_RDONLY, 0);
}

int bm_file_openappend(const char* path, bm_file_t* file, int mode)
{
    return open_path(path, file, O_WRONLY | O_APPEND | O_CREAT, mode);
}

/* Empties the file in a separate step after opening. If that fails the descriptor is closed again,
   so the caller never holds a file with its old contents still in it. */
int bm_file_openwrite(const char* path, bm_file_t* file, int mode)
{
    int result = open_path(path, file, O_WRONLY | O_CREAT, mode);
    if (result != 0)
        return result;
    if (ftruncate(*file, 0) != 0) {
        /* Saved before close, which may overwrite errno. */
        result = errno;
        close(*file);
        *file = -1;
    }
    return result;
}

/* Creates a missing file unless flags is BM_FILE_OPEN_EXISTING; existing contents are kept either
   way. The umask reduces the 0666. */
int bm_file_openrw(const char* path, bm_file_t* file, int flags)
{
    int create = flags == BM_FILE_OPEN_EXISTING ? 0 : O_CREAT;
    return open_path(path, file, O_RDWR | create, 0666);
}

int bm_file_close(bm_file_t* file)
{
    if (!file)
        return bm_err_null_arg();
    /* Closing an unopened or already closed file succeeds. */
    if (*file == -1)
        return 0;
    /* The descriptor is gone after close on Linux, whatever close reports. */
    int result = close(*file) == 0 ? 0 : errno;
    *file = -1;
    /* An interrupted close has still released the descriptor. Calling close again could hit a file
       another thread has just opened under the same number. */
    return result == EINTR ? 0 : result;
}

/* Waits until the system reports the data as written to the device, so it can be slow. */
int bm_file_flush(bm_file_t* file)
{
    if (!file || *file == -1)
        return BM_E_INVAL;
    return fsync(*file) == 0 ? 0 : errno;
}

int bm_file_valid(const bm_file_t* file)
{
    return file && *file != -1;
}

/* Lends the descriptor without giving it away: the file variable still has to be closed through
   bm_file_close. */
int bm_file_desc(const bm_file_t* file)
{
    return file ? *file : -1;
}

int bm_filestream_openread(const char* path, FILE** stream)
{
    /* The "e" in the mode sets close-on-exec, matching what open_path does for descriptors. */
    if (!path || !stream)
        return bm_err_null_arg();
    *stream = fopen(path, "re");
    return *stream ? 0 : errno;
}

int bm_filestream_close(FILE** stream)
{
    if (!stream)
        return bm_err_null_arg();
    /* Unlike bm_file_close, closing a stream that is not open is an error here, 6 being
       BM_E_HANDLE. */
    if (!*stream)
        return 6;
    int failed = fclose(*stream) != 0;
    *stream = NULL;
    return failed ? 6 : 0;
}

static int is_transient(int error)
{
    return error == EAGAIN || error == ENOBUFS || error == ENOMEM;
}

static void pause_ms(int milliseconds)
{
    /* The whole pause sits in the nanosecond field, which must stay below one second, so
       milliseconds has to be under 1000. */
    struct timespec pause = {0, (long)milliseconds * 1000000L};
    /* nanosleep writes the remaining time back into pause, so after a signal the loop sleeps only
       for the rest. */
    while (milliseconds > 0 && nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* Reads once and may deliver less than count; success with 0 bytes done means the end of the file.
   Transient shortages are retried ten times, five at once and five after 10 ms each, so a lasting
   one is returned after eleven reads and about 50 ms. */
int bm_file_read(bm_file_t* file, void* buffer, unsigned count, unsigned* done)
{
    if (!file || !buffer || !done)
        return bm_err_null_arg();
    *done = 0;
    size_t retry = 0;
    for (;;) {
        ssize_t n = read(*file, buffer, count);
        if (n >= 0) {
            *done = (unsigned)n;
            return 0;
        }
        /* Copied at once, because logging may change errno. */
        int error = errno;
        /* Interruptions do not use up a retry. */
        if (error == EINTR)
            continue;
        if (!is_transient(error) || retry == sizeof kReadRetryPauses / sizeof kReadRetryPauses[0]) {
            bm_err("bm_fileread: ReadFile failed. error=%d", error);
            return error;
        }
        int pause = kReadRetryPauses[retry++];
        bm_err("bm_fileread: resource error %d, retrying after %d ms", error, pause);
        pause_ms(pause);
    }
}

/* A single write may take fewer bytes than asked and still answer 0. Callers must check written or
   use bm_file_write_all. */
int bm_file_write(bm_file_t* file, const void* buffer, unsigned count, unsigned* written)
{
    if (!file || !buffer || !written)
        return bm_err_null_arg();
    *written = 0;
    ssize_t n;
    do
        n = write(*file, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    *written = (unsigned)n;
    return 0;
}

/* The failure text is a format string and must contain exactly one %d, for the error number. */
static int seek_to(bm_file_t* file, int64_t offset, int whence, const char* failure)
{
    if (lseek(*file, (off_t)offset, whence) == (off_t)-1) {
        int error = errno;
        bm_err(failure, error);
        return error;
    }
    return 0;
}

/* Moves the file position, unlike the system call of similar name, and leaves it after the written
   bytes. Seek and write are two steps, so users of one descriptor must take turns. On a file from
   bm_file_openappend the data goes to the end whatever the offset. */
int bm_file_pwrite(bm_file_t* file, const void* buffer, unsigned count, int64_t offset,
                   unsigned* written)
{
    if (!file || !buffer || !written)
        return bm_err_null_arg();
    *written = 0;
    int result = seek_to(file, offset, SEEK_SET, "bm_file_seek: SetFilePointerEx failed, error=%d");
    return result ? result : bm_file_write(file, buffer, count, written);
}

int bm_file_seek(bm_file_t* file, int64_t offset, int origin)
{
    /* Indexed by origin: 0 is the start, 1 the current position, 2 the end. The range check below
       protects this lookup. */
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!file || origin < 0 || origin > 2)
        return BM_E_INVAL;
    return seek_to(file, offset, kWhence[origin], "bm_file_seek: SetFilePointerEx failed, error=%d");
}

/* Leaves the position at the new end, so the next write continues there. A length beyond the
   current size extends the file with zero bytes. */
int bm_file_truncate(bm_file_t* file, int64_t length)
{
    if (!file)
        return bm_err_null_arg();
    int result = seek_to(file, length, SEEK_SET, "bm_filetruncate: SetFilePointerEx failed, error=%d");
    if (result)
        return result;
    if (ftruncate(*file, (off_t)length) != 0) {
        result = errno;
        bm_err("bm_filetruncate: SetFileEnd failed, error=%d", result);
    }
    return result;
}

/* Repeats until everything is out: of 10 bytes, a write of 6 is followed by one for the remaining
   4. After an error some of the bytes may already be in the file. */
int bm_file_write_all(bm_file_t* file, const void* buffer, unsigned count)
{
    const char* bytes = buffer;
    while (count > 0) {
        unsigned written = 0;
        int result = bm_file_write(file, bytes, count, &written);
        if (result)
            return result;
        /* Without this a write that makes no progress would loop forever. */
        if (written == 0)
            return EIO;
        bytes += written;
        count -= written;
    }
    return 0;
}

/* Copies in blocks; the target is cut only after it is known not to be the source itself,
 * which would otherwise be emptied. */
int bm_file_copy(const char* source, const char* target, int mode)
{
    if (!source || !target)
        return bm_err_null_arg();
    bm_file_t in, out;
    int result = bm_file_openread(source, &in);
    if (result)
        return result;
    /* Opened without truncation, since the identity check below has to come first. */
    result = open_path(target, &out, O_WRONLY | O_CREAT, mode);
    if (result) {
        bm_file_close(&in);
        return result;
    }
    struct stat from, to;
    /* Device and inode together identify a file, so the same file reached through another name or
       a link is also refused, with 22. Only regular targets are cut; a device, for example, is
       written as it is. */
    if (fstat(in, &from) != 0 || fstat(out, &to) != 0)
        result = errno;
    else if (from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        result = 22;
    else if (S_ISREG(to.st_mode) && ftruncate(out, 0) != 0)
        result = errno;
    char block[BM_FILE_COPY_BLOCK];
    while (result == 0) {
        unsigned n = 0;
        result = bm_file_read(&in, block, sizeof block, &n);
        /* A read of 0 bytes is the end of the source and leaves result at 0. */
        if (result || n == 0)
            break;
        result = bm_file_write_all(&out, block, n);
    }
    bm_file_close(&in);
    /* A deferred write error (quota, network file systems) shows only at close. */
    int closed = bm_file_close(&out);
    /* The first failure is the one reported; the close result counts only if the copy itself
       succeeded. */
    return result ? result : closed;
}

static int type_of_mode(int mode)
{
    switch (mode & BM_FILE_MODE_TYPE) {
    case BM_FILE_MODE_REG:
        return BM_FILE_TYPE_REG;
    case BM_FILE_MODE_DIR:
        return BM_FILE_TYPE_DIR;
    case BM_FILE_MODE_CHR:
        return BM_FILE_TYPE_CHR;
    default:
        return BM_FILE_TYPE_OTHER;
    }
}

/* Follows links, so the record describes the target. The fields index and nlink stay 0 unless
   BM_FILE_STAT_IDENTITY is asked for. */
int bm_file_stat(const char* path, bm_stat_t* record, int flags)
{
    if (!path || !record)
        return bm_err_null_arg();
    memset(record, 0, sizeof *record);
    struct statx info;
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return errno;
    record->size = info.stx_size;
    record->mode = info.stx_mode;
    record->type = type_of_mode(record->mode);
    record->uid = (int)info.stx_uid;
    record->gid = (int)info.stx_gid;
    record->mtime = info.stx_mtime.tv_sec;
    record->atime = info.stx_atime.tv_sec;
    /* Here ctime means creation time. Not every file system supplies one, and the mask tells;
       otherwise the modification time stands in. */
    record->ctime = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : record->mtime;
    if (flags & BM_FILE_STAT_IDENTITY) {
        record->index = info.stx_ino;
        record->nlink = (int)info.stx_nlink;
    }
    return 0;
}

int bm_file_fstat(bm_file_t* file, bm_stat_t* record)
{
    if (!file || !record)
        return bm_err_null_arg();
    struct stat info;
    if (fstat(*file, &info) != 0)
        return errno;
    record->index = info.st_ino;
    record->size = (uint64_t)info.st_size;
    record->mode = (int)info.st_mode;
    record->type = type_of_mode(record->mode);
    record->uid = (int)info.st_uid;
    record->gid = (int)info.st_gid;
    /* struct stat has no creation time, so the modification time is used. For the same file this
       can differ from what bm_file_stat gives. */
    record->ctime = info.st_mtime;
    record->mtime = info.st_mtime;
    record->atime = info.st_atime;
    record->nlink = (int)info.st_nlink;
    return 0;
}

int bm_isreg(int mode)
{
    return (mode & BM_FILE_MODE_TYPE) == BM_FILE_MODE_REG;
}

int bm_isdir(int mode)
{
    return (mode & BM_FILE_MODE_TYPE) == BM_FILE_MODE_DIR;
}

int bm_ischr(int mode)
{
    return (mode & BM_FILE_MODE_TYPE) == BM_FILE_MODE_CHR;
}

/* This test and the next three answer 0 for every mode, in line with type_of_mode, which puts all
   such entries under BM_FILE_TYPE_OTHER. */
int bm_isblk(int mode)
{
    (void)mode;
    return 0;
}

int bm_isfifo(int mode)
{
    (void)mode;
    return 0;
}

int bm_islnk(int mode)
{
    (void)mode;
    return 0;
}

int bm_issock(int mode)
{
    (void)mode;
    return 0;
}

int bm_file_permissions(const bm_stat_t* record, char* out, unsigned size)
{
    static const char kTypeLetters[] = {'d', '-', 'c', 'b', 'f', 's', 'l'};
    static const char kRights[] = "rwxrwxrwx";
    if (!record || !out)
        return bm_err_null_arg();
    /* One type letter, nine rights and the terminator make 11 bytes. */
    if (size < 11)
        return BM_ERR_NO_SPACE;
    out[0] = record->type == 1 || record->type < 0 || record->type > 6 ? '-'
                                                                        : kTypeLetters[record->type];
    /* Starts at 0x100, the owner's read bit, and moves one bit right per column: mode 0644 gives
       "rw-r--r--". */
    for (int bit = 0; bit < 9; ++bit)
        out[1 + bit] = (record->mode & (0x100 >> bit)) ? kRights[bit] : '-';
    out[10] = '\0';
    return 0;
}

/* The mask belongs to the whole process, so a change affects files created by every thread. */
int bm_file_default_mask(int mask, int* oldMask)
{
    mode_t previous = umask((mode_t)mask);
    if (oldMask)
        *oldMask = (int)previous;
    return 0;
}

void bm_file_tounixpath(char* path)
{
    bm_str_repchr(path, '\\', '/');
}

int bm_file_append_path(const char* folder, const char* name, char* out, unsigned size)
{
    /* With no room at all nothing is written, yet the answer is 0, even for null pointers. */
    if (size == 0)
        return 0;
    if (!folder || !name || !out)
        return bm_err_null_arg();
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    /* A slash is added only between a non-empty folder and the name: "a" and "b" give "a/b", while
       "" and "b" give "b". */
    int slash = folderLength > 0 && folder[folderLength - 1] != '/';
    if (folderLength + (size_t)slash + nameLength + 1 > size)
        return BM_ERR_NO_SPACE;
    /* memmove allows out to be the folder buffer itself, which appends in place. The lengths were
       taken beforehand, as the old terminator gets overwritten. */
    memmove(out, folder, folderLength);
    if (slash)
        out[folderLength] = '/';
    memmove(out + folderLength + (size_t)slash, name, nameLength + 1);
    return 0;
}

/* Returns a pointer into path, not a copy, so it lives only as long as path. "/a/b" gives "b"; an
   empty path or one ending in a slash has no name and gives BM_ERR_BASENAME. */
int bm_file_basename(const char* path, const char** name)
{
    if (!path || !name)
        return bm_err_null_arg();
    size_t length = strlen(path);
    if (length == 0 || path[length - 1] == '/') {
        *name = NULL;
        return BM_ERR_BASENAME;
    }
    const char* slash = strrchr(path, '/');
    *name = slash ? slash + 1 : path;
    return 0;
}

/* Length of the leading part that dirname must not cut into: 3 for "c:/", 2 for "//" or "./",
   otherwise 0. A plain leading "/" is handled by the caller. */
static size_t dirname_prefix(const char* path)
{
    if (isalpha((unsigned char)path[0]) && path[1] == ':' && path[2] == '/')
        return 3;
    if ((path[0] == '/' && path[1] == '/') || (path[0] == '.' && path[1] == '/'))
        return 2;
    return 0;
}

/* Shortens the path in place to its folder: "/a/b" becomes "/a", "/a" becomes "/", "c:/x" becomes
   "c:/" and "a" becomes ".". A trailing slash counts as an empty last name, so "a/b/" becomes
   "a/b". */
int bm_file_dirname(char* path)
{
    if (!path || !*path)
        return 0;
    size_t prefix = dirname_prefix(path);
    if (prefix == 0 && !strchr(path, '/')) {
        strcpy(path, ".");
        return 0;
    }
    for (;;) {
        char* slash = strrchr(path + prefix, '/');
        if (!slash || slash == path + prefix) {
            /* The folder of a top-level entry is the root itself, never the empty text. */
            path[prefix > 0 ? prefix : (path[0] == '/' ? 1 : 0)] = '\0';
            return 0;
        }
        /* In a run of slashes only the last is dropped per round: "a//b" becomes "a/" and then
           "a". */
        if (slash[-1] == '/') {
            *slash = '\0';
            continue;
        }
        *slash = '\0';
        return 0;
    }
}

/* Answers 0 when second equals first or lies below it, so the order of the arguments matters. The
   match must end at a slash: "/a" covers "/a/b" but not "/ab". Only the text is compared; links
   and ".." are not resolved. */
int bm_file_path_compare(const char* first, const char* second)
{
    if (!first || !second)
        return bm_err_null_arg();
    size_t length = strlen(first);
    if (strcmp(first, second) == 0)
        return 0;
    if (strlen(second) > length && strncmp(first, second, length) == 0
        && ((length > 0 && first[length - 1] == '/') || second[length] == '/'))
        return 0;
    return BM_ERR_PATH_MISMATCH;
}

int bm_file_realpath(const char* path, char* out, unsigned size)
{
    if (!path || !out)
        return bm_err_null_arg();
    /* Given a null buffer, realpath allocates the result itself, which is why it is freed below.
       The path must exist. */
    char* resolved = realpath(path, NULL);
    if (!resolved)
        return errno;
    size_t length = strlen(resolved);
    int result = 0;
    if (length >= size)
        result = 122;
    else
        memcpy(out, resolved, length + 1);
    free(resolved);
    return result;
}

int bm_file_delete(const char* path)
{
    if (!path)
        return bm_err_null_arg();
    /* Removes a link itself and not its target; folders need bm_dir_delete. */
    return unlink(path) == 0 ? 0 : errno;
}

int bm_file_rename(const char* from, const char* to)
{
    if (!from || !to)
        return bm_err_null_arg();
    /* An existing target file is replaced in one step. Moving to another file system fails, as
       rename does not copy. */
    return rename(from, to) == 0 ? 0 : errno;
}

int bm_file_hardlink(const char* existing, const char* link)
{
    if (!existing || !link)
        return bm_err_null_arg();
    /* With flags 0 a symbolic link given as existing is linked itself, not the file it points to. */
    return linkat(AT_FDCWD, existing, AT_FDCWD, link, 0) == 0 ? 0 : errno;
}

int bm_file_symlink(const char* target, const char* link)
{
    (void)target;
    (void)link;
    /* Refused without touching the disk, consistent with bm_file_support_symlinks answering 0. */
    return BM_E_INVAL;
}

int bm_file_readlink(const char* path, char* out, unsigned size)
{
    (void)path;
    (void)out;
    return size == 0 ? BM_ERR_NO_SPACE : 22;
}

int bm_file_readlink_source(void)
{
    return BM_E_INVAL;
}

/* One time of utimensat: a non-negative value, now, or left alone. */
static struct timespec time_or_omit(int64_t seconds, int now)
{
    /* Starts as "leave alone". A set now wins over seconds, and a negative value without it keeps
       the file's time. */
    struct timespec t = {0, UTIME_OMIT};
    if (now)
        t.tv_nsec = UTIME_NOW;
    else if (seconds >= 0) {
        t.tv_sec = (time_t)seconds;
        t.tv_nsec = 0;
    }
    return t;
}

/* Any failure to reach the file answers 2, as the library always did. */
static int set_times(const char* path, struct timespec access, struct timespec modification)
{
    /* utimensat expects the access time first and the modification time second. */
    struct timespec times[2] = {access, modification};
    /* The kernel answers a change of nothing without looking for the file: still reach it. */
    if (access.tv_nsec == UTIME_OMIT && modification.tv_nsec == UTIME_OMIT) {
        struct stat info;
        return stat(path, &info) == 0 ? 0 : 2;
    }
    return utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : 2;
}

int bm_file_utime(const char* path, int64_t seconds)
{
    if (!path)
        return bm_err_null_arg();
    /* -2 asks for no change and returns before the file is looked at; -1 means the current time.
       Any other negative value changes nothing either, but the file must exist. */
    if (seconds == -2)
        return 0;
    int now = seconds == -1;
    return set_times(path, time_or_omit(seconds, now), time_or_omit(seconds, now));
}

/* The creation time cannot be set on Linux; it is accepted and left alone. */
int bm_file_utime3(const char* path, int64_t modification, int64_t access, int64_t creation)
{
    if (!path)
        return bm_err_null_arg();
    if (modification == -2 && access == -2 && creation == -2)
        return 0;
    /* A -1 for either time sets both to now, even if the other has a value, as long as creation is
       negative. With a creation of 0 or more, -1 just leaves that time alone: modification -1,
       access 100, creation 5 changes only the access time. */
    int now = (modification == -1 || access == -1) && creation < 0;
    return set_times(path, time_or_omit(access, now), time_or_omit(modification, now));
}

int bm_file_support_symlinks(void)
{
    return 0;
}

/* There is no state to prepare, so the context is null and releasing it does nothing. */
int bm_file_chown_create_context(int uid, int gid, void** context)
{
    (void)uid;
    (void)gid;
    if (context)
        *context = NULL;
    return 0;
}

int bm_file_chown_context(void* context, const char* path)
{
    if (!context || !path)
        return bm_err_null_arg();
    if (g_dbg_level >= 1)
        bm_dbg("chown of %s ignored.  Disabled on this platform.", path);
    return 0;
}

int bm_file_chown(const char* path, const char* user, const char* group)
{
    /* Null arguments are replaced by text because %s must not receive a null pointer. The answer
       is 0 whatever was asked. */
    if (g_dbg_level >= 1)
        bm_dbg("chown of %s to %s/%s ignored.  Disabled on this platform.", path ? path : "",
               user ? user : "(no change)", group ? group : "(no change)");
    return 0;
}

int bm_file_chown_release_context(void* context)
{
    (void)context;
    return 0;
}
