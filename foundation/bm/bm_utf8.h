#ifndef BM_UTF8_H
#define BM_UTF8_H

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* Conversion sizes are byte counts of the output buffer: on entry the room, and on 122 the bytes
 * needed, NUL included. mode 0 is strict, any other value lenient. */
int bm_utf8_to_utf16(const char* text, int mode, bm_wchar_t* out, unsigned* size);
int bm_utf16_to_utf8(const bm_wchar_t* text, int mode, char* out, unsigned* size);
int bm_utf8_to_wchar(const char* text, bm_wchar_t* out, unsigned* size);
int bm_wchar_to_utf8(const bm_wchar_t* text, char* out, unsigned* size);

unsigned bm_utf8_len(const char* text);
unsigned bm_utf16_len(const bm_wchar_t* text);

int bm_utf8_is_valid(const char* text, unsigned limit);
unsigned bm_utf8_well_formed_length(const char* text, unsigned limit);

/* Null when the sequence at `sequence` is legal and complete within `remaining` bytes; otherwise
 * the last byte of the invalid part, so that a scan resumes behind it. */
const char* bm_utf8c_find_invalid_byte(const char* sequence, unsigned remaining);

int bm_utf8_trim_trailing_partial(char* text, unsigned* length);

/* replacement null means U+FFFD. */
int bm_utf8_replace_invalid_sequence(char* out, const char* text, unsigned* size,
                                     const char* replacement, unsigned replacement_length);

BM_END_DECLS

#endif
