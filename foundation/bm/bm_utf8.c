/*
 * Checks, converts and repairs UTF-8 text, with bm_utf8c_find_invalid_byte as the common judge of
 * what is legal. Both conversions run twice over the input: the first pass validates and measures,
 * the second writes, so the output is untouched unless the whole text is legal and fits. The
 * length, validity and replacement functions step through the text with the same check and skip a
 * legal sequence by the length its first byte announces. Trimming looks only at the end of the
 * text and goes by sequence length alone.
 */
#include <bm/bm_utf8.h>

#include <bm/bm_err.h>

#include <string.h>

static const char k_replacement_char[] = "\xEF\xBF\xBD";

/* Sequence length announced by a first byte; 5 and 6 are never legal but still skipped whole. */
static unsigned sequence_length(unsigned char first)
{
    if (first < 0xC0) return 1;
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    if (first < 0xF8) return 4;
    if (first < 0xFC) return 5;
    return 6;
}

/* The range the second byte must fall in after a given first byte (it excludes over-long forms,
 * surrogates and values above U+10FFFF). */
static int second_byte_ok(unsigned char first, unsigned char second)
{
    /* E0 9F would start a character that fits in two bytes, ED A0 is the first surrogate, and F4
       90 would be U+110000. */
    switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
    }
}

const char* bm_utf8c_find_invalid_byte(const char* sequence, unsigned remaining)
{
    if (!sequence || remaining == 0)
        return NULL;
    const unsigned char* s = (const unsigned char*)sequence;
    if (s[0] < 0x80)
        return NULL;
    /* Continuation bytes without a first byte, the over-long C0 and C1, and everything above F4
       are invalid on their own, so the byte itself is returned. */
    if (s[0] < 0xC2 || s[0] > 0xF4)
        return sequence;
    unsigned n = sequence_length(s[0]);
    for (unsigned i = 1; i < n; ++i) {
        if (i >= remaining)
            return sequence + i - 1;
        /* The failing byte is not part of the invalid stretch, as it may start a new character: E2
           82 41 returns the 82, and a scan resumes at 41. */
        int ok = i == 1 ? second_byte_ok(s[0], s[1]) : (s[i] >= 0x80 && s[i] <= 0xBF);
        if (!ok)
            return sequence + i - 1;
    }
    return NULL;
}

/* Decodes one legal sequence at text[0..remaining); returns its length, or 0 when illegal. */
static unsigned decode(const unsigned char* text, unsigned remaining, uint32_t* code_point)
{
    if (bm_utf8c_find_invalid_byte((const char*)text, remaining))
        return 0;
    unsigned n = sequence_length(text[0]);
    /* Indexed by sequence length, this keeps the payload bits of the first byte. E2 82 AC builds
       up 0x2, 0x82 and finally 0x20AC. */
    static const unsigned char first_mask[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    uint32_t value = text[0] & first_mask[n];
    for (unsigned i = 1; i < n; ++i)
        value = (value << 6) | (text[i] & 0x3F);
    *code_point = value;
    return n;
}

/* The legality rules already exclude surrogates and values above U+10FFFF, so the mode cannot
 * change the outcome in this direction: both modes refuse such input with 22. */
int bm_utf8_to_utf16(const char* text, int mode, bm_wchar_t* out, unsigned* size)
{
    (void)mode;
    /* A null out with a size of 0 is allowed and asks for the size needed. */
    if (!text || !size || (!out && *size != 0))
        return bm_err_null_arg();
    const unsigned char* s = (const unsigned char*)text;
    unsigned length = (unsigned)strlen(text);
    /* Starts at 1 for the terminator. The letter a followed by U+1F600 counts 1 + 1 + 2 = 4 units,
       so 8 bytes are needed. */
    uint64_t units = 1;
    for (unsigned i = 0; i < length;) {
        uint32_t cp;
        unsigned n = decode(s + i, length - i, &cp);
        if (n == 0)
            return BM_E_INVAL;
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    if (units * 2 > *size) {
        *size = (unsigned)(units * 2);
        return BM_E_BUFFER;
    }
    unsigned o = 0;
    for (unsigned i = 0; i < length;) {
        uint32_t cp = 0;
        i += decode(s + i, length - i, &cp);
        if (cp >= 0x10000) {
            /* The 20 bits left are split in halves: U+1F600 leaves 0xF600, which gives D83D and
               DE00. */
            cp -= 0x10000;
            out[o++] = (bm_wchar_t)(0xD800 | (cp >> 10));
            out[o++] = (bm_wchar_t)(0xDC00 | (cp & 0x3FF));
        } else {
            out[o++] = (bm_wchar_t)cp;
        }
    }
    out[o] = 0;
    return BM_OK;
}

static int is_high(bm_wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
static int is_low(bm_wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

/* Reads the code point at text[*i], advancing *i; returns 0 for an unpaired surrogate in strict
 * mode. */
static int next_code_point(const bm_wchar_t* text, unsigned* i, int mode, uint32_t* cp)
{
    bm_wchar_t u = text[*i];
    /* The caller stops at 0, so u is not the terminator and the unit behind it can be read; at the
       end of the text that is the 0, which is no low surrogate. */
    if (is_high(u) && is_low(text[*i + 1])) {
        *cp = 0x10000 + (((uint32_t)u - 0xD800) << 10) + ((uint32_t)text[*i + 1] - 0xDC00);
        *i += 2;
        return 1;
    }
    /* In lenient mode a lone surrogate goes through as a code point of its own and becomes three
       bytes, D800 giving ED A0 80, which bm_utf8_to_utf16 refuses. */
    if ((is_high(u) || is_low(u)) && mode == 0)
        return 0;
    *cp = u;
    *i += 1;
    return 1;
}

static unsigned utf8_bytes(uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

int bm_utf16_to_utf8(const bm_wchar_t* text, int mode, char* out, unsigned* size)
{
    if (!text || !size || (!out && *size != 0))
        return bm_err_null_arg();
    uint64_t needed = 1;
    for (unsigned i = 0; text[i];) {
        uint32_t cp;
        if (!next_code_point(text, &i, mode, &cp))
            return BM_E_INVAL;
        needed += utf8_bytes(cp);
    }
    if (needed > *size) {
        *size = (unsigned)needed;
        return BM_E_BUFFER;
    }
    static const unsigned char first_mark[] = { 0, 0x00, 0xC0, 0xE0, 0xF0 };
    unsigned char* o = (unsigned char*)out;
    for (unsigned i = 0; text[i];) {
        uint32_t cp;
        next_code_point(text, &i, mode, &cp);
        unsigned n = utf8_bytes(cp);
        /* Fills from the back, six bits at a time, until only the bits of the first byte are left:
           0x20AC writes AC, then 82, and leaves 2 for E2. */
        for (unsigned k = n - 1; k > 0; --k) {
            o[k] = (unsigned char)(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        o[0] = (unsigned char)(first_mark[n] | cp);
        o += n;
    }
    *o = 0;
    return BM_OK;
}

int bm_utf8_to_wchar(const char* text, bm_wchar_t* out, unsigned* size)
{
    return bm_utf8_to_utf16(text, 0, out, size);
}

int bm_wchar_to_utf8(const bm_wchar_t* text, char* out, unsigned* size)
{
    return bm_utf16_to_utf8(text, 0, out, size);
}

unsigned bm_utf8_len(const char* text)
{
    return text ? (unsigned)strlen(text) : 0;
}

/* Counts 16-bit units, so a surrogate pair counts as two. */
unsigned bm_utf16_len(const bm_wchar_t* text)
{
    unsigned n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

unsigned bm_utf8_well_formed_length(const char* text, unsigned limit)
{
    if (!text)
        return 0;
    /* The text needs no NUL within limit. A sequence cut off by the limit is not counted: the
       letter a and E2 82 AC with a limit of 3 give 1. */
    unsigned length = (unsigned)strnlen(text, limit);
    unsigned i = 0;
    while (i < length) {
        if (bm_utf8c_find_invalid_byte(text + i, length - i))
            break;
        i += sequence_length((unsigned char)text[i]);
    }
    return i;
}

int bm_utf8_is_valid(const char* text, unsigned limit)
{
    if (!text)
        return 0;
    unsigned length = (unsigned)strlen(text);
    return length <= limit && bm_utf8_well_formed_length(text, limit) == length;
}

int bm_utf8_trim_trailing_partial(char* text, unsigned* length)
{
    if (!text || !length)
        return bm_err_null_arg();
    /* A length of 0 means the text is NUL-terminated and gets measured here. */
    if (*length == 0)
        *length = (unsigned)strlen(text);
    unsigned n = *length;
    if (n == 0)
        return BM_OK;
    const unsigned char* s = (const unsigned char*)text;
    unsigned char last = s[n - 1];
    if (last < 0x80)
        return BM_OK;
    if (last >= 0xC0) {
        text[n - 1] = 0;
        *length = n - 1;
        return BM_OK;
    }
    unsigned start = n - 1;
    while (s[start] >= 0x80 && s[start] < 0xC0) {
        if (start == 0)
            return BM_E_INVAL;
        --start;
    }
    if (s[start] < 0x80)
        return BM_E_INVAL;
    /* A last sequence with too few or too many bytes is dropped whole: a text ending in E2 82
       loses both bytes. */
    if (sequence_length(s[start]) == n - start)
        return BM_OK;
    text[start] = 0;
    *length = start;
    return BM_OK;
}

int bm_utf8_replace_invalid_sequence(char* out, const char* text, unsigned* size,
                                     const char* replacement, unsigned replacement_length)
{
    if (!out || !text || !size)
        return bm_err_null_arg();
    if (*size == 0)
        return BM_E_INVAL;
    if (!replacement) {
        replacement = k_replacement_char;
        replacement_length = sizeof k_replacement_char - 1;
    }
    unsigned room = *size;
    unsigned length = (unsigned)strlen(text);
    unsigned written = 0;
    int result = BM_OK;
    for (unsigned i = 0; i < length;) {
        const char* bad = bm_utf8c_find_invalid_byte(text + i, length - i);
        const char* piece = bad ? replacement : text + i;
        unsigned piece_length = bad ? replacement_length : sequence_length((unsigned char)text[i]);
        /* One byte is kept for the terminator, and the 64-bit sum cannot wrap. A piece that does
           not fit is left out whole, so the output ends between pieces and is still terminated. */
        if ((uint64_t)written + piece_length + 1 > room) {
            result = BM_ERR_NO_SPACE;
            break;
        }
        memcpy(out + written, piece, piece_length);
        written += piece_length;
        /* An invalid stretch gets one replacement however long it is: E2 82 41 becomes the
           replacement followed by the letter A. */
        i = bad ? (unsigned)(bad - text) + 1 : i + piece_length;
    }
    out[written] = 0;
    *size = written;
    return result;
}
