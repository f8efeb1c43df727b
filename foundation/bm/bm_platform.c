/*
 * Answers questions about the Linux host the process runs on: error texts, host and user names,
 * locale, folders kept in the registry and mounted disks, beside a few formatting helpers. Results
 * go into buffers or lists supplied by the caller, and most return values are codes where BM_OK
 * means success. The process owner's name leads to the uid, and normalizing a name compares its
 * domain with the host name. That host name is read once and shared by all threads. The size
 * listing is built on the drive listing, and the caller releases either list with its matching
 * free function.
 */
#include <bm/bm_platform.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>
#include <bm/bm_reg.h>
#include <bm/bm_str.h>

#include <ctype.h>
#include <endian.h>
#include <errno.h>
#include <locale.h>
#include <mntent.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

static const char k_no_message[] = "Could not retrieve error message";

/* ---- formatting ---- */

int _bm_vsnprintf(char* out, unsigned size, const char* format, va_list args)
{
    /* The comma drops the error code and answers -1, since a positive code could be taken for a
       length. */
    if (!out || !format)
        return bm_err_null_arg(), -1;
    int n = vsnprintf(out, size, format, args);
    if (n < 0) {
        if (size)
            *out = 0;
        return -1;
    }
    /* vsnprintf reports the length the whole text needs, so n >= size means it was cut. "hello
       world" (11) into 8 bytes answers 8 here, while _bm_snprintf answers 7 for the same call. */
    return (unsigned)n < size ? n : (int)size;
}

/* A null out is accepted only together with size 0, which makes the call a pure measurement of the
   text. */
int _bm_snprintf(char* out, unsigned size, const char* format, ...)
{
    if (!format || (!out && size))
        return bm_err_null_arg(), -1;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, size, format, args);
    va_end(args);
    /* A null out implies size 0 at this point, so (int)size - 1 is -1 on failure. */
    if (!out)
        return n < 0 ? (int)size - 1 : n;
    if (n < 0) {
        if (size)
            *out = 0;
        return -1;
    }
    if ((unsigned)n < size)
        return n;
    if (g_dbg_level >= 2)
        bm_dbg("Call to snprintf() lead to a truncation");
    return (int)size - 1;
}

uint64_t bm_htonll(uint64_t value)
{
    return htobe64(value);
}

/* An alias is enough because swapping eight bytes twice restores them, and on a big-endian machine
   neither direction changes anything. The attribute needs its target defined in this same source
   file. */
uint64_t bm_ntohll(uint64_t value) __attribute__((alias("bm_htonll")));

/* ---- errors ---- */

/* Texts of the fixed codes the library returns in place of a system error; their numbers mean
 * something else as errno values. */
static const struct {
    unsigned code;
    const char* text;
} k_fixed_texts[] = {
    { BM_E_ACCESS, "Access is denied" },
    { BM_E_HANDLE, "The handle is invalid" },
    { BM_E_NOMEM, "Not enough memory is available" },
    { BM_E_TOO_LONG, "The text is too long for its buffer" },
    { BM_E_NOT_READY, "The device is not ready" },
    { BM_E_BUFFER, "The buffer is too small" },
    { BM_E_ABANDONED, "The wait was abandoned" },
    { BM_E_NAME_TOO_LONG, "The name is too long" },
    { BM_E_TIMEOUT, "The wait timed out" },
    { 267, "The directory name is invalid" },
    { BM_E_TOO_MANY_POSTS, "The semaphore cannot be raised further" },
    { BM_E_SOCK_EINTR, "The socket call was interrupted" },
    { BM_E_WOULDBLOCK, "The operation would block" },
    { BM_E_TIMEDOUT, "The operation timed out" },
};

/* Returns NULL for an unlisted code, which tells bm_platform_errstr to go on to the system's own
   text. */
static const char* fixed_text(unsigned code)
{
    for (size_t i = 0; i < sizeof k_fixed_texts / sizeof k_fixed_texts[0]; ++i)
        if (k_fixed_texts[i].code == code)
            return k_fixed_texts[i].text;
    return NULL;
}

/* Tries three sources in order: the library's error table, the fixed texts, then strerror_r. The
   fixed texts must come before the system, or a code whose number is also an errno value would get
   the wrong message. */
int bm_platform_errstr(unsigned code, char* out, unsigned size)
{
    if (!out)
        return bm_err_null_arg();
    if (size == 0)
        return BM_E_INVAL;
    const char* text = bm_err_table_text(code);
    if (!text)
        text = fixed_text(code);
    if (text)
        return bm_str_ncpy(out, text, size);
    char buffer[256];
    /* This is the GNU strerror_r, which may return a constant string and leave buffer untouched.
       Only the returned pointer may be used, and the trimming below therefore works on the copy in
       out. */
    text = strerror_r((int)code, buffer, sizeof buffer);
    int result = bm_str_ncpy(out, text, size);
    size_t n = strlen(out);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r'))
        out[--n] = 0;
    return result;
}

/* Made for use directly as a log argument. The result is either out or a static text, so the
   caller must not free it or write through it. */
const char* bm_platform_errstr_inline(unsigned code, char* out, unsigned size)
{
    return bm_platform_errstr(code, out, size) == BM_OK ? out : k_no_message;
}

/* ---- names ---- */

/* The host name, read once for the process. */
static char s_host_name[BM_MAX_PATH];
/* Written only inside read_host_name and left at 0 on success, so it can be read without a lock
   once pthread_once has returned. */
static int s_host_result;
static pthread_once_t s_host_once = PTHREAD_ONCE_INIT;

static void read_host_name(void)
{
    /* The last byte is kept out of reach. It stays zero as static storage, so the name is
       terminated even if gethostname fills all the room it was given. */
    if (gethostname(s_host_name, sizeof s_host_name - 1) != 0)
        s_host_result = bm_err_errno_or(BM_E_INVAL);
    else if (!*s_host_name)
        s_host_result = BM_E_INVAL;
}

/* A failure is remembered like a success: the name is not read again, and later callers get the
   same error. The pointer is returned either way, so check *result before using the text. */
static const char* host_name(int* result)
{
    pthread_once(&s_host_once, read_host_name);
    *result = s_host_result;
    return s_host_name;
}

int bm_platform_hostname(char* out, unsigned size)
{
    if (!out)
        return bm_err_null_arg();
    int result;
    const char* name = host_name(&result);
    return result ? result : bm_str_ncpy(out, name, size);
}

int bm_platform_os(char* out, unsigned size)
{
    if (!out)
        return bm_err_null_arg();
    struct utsname u;
    if (uname(&u) != 0)
        return bm_err_errno_or(BM_E_INVAL);
    return bm_str_printf_to(out, size, NULL, "Linux %s %s", u.release, u.machine);
}

char* bm_platform_build_os(char* out)
{
    /* Copies six bytes, the five letters and the terminator. A null out is passed straight back. */
    if (out)
        memcpy(out, "Linux", sizeof "Linux");
    return out;
}

char* bm_platform_build_ver(char* out)
{
    if (out)
        memcpy(out, "UNSET", sizeof "UNSET");
    return out;
}

/* The locale name as the process runs it; a process that never set its locale still answers
 * with the environment's. The process locale is never changed: that would undo the "C" number
 * format other code relies on. */
static const char* locale_name(void)
{
    const char* name = setlocale(LC_CTYPE, NULL);
    if (name && strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0)
        return name;
    /* This is the order in which POSIX lets the variables override each other, and an empty value
       counts as unset. If none is set, the plain "C" or "POSIX" name is returned, which
       bm_platform_locale cannot split. */
    static const char* const variables[] = { "LC_ALL", "LC_CTYPE", "LANG" };
    for (size_t i = 0; i < sizeof variables / sizeof variables[0]; ++i) {
        const char* value = getenv(variables[i]);
        if (value && *value)
            return value;
    }
    return name;
}

int bm_platform_locale(bm_locale_t* locale)
{
    if (!locale)
        return bm_err_null_arg();
    const char* name = locale_name();
    /* All three parts are required: "en_US.UTF-8" gives en, US and UTF-8, while "en_US" matches
       only two and is an error. An "@euro" suffix is left out. The width 128 plus the terminator
       fills the 129-byte fields, which may be partly written on failure. */
    if (!name || sscanf(name, "%128[^_]_%128[^.].%128[^@]", locale->language, locale->territory,
                        locale->codeset) != 3)
        return BM_ERR_LOCALE;
    return BM_OK;
}

/* Raises the priority of the calling thread by one step, for example from nice 0 to -1. On Linux a
   thread id given to PRIO_PROCESS affects that thread alone. Lowering the nice value needs
   privilege, so an ordinary user can get an error here. */
int bm_platform_thread_init(void)
{
    /* getpriority can return -1 as a real nice value, so only a cleared errno that becomes set
       tells an error from a result. */
    errno = 0;
    int nice_value = getpriority(PRIO_PROCESS, (id_t)gettid());
    if (nice_value == -1 && errno)
        return errno;
    if (setpriority(PRIO_PROCESS, (id_t)gettid(), nice_value - 1) != 0)
        return bm_err_errno_or(BM_E_ACCESS);
    return BM_OK;
}

int bm_platform_root(char* out, unsigned* size)
{
    if (!out || !size)
        return bm_err_null_arg();
    const char* const keys[] = { BM_WINREG_KEST, BM_WINREG_TSLHUB, BM_WINREG_DUO };
    int result = BM_E_NOT_FOUND;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        /* Each try starts from the caller's full buffer size, because bm_reg_get receives n by
           address and may change it. The caller's *size is updated only on success. If every key
           fails, the last key's error is returned. */
        unsigned n = *size;
        result = bm_reg_get(BM_HKEY_LOCAL_MACHINE, keys[i], BM_WINREG_DIR, out, &n);
        bm_log("Key \"%s\" %sfound in registry", keys[i], result ? "not " : "");
        if (result == BM_OK) {
            *size = n;
            return BM_OK;
        }
    }
    return result;
}

int bm_platform_winpath(char* out, unsigned* size)
{
    if (!out || !size)
        return bm_err_null_arg();
    int result = bm_reg_get(BM_HKEY_LOCAL_MACHINE, BM_WINREG_KEST, BM_WINREG_DIR, out, size);
    if (result == BM_OK)
        bm_str_repchr(out, '\\', '/');
    return result;
}

/* Every id gets an empty name and success, also through the bm_platform_gname alias, so callers
   must cope with an empty string. */
int bm_platform_uname(unsigned id, char* out, unsigned size)
{
    (void)id;
    if (out && size)
        *out = 0;
    return BM_OK;
}

int bm_platform_gname(unsigned id, char* out, unsigned size) __attribute__((alias("bm_platform_uname")));

/* ---- users ---- */

static int s_normalize_level = 3;

/* The name of the user the process runs as. */
static int owner_name(char* out, unsigned size)
{
    struct passwd entry, *found = NULL;
    char buffer[4096];
    /* The effective user is looked up, not the real one. getpwuid_r returns its error directly
       instead of through errno, and an unknown uid is a 0 result with found left NULL. The name
       lies in the local buffer, so it has to be copied out. */
    int result = getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found);
    if (result)
        return result;
    if (!found)
        return BM_E_NOT_FOUND;
    return bm_str_ncpy(out, found->pw_name, size);
}

/* The answer is the process owner: a name taken from the environment could be anybody's. A
 * differing $USER is only noted. */
int bm_platform_usr(char* out, unsigned size)
{
    if (!out)
        return bm_err_null_arg();
    int result = owner_name(out, size);
    if (result) {
        char text[256];
        bm_err("Failed to resolve user name, errno:%d, err desc:%s", result,
               bm_platform_errstr_inline((unsigned)result, text, sizeof text));
        return result;
    }
    const char* env_name = getenv("USER");
    if (!env_name || !*env_name)
        env_name = getenv("LOGNAME");
    if (env_name && *env_name && strcmp(env_name, out) != 0)
        bm_log("Process owner and %%USER%% name mismatch, using process owner name");
    return BM_OK;
}

/* Splits user@domain, domain\user or domain/user. */
static int split_user_name(const char* name, char* user, char* domain)
{
    /* An '@' wins over both slashes, and a backslash over a forward slash. "anna@corp" and
       "corp\anna" both give user anna and domain corp, and a name without a separator gets an
       empty domain. */
    const char* at = strchr(name, '@');
    const char* separator = at ? at : strchr(name, '\\');
    if (!separator)
        separator = strchr(name, '/');
    const char* user_part = name;
    size_t user_length = strlen(name);
    const char* domain_part = "";
    size_t domain_length = 0;
    if (at) {
        user_length = (size_t)(at - name);
        domain_part = at + 1;
        domain_length = strlen(domain_part);
    } else if (separator) {
        domain_part = name;
        domain_length = (size_t)(separator - name);
        user_part = separator + 1;
        user_length = strlen(user_part);
    }
    /* Each part may have 511 characters. The user and domain buffers must hold one more for the
       terminator, and neither is written when a part is too long. */
    if (user_length > BM_PLATFORM_NAME_PART || domain_length > BM_PLATFORM_NAME_PART)
        return BM_E_NAME_TOO_LONG;
    memcpy(user, user_part, user_length);
    user[user_length] = 0;
    memcpy(domain, domain_part, domain_length);
    domain[domain_length] = 0;
    return BM_OK;
}

/* The domain names this machine itself: its host name, or the host name's first label. */
static int is_this_machine(const char* domain, const char* host)
{
    /* With host "ws1.corp.local" the label is 3 long, so "WS1" and the full name match in any
       case. "ws1.corp" has 8 characters and does not. */
    size_t label = strcspn(host, ".");
    return strcasecmp(domain, host) == 0
           || (strlen(domain) == label && strncasecmp(domain, host, label) == 0);
}

/* There are no domain controllers to ask here, so every level keeps the domain as given. */
int bm_platform_normalize_user_name_ex(char* name, unsigned size, int level)
{
    (void)level;
    if (!name)
        return bm_err_null_arg();
    if (size == 0)
        return BM_E_INVAL;
    /* Room for two parts of 511, one separator and the terminator. The copy is needed because name
       is both input and output, and it stays unchanged until the final write. */
    char text[2 * BM_PLATFORM_NAME_PART + 2];
    int result = bm_str_ncpy(text, name, size < sizeof text ? size : sizeof text);
    char user[BM_PLATFORM_NAME_PART + 1], domain[BM_PLATFORM_NAME_PART + 1];
    if (result == BM_OK)
        result = split_user_name(text, user, domain);
    if (result)
        return result;
    for (char* c = user; *c; ++c)
        *c = (char)tolower((unsigned char)*c);
    const char* host = host_name(&result);
    if (result)
        return result;
    /* An empty domain, "." or this machine leaves just the lowercase user: on host ws1, "WS1\Anna"
       becomes "anna". Another domain is put in front in capitals, so "Anna@corp" becomes
       "CORP\anna". */
    if (!*domain || strcmp(domain, ".") == 0 || is_this_machine(domain, host))
        return bm_str_ncpy(name, user, size);
    for (char* c = domain; *c; ++c)
        *c = (char)toupper((unsigned char)*c);
    return bm_str_printf_to(name, size, NULL, "%s\\%s", domain, user);
}

int bm_platform_normalize_user_name(char* name, unsigned size)
{
    return bm_platform_normalize_user_name_ex(name, size, s_normalize_level);
}

int bm_platform_normalize_set_level(int level)
{
    /* A level outside 0 to 3 is refused and the previous one stays in force. */
    if (level < 0 || level > 3)
        return BM_E_INVAL;
    s_normalize_level = level;
    return BM_OK;
}

int bm_platform_uid(int* uid)
{
    if (!uid)
        return bm_err_null_arg();
    *uid = -1;
    char name[BM_MAX_PATH];
    int result = bm_platform_usr(name, sizeof name);
    if (result)
        return result;
    struct passwd entry, *found = NULL;
    char buffer[4096];
    /* As with getpwuid_r, an unknown name is success with found still NULL, so that case is turned
       into an error of its own before found is used. */
    result = getpwnam_r(name, &entry, buffer, sizeof buffer, &found);
    if (result == BM_OK && !found) {
        bm_err("Invalid user name, uid not found for user %s", name);
        result = BM_ERR_USER_NAME;
    }
    if (result) {
        bm_err("Could not find uid for user [%s]", name);
        return result;
    }
    *uid = (int)found->pw_uid;
    bm_err("uid for user %s = %u", name, (unsigned)found->pw_uid);
    return BM_OK;
}

/* ---- disks ---- */

static int add_drive(bm_drive_t*** tail, const char* path)
{
    /* tail holds the address of the next pointer to fill, so appending needs no walk and keeps the
       order. The node is linked only once its path fits, so the list never holds a half-filled
       entry. */
    bm_drive_t* node = calloc(1, sizeof *node);
    if (!node)
        return BM_E_NOMEM;
    int result = bm_str_ncpy(node->path, path, sizeof node->path);
    if (result) {
        free(node);
        return result;
    }
    **tail = node;
    *tail = &node->next;
    return BM_OK;
}

/* The root first, then the mount points of real block devices. */
int bm_platform_drives(bm_drive_t** list)
{
    if (!list)
        return bm_err_null_arg();
    *list = NULL;
    bm_drive_t** tail = list;
    int result = add_drive(&tail, "/");
    FILE* mounts = result ? NULL : setmntent("/proc/self/mounts", "re");
    if (!result && !mounts)
        result = bm_err_errno_or(BM_E_NOT_FOUND);
    struct mntent entry;
    char buffer[4096];
    while (!result && getmntent_r(mounts, &entry, buffer, sizeof buffer)) {
        /* Skips mounts without a device behind them, such as proc or tmpfs, and the root, which is
           already first in the list. */
        if (strncmp(entry.mnt_fsname, "/dev/", 5) != 0 || strcmp(entry.mnt_dir, "/") == 0)
            continue;
        /* A mount point appears twice in the table when something is mounted over it, but it is
           listed once. */
        int duplicate = 0;
        for (bm_drive_t* d = *list; d && !duplicate; d = d->next)
            duplicate = strcmp(d->path, entry.mnt_dir) == 0;
        if (!duplicate)
            result = add_drive(&tail, entry.mnt_dir);
    }
    if (mounts)
        endmntent(mounts);
    /* A listing is all or nothing: on failure the entries so far are freed and *list is NULL
       again. */
    if (result)
        bm_platform_free_drives(list);
    return result;
}

int bm_platform_free_drives(bm_drive_t** list)
{
    if (!list)
        return bm_err_null_arg();
    while (*list) {
        bm_drive_t* next = (*list)->next;
        free(*list);
        *list = next;
    }
    return BM_OK;
}

/* Errors that mean this one mount cannot be read right now, not that the listing failed. */
static int is_not_ready(int error)
{
    return error == ENOMEDIUM || error == EIO || error == EACCES || error == ENOTCONN
           || error == ESTALE;
}

static int add_mount(bm_mnt_t*** tail, const char* path)
{
    bm_mnt_t* node = calloc(1, sizeof *node);
    if (!node)
        return BM_E_NOMEM;
    int result = bm_str_ncpy(node->path, path, sizeof node->path);
    if (result == BM_OK) {
        /* A network path such as \\srv\share becomes //srv/share and then gets a closing slash.
           Paths with a single leading slash get none. */
        bm_str_repchr(node->path, '\\', '/');
        size_t n = strlen(node->path);
        if (n > 2 && node->path[0] == '/' && node->path[1] == '/' && node->path[n - 1] != '/')
            result = bm_str_ncat(node->path, "/", sizeof node->path);
    }
    struct statvfs st;
    if (result == BM_OK && statvfs(node->path, &st) == 0) {
        /* Sizes are block counts times the fragment size, widened first so that the product cannot
           overflow 32 bits. With 1000 blocks of 4096 and 250 available, total is 4096000,
           available 1024000 and used 3072000, which includes blocks reserved for root. */
        node->total_bytes = (uint64_t)st.f_blocks * st.f_frsize;
        node->avail_bytes = (uint64_t)st.f_bavail * st.f_frsize;
        node->used_bytes = node->total_bytes - node->avail_bytes;
    } else if (result == BM_OK) {
        /* errno still belongs to statvfs here, so nothing may be called in between. An unreadable
           mount stays in the list with its error set, while other failures drop the node and end
           the listing. */
        if (is_not_ready(errno))
            node->error = BM_E_NOT_READY;
        else
            result = bm_err_errno_or(BM_E_NOT_FOUND);
    }
    if (result) {
        free(node);
        return result;
    }
    **tail = node;
    *tail = &node->next;
    return BM_OK;
}

int bm_platform_mnt(bm_mnt_t** list, const char* path)
{
    if (!list)
        return bm_err_null_arg();
    *list = NULL;
    bm_mnt_t** tail = list;
    if (path)
        return add_mount(&tail, path);
    /* This list only supplies the paths. add_mount copies them, so it can be freed whether or not
       the loop succeeded. */
    bm_drive_t* drives = NULL;
    int result = bm_platform_drives(&drives);
    for (bm_drive_t* d = drives; d && result == BM_OK; d = d->next)
        result = add_mount(&tail, d->path);
    bm_platform_free_drives(&drives);
    if (result)
        bm_platform_free_mnt(list);
    return result;
}

int bm_platform_free_mnt(bm_mnt_t** list)
{
    if (!list)
        return bm_err_null_arg();
    while (*list) {
        bm_mnt_t* next = (*list)->next;
        free(*list);
        *list = next;
    }
    return BM_OK;
}
