/*
 * Turns path text into canonical forward-slash form, takes paths apart, and locates the program's
 * install folders and the users' home folders. Nearly everything meets in bm_path_canonical_path,
 * which works on a private copy, so callers may pass one buffer as both input and output. Parent
 * folders are found by adding ".." and canonicalizing again, and the install lookups climb from
 * the executable with that same step while probing for marker files. A separate component record
 * resolves ".." as components are pushed and only points into the caller's text. Failure is -1 in
 * some functions and a specific error code in others, so check the function at hand before testing
 * a result.
 */
#include <bm/bm_path.h>

#include <bm/bm_err.h>
#include <bm/bm_file.h>
#include <bm/bm_log.h>
#include <bm/bm_process.h>
#include <bm/bm_str.h>
#include <bm/bm_utf8.h>

#include <ctype.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The first of the program's folder, its parent and its grandparent that holds this file becomes
   the install root. */
#define BM_PATH_PRODUCT_INFO "product-info.mf"
/* The folder holding this file is the etc folder, and the lib folder is placed beside it. */
#define BM_PATH_ETC_MARKER "brenmar.conf"
#define BM_PATH_KEST_SCHEME "kest://"
/* Paths this long or longer need the \\?\ form to pass the old length limit of the wide calls. */
#define BM_PATH_WIDEN_LIMIT 241
/* Bounds the prefixed text in bytes, closing null included; a path that outgrows it with its
   prefix is refused, not cut. */
#define BM_PATH_WIDEN_SIZE 530

static const char* skip_blanks(const char* text)
{
    /* The cast matters: isspace is undefined for negative values, which a plain char holding a
       UTF-8 byte can be. */
    while (*text && isspace((unsigned char)*text))
        ++text;
    return text;
}

/* The bound of 0x80 keeps out bytes that some locales class as letters. An empty text is fine,
   because text[1] is read only after text[0] proved to be a letter. */
static int is_drive(const char* text)
{
    return isalpha((unsigned char)text[0]) && (unsigned char)text[0] < 0x80 && text[1] == ':';
}

int bm_path_is_kest_uri(const char* path)
{
    return path && strncmp(path, BM_PATH_KEST_SCHEME, strlen(BM_PATH_KEST_SCHEME)) == 0;
}

/* Needs two leading slashes, at least two more characters and a slash at index 3 or later: "//h/s"
   passes, "//host" does not. Only forward slashes count, so convert backslashes first. */
int bm_path_is_unc_path(const char* path)
{
    return path && path[0] == '/' && path[1] == '/' && path[2] && path[3]
        && strchr(path + 3, '/') != NULL;
}

/* Leading blanks are tolerated here, while bm_path_extract_prefix looks at the very first
   character, so " C:/x" passes this test yet gets no drive prefix there. */
int bm_path_has_windows_drive_letter(const char* path)
{
    return path && is_drive(skip_blanks(path));
}

/* A null path counts as relative. "C:x" counts as absolute, in line with bm_path_extract_prefix,
   which roots it as "C:/x". */
int bm_path_is_relative(const char* path)
{
    if (!path)
        return 1;
    path = skip_blanks(path);
    return !(path[0] == '/' || path[0] == '\\' || is_drive(path));
}

/* Splits "//host/share/dir/f" into the prefix "//host/share/" and the rest "dir/f". The prefix
   buffer must hold BM_MAX_PATH bytes, and rest points into path, so it lives only as long as path
   does. */
int bm_path_unc_parts(const char* path, char* prefix, const char** rest)
{
    if (!path || !prefix || !rest)
        return -1;
    const char* p = path;
    while (*p == '/')
        ++p;
    const char* host = p;
    while (*p && *p != '/')
        ++p;
    size_t hostLength = (size_t)(p - host);
    while (*p == '/')
        ++p;
    const char* share = p;
    while (*p && *p != '/')
        ++p;
    size_t shareLength = (size_t)(p - share);
    if (hostLength == 0 || shareLength == 0)
        return -1;
    /* The 4 stands for the two leading slashes, the one between host and share and the one at the
       end; >= leaves room for the closing null, so the snprintf below cannot cut. */
    if (hostLength + shareLength + 4 >= BM_MAX_PATH)
        return -1;
    snprintf(prefix, BM_MAX_PATH, "//%.*s/%.*s/", (int)hostLength, host, (int)shareLength, share);
    *rest = (*p == '/' && p[1]) ? p + 1 : NULL;
    return 0;
}

/* Gives one of four prefixes: a UNC share, "/", a drive such as "C:/", or an empty one for a
   relative path. Each nonempty prefix ends in a slash, which lets canonicalize put components
   straight behind it. */
int bm_path_extract_prefix(const char* path, char* prefix, const char** rest)
{
    if (!path || !prefix || !rest)
        return -1;
    if (bm_path_is_unc_path(path)) {
        if (bm_path_unc_parts(path, prefix, rest) != 0)
            return -1;
        /* bm_path_unc_parts reports a bare share with a null rest; an empty string replaces it
           because canonicalize reads through rest without a check. */
        if (!*rest)
            *rest = path + strlen(path);
        return 0;
    }
    if (path[0] == '/') {
        strcpy(prefix, "/");
        *rest = path + (path[1] == '/' ? 2 : 1);
        return 0;
    }
    if (is_drive(path)) {
        /* The slash is supplied even when the text has none, so "C:x" comes out as "C:/x", one
           character longer than it went in. */
        snprintf(prefix, BM_MAX_PATH, "%c:/", path[0]);
        const char* p = path + 2;
        while (*p == '/')
            ++p;
        *rest = p;
        return 0;
    }
    prefix[0] = '\0';
    *rest = path;
    return 0;
}

/* Writes the canonical form of text (already copied aside, slashes forward) into out. */
static int canonicalize(char* text, char* out, size_t size)
{
    char prefix[BM_MAX_PATH];
    const char* rest;
    if (bm_path_extract_prefix(text, prefix, &rest) != 0)
        return -1;
    size_t textLength = strlen(text);
    size_t prefixLength = strlen(prefix);
    /* The output never outgrows the prefix plus the rest plus one separator per component. */
    char* work = malloc(prefixLength + textLength + 2);
    /* A component takes at least two characters with its separator, so half the text length, with
       a little spare, bounds the number of entries. */
    size_t* stack = malloc(sizeof(size_t) * (textLength / 2 + 2));
    if (!work || !stack) {
        free(work);
        free(stack);
        return -1;
    }
    memcpy(work, prefix, prefixLength);
    size_t length = prefixLength;
    size_t depth = 0;
    /* Each ordinary component is written with a slash behind it, and its start offset goes on the
       stack. For "/a/b/../c", a starts at 1 and b at 3; ".." sets length back to 3, c lands there,
       and "/a/c/" loses its last slash. */
    const char* p = rest;
    while (*p) {
        while (*p == '/')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        size_t n = (size_t)(p - start);
        if (n == 1 && start[0] == '.')
            continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            /* Only ordinary components are on the stack, so a ".." that was kept can't be
               cancelled by a later one: "../.." stays as it is. */
            if (depth > 0) {
                length = stack[--depth];
                continue;
            }
            /* Nothing lies above a root, drive or share, so ".." is dropped there: "/../x" gives
               "/x". Without a prefix it is kept, so "a/../../b" gives "../b". */
            if (prefixLength > 0)
                continue;
        } else {
            stack[depth++] = length;
        }
        memcpy(work + length, start, n);
        length += n;
        work[length++] = '/';
    }
    /* The comparison protects the prefix's own slash: "/" and "C:/" keep theirs. */
    if (length > prefixLength)
        --length; /* the separator behind the last component */
    /* Reached when a relative path cancels itself out, as "a/.." does; the result is "." and not
       an empty text. */
    if (length == 0)
        work[length++] = '.';
    free(stack);
    if (length >= size) {
        free(work);
        return -1;
    }
    /* out is written only here, after every check, so a failed call leaves it as it was. */
    memcpy(out, work, length);
    out[length] = '\0';
    free(work);
    return 0;
}

/* Returns 0 or -1. A null or empty path gives an empty text and success, and a newline anywhere is
   refused. The work is purely textual: links are not resolved and the path need not exist. */
int bm_path_canonical_path(const char* path, char* out, int size)
{
    if (!out || size <= 0)
        return -1;
    if (!path || !*path) {
        out[0] = '\0';
        return 0;
    }
    if (strchr(path, '\n'))
        return -1;
    size_t length = strlen(path);
    /* A URI of this scheme bypasses the canonical form, which would fold its double slash. Unlike
       an ordinary path, one that is too long is cut to fit and still returns 0. */
    if (bm_path_is_kest_uri(path)) {
        size_t n = length < (size_t)size - 1 ? length : (size_t)size - 1;
        memmove(out, path, n);
        out[n] = '\0';
        return 0;
    }
    /* Measures the input, not the result, so out must have room for the uncollapsed text even when
       the canonical form would be far shorter. */
    if (length >= (size_t)size)
        return -1;
    char* copy = malloc(length + 1);
    if (!copy)
        return -1;
    /* The copy lets the backslashes be replaced without touching the caller's text, and lets out
       be the same buffer as path. */
    memcpy(copy, path, length + 1);
    bm_path_convert_path_to_forward_slashes(copy, (unsigned)length + 1);
    int result = canonicalize(copy, out, (size_t)size);
    free(copy);
    return result;
}

/* Returns out, or NULL with the reason in error, which may be null. The text is formatted into a
   local buffer first, so out may itself be one of the arguments. */
char* bm_path_build_canonical_path(char* out, int size, int* error, const char* format, ...)
{
    int dummy;
    if (!error)
        error = &dummy;
    if (!out) {
        bm_err("bm_path_build_canonical_path: Null buffer");
        *error = 22;
        return NULL;
    }
    char formatted[BM_MAX_PATH];
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(formatted, sizeof formatted, format, arguments);
    va_end(arguments);
    /* vsnprintf returns the length it wanted to write, so a value at or above the buffer size
       means the text was cut. */
    if (n < 0 || n >= BM_MAX_PATH) {
        *error = 122;
        return NULL;
    }
    if (bm_path_canonical_path(formatted, out, size) != 0) {
        *error = 22;
        return NULL;
    }
    *error = 0;
    return out;
}

/* Joins with a single slash and canonicalizes: "/a/b" and "../c" give "/a/c". Leading slashes of
   relative are dropped, so "/a" and "/b" give "/a/b". out may overlap either input, and may hold a
   half-built path after a failure. */
int bm_path_append(const char* base, const char* relative, char* out, unsigned size)
{
    if (!base || !relative || !out || size == 0)
        return -1;
    size_t baseLength = strlen(base);
    if (baseLength > size - 1)
        return -1;
    int relativeIsRelative = bm_path_is_relative(relative);
    /* With these bases the join would add nothing, so relative alone is canonicalized. */
    if (baseLength == 0 || (strcmp(base, ".") == 0 && relativeIsRelative)
        || (strcmp(base, "/") == 0 && !relativeIsRelative))
        return bm_path_canonical_path(relative, out, (int)size);

    char* aside = NULL;
    size_t relativeLength = strlen(relative);
    /* True when the bytes of relative, closing null included, overlap out. They are set aside
       first, because writing base into out would destroy them. */
    if (relative < out + size && out < relative + relativeLength + 1) {
        aside = malloc(relativeLength + 1);
        if (!aside)
            return -1;
        memcpy(aside, relative, relativeLength + 1);
        relative = aside;
    }
    int result = -1;
    if (base != out)
        memmove(out, base, baseLength + 1);
    unsigned length = (unsigned)baseLength;
    if (length == 0 || out[length - 1] != '/') {
        if (length + 1 >= size)
            goto done;
        out[length++] = '/';
        out[length] = '\0';
    }
    while (*relative == '/')
        ++relative;
    if (bm_str_to(out, relative, size, &length) != 0)
        goto done;
    result = bm_path_canonical_path(out, out, (int)size);
done:
    free(aside);
    return result;
}

/* Returns the length of the parent or -1. "/a/b" becomes "/a/b/.." and then "/a"; "/" stays "/",
   and "a" gives ".". out needs room for the path with "/.." added, not just for the shorter
   result. */
int bm_path_parent_dir(const char* path, char* out, int size)
{
    if (!path || !*path || !out)
        return -1;
    size_t length = strlen(path);
    if (length >= BM_PATH_PARENT_SIZE)
        return -1;
    /* The longest accepted path has BM_PATH_PARENT_SIZE - 1 characters; the extra 4 bytes cover
       "/.." and the closing null. */
    char parent[BM_PATH_PARENT_SIZE + 4];
    snprintf(parent, sizeof parent, "%s%s", path, path[length - 1] == '/' ? ".." : "/..");
    if (bm_path_canonical_path(parent, out, size) != 0)
        return -1;
    return (int)strlen(out);
}

/* Whether the canonical form of "/<letter>/<relative>" still starts in that letter's folder. */
static int stays_below(char letter, const char* relative)
{
    char formatted[BM_MAX_PATH];
    char canonical[BM_MAX_PATH];
    int n = snprintf(formatted, sizeof formatted, "/%c/%s", letter, relative);
    /* A path too long to judge counts as leaving the folder, as does one that can't be
       canonicalized. */
    if (n < 0 || n >= (int)sizeof formatted)
        return 0;
    if (bm_path_canonical_path(formatted, canonical, sizeof canonical) != 0)
        return 0;
    return canonical[0] == '/' && canonical[1] == letter;
}

/* One trial folder is not enough: "../a/x" tried below "/a" comes back to "/a/x" and seems to
   stay. Tried below "/b" it also gives "/a/x", which shows that it left. A null path counts as
   leaving. */
int bm_path_leaves_home_dir(const char* relative)
{
    if (!relative)
        return 1;
    return !(stays_below('a', relative) && stays_below('b', relative));
}

/* Returns the new length. Roots get no exception, so "/" becomes an empty text of length 0. in and
   out may be the same buffer. */
int bm_path_remove_trailing_slashes(const char* in, char* out, int size)
{
    if (!in || !out || size <= 0)
        return -1;
    size_t length = strlen(in);
    if (length >= (size_t)size)
        return -1;
    memmove(out, in, length + 1);
    while (length > 0 && out[length - 1] == '/')
        out[--length] = '\0';
    return (int)length;
}

int bm_path_remove_redundant_slashes(char* path, unsigned size)
{
    if (!path)
        return bm_err_null_arg();
    unsigned read = 0;
    unsigned write = 0;
    /* Exactly two leading slashes survive, since they mark a UNC path: "///a//b" becomes "//a/b". */
    if (size >= 2 && path[0] == '/' && path[1] == '/') {
        read = write = 2;
        while (read < size && path[read] == '/')
            ++read;
    }
    while (read < size && path[read]) {
        char c = path[read++];
        if (c == '/' && write > 0 && path[write - 1] == '/')
            continue;
        /* write never passes read, so compacting in place overwrites only characters already read. */
        path[write++] = c;
    }
    if (write < size)
        path[write] = '\0';
    return 0;
}

/* Stops at size bytes or at the closing null, whichever comes first. */
int bm_path_convert_path_to_forward_slashes(char* path, unsigned size)
{
    if (!path)
        return bm_err_null_arg();
    for (unsigned i = 0; i < size && path[i]; ++i)
        if (path[i] == '\\')
            path[i] = '/';
    return 0;
}

/* Works in place: drops leading blanks, turns backslashes forward and puts "/" before a relative
   path, so "a\b" becomes "/a/b". A drive without a slash behind it, such as "C:x", is refused with
   22. The buffer has already been changed when an error is returned. */
int bm_path_enforce_rootedness(char* path, unsigned size)
{
    if (!path || size == 0)
        return BM_E_INVAL;
    const char* start = skip_blanks(path);
    memmove(path, start, strlen(start) + 1);
    bm_path_convert_path_to_forward_slashes(path, size);
    if (is_drive(path))
        return path[2] == '/' ? 0 : 22;
    if (path[0] == '/')
        return 0;
    size_t length = strlen(path);
    /* Room for the text, the added slash and the closing null. */
    if (length + 2 > size)
        return BM_E_NAME_TOO_LONG;
    memmove(path + 1, path, length + 1);
    path[0] = '/';
    return 0;
}

/* Finds the slash that ends the first component behind the root: in "/a/b" the one after a, in
   "C:/x/y" the one after x, in "//host/share/dir" the one after share. NULL means that no further
   slash follows. */
const char* bm_path_next_dirsep(const char* path)
{
    if (!path)
        return NULL;
    const char* p = path;
    if (is_drive(p)) {
        p += 2;
    } else if (bm_path_is_unc_path(p)) {
        p += 2;
        while (*p && *p != '/')
            ++p;
    }
    while (*p == '/')
        ++p;
    return strchr(p, '/');
}

bm_path_t* bm_path_init(bm_path_t* path)
{
    if (!path)
        return NULL;
    /* Clearing the first component is enough, because bm_path_change_directory keeps the entry
       behind the last one null. The others stay uninitialized and must not be read. */
    path->prefix[0] = '\0';
    path->count = 0;
    path->components[0].text = NULL;
    path->components[0].length = 0;
    return path;
}

static int is_dot_dot(const char* text, unsigned length)
{
    return length == 2 && text[0] == '.' && text[1] == '.';
}

/* Without components only a prefix makes this true. With them, one that is not ".." is enough; a
   path made up of ".." alone has nothing left to cancel. */
int bm_path_can_go_up_a_directory(const bm_path_t* path)
{
    if (!path)
        return 0;
    if (path->count == 0)
        return path->prefix[0] != '\0';
    for (unsigned i = 0; i < path->count; ++i)
        if (!is_dot_dot(path->components[i].text, path->components[i].length))
            return 1;
    return 0;
}

/* Applies one component: "." and an empty one change nothing, and ".." removes the last component
   where it can. In an empty record without a prefix, "..", "a", "..", ".." leaves "../..". The
   text is stored by pointer, so it must outlive the record. */
int bm_path_change_directory(bm_path_t* path, const char* component, unsigned length)
{
    if (!path || (!component && length))
        return BM_E_INVAL;
    if (length == 0 || (length == 1 && component[0] == '.'))
        return 0;
    if (is_dot_dot(component, length) && bm_path_can_go_up_a_directory(path)) {
        /* With a prefix and no components the path is already at its root, so ".." succeeds
           without any change. */
        if (path->count > 0) {
            --path->count;
            path->components[path->count].text = NULL;
            path->components[path->count].length = 0;
        }
        return 0;
    }
    /* The array has one entry more than this limit, so the null entry written below fits even
       after the last permitted component. */
    if (path->count >= BM_PATH_MAX_COMPONENTS)
        return BM_E_NAME_TOO_LONG;
    path->components[path->count].text = component;
    path->components[path->count].length = length;
    ++path->count;
    path->components[path->count].text = NULL;
    path->components[path->count].length = 0;
    return 0;
}

/* Adds to whatever the record already holds, so call bm_path_init first for a fresh path. A
   leading slash is skipped and prefix is left alone; a caller that needs a root must set it. After
   an error the components added so far remain. */
int bm_path_string_to_path(bm_path_t* path, const char* text)
{
    if (!path || !text)
        return bm_err_null_arg();
    const char* p = text;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        /* A trailing slash leads here with length 0, which bm_path_change_directory ignores. */
        int result = bm_path_change_directory(path, start, (unsigned)(p - start));
        if (result != 0)
            return result;
    }
    return 0;
}

/* Puts no slash between the prefix and the first component, so the prefix must bring its own. An
   empty record is written as ".". */
int bm_path_path_to_string(const bm_path_t* path, char* out, unsigned size)
{
    if (!path || !out || size == 0)
        return -1;
    unsigned length = 0;
    out[0] = '\0';
    if (bm_str_to(out, path->prefix, size, &length) != 0 && path->prefix[0])
        return -1;
    for (unsigned i = 0; i < path->count; ++i) {
        const bm_path_component_t* c = &path->components[i];
        unsigned needed = c->length + (i > 0 ? 1 : 0);
        /* The 1 is for the closing null, checked before each component so that out stays
           terminated. */
        if (length + needed + 1 > size)
            return -1;
        if (i > 0)
            out[length++] = '/';
        memcpy(out + length, c->text, c->length);
        length += c->length;
        out[length] = '\0';
    }
    if (length == 0) {
        if (size < 2)
            return -1;
        strcpy(out, ".");
    }
    return 0;
}

const char* bm_path_product_info_file_name(void)
{
    return BM_PATH_PRODUCT_INFO;
}

int bm_path_executable_path(char* out, unsigned size)
{
    if (!out || size == 0)
        return -1;
    /* The value is passed on as an int, and the link is held in a buffer of this size anyway. */
    if (size > BM_MAX_PATH)
        size = BM_MAX_PATH;
    char link[BM_MAX_PATH];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link);
    /* readlink adds no closing null and cuts silently, so a completely filled buffer is treated as
       too long; this also leaves room for the null. */
    if (n <= 0 || n >= (ssize_t)sizeof link)
        return -1;
    link[n] = '\0';
    if (bm_path_canonical_path(link, out, (int)size) != 0)
        return -1;
    return (int)strlen(out);
}

int bm_path_executable_path_from_arg(void)
{
    return -1;
}

/* out must have room for the executable's own path with "/.." added, as bm_path_parent_dir
   requires. */
int bm_path_executable_dir(char* out, int size, const char* unused)
{
    (void)unused;
    char executable[BM_MAX_PATH];
    if (bm_path_executable_path(executable, sizeof executable) < 0)
        return -1;
    return bm_path_parent_dir(executable, out, size);
}

/* Fills candidates with the canonical forms of the program's folder, its parent and the parent's
 * parent. */
static int program_folder_and_ancestors(const char* executable, char candidates[3][BM_MAX_PATH])
{
    char folder[BM_MAX_PATH];
    if (bm_path_parent_dir(executable, folder, sizeof folder) < 0)
        return -1;
    if (bm_path_canonical_path(folder, candidates[0], BM_MAX_PATH) != 0)
        return -1;
    /* Each level comes from the one before: "/opt/x/bin/app" gives "/opt/x/bin", "/opt/x" and
       "/opt". Near the root the levels repeat, since the parent of "/" is "/". */
    for (int i = 1; i < 3; ++i)
        if (bm_path_parent_dir(candidates[i - 1], candidates[i], BM_MAX_PATH) < 0)
            return -1;
    return 0;
}

/* Test the result only for being negative: with the marker found it is the length of the root,
   without it the result of a copy, where 0 means success. */
int bm_path_root_dir(const char* executable, char* out, int size)
{
    if (!executable || !out || size <= 0)
        return -1;
    char candidates[3][BM_MAX_PATH];
    if (program_folder_and_ancestors(executable, candidates) != 0)
        return -1;
    const char* folders[] = {candidates[0], candidates[1], candidates[2], NULL};
    char found[BM_MAX_PATH];
    if (bm_path_find_file_in_paths(BM_PATH_PRODUCT_INFO, folders, found, sizeof found) == 0) {
        /* Cutting the slash and the marker name leaves the folder. For the folder "/" the search
           yields two slashes before the name, so one remains. */
        size_t length = strlen(found) - strlen("/" BM_PATH_PRODUCT_INFO);
        if (length >= (size_t)size)
            return -1;
        memcpy(out, found, length);
        out[length] = '\0';
        return (int)length;
    }
    /* No marker: the parent of the program's folder, as a copy's result (0 or cut). */
    return bm_str_ncpy(out, candidates[1], (unsigned)size);
}

/* Looks in the program's folder, then in its etc folder, then does the same for the parent and the
   grandparent; the first match wins. Returns the length of the path found or -1. */
int bm_path_etc_file(const char* name, const char* executable, char* out, unsigned size)
{
    if (!name || !executable || !out)
        return -1;
    char levels[3][BM_MAX_PATH];
    if (program_folder_and_ancestors(executable, levels) != 0)
        return -1;
    /* The 4 extra bytes are for "/etc", so even the longest level fits with its closing null. */
    char etc[3][BM_MAX_PATH + 4];
    const char* folders[7];
    for (int i = 0; i < 3; ++i) {
        snprintf(etc[i], sizeof etc[i], "%s%setc", levels[i],
                 levels[i][strlen(levels[i]) - 1] == '/' ? "" : "/");
        /* Even slots hold a level and odd slots its etc folder, which sets the search order; slot
           6 is the null that ends the list. */
        folders[2 * i] = levels[i];
        folders[2 * i + 1] = etc[i];
    }
    folders[6] = NULL;
    if (bm_path_find_file_in_paths(name, folders, out, size) != 0)
        return -1;
    return (int)strlen(out);
}

/* Appends "/" and a short folder name to out, which holds length bytes; -1 without room. */
static int append_folder(char* out, unsigned size, const char* name)
{
    size_t length = strlen(out);
    /* The 2 covers the slash and the closing null. */
    if (length + strlen(name) + 2 > size)
        return -1;
    snprintf(out + length, size - length, "/%s", name);
    return (int)strlen(out);
}

/* Prefers the folder in which the marker file lies, whatever its name, and falls back to "etc"
   below the install root. Returns a length or -1. */
int bm_path_etc_dir(const char* executable, char* out, unsigned size)
{
    if (!executable || !out || size == 0)
        return -1;
    char found[BM_MAX_PATH];
    if (bm_path_etc_file(BM_PATH_ETC_MARKER, executable, found, sizeof found) >= 0)
        return bm_path_parent_dir(found, out, (int)size);
    char root[BM_MAX_PATH];
    /* The 5 covers "/etc" and its closing null. */
    if (bm_path_root_dir(executable, root, sizeof root) < 0 || strlen(root) + 5 > size)
        return -1;
    strcpy(out, root);
    return append_folder(out, size, "etc");
}

int bm_path_lib_dir(const char* executable, char* out, unsigned size)
{
    if (!executable || !out || size == 0)
        return -1;
    char found[BM_MAX_PATH];
    char folder[BM_MAX_PATH];
    char base[BM_MAX_PATH];
    /* Going up twice from the marker gives the folder around etc: "/opt/x/etc/brenmar.conf" leads
       to "/opt/x", and so to "/opt/x/lib". */
    if (bm_path_etc_file(BM_PATH_ETC_MARKER, executable, found, sizeof found) >= 0) {
        if (bm_path_parent_dir(found, folder, sizeof folder) < 0
            || bm_path_parent_dir(folder, base, sizeof base) < 0)
            return -1;
    } else if (bm_path_root_dir(executable, base, sizeof base) < 0) {
        return -1;
    }
    if (strlen(base) + 5 > size)
        return -1;
    strcpy(out, base);
    return append_folder(out, size, "lib");
}

/* Joins folder and name into out and says whether that file exists; -1 when it cannot fit. */
static int try_candidate(const char* folder, int folderLength, const char* name, char* out,
                         unsigned size)
{
    /* The precision limits how much of folder is read, so it can be a slice of a longer list and
       needs no closing null of its own. */
    int n = snprintf(out, size, "%.*s/%s", folderLength, folder, name);
    if (n < 0 || (unsigned)n >= size)
        return -1;
    return bm_path_exists(out) ? 0 : 1;
}

/* The list must end in a null pointer. Returns 0 with the path in out, or -1. After a failure out
   may still hold the last path tried. */
int bm_path_find_file_in_paths(const char* name, const char* const* folders, char* out,
                               unsigned size)
{
    if (!name || !*name || !folders || !out || size == 0)
        return -1;
    for (; *folders; ++folders) {
        int result = try_candidate(*folders, (int)strlen(*folders), name, out, size);
        /* Stops on a match and also on a candidate that does not fit, so one overlong folder ends
           the search before later folders are tried. */
        if (result <= 0)
            return result;
    }
    return -1;
}

/* Takes the folders from one text separated by colons, in order. An empty entry, as in "/a::/b",
   is tried as the root folder, and so is an empty list. */
int bm_path_find_file_in_string_of_paths(const char* name, const char* folders, char* out,
                                         unsigned size)
{
    if (!name || !*name || !folders || !out || size == 0)
        return -1;
    const char* p = folders;
    for (;;) {
        const char* end = strchr(p, ':');
        int length = end ? (int)(end - p) : (int)strlen(p);
        int result = try_candidate(p, length, name, out, size);
        if (result <= 0)
            return result;
        if (!end)
            return -1;
        p = end + 1;
    }
}

int bm_path_exists(const char* path)
{
    bm_stat_t record;
    return path && bm_file_stat(path, &record, 0) == 0;
}

int bm_path_is_dir(const char* path)
{
    bm_stat_t record;
    return path && bm_file_stat(path, &record, 0) == 0 && bm_isdir(record.mode);
}

char* bm_path_getcwd(char* out, int size)
{
    if (!out || size <= 0)
        return NULL;
    return getcwd(out, (size_t)size);
}

/* The password-database entry of a user name into the caller's buffer; 0, 2 or an errno. */
static int lookup_user(const char* name, struct passwd* entry, char* buffer, size_t size)
{
    struct passwd* found = NULL;
    /* The strings in entry point into buffer, so the caller must keep buffer for as long as it
       uses entry. */
    int error = getpwnam_r(name, entry, buffer, size, &found);
    if (error)
        return error;
    /* getpwnam_r returns 0 for an unknown user too and shows it only by a null result; the 2 lets
       bm_path_user_home_dir tell that case apart and try again. */
    return found ? 0 : 2;
}

/* HOME takes precedence; the password entry of the effective user is consulted only when reading
   HOME fails. Returns the length of the canonical path or -1. */
int bm_path_home_dir(char* out, int size)
{
    if (!out || size <= 0)
        return -1;
    char home[BM_MAX_PATH];
    if (bm_process_getenv("HOME", home, sizeof home) != 0) {
        struct passwd entry;
        struct passwd* found = NULL;
        char buffer[4096];
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found
            || bm_str_ncpy(home, entry.pw_dir, sizeof home) != 0)
            return -1;
    }
    if (bm_path_canonical_path(home, out, size) != 0)
        return -1;
    return (int)strlen(out);
}

/* Unlike bm_path_home_dir, copies the folder just as the database has it and returns 0 or an error
   code. size is only read: the length needed is not reported back. */
int bm_path_user_home_dir(const char* user, char* out, unsigned* size)
{
    if (!user || !out || !size || *size == 0)
        return BM_E_INVAL;
    struct passwd entry;
    char buffer[4096];
    /* A DOMAIN\user name may be known whole (directory services) or only by its user part. */
    int result = lookup_user(user, &entry, buffer, sizeof buffer);
    const char* backslash = strchr(user, '\\');
    /* Retries only for an unknown user, not after other errors, and only when something follows
       the backslash. */
    if (result == 2 && backslash && backslash[1])
        result = lookup_user(backslash + 1, &entry, buffer, sizeof buffer);
    if (result != 0)
        return result;
    if (strlen(entry.pw_dir) >= *size)
        return BM_E_BUFFER;
    strcpy(out, entry.pw_dir);
    return 0;
}

/* size counts wide characters, not bytes, and out receives the converted text. Short or relative
   paths are converted as they stand; long absolute ones first get the prefix, which Windows
   accepts only on full paths. */
int bm_path_widen_path(const char* path, bm_wchar_t* out, unsigned* size)
{
    if (!path || !size)
        return bm_err_null_arg();
    char widened[BM_PATH_WIDEN_SIZE];
    const char* source = path;
    if (strlen(path) >= BM_PATH_WIDEN_LIMIT && !bm_path_is_relative(path)) {
        /* For a share the two leading slashes are replaced by the UNC form: "//host/share/x"
           becomes "\\?\UNC\host\share\x", and "C:/a" becomes "\\?\C:\a". */
        int n = bm_path_is_unc_path(path)
            ? snprintf(widened, sizeof widened, "\\\\?\\UNC\\%s", path + 2)
            : snprintf(widened, sizeof widened, "\\\\?\\%s", path);
        if (n < 0 || n >= (int)sizeof widened)
            return BM_E_NAME_TOO_LONG;
        /* Windows does not turn forward slashes around behind this prefix, so it has to be done
           here. */
        bm_str_repchr(widened, '/', '\\');
        source = widened;
    }
    /* The converter counts in bytes, so the size is scaled on the way in and, for result 122,
       scaled back for the caller. With other results the caller's size is left alone. */
    unsigned bytes = *size * (unsigned)sizeof(bm_wchar_t);
    int result = bm_utf8_to_wchar(source, out, &bytes);
    if (result == 122)
        *size = bytes / (unsigned)sizeof(bm_wchar_t);
    return result;
}
