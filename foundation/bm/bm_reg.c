/*
 * Keeps registry-style keys and values in text files, one per root key, and serves reads and edits
 * from them. Nothing is cached: a lookup loads and parses the whole file into a store, searches
 * it, copies the value out and frees the store. A set or delete first takes a lock, loads the same
 * way, changes the store in memory, formats it back to text and swaps the new file in. Edits reach
 * the user's root only; the machine root is read after a check of its file's owner and mode. The
 * one thing kept between calls is the system folder override.
 */
#include <bm/bm_reg.h>

#include <bm/bm_err.h>
#include <bm/bm_str.h>
#include <bm/bm_utf8.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* A section line in a store file spells such a path with single backslashes: key names are taken
   as they stand between the brackets, while value names go through the escapes. */
const char BM_WINREG_KEST[] = "SOFTWARE\\Brenmar\\KEST";
const char BM_WINREG_TSLHUB[] = "SOFTWARE\\Brenmar\\Tesselhub";
const char BM_WINREG_DUO[] = "SOFTWARE\\Brenmar\\Duomesh";
const char BM_WINREG_DIR[] = "InstallDir";
const char BM_WINREG_LOG[] = "LogDir";

static const char k_system_folder[] = "/etc/brenmar/registry";
static const char k_user_folder[] = "Brenmar/registry";
static const char k_user_file[] = "HKEY_CURRENT_USER.reg";
static const char k_system_file[] = "HKEY_LOCAL_MACHINE.reg";
static const char k_user_lock[] = "HKEY_CURRENT_USER.lock";

/* Strings pass through a buffer of this size on their way out. */
#define REG_TEXT_BUFFER 520

/* Shared by the whole process without a lock. Empty means no override, and store_paths then uses
   k_system_folder. */
static char s_system_folder[BM_MAX_PATH];

void bm_reg_set_system_folder(const char* folder)
{
    bm_str_ncpy(s_system_folder, folder ? folder : "", sizeof s_system_folder);
}

/* ---- the text form ---- */

/* Reads a quoted text at *p (which points at the opening quote), undoing the escapes. Null when
 * the quote is not closed on this line or allocation fails. */
static char* read_quoted(const char** p, const char* line_end)
{
    const char* s = *p + 1;
    /* Undoing escapes never lengthens the text, so the rest of the line plus a NUL is room enough:
       a\nb" is 5 characters, gets 6 bytes and ends up using 4. */
    char* out = malloc((size_t)(line_end - s) + 1);
    if (!out)
        return NULL;
    size_t n = 0;
    for (; s < line_end && *s != '"'; ++s) {
        /* Stepping over the backslash here keeps an escaped quote from reaching the loop's test
           for the closing one. A backslash that ends the line has nothing to escape and is copied
           as it is. */
        if (*s == '\\' && s + 1 < line_end) {
            ++s;
            out[n++] = *s == 'n' ? '\n' : *s;
        } else {
            out[n++] = *s;
        }
    }
    if (s >= line_end) {
        free(out);
        return NULL;
    }
    /* The caller's pointer moves only on success, to just after the closing quote. */
    out[n] = 0;
    *p = s + 1;
    return out;
}

static int add_key(bm_reg_store_t* store, const char* name, size_t n)
{
    /* The array may move, so a pointer to an earlier key must not be kept across this call. */
    bm_reg_key_t* keys = realloc(store->keys, sizeof *keys * (store->count + 1));
    if (!keys)
        return BM_E_NOMEM;
    store->keys = keys;
    bm_reg_key_t* key = &keys[store->count];
    key->name = bm_str_ndup(name, (unsigned)n);
    key->values = NULL;
    key->count = 0;
    if (!key->name)
        return BM_E_NOMEM;
    /* The key counts only once it has a name, so bm_reg_free never meets a half-built one. */
    ++store->count;
    return BM_OK;
}

/* Takes ownership of name and data in every case: on failure both are freed here, and the caller
   must not free them again. */
static int add_value(bm_reg_key_t* key, char* name, int type, char* data)
{
    bm_reg_value_t* values = realloc(key->values, sizeof *values * (key->count + 1));
    if (!values) {
        free(name);
        free(data);
        return BM_E_NOMEM;
    }
    key->values = values;
    values[key->count].name = name;
    values[key->count].type = type;
    values[key->count].data = data;
    ++key->count;
    return BM_OK;
}

/* Used in both directions, by parse_value_line to find the type and by bm_reg_format to write it.
   BM_REG_SZ has no entry because a plain string is written without a prefix. */
static const struct {
    const char* prefix;
    int type;
} k_typed_prefixes[] = {
    { "expand:", BM_REG_EXPAND_SZ },
    { "dword:", BM_REG_DWORD },
    { "hex:", BM_REG_BINARY },
};

/* One "name"=... line under key; lines that do not parse are passed over. */
static int parse_value_line(bm_reg_key_t* key, const char* p, const char* line_end)
{
    char* name = read_quoted(&p, line_end);
    if (!name)
        return BM_OK;
    if (p >= line_end || *p != '=') {
        free(name);
        return BM_OK;
    }
    ++p;
    int type = BM_REG_SZ;
    for (size_t i = 0; i < sizeof k_typed_prefixes / sizeof k_typed_prefixes[0]; ++i) {
        size_t n = strlen(k_typed_prefixes[i].prefix);
        /* The length test comes first because the text is not NUL-terminated and memcmp could
           otherwise read past the line. */
        if ((size_t)(line_end - p) >= n && memcmp(p, k_typed_prefixes[i].prefix, n) == 0) {
            type = k_typed_prefixes[i].type;
            p += n;
            break;
        }
    }
    char* data = NULL;
    /* Strings must be quoted, so expand: followed by anything but a quote yields no data and the
       line is dropped. Whatever follows the closing quote is ignored. */
    if (type == BM_REG_SZ || type == BM_REG_EXPAND_SZ)
        data = p < line_end && *p == '"' ? read_quoted(&p, line_end) : NULL;
    else {
        /* Typed data is a run of digits or hex pairs: it ends at a NUL or trailing blanks. */
        const char* stop = memchr(p, 0, (size_t)(line_end - p));
        if (!stop)
            stop = line_end;
        while (stop > p && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r'))
            --stop;
        /* The digits are stored unchecked and unconverted: dword:0000000a followed by blanks is
           kept as the text 0000000a. */
        data = bm_str_ndup(p, (unsigned)(stop - p));
    }
    if (!data) {
        free(name);
        return BM_OK;
    }
    return add_value(key, name, type, data);
}

/* Overwrites the store without freeing what it held, so pass a new or already freed one. The text
   needs no NUL, as each scan is bounded by length. On failure the store is left empty. */
int bm_reg_parse(const char* text, size_t length, bm_reg_store_t* store)
{
    if (!text || !store)
        return bm_err_null_arg();
    store->keys = NULL;
    store->count = 0;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* line_end = memchr(line, '\n', (size_t)(end - line));
        if (!line_end)
            line_end = end;
        /* Leaves out the \r of a \r\n line end; otherwise the test for a closing bracket would
           fail on such lines. */
        const char* content_end = line_end;
        if (content_end > line && content_end[-1] == '\r')
            --content_end;
        int result = BM_OK;
        /* The name is what lies between the brackets: [ab] is 4 characters, giving a length of 2.
           A value line belongs to the latest section, and one that comes before any section is
           passed over. */
        if (line < content_end && *line == '[' && content_end[-1] == ']')
            result = add_key(store, line + 1, (size_t)(content_end - line - 2));
        else if (line < content_end && *line == '"' && store->count > 0)
            result = parse_value_line(&store->keys[store->count - 1], line, content_end);
        if (result) {
            bm_reg_free(store);
            return result;
        }
        line = line_end + 1;
    }
    return BM_OK;
}

void bm_reg_free(bm_reg_store_t* store)
{
    if (!store)
        return;
    for (unsigned k = 0; k < store->count; ++k) {
        bm_reg_key_t* key = &store->keys[k];
        for (unsigned v = 0; v < key->count; ++v) {
            free(key->values[v].name);
            free(key->values[v].data);
        }
        free(key->values);
        free(key->name);
    }
    free(store->keys);
    /* Resetting the fields makes a second call on the same store harmless. */
    store->keys = NULL;
    store->count = 0;
}

/* A growing text for bm_reg_format. */
typedef struct {
    char* text;
    size_t length;
    size_t capacity;
    /* Once set, later puts do nothing, so bm_reg_format can chain them and test for failure once
       at the end. */
    int failed;
} text_builder;

static void put(text_builder* b, const char* s, size_t n)
{
    if (b->failed)
        return;
    /* The extra byte is for the NUL kept after each put. Growth is more than double: with capacity
       2 and 5 characters to add to an empty text, the new capacity is (2 + 5 + 1) * 2 = 16. */
    if (b->length + n + 1 > b->capacity) {
        size_t capacity = (b->capacity + n + 1) * 2;
        char* text = realloc(b->text, capacity);
        if (!text) {
            b->failed = 1;
            return;
        }
        b->text = text;
        b->capacity = capacity;
    }
    memcpy(b->text + b->length, s, n);
    b->length += n;
    b->text[b->length] = 0;
}

static void put_text(text_builder* b, const char* s)
{
    put(b, s, strlen(s));
}

static void put_quoted(text_builder* b, const char* s)
{
    put(b, "\"", 1);
    for (; *s; ++s) {
        /* Mirrors read_quoted. A newline has to become the two characters \n because the parser
           works line by line, and a backslash is doubled so that a literal backslash followed by n
           does not read back as a newline. */
        if (*s == '\\' || *s == '"')
            put(b, "\\", 1);
        if (*s == '\n')
            put(b, "\\n", 2);
        else
            put(b, s, 1);
    }
    put(b, "\"", 1);
}

char* bm_reg_format(const bm_reg_store_t* store)
{
    if (!store)
        return bm_err_null_arg(), NULL;
    text_builder b = { NULL, 0, 0, 0 };
    /* Forces an allocation, so a store without keys gives an empty string and null is left to mean
       failure. */
    put(&b, "", 0);
    for (unsigned k = 0; k < store->count; ++k) {
        const bm_reg_key_t* key = &store->keys[k];
        put_text(&b, k ? "\n[" : "[");
        put_text(&b, key->name);
        put_text(&b, "]\n");
        for (unsigned v = 0; v < key->count; ++v) {
            const bm_reg_value_t* value = &key->values[v];
            put_quoted(&b, value->name);
            put_text(&b, "=");
            for (size_t i = 0; i < sizeof k_typed_prefixes / sizeof k_typed_prefixes[0]; ++i)
                if (k_typed_prefixes[i].type == value->type)
                    put_text(&b, k_typed_prefixes[i].prefix);
            if (value->type == BM_REG_SZ || value->type == BM_REG_EXPAND_SZ)
                put_quoted(&b, value->data);
            else
                put_text(&b, value->data);
            put_text(&b, "\n");
        }
    }
    if (b.failed) {
        free(b.text);
        return NULL;
    }
    return b.text;
}

/* ---- the files ---- */

static int join_path(const char* folder, const char* name, char* path)
{
    unsigned length = 0;
    return bm_str_printf_to(path, BM_MAX_PATH, &length, "%s/%s", folder, name);
}

/* Path of the folder and the file of a root key. */
static int store_paths(bm_hkey_t root, char* folder, char* file)
{
    int result;
    if (root == BM_HKEY_LOCAL_MACHINE) {
        /* An empty override selects the default folder. */
        result = bm_str_ncpy(folder, *s_system_folder ? s_system_folder : k_system_folder, BM_MAX_PATH);
        if (result == BM_OK)
            result = join_path(folder, k_system_file, file);
        return result;
    }
    if (root != BM_HKEY_CURRENT_USER)
        return BM_E_HANDLE;
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    unsigned length = 0;
    /* XDG_CONFIG_HOME counts only as an absolute path; otherwise .config under HOME is used. With
       neither, the store is reported as not found. */
    if (config && *config == '/')
        result = bm_str_printf_to(folder, BM_MAX_PATH, &length, "%s/%s", config, k_user_folder);
    else if (home && *home)
        result = bm_str_printf_to(folder, BM_MAX_PATH, &length, "%s/.config/%s", home, k_user_folder);
    else
        return BM_E_NOT_FOUND;
    if (result == BM_OK)
        result = join_path(folder, k_user_file, file);
    return result;
}

/* The system file must not be writable by anyone but its owner, root or this user: whoever can
 * write it decides where the install root is. */
static int check_system_file(int fd)
{
    struct stat st;
    /* Works on the open descriptor, so the file examined is the very one that is read afterwards,
       even if the path is replaced in between. */
    if (fstat(fd, &st) != 0)
        return bm_err_errno_or(BM_E_ACCESS);
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return EACCES;
    return BM_OK;
}

/* The buffer comes back without a NUL, so length must travel with it. It is non-null even for an
   empty file, which bm_reg_parse relies on, and the caller frees it. */
static int read_all(int fd, char** text, size_t* length)
{
    size_t capacity = 4096, n = 0;
    char* buffer = malloc(capacity);
    if (!buffer)
        return BM_E_NOMEM;
    for (;;) {
        if (n == capacity) {
            char* bigger = realloc(buffer, capacity * 2);
            if (!bigger) {
                free(buffer);
                return BM_E_NOMEM;
            }
            buffer = bigger;
            capacity *= 2;
        }
        ssize_t got = read(fd, buffer + n, capacity - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = bm_err_errno_or(BM_E_INVAL);
            free(buffer);
            return error;
        }
        if (got == 0)
            break;
        n += (size_t)got;
    }
    *text = buffer;
    *length = n;
    return BM_OK;
}

/* Reads the store of a root key; a missing file reads as a missing subkey (2). */
static int load_store(bm_hkey_t root, bm_reg_store_t* store)
{
    char folder[BM_MAX_PATH], file[BM_MAX_PATH];
    int result = store_paths(root, folder, file);
    if (result)
        return result;
    /* O_NOFOLLOW makes the open fail when the file itself is a symbolic link; links among the
       parent folders are still followed. */
    int fd = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return bm_err_errno_or(BM_E_NOT_FOUND);
    result = root == BM_HKEY_LOCAL_MACHINE ? check_system_file(fd) : BM_OK;
    char* text = NULL;
    size_t length = 0;
    if (result == BM_OK)
        result = read_all(fd, &text, &length);
    close(fd);
    /* The store is first written to here. When an earlier step fails it is still uninitialized, so
       callers free it only after success. */
    if (result == BM_OK)
        result = bm_reg_parse(text, length, store);
    free(text);
    return result;
}

/* Names compare without regard to ASCII case. Sections with the same name are not merged, and the
   first one wins. The result points into the store and dies with it. */
static bm_reg_key_t* find_key(bm_reg_store_t* store, const char* name)
{
    for (unsigned k = 0; k < store->count; ++k)
        if (strcasecmp(store->keys[k].name, name) == 0)
            return &store->keys[k];
    return NULL;
}

static bm_reg_value_t* find_value(bm_reg_key_t* key, const char* name)
{
    for (unsigned v = 0; v < key->count; ++v)
        if (strcasecmp(key->values[v].name, name) == 0)
            return &key->values[v];
    return NULL;
}

/* Bytes the value takes in the form the registry hands out: UTF-16 with its NUL for strings. */
static uint64_t value_bytes(const bm_reg_value_t* value)
{
    if (value->type == BM_REG_DWORD)
        return 4;
    /* Pairs are joined by commas, so n pairs take 3n - 1 characters: 01,02 has 5, and (5 + 1) / 3
       = 2 bytes. */
    if (value->type == BM_REG_BINARY)
        return (strlen(value->data) + 1) / 3;
    unsigned needed = 0;
    /* With no output room the conversion is expected to report BM_E_BUFFER and the size it needs;
       any other result counts as 0 bytes. */
    if (bm_utf8_to_utf16(value->data, 0, NULL, &needed) == BM_E_BUFFER)
        return needed;
    return 0;
}

static int is_string(int type)
{
    return type == BM_REG_SZ || type == BM_REG_EXPAND_SZ;
}

int bm_reg_get(bm_hkey_t root, const char* subkey, const char* value_name, char* data,
               unsigned* size)
{
    if (!subkey || !value_name || !data || !size)
        return bm_err_null_arg();
    bm_reg_store_t store;
    int result = load_store(root, &store);
    if (result)
        return result;
    bm_reg_key_t* key = find_key(&store, subkey);
    bm_reg_value_t* value = key ? find_value(key, value_name) : NULL;
    /* The order of these tests decides the error: room is checked before type, so a dword read
       with less than 4 bytes of room gives BM_ERR_NO_SPACE, and BM_E_INVAL otherwise. When room is
       short, size becomes four times the value's bytes: a value of 8 bytes asks for 32. */
    if (!value) {
        result = BM_E_NOT_FOUND;
    } else if (value_bytes(value) > *size) {
        *size = (unsigned)(4 * value_bytes(value));
        result = BM_ERR_NO_SPACE;
    } else if (!is_string(value->type)) {
        result = BM_E_INVAL;
    } else if (strlen(value->data) + 1 > REG_TEXT_BUFFER) {
        result = BM_E_BUFFER;
    } else {
        result = bm_str_ncpy(data, value->data, *size);
        *size = (unsigned)strlen(value->data) + 1;
    }
    bm_reg_free(&store);
    return result;
}

static int fits_text_limit(const char* text)
{
    unsigned needed = 0;
    int result = bm_utf8_to_utf16(text, 0, NULL, &needed);
    /* BM_E_BUFFER is the normal outcome of this measuring call. Other results pass through
       unchanged, so a text that fails conversion stops the write. */
    if (result == BM_E_BUFFER)
        result = needed > BM_REG_MAX_TEXT_BYTES ? BM_E_TOO_LONG : BM_OK;
    return result;
}

/* Writes the whole store to a temporary file beside the store and moves it into place, so a
 * reader never sees half a file. */
static int write_store(const char* folder, const char* file, const bm_reg_store_t* store)
{
    char* text = bm_reg_format(store);
    if (!text)
        return BM_E_NOMEM;
    char temp[BM_MAX_PATH];
    unsigned length = 0;
    /* The temporary file sits in the store's own folder because rename replaces a file atomically
       only within one file system. */
    int result = bm_str_printf_to(temp, sizeof temp, &length, "%s/.%s.XXXXXX", folder, k_user_file);
    int fd = result ? -1 : mkostemp(temp, O_CLOEXEC);
    if (result == BM_OK && fd < 0)
        result = bm_err_errno_or(BM_E_ACCESS);
    if (fd >= 0) {
        size_t total = strlen(text), done = 0;
        /* A write may take only part of the text, so the loop goes on from done; an interrupted
           write is simply tried again. */
        while (result == BM_OK && done < total) {
            ssize_t n = write(fd, text + done, total - done);
            if (n < 0 && errno != EINTR)
                result = bm_err_errno_or(BM_E_ACCESS);
            else if (n > 0)
                done += (size_t)n;
        }
        /* Data is flushed before the rename, so that the name does not come to point at contents
           still unwritten after a crash. */
        if (result == BM_OK && (fchmod(fd, 0600) != 0 || fsync(fd) != 0))
            result = bm_err_errno_or(BM_E_ACCESS);
        if (close(fd) != 0 && result == BM_OK)
            result = bm_err_errno_or(BM_E_ACCESS);
        if (result == BM_OK && rename(temp, file) != 0)
            result = bm_err_errno_or(BM_E_ACCESS);
        /* Reached with the temporary file still in place, whether writing or the rename failed. */
        if (result)
            unlink(temp);
    }
    free(text);
    return result;
}

/* Sets (text non-null) or deletes a value of an existing subkey of the user's store, under a
 * lock so that two writers never lose each other's change. */
static int modify_value(bm_hkey_t root, const char* subkey, const char* value_name, const char* text)
{
    if (root == BM_HKEY_LOCAL_MACHINE)
        return BM_E_ACCESS;
    char folder[BM_MAX_PATH], file[BM_MAX_PATH], lock[BM_MAX_PATH];
    int result = store_paths(root, folder, file);
    if (result == BM_OK)
        result = join_path(folder, k_user_lock, lock);
    if (result)
        return result;
    /* Nothing is created for a store that does not exist, not even the lock. */
    if (access(file, F_OK) != 0)
        return bm_err_errno_or(BM_E_NOT_FOUND);
    /* The lock is a file of its own because write_store replaces the store by rename: a lock held
       on the old store file would not stop a writer that opens the new one. */
    int lock_fd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0)
        return bm_err_errno_or(BM_E_NOT_FOUND);
    while (flock(lock_fd, LOCK_EX) != 0)
        if (errno != EINTR) {
            result = bm_err_errno_or(BM_E_ACCESS);
            close(lock_fd);
            return result;
        }
    bm_reg_store_t store;
    /* Loading must come after the lock is held, or the edit could start from contents another
       writer is about to replace. */
    result = load_store(root, &store);
    if (result == BM_OK) {
        bm_reg_key_t* key = find_key(&store, subkey);
        bm_reg_value_t* value = key ? find_value(key, value_name) : NULL;
        /* The subkey must exist for both operations, but a missing value is an error only when
           deleting. */
        if (!key || (!text && !value)) {
            result = BM_E_NOT_FOUND;
        } else if (text) {
            char* copy = bm_str_ndup(text, (unsigned)strlen(text));
            /* A new name is needed only when adding; an existing value keeps the spelling it has
               in the file. */
            char* name = value ? NULL : bm_str_ndup(value_name, (unsigned)strlen(value_name));
            if (!copy || (!value && !name)) {
                free(copy);
                free(name);
                result = BM_E_NOMEM;
            } else if (value) {
                free(value->data);
                value->data = copy;
                /* Setting always leaves a plain string, even where the value was a dword or binary
                   before. */
                value->type = BM_REG_SZ;
            } else {
                result = add_value(key, name, BM_REG_SZ, copy);
            }
        } else {
            free(value->name);
            free(value->data);
            unsigned index = (unsigned)(value - key->values);
            /* Closes the gap so the other values keep their order: deleting index 1 of 4 moves 2
               entries down. */
            memmove(value, value + 1, sizeof *value * (key->count - index - 1));
            --key->count;
        }
        if (result == BM_OK)
            result = write_store(folder, file, &store);
        bm_reg_free(&store);
    }
    /* Closing the descriptor releases the lock, so this has to stay after write_store. The lock
       file itself remains for the next writer. */
    close(lock_fd);
    return result;
}

int bm_reg_set(bm_hkey_t root, const char* subkey, const char* value_name, const char* text)
{
    if (!subkey || !value_name || !text)
        return bm_err_null_arg();
    const char* texts[] = { subkey, value_name, text };
    /* All three texts are measured before anything is opened, so an oversized one leaves the store
       and lock untouched. If the measured size counts the NUL, 4095 ASCII characters make 8192
       bytes and still fit. */
    for (int i = 0; i < 3; ++i) {
        int result = fits_text_limit(texts[i]);
        if (result)
            return result;
    }
    return modify_value(root, subkey, value_name, text);
}

int bm_reg_del(bm_hkey_t root, const char* subkey, const char* value_name)
{
    if (!subkey || !value_name)
        return bm_err_null_arg();
    /* The null text is what tells modify_value to delete. */
    return modify_value(root, subkey, value_name, NULL);
}
