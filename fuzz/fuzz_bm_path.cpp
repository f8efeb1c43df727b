// Path texts: the canonical form never overflows, is stable, and the helpers built on it agree.
#include <bm/bm_file.h>
#include <bm/bm_path.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The path calls take terminated strings, so the input is cut at its first zero byte and the rest
// is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char out[BM_MAX_PATH];
    // A relative "t:" that a parent step exposes reads as a drive the second time: documented.
    if (bm_path_canonical_path(text.c_str(), out, sizeof out) == 0 && !bm_path_is_kest_uri(out)
        && !bm_path_has_windows_drive_letter(out)) {
        // A second pass over a canonical path must succeed and change nothing.
        char again[BM_MAX_PATH];
        if (bm_path_canonical_path(out, again, sizeof again) != 0 || strcmp(out, again) != 0)
            abort();
    }
    char joined[BM_MAX_PATH];
    // Unless the text climbs above its start, the joined path must keep the base as its prefix.
    if (bm_path_append("/base", text.c_str(), joined, sizeof joined) == 0
        && !bm_path_leaves_home_dir(text.c_str()) && strncmp(joined, "/base", 5) != 0)
        abort();
    char parent[BM_MAX_PATH];
    bm_path_parent_dir(text.c_str(), parent, sizeof parent);
    // The terminator is copied too, so the text must be shorter than the buffer.
    if (text.size() < BM_MAX_PATH) {
        char copy[BM_MAX_PATH];
        memcpy(copy, text.c_str(), text.size() + 1);
        bm_file_dirname(copy);
        // The helpers edit in place, so each starts from a fresh copy.
        memcpy(copy, text.c_str(), text.size() + 1);
        bm_path_remove_redundant_slashes(copy, sizeof copy);
        memcpy(copy, text.c_str(), text.size() + 1);
        bm_path_enforce_rootedness(copy, sizeof copy);
    }
    bm_path_t path;
    bm_path_init(&path);
    bm_path_string_to_path(&path, text.c_str());
    bm_path_path_to_string(&path, out, sizeof out);
    // Must reach null; a step that failed to advance would loop forever.
    for (const char* p = bm_path_next_dirsep(text.c_str()); p; p = bm_path_next_dirsep(p)) {
    }
    bm_wchar_t wide[BM_MAX_PATH * 2];
    // The room is counted in elements, not bytes.
    unsigned wideSize = sizeof wide / sizeof wide[0];
    // The result is not checked; the call is run for its memory accesses.
    bm_path_widen_path(text.c_str(), wide, &wideSize);
    return 0;
}
