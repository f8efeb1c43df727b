#ifndef BM_DIR_H
#define BM_DIR_H

/* Folders: listing entry by entry, creation with or without parents, recursive deletion and a
 * depth-first walk with an explicit stack. Deletion and the walk never follow symbolic links. */

#include <bm/bm_types.h>

#include <bm/bm_path.h>

#include <dirent.h>

BM_BEGIN_DECLS

/* Entry kinds of bm_dir_walk_iterate. */
#define BM_DIR_WALK_FILE 1
#define BM_DIR_WALK_ENTER 2
#define BM_DIR_WALK_LEAVE 3
#define BM_DIR_WALK_OTHER 6

/* An open listing; handle null means none. */
typedef struct bm_dir_t {
    DIR* handle;
    int state;
} bm_dir_t;

typedef struct bm_dir_frame_t {
    bm_dir_t listing;
    char path[BM_MAX_PATH];
    struct bm_dir_frame_t* below;
} bm_dir_frame_t;

typedef struct bm_dir_walk_t {
    bm_dir_frame_t* top;
    int single_file;
} bm_dir_walk_t;

/* Told about every folder met: created is 1 when this call made it, 0 when it existed. Its
 * result becomes the result of the creation. */
typedef int (*bm_dir_create_callback_t)(const char* path, int created, void* context);

int bm_dir_init(bm_dir_t* dir);
int bm_dir_valid(const bm_dir_t* dir);
int bm_dir_open(const char* path, bm_dir_t* dir);
int bm_dir_next(bm_dir_t* dir, char* name);
int bm_dir_close(bm_dir_t* dir);
int bm_dir_create(const char* path, int mode, int recursive);
int bm_dir_create_callback(const char* path, int mode, int recursive,
                           bm_dir_create_callback_t callback, void* context);
int bm_dir_delete(const char* path, int recursive);
int bm_dir_walk_init(bm_dir_walk_t** walk, const char* path);
int bm_dir_walk_iterate(bm_dir_walk_t* walk, char* out, unsigned size, int* kind);
int bm_dir_walk_pop(bm_dir_walk_t* walk);
int bm_dir_walk_release(bm_dir_walk_t** walk);

BM_END_DECLS

#endif
