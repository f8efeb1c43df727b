/*
 * Lists, creates, deletes and walks folders, answering 0 or an errno value or library code.
 * Deletion and the walk both read entries through bm_dir_next and classify them with entry_kind,
 * which does not follow links. Deletion recurses, while the walk keeps a stack of open listings:
 * entering a folder pushes a frame and reaching its end pops it. A walk starts with
 * bm_dir_walk_init and must end with bm_dir_walk_release, even when abandoned early, because its
 * frames hold heap memory and open handles.
 */
#include <bm/bm_dir.h>

#include <bm/bm_err.h>
#include <bm/bm_file.h>
#include <bm/bm_str.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Same number as BM_ERR_END_OF_DIR. It marks an exhausted listing or walk and is not a failure. */
#define BM_DIR_END 28678
#define BM_DIR_NOT_A_FOLDER 267

int bm_dir_init(bm_dir_t* dir)
{
    if (!dir)
        return bm_err_null_arg();
    dir->handle = NULL;
    dir->state = 0;
    return 0;
}

int bm_dir_valid(const bm_dir_t* dir)
{
    return dir && dir->handle != NULL;
}

int bm_dir_open(const char* path, bm_dir_t* dir)
{
    if (!path || !dir)
        return bm_err_null_arg();
    /* Reset before any check can fail, so that bm_dir_close after a failed open finds a null
       handle and does nothing. delete_contents relies on this. */
    bm_dir_init(dir);
    if (strlen(path) >= BM_MAX_PATH)
        return BM_E_BUFFER;
    dir->handle = opendir(path);
    return dir->handle ? 0 : errno;
}

/* The name buffer must hold BM_MAX_PATH bytes, as no size is passed. It is empty when the listing
   has ended or failed. */
int bm_dir_next(bm_dir_t* dir, char* name)
{
    if (!dir || !name)
        return bm_err_null_arg();
    name[0] = '\0';
    if (!dir->handle)
        return BM_DIR_END;
    for (;;) {
        /* readdir returns null both at the end and on failure. Only errno tells them apart, so it
           must be cleared before each call. */
        errno = 0;
        struct dirent* entry = readdir(dir->handle);
        if (!entry)
            return errno ? errno : BM_DIR_END;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        /* Names are raw bytes on Linux and are passed on as they are. */
        return bm_str_ncpy(name, entry->d_name, BM_MAX_PATH);
    }
}

int bm_dir_close(bm_dir_t* dir)
{
    if (!dir)
        return bm_err_null_arg();
    int result = 0;
    if (dir->handle && closedir(dir->handle) != 0)
        result = errno;
    /* Cleared even when closedir fails, so a second close does nothing. */
    dir->handle = NULL;
    return result;
}

/* The kind of an entry itself: a link is never taken for what it points to. */
static int entry_kind(const char* path, int* kind)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        *kind = BM_DIR_WALK_ENTER;
    else if (S_ISREG(info.st_mode))
        *kind = BM_DIR_WALK_FILE;
    else
        *kind = BM_DIR_WALK_OTHER;
    return 0;
}

/* A non-zero callback result becomes the result of create_one, and that stops a recursive creation
   at this folder. */
static int report(bm_dir_create_callback_t callback, const char* path, int created, void* context)
{
    return callback ? callback(path, created, context) : 0;
}

static int create_one(const char* path, int mode, bm_dir_create_callback_t callback, void* context)
{
    bm_stat_t record;
    /* This stat follows links, so a link to a folder counts as an existing folder. */
    int result = bm_file_stat(path, &record, 0);
    if (result == 0)
        return bm_isdir(record.mode) ? report(callback, path, 0, context) : BM_DIR_NOT_A_FOLDER;
    if (result != ENOENT)
        return result;
    if (mkdir(path, (mode_t)mode) == 0)
        return report(callback, path, 1, context);
    result = errno;
    /* Another process may have made it between the stat and here. */
    if (result == EEXIST && bm_file_stat(path, &record, 0) == 0 && bm_isdir(record.mode))
        return report(callback, path, 0, context);
    return result;
}

/* Without recursive, only the last folder is made and its parent must exist. With it, the parents
   are made from the outermost inwards, each passing through create_one, so the callback also hears
   of those that existed. If the whole path is already a folder, the callback is told once and the
   parents are not visited. */
int bm_dir_create_callback(const char* path, int mode, int recursive,
                           bm_dir_create_callback_t callback, void* context)
{
    if (!path || !*path)
        return BM_E_INVAL;
    if (!recursive)
        return create_one(path, mode, callback, context);
    char target[BM_MAX_PATH];
    if (bm_str_ncpy(target, path, sizeof target) != 0)
        return BM_E_BUFFER;
    bm_path_remove_redundant_slashes(target, sizeof target);
    size_t length = strlen(target);
    /* Trailing slashes would leave an empty last part. The first character is kept so that "/"
       stays the root. */
    while (length > 1 && target[length - 1] == '/')
        target[--length] = '\0';
    bm_stat_t record;
    int result = bm_file_stat(target, &record, 0);
    if (result == 0)
        return bm_isdir(record.mode) ? report(callback, target, 0, context) : BM_DIR_NOT_A_FOLDER;
    if (result != ENOENT)
        return result;
    for (const char* sep = bm_path_next_dirsep(target); sep; sep = bm_path_next_dirsep(sep)) {
        /* The prefix is the text before the separator: in "a/b/c" the slash at offset 3 gives
           "a/b". */
        size_t prefix = (size_t)(sep - target);
        if (prefix == 0 || prefix >= BM_MAX_PATH)
            return BM_E_BUFFER;
        char partial[BM_MAX_PATH];
        memcpy(partial, target, prefix);
        partial[prefix] = '\0';
        result = create_one(partial, mode, callback, context);
        if (result)
            return result;
    }
    /* No separator follows the last part, so the loop leaves it to this call. */
    return create_one(target, mode, callback, context);
}

int bm_dir_create(const char* path, int mode, int recursive)
{
    return bm_dir_create_callback(path, mode, recursive, NULL, NULL);
}

/* Empties a folder depth first: subfolders go through bm_dir_delete, everything else, links
   included, is unlinked. The first failure ends the loop, and entries deleted before it stay
   deleted. */
static int delete_contents(const char* path)
{
    bm_dir_t dir;
    int result = bm_dir_open(path, &dir);
    char name[BM_MAX_PATH];
    while (result == 0 && (result = bm_dir_next(&dir, name)) == 0) {
        char entry[BM_MAX_PATH];
        int kind = 0;
        result = bm_file_append_path(path, name, entry, sizeof entry);
        if (result == 0)
            result = entry_kind(entry, &kind);
        if (result == 0)
            result = kind == BM_DIR_WALK_ENTER ? bm_dir_delete(entry, 1) : bm_file_delete(entry);
    }
    bm_dir_close(&dir);
    /* Reaching the end of the listing is the normal way out of the loop and counts as success. */
    return result == BM_DIR_END ? 0 : result;
}

int bm_dir_delete(const char* path, int recursive)
{
    if (!path)
        return bm_err_null_arg();
    if (recursive) {
        /* A link named as the folder is not one: its target's contents are not ours to delete. */
        int kind = 0;
        int result = entry_kind(path, &kind);
        if (result == 0 && kind != BM_DIR_WALK_ENTER)
            return ENOTDIR;
        if (result == 0)
            result = delete_contents(path);
        if (result)
            return result;
    }
    /* rmdir removes only empty folders, which is why the contents go first. */
    return rmdir(path) == 0 ? 0 : errno;
}

/* Links the new frame only after everything has succeeded, so a failure leaves the stack as it
   was. With open 0 the frame just carries the path of a single file. */
static int push_frame(bm_dir_walk_t* walk, const char* path, int open)
{
    bm_dir_frame_t* frame = calloc(1, sizeof *frame);
    if (!frame)
        return BM_E_NOMEM;
    bm_dir_init(&frame->listing);
    int result = bm_str_ncpy(frame->path, path, sizeof frame->path);
    if (result == 0 && open)
        result = bm_dir_open(path, &frame->listing);
    if (result) {
        free(frame);
        return result;
    }
    frame->below = walk->top;
    walk->top = frame;
    return 0;
}

int bm_dir_walk_init(bm_dir_walk_t** walk, const char* path)
{
    if (!walk || !path)
        return bm_err_null_arg();
    *walk = calloc(1, sizeof **walk);
    if (!*walk)
        return BM_E_NOMEM;
    /* Never through a link, the start included: a walk stays inside the tree it was given. */
    int kind = 0;
    int result = entry_kind(path, &kind);
    if (result == 0) {
        if (kind == BM_DIR_WALK_FILE)
            (*walk)->single_file = 1;
        else if (kind != BM_DIR_WALK_ENTER)
            result = BM_DIR_NOT_A_FOLDER;
    }
    if (result == 0)
        result = push_frame(*walk, path, !(*walk)->single_file);
    /* Releasing also sets the caller's pointer to null, so a failed start leaves nothing to free. */
    if (result)
        bm_dir_walk_release(walk);
    return result;
}

/* Gives one entry per call, a folder before its contents and ".." with BM_DIR_WALK_LEAVE after
   them. The start folder gets a leave but no enter: for "t" holding only the file "t/a" the calls
   give "t/a", then "..", then BM_DIR_END. */
int bm_dir_walk_iterate(bm_dir_walk_t* walk, char* out, unsigned size, int* kind)
{
    if (!walk || !out)
        return bm_err_null_arg();
    int ignored;
    if (!kind)
        kind = &ignored;
    bm_dir_frame_t* top = walk->top;
    if (!top)
        return BM_DIR_END;
    if (walk->single_file) {
        int result = bm_str_ncpy(out, top->path, size);
        if (result)
            return result;
        *kind = BM_DIR_WALK_FILE;
        return bm_dir_walk_pop(walk);
    }
    char name[BM_MAX_PATH];
    int result = bm_dir_next(&top->listing, name);
    if (result == BM_DIR_END) {
        result = bm_str_ncpy(out, "..", size);
        if (result)
            return result;
        *kind = BM_DIR_WALK_LEAVE;
        return bm_dir_walk_pop(walk);
    }
    if (result)
        return result;
    char entry[BM_MAX_PATH];
    result = bm_file_append_path(top->path, name, entry, sizeof entry);
    if (result == 0)
        result = bm_str_ncpy(out, entry, size);
    if (result == 0)
        result = entry_kind(entry, kind);
    /* If the subfolder cannot be opened, the error is returned with out and kind already filled
       in. The stack is unchanged, so the next call goes on with the following sibling. */
    if (result == 0 && *kind == BM_DIR_WALK_ENTER)
        result = push_frame(walk, entry, 1);
    return result;
}

/* Called right after an enter, this skips the contents of that folder, and no leave is reported
   for it. An empty stack is not an error. */
int bm_dir_walk_pop(bm_dir_walk_t* walk)
{
    if (!walk)
        return bm_err_null_arg();
    bm_dir_frame_t* top = walk->top;
    if (!top)
        return 0;
    if (!walk->single_file)
        bm_dir_close(&top->listing);
    walk->top = top->below;
    free(top);
    return 0;
}

int bm_dir_walk_release(bm_dir_walk_t** walk)
{
    if (!walk)
        return bm_err_null_arg();
    if (*walk) {
        while ((*walk)->top)
            bm_dir_walk_pop(*walk);
        free(*walk);
        *walk = NULL;
    }
    return 0;
}
