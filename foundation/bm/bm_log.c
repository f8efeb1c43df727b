#include <bm/bm_log.h>

#include <bm/bm_err.h>
#include <bm/bm_dir.h>
#include <bm/bm_file.h>
#include <bm/bm_path.h>
#include <bm/bm_platform.h>
#include <bm/bm_sync.h>
#include <bm/bm_utf8.h>

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { LEVEL_ERR = 0, LEVEL_LOG = 1, LEVEL_DBG = 2 };
static const char* const kLevelWords[] = {"ERR", "LOG", "DBG"};

#define BM_LOG_LINE_SIZE 4096
#define BM_LOG_HEADER_SIZE 256
#define BM_LOG_WORD_ROOM 4
#define BM_LOG_MESSAGE_ROOM 4090
#define BM_LOG_FUNCTION_MESSAGE_ROOM 4092
#define BM_LOG_DEFAULT_LIMIT 10485760ULL
#define BM_LOG_MEGABYTE 1048576ULL
#define BM_LOG_MAX_SIZE_MEGABYTES 536870911ULL
#define BM_LOG_MAX_SET_MEGABYTES 4095
#define BM_LOG_RING 10
/* A rotation moves on at most this often per check. Move k deletes the file k + 1 digits after
 * the first one opened, so eight moves never reach back to a file opened in the same check. */
#define BM_LOG_MAX_MOVES (BM_LOG_RING - 2)
/* The writer counts the bytes of its own lines and reads the file's size only now and then: every
 * 64 lines, on the first line of a new second and on every line once the count is within 64 KiB
 * of the limit. Other writers of the same file (another process on the same log) are seen at
 * the next read, so a file passes the limit by at most one own line plus what others appended
 * since that read. */
#define BM_LOG_CHECK_LINES 64
#define BM_LOG_CHECK_ROOM 65536ULL
#define BM_LOG_FILE_MODE 0660
#define BM_LOG_FOLDER_MODE 0777

static const char kHeader[] = "%.*d%04d-%02d-%02d %02d:%02d:%02d [%x-%08x] ";
static const char kRepeatHeader[] =
    "Last message repeated %.*d times\r\n%04d-%02d-%02d %02d:%02d:%02d [%x-%x] ";

int g_log_enabled = 1;
int g_debug_enabled = 0;
int g_dbg_level = 0;

/* Everything below is guarded by s_lock once the file writer runs. The mode, the size limit and
 * the echo threshold are read and written atomically: the setters may run before the lock
 * exists, and a thread that sees the file mode finds the lock initialised. */
static int s_mode;
/* Held in s_mode while one caller starts the writer: other starts and every line keep out. */
enum { MODE_STARTING = 1 };
static char s_path[BM_MAX_PATH];
static bm_file_t s_file = -1;
/* The open file's size at the last read plus the lines written since, the number of those lines
 * and the second of that read. */
static uint64_t s_size;
static unsigned s_unread_lines;
static time_t s_size_read_at;
static uint64_t s_limit = BM_LOG_DEFAULT_LIMIT;
static int s_echo = BM_LOG_ECHO_NONE;
static int s_stderr_only;
static bm_log_function_t s_function;
static char s_previous[BM_LOG_LINE_SIZE];
static int s_repeats;
/* Set when a line broke off in the file and could not be cut away again: the next line then
 * begins with a line break, so that it stands on a line of its own. */
static int s_break_due;
static unsigned s_pid;
static bm_mutex_t s_lock;

static int mode_get(void)
{
    return __atomic_load_n(&s_mode, __ATOMIC_ACQUIRE);
}

static void mode_set(int mode)
{
    __atomic_store_n(&s_mode, mode, __ATOMIC_RELEASE);
}

/* Claims the writer for one start; 0 when it was already started or is being started. */
static int mode_claim(void)
{
    int idle = 0;
    return __atomic_compare_exchange_n(&s_mode, &idle, MODE_STARTING, 0, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

static uint64_t limit_get(void)
{
    return __atomic_load_n(&s_limit, __ATOMIC_RELAXED);
}

static void limit_set(uint64_t limit)
{
    __atomic_store_n(&s_limit, limit, __ATOMIC_RELAXED);
}

/* The numbered names of the log path: name.ext becomes name.<digit>.ext, name becomes
 * name.<digit>. */
typedef struct ring_t {
    char folder[BM_MAX_PATH];
    char name[BM_MAX_PATH + 2];
    size_t digit_at;
} ring_t;

static void ring_setup(ring_t* ring)
{
    const char* slash = strrchr(s_path, '/');
    const char* plain = slash ? slash + 1 : s_path;
    if (slash)
        snprintf(ring->folder, sizeof ring->folder, "%.*s", (int)(slash - s_path), s_path);
    else
        strcpy(ring->folder, ".");
    if (slash == s_path)
        strcpy(ring->folder, "/");
    const char* dot = strrchr(plain, '.');
    if (dot) {
        ring->digit_at = (size_t)(dot - plain) + 1;
        snprintf(ring->name, sizeof ring->name, "%.*s0.%s", (int)ring->digit_at, plain, dot + 1);
    } else {
        ring->digit_at = strlen(plain) + 1;
        snprintf(ring->name, sizeof ring->name, "%s.0", plain);
    }
}

static int ring_path(ring_t* ring, int digit, char* out, size_t size)
{
    ring->name[ring->digit_at] = (char)('0' + digit);
    int n = snprintf(out, size, "%s/%s", ring->folder, ring->name);
    return n > 0 && (size_t)n < size ? 0 : 206;
}

static int ring_digit_of(const ring_t* ring, const char* entry)
{
    size_t length = strlen(ring->name);
    if (strlen(entry) != length || !isdigit((unsigned char)entry[ring->digit_at])
        || memcmp(entry, ring->name, ring->digit_at) != 0
        || strcmp(entry + ring->digit_at + 1, ring->name + ring->digit_at + 1) != 0)
        return -1;
    return entry[ring->digit_at] - '0';
}

/* Marks the digits whose numbered files exist; the listing error, or 0. */
static int ring_scan(const ring_t* ring, int present[BM_LOG_RING])
{
    bm_dir_t dir;
    int result = bm_dir_open(ring->folder, &dir);
    if (result) {
        fprintf(stderr, "Error opening log directory %s\n", ring->folder);
        return result;
    }
    char entry[BM_MAX_PATH];
    while (bm_dir_next(&dir, entry) == 0) {
        int digit = ring_digit_of(ring, entry);
        if (digit >= 0)
            present[digit] = 1;
    }
    bm_dir_close(&dir);
    return 0;
}

static int ring_open(ring_t* ring, int digit, char* numbered, size_t size)
{
    if (ring_path(ring, digit, numbered, size) != 0
        || bm_file_openappend(numbered, &s_file, BM_LOG_FILE_MODE) != 0) {
        fprintf(stderr, "Cannot open log file: %s\n", numbered);
        return BM_E_INVAL;
    }
    return 0;
}

/* Reads the open file's size; one that cannot be read is tried again after the next line. */
static int read_size(void)
{
    bm_stat_t record;
    int result = bm_file_fstat(&s_file, &record);
    if (result) {
        s_unread_lines = BM_LOG_CHECK_LINES;
        return result;
    }
    s_size = record.size;
    s_unread_lines = 0;
    s_size_read_at = time(NULL);
    return 0;
}

/* Chooses, opens and if need be rotates the numbered file; s_lock is held. */
static int open_rotating(void)
{
    ring_t ring;
    ring_setup(&ring);
    int present[BM_LOG_RING] = {0};
    int result = ring_scan(&ring, present);
    if (result)
        return result;
    int digit = 0;
    while (digit < BM_LOG_RING && !present[digit])
        ++digit;
    int renew = digit == BM_LOG_RING;
    if (renew)
        digit = 0;
    else
        while (digit + 1 < BM_LOG_RING && present[digit + 1])
            ++digit;

    char numbered[BM_MAX_PATH + 8];
    if (ring_open(&ring, digit, numbered, sizeof numbered) != 0)
        return BM_E_INVAL;
    for (int moves = 0; moves < BM_LOG_MAX_MOVES; ++moves) {
        /* A size that cannot be read keeps the file: moving on would erase the ring. */
        if (read_size() != 0 || s_size <= limit_get())
            break;
        bm_file_close(&s_file);
        digit = (digit + 1) % BM_LOG_RING;
        char doomed[BM_MAX_PATH + 8];
        if (ring_path(&ring, (digit + 1) % BM_LOG_RING, doomed, sizeof doomed) == 0)
            bm_file_delete(doomed);
        renew = 1;
        if (ring_open(&ring, digit, numbered, sizeof numbered) != 0)
            return BM_E_INVAL;
    }
    if (renew) {
        bm_file_delete(s_path);
        bm_file_hardlink(numbered, s_path);
    }
    return 0;
}

/* Rotates once the open file has grown beyond the limit; s_lock is held. */
static int check_size_locked(void)
{
    if (s_file != -1) {
        int result = read_size();
        if (result)
            return result;
        if (s_size <= limit_get())
            return 0;
        bm_file_close(&s_file);
    }
    return open_rotating();
}

/* Counts a written line and checks the size when a read is due. */
static void after_line(size_t length, time_t now)
{
    s_size += length;
    ++s_unread_lines;
    if (s_unread_lines >= BM_LOG_CHECK_LINES || now != s_size_read_at
        || s_size + BM_LOG_CHECK_ROOM > limit_get())
        check_size_locked();
}

/* Cuts off the count bytes that a failed append left at the end of the file. Only the file's
 * own end is cut: when another writer has appended behind them, they stay. */
static int cut_partial(unsigned count)
{
    off_t end = lseek(bm_file_desc(&s_file), 0, SEEK_CUR);
    bm_stat_t record;
    if (end < (off_t)count || bm_file_fstat(&s_file, &record) != 0
        || record.size != (uint64_t)end)
        return BM_E_INVAL;
    return bm_file_truncate(&s_file, (int64_t)end - count);
}

/* Appends the line whole or not at all: a disk that fills up during the line leaves no half
 * line behind for the next one to run on from. */
static int append_whole(char* text, size_t length)
{
    if (s_break_due) {
        text -= 2;
        text[0] = '\r';
        text[1] = '\n';
        length += 2;
    }
    unsigned done = 0;
    int result = 0;
    while (done < length) {
        unsigned written = 0;
        result = bm_file_write(&s_file, text + done, (unsigned)(length - done), &written);
        if (result == 0 && written == 0)
            result = EIO;
        if (result)
            break;
        done += written;
    }
    if (result == 0)
        s_break_due = 0;
    else if (done > 0 && cut_partial(done) != 0)
        s_break_due = 1;
    return result;
}

/* Formats, folds and writes one line; s_lock is held for all of it, so lines from several
 * threads neither interleave nor race on the previous line and the repeat count. */
static int write_line(int level, const char* format, va_list arguments)
{
    if (s_file == -1 && !s_stderr_only)
        return BM_E_INVAL;
    char buffer[BM_LOG_HEADER_SIZE + BM_LOG_LINE_SIZE];
    char* line = buffer + BM_LOG_HEADER_SIZE;
    memcpy(line, kLevelWords[level], 3);
    line[3] = ' ';
    line[BM_LOG_WORD_ROOM] = '\0';
    _bm_vsnprintf(line + BM_LOG_WORD_ROOM, BM_LOG_MESSAGE_ROOM, format, arguments);
    unsigned messageLength = (unsigned)strlen(line + BM_LOG_WORD_ROOM);
    if (messageLength == BM_LOG_MESSAGE_ROOM - 1)
        bm_utf8_trim_trailing_partial(line + BM_LOG_WORD_ROOM, &messageLength);
    size_t length = BM_LOG_WORD_ROOM + messageLength;

    if (strcmp(line, s_previous) == 0) {
        ++s_repeats;
        return 0;
    }
    memcpy(s_previous, line, length + 1);
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';
    if (s_stderr_only || __atomic_load_n(&s_echo, __ATOMIC_RELAXED) >= level)
        fwrite(line, 1, length, stderr);
    if (s_stderr_only)
        return 0;

    time_t now = time(NULL);
    struct tm local;
    /* Two bytes of the header room stay free for a line break owed to a broken-off line. */
    char header[BM_LOG_HEADER_SIZE - 2];
    int n = -1;
    if (localtime_r(&now, &local)) {
        /* Both headers take the same arguments; the plain one prints a count of 0 as nothing. */
        n = snprintf(header, sizeof header, s_repeats ? kRepeatHeader : kHeader, 0, s_repeats,
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, s_pid, (unsigned)gettid());
    }
    if (n < 0 || n >= (int)sizeof header) {
        /* The line was never written: a following identical one must not fold into it. */
        s_previous[0] = '\0';
        return BM_ERR_LOG;
    }
    memcpy(line - n, header, (size_t)n);
    const int breaking = s_break_due;
    int result = append_whole(line - n, length + (size_t)n);
    if (result) {
        /* The line is not in the file: an identical next one is written, not folded into it,
         * and the repeats still owed are reported with the next line that is written. */
        s_previous[0] = '\0';
        return result;
    }
    s_repeats = 0;
    after_line(length + (size_t)n + (breaking ? 2 : 0), now);
    return 0;
}

static int dispatch(int level, const char* format, va_list arguments)
{
    if (!g_log_enabled)
        return 0;
    int mode = mode_get();
    if (mode == BM_LOG_MODE_FILE) {
        /* A line logged from inside the writer (a failing helper) finds the lock owned by its
         * own thread (-1) and is dropped instead of deadlocking. */
        if (bm_mutex_acquire(&s_lock) == 0) {
            write_line(level, format, arguments);
            bm_mutex_release(&s_lock);
        }
        return 0;
    }
    if (mode == BM_LOG_MODE_FUNCTION) {
        char line[BM_LOG_LINE_SIZE];
        memcpy(line, kLevelWords[level], 3);
        line[3] = ' ';
        if (_bm_vsnprintf(line + BM_LOG_WORD_ROOM, BM_LOG_FUNCTION_MESSAGE_ROOM, format,
                          arguments) < 0)
            return BM_ERR_LOG;
        s_function(line);
        return 0;
    }
    return BM_E_INVAL;
}

int bm_log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(LEVEL_LOG, format, arguments);
    va_end(arguments);
    return 0;
}

int bm_err(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dispatch(LEVEL_ERR, format, arguments);
    va_end(arguments);
    return 0;
}

int bm_dbg(const char* format, ...)
{
    if (!g_debug_enabled)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    dispatch(LEVEL_DBG, format, arguments);
    va_end(arguments);
    return 0;
}

/* Cuts a ":<megabytes>" suffix out of the path and applies it. Only a colon in the last path
 * component counts, so a folder name holding a colon is never cut; a drive colon never does. */
static void take_size_suffix(char* path)
{
    char* colon = strrchr(path, ':');
    if (!colon || colon == path || (colon == path + 1 && isalpha((unsigned char)path[0])))
        return;
    if (strchr(colon, '/') || strchr(colon, '\\'))
        return;
    char* end = colon + 1;
    uint64_t megabytes = 0;
    while (isdigit((unsigned char)*end)) {
        if (megabytes <= BM_LOG_MAX_SIZE_MEGABYTES)
            megabytes = megabytes * 10 + (uint64_t)(*end - '0');
        ++end;
    }
    if (end == colon + 1)
        return;
    memmove(colon, end, strlen(end) + 1);
    if (megabytes >= 1 && megabytes <= BM_LOG_MAX_SIZE_MEGABYTES)
        limit_set(megabytes * BM_LOG_MEGABYTE);
}

/* The log folder of a bare file name: <install root>/var/log, else the program's folder. */
static int default_folder(char* out, size_t size)
{
    if (!out || size == 0)
        return BM_E_INVAL;
    char executable[BM_MAX_PATH];
    char root[BM_MAX_PATH];
    if (bm_path_executable_path(executable, sizeof executable) < 0)
        return BM_E_INVAL;
    if (bm_path_root_dir(executable, root, sizeof root) >= 0) {
        int n = snprintf(out, size, "%s/var/log", root);
        if (n < 0 || (size_t)n >= size)
            return BM_E_BUFFER;
        if (bm_path_is_dir(out))
            return 0;
    }
    return bm_path_parent_dir(executable, out, (int)size) < 0 ? 22 : 0;
}

static int open_in_default_folder(void)
{
    char folder[BM_MAX_PATH];
    int result = default_folder(folder, sizeof folder);
    if (result)
        return result;
    /* bm_path_append sets a relative part aside itself when it shares the output buffer. */
    if (bm_path_append(folder, s_path, s_path, sizeof s_path) != 0)
        return BM_E_NAME_TOO_LONG;
    result = bm_dir_create(folder, BM_LOG_FOLDER_MODE, 1);
    return result ? result : check_size_locked();
}

/* Takes the log target ("-", or a path with an optional ":MiB" size) and opens the first file;
 * s_lock is held. */
static int start_file_writer(const char* target)
{
    s_pid = (unsigned)getpid();
    if (strcmp(target, "-") == 0) {
        s_stderr_only = 1;
        return 0;
    }
    if (strlen(target) >= sizeof s_path)
        return BM_E_NAME_TOO_LONG;
    strcpy(s_path, target);
    take_size_suffix(s_path);
    bm_file_tounixpath(s_path);
    if (strchr(s_path, '/'))
        return check_size_locked();
    return open_in_default_folder();
}

int bm_log_init(int mode, const char* target)
{
    if (mode_get() != 0)
        return 0;
    if (mode == BM_LOG_MODE_FUNCTION || !target)
        return BM_E_INVAL;
    if (strlen(target) > BM_MAX_PATH)
        return BM_E_NAME_TOO_LONG;
    if (!mode_claim())
        return 0;
    int result = bm_mutex_init(&s_lock);
    if (result) {
        mode_set(0);
        return result;
    }
    /* The whole start runs under the lock, so the first line of another thread waits for it.
     * Lines the start itself logs are dropped (the writer is still starting). */
    bm_mutex_acquire(&s_lock);
    result = start_file_writer(target);
    mode_set(BM_LOG_MODE_FILE);
    bm_mutex_release(&s_lock);
    return result;
}

int bm_log_init_function(bm_log_function_t function)
{
    if (mode_get() != 0)
        return 0;
    if (!function)
        return BM_E_BUFFER;
    if (!mode_claim())
        return 0;
    s_function = function;
    mode_set(BM_LOG_MODE_FUNCTION);
    return 0;
}

void bm_log_set(int enabled)
{
    g_log_enabled = enabled;
}

int bm_log_get(void)
{
    return g_log_enabled;
}

void bm_dbg_set(int enabled)
{
    g_debug_enabled = enabled;
}

int bm_dbg_get(void)
{
    return g_debug_enabled;
}

void bm_dbg_set_all(int level)
{
    g_dbg_level = level;
}

void bm_log_set_echo(int threshold)
{
    __atomic_store_n(&s_echo, threshold, __ATOMIC_RELAXED);
}

void bm_log_set_logfile_size(int megabytes)
{
    if (megabytes >= 0 && megabytes <= BM_LOG_MAX_SET_MEGABYTES)
        limit_set((uint64_t)megabytes * BM_LOG_MEGABYTE);
}

int bm_log_cleanup(void)
{
    if (mode_get() != BM_LOG_MODE_FILE)
        return BM_E_INVAL;
    int result = bm_mutex_acquire(&s_lock);
    if (result)
        return result;
    mode_set(0);
    if (s_file != -1) {
        bm_file_flush(&s_file);
        bm_file_close(&s_file);
    }
    s_path[0] = '\0';
    s_previous[0] = '\0';
    s_repeats = 0;
    s_break_due = 0;
    s_stderr_only = 0;
    bm_mutex_release(&s_lock);
    return bm_mutex_destroy(&s_lock);
}

int bm_syslog_init(void)
{
    return 0;
}
