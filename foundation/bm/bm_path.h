#ifndef BM_PATH_H
#define BM_PATH_H

/* Paths as UTF-8 text with forward slashes: canonical forms, prefixes (drive letters, UNC
 * shares, the root), the component record, the install layout and the user's home folders. */

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* Fixed path buffers of the library; the parent-folder functions copy into the larger one. */
#define BM_PATH_PARENT_SIZE 524
/* A 520-byte text has at most 260 components; one more entry holds the closing null. */
#define BM_PATH_MAX_COMPONENTS 261

typedef struct bm_path_component_t {
    const char* text;
    unsigned length;
} bm_path_component_t;

/* A path kept as components that point into the parsed text, which must outlive the record. */
typedef struct bm_path_t {
    char prefix[BM_MAX_PATH];
    unsigned count;
    bm_path_component_t components[BM_PATH_MAX_COMPONENTS + 1];
} bm_path_t;

int bm_path_canonical_path(const char* path, char* out, int size);
char* bm_path_build_canonical_path(char* out, int size, int* error, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int bm_path_append(const char* base, const char* relative, char* out, unsigned size);
int bm_path_parent_dir(const char* path, char* out, int size);
int bm_path_leaves_home_dir(const char* relative);
int bm_path_remove_trailing_slashes(const char* in, char* out, int size);
int bm_path_remove_redundant_slashes(char* path, unsigned size);
int bm_path_convert_path_to_forward_slashes(char* path, unsigned size);
int bm_path_enforce_rootedness(char* path, unsigned size);

int bm_path_extract_prefix(const char* path, char* prefix, const char** rest);
int bm_path_unc_parts(const char* path, char* prefix, const char** rest);
int bm_path_is_unc_path(const char* path);
int bm_path_has_windows_drive_letter(const char* path);
int bm_path_is_relative(const char* path);
const char* bm_path_next_dirsep(const char* path);
int bm_path_is_kest_uri(const char* path);

bm_path_t* bm_path_init(bm_path_t* path);
int bm_path_string_to_path(bm_path_t* path, const char* text);
int bm_path_change_directory(bm_path_t* path, const char* component, unsigned length);
int bm_path_can_go_up_a_directory(const bm_path_t* path);
int bm_path_path_to_string(const bm_path_t* path, char* out, unsigned size);

const char* bm_path_product_info_file_name(void);
int bm_path_executable_path(char* out, unsigned size);
int bm_path_executable_path_from_arg(void);
int bm_path_executable_dir(char* out, int size, const char* unused);
int bm_path_root_dir(const char* executable, char* out, int size);
int bm_path_etc_file(const char* name, const char* executable, char* out, unsigned size);
int bm_path_etc_dir(const char* executable, char* out, unsigned size);
int bm_path_lib_dir(const char* executable, char* out, unsigned size);
int bm_path_find_file_in_paths(const char* name, const char* const* folders, char* out,
                               unsigned size);
int bm_path_find_file_in_string_of_paths(const char* name, const char* folders, char* out,
                                         unsigned size);
int bm_path_exists(const char* path);
int bm_path_is_dir(const char* path);
char* bm_path_getcwd(char* out, int size);
int bm_path_home_dir(char* out, int size);
int bm_path_user_home_dir(const char* user, char* out, unsigned* size);
int bm_path_widen_path(const char* path, bm_wchar_t* out, unsigned* size);

BM_END_DECLS

#endif
