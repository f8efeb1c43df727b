/*
 * Text handling in five groups: bounded copying and formatting, number conversion, wildcards and
 * tokens, hexadecimal, and Base64. The bounded copies check their arguments and pass the text to
 * append_span, which writes the terminator and sets the result; the printf pair formats in place
 * and joins that path only when the text is too long. The number parsers share one 64-bit reader
 * and narrow its result. The Base64 decoders, except the URL form, run on one group decoder. The
 * one piece of state kept between calls is a "C" locale, made on first use.
 */
#include <bm/bm_str.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>
#include <bm/bm_utf8.h>

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both digit tables are indexed by a value from 0 to 15; the 17th byte is the terminator. */
const char bm_str_hex_chars[17] = "0123456789ABCDEF";
const char bm_str_hex_lc_chars[17] = "0123456789abcdef";

#define X 0xFF
/* Indexed by an unsigned byte and accepting both letter cases. The marker 0xFF is above any digit
   value (0 to 15), so one comparison tells the decoder that a character is no digit. */
const unsigned char _bm_str_base16_lookup[256] = {
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, X, X, X, X, X, X,
    X, 10, 11, 12, 13, 14, 15, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, 10, 11, 12, 13, 14, 15, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
};
#undef X

/* The position of a character is its 6-bit value. The two alphabets differ in the last two
   characters only, which is why text from one encoder can fail in the other decoder. */
static const char k_base64_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char k_base64url_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/* A fixed set, so the process locale has no influence on trimming or number parsing. */
static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/* Steps shared by the bounded copies: append n bytes of src at *length, cutting on a UTF-8
 * boundary when they do not fit. The caller has checked its arguments. */
static int append_span(char* dst, const char* src, size_t n, unsigned size, unsigned* length)
{
    /* Needs l < size, otherwise the subtraction for room wraps to a huge count. One byte is kept
       for the terminator: with size 8 and *length 5 there is room for 2 bytes. */
    unsigned l = length ? *length : 0;
    size_t room = size - l - 1;
    size_t copied = n < room ? n : room;
    memcpy(dst + l, src, copied);
    l += (unsigned)copied;
    dst[l] = 0;
    int result = BM_OK;
    if (copied < n) {
        /* The cut may have left the first bytes of a multi-byte character. The helper gets l by
           address, so *length below reports the position after trimming. */
        bm_utf8_trim_trailing_partial(dst, &l);
        result = BM_ERR_NO_SPACE;
    }
    if (length)
        *length = l;
    return result;
}

/* A refused copy leaves an empty text behind whenever there is a buffer to hold it. */
static int refuse_copy(char* dst, unsigned size)
{
    if (dst && size)
        *dst = 0;
    return BM_E_INVAL;
}

/* The source may be a secret (a password on its way into a message), so only its length is
 * logged. */
static void log_copy_failure(const char* dst, const char* src, unsigned size, unsigned length)
{
    char source[32] = "(nil)";
    if (src)
        snprintf(source, sizeof source, "%zu bytes", strlen(src));
    bm_log("Warning: bm_str_to failure, args %p %p %lu %lu '%s'", (const void*)dst, (const void*)src,
           (unsigned long)size, (unsigned long)length, source);
}

int bm_str_to(char* dst, const char* src, unsigned size, unsigned* length)
{
    /* Appends at *length and moves it forward, so several calls in a row can build one text. A
       position at or past size is refused, which also covers size 0. A refusal empties the whole
       text, not just the new part, and leaves *length as it was. */
    unsigned l = length ? *length : 0;
    if (!dst || !src || l >= size) {
        if (!dst || !src)
            bm_err_null_arg();
        log_copy_failure(dst, src, size, l);
        return refuse_copy(dst, size);
    }
    return append_span(dst, src, strlen(src), size, length);
}

int bm_str_ncpy(char* dst, const char* src, unsigned size)
{
    return bm_str_to(dst, src, size, NULL);
}

/* Finds the end of dst itself instead of taking a running position. An empty src succeeds even
   when dst is full. */
int bm_str_ncat(char* dst, const char* src, unsigned size)
{
    if (!dst || !src)
        return bm_err_null_arg();
    if (!*src)
        return BM_OK;
    unsigned l = (unsigned)strnlen(dst, size);
    /* Catches both a full buffer and a dst without a terminator within size, where strnlen returns
       size. dst is left unchanged, whereas bm_str_to would empty it. The 64-bit sum cannot wrap. */
    if ((uint64_t)l + 1 >= size)
        return BM_ERR_NO_SPACE;
    return bm_str_to(dst, src, size, &l);
}

/* Same contract as bm_str_to, but white space at both ends of src is left out: " a b " appends "a
   b". A src of white space alone appends nothing and succeeds. */
int bm_trimmed_str_to(char* dst, const char* src, unsigned size, unsigned* length)
{
    unsigned l = length ? *length : 0;
    if (!dst || !src || l >= size) {
        if (!dst || !src)
            bm_err_null_arg();
        bm_err("bm_trimmed_str_to failure, args %p %p %lu %lu %p", (void*)dst, (const void*)src,
               (unsigned long)size, (unsigned long)l, (void*)length);
        return refuse_copy(dst, size);
    }
    while (is_space(*src))
        ++src;
    size_t n = strlen(src);
    /* The test n > 0 comes first, so a source that is empty after the leading trim is not read
       before its start. */
    while (n > 0 && is_space(src[n - 1]))
        --n;
    return append_span(dst, src, n, size, length);
}

/* Appends formatted text at *length. Text that fits is written in one pass; text that does not is
   cut as bm_str_to cuts it, with the same no-space result, and *length moves to the end of what
   was kept. */
int bm_str_vprintf_to(char* dst, unsigned size, unsigned* length, const char* format, va_list args)
{
    if (!dst)
        return bm_err_null_arg();
    unsigned l = length ? *length : 0;
    if (!format)
        bm_err_null_arg();
    if (!format || l >= size)
        return refuse_copy(dst, size);
    unsigned room = size - l;
    va_list again;
    /* The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand. */
    va_copy(again, args);
    int n = vsnprintf(dst + l, room, format, args);
    int result = BM_OK;
    if (n < 0) {
        /* A failed format may have written part of its output; this restores the text that was
           there before the call. */
        dst[l] = 0;
        result = bm_err_errno_or(BM_E_INVAL);
    } else if ((unsigned)n < room) {
        if (length)
            *length = l + (unsigned)n;
    } else {
        /* Format again in full so the cut falls on a UTF-8 boundary. */
        char* whole = malloc((size_t)room + 1);
        if (!whole) {
            dst[l] = 0;
            result = BM_E_NOMEM;
        } else {
            /* One byte more than dst can take is enough to make bm_str_to see an overflow. With
               room 8 and a 10-byte result, whole holds 8 bytes, dst takes 7, and the cut is then
               trimmed to a whole character. */
            vsnprintf(whole, (size_t)room + 1, format, again);
            dst[l] = 0;
            result = bm_str_to(dst, whole, size, &l);
            if (length)
                *length = l;
            free(whole);
        }
    }
    va_end(again);
    return result;
}

int bm_str_printf_to(char* dst, unsigned size, unsigned* length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = bm_str_vprintf_to(dst, size, length, format, args);
    va_end(args);
    return result;
}

/* Copies at most n bytes and always terminates the copy, so text needs no terminator if n bytes
   are readable. The caller frees the result; NULL means a null text or no memory. */
char* bm_str_ndup(const char* text, unsigned n)
{
    if (!text) {
        bm_err_null_arg();
        bm_err("bm_str_ndup() called with null string");
        return NULL;
    }
    size_t l = strnlen(text, n);
    char* copy = malloc(l + 1);
    if (copy) {
        memcpy(copy, text, l);
        copy[l] = 0;
    }
    return copy;
}

/* Length of the leading run of text made up of characters in accept, looking at no more than n
   bytes. */
unsigned bm_str_nspn(const char* text, unsigned n, const char* accept)
{
    if (!text || !accept)
        return bm_err_null_arg(), 0;
    unsigned i = 0;
    /* The test of text[i] must precede strchr, which also finds the terminator of accept and would
       let the scan run past the end of text. */
    while (i < n && text[i] && strchr(accept, text[i]))
        ++i;
    return i;
}

void bm_str_repchr(char* text, char from, char to)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

/* Writes terminators into text and keeps its place in *context. Pass text on the first call and
   null on the following ones, with the same context. */
char* bm_str_tok(char* text, const char* delimiters, char** context)
{
    if (!delimiters || !context)
        return bm_err_null_arg(), NULL;
    return strtok_r(text, delimiters, context);
}

/* ---- numbers ---- */

static int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    /* Larger than any base in use, so every other character, the terminator included, ends the
       digit loop. */
    return 99;
}

/* Reads white space, an optional "-", a base prefix and then digits. "-0x10" gives -16, "017"
   gives 15 and "%101" gives 5. A leading "+" is not accepted. Text after the digits is no error;
   *end shows where reading stopped, and *value is written on success only. */
int bm_str_ahtoll_err(const char* text, int64_t* value, const char** end)
{
    if (!text || !value)
        return bm_err_null_arg();
    const char* p = text;
    while (is_space(*p))
        ++p;
    int negative = *p == '-';
    if (negative)
        ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        /* A second digit is required for octal, so a lone "0" stays decimal. In "08" the octal
           prefix is taken but 8 is no octal digit, so no digits are counted and the text is
           invalid. */
        p += 2;
    } else if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
        base = 8;
        p += 1;
    } else if (p[0] == '%') {
        base = 2;
        p += 1;
    }
    /* Accumulated as a negative number so that INT64_MIN can be read. */
    int64_t acc = 0;
    int digits = 0, overflow = 0;
    for (; digit_value(*p) < base; ++p, ++digits) {
        int d = digit_value(*p);
        /* Both tests avoid overflowing themselves. In base 10 with acc at -922337203685477580, the
           digit 8 just reaches INT64_MIN and is taken, while 9 sets overflow. The loop goes on
           after that, so *end still lands behind the whole number. */
        if (acc < INT64_MIN / base || acc * base < INT64_MIN + d)
            overflow = 1;
        else
            acc = acc * base - d;
    }
    if (end)
        *end = p;
    if (digits == 0)
        return BM_E_INVAL;
    /* INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus sign is out
       of range. */
    if (overflow || (!negative && acc == INT64_MIN))
        return BM_E_BUFFER;
    *value = negative ? acc : -acc;
    return BM_OK;
}

/* bm_str_ahtoll_err limited to [low, high]; a value outside gives 122. */
static int ahto_ranged(const char* text, int64_t low, int64_t high, int64_t* value, const char** end)
{
    int result = bm_str_ahtoll_err(text, value, end);
    /* *value already holds the number when the range test fails. The callers pass a local
       variable, so their own output changes on success only. */
    if (result == BM_OK && (*value < low || *value > high))
        return BM_E_BUFFER;
    return result;
}

int bm_str_ahtoi_err(const char* text, int* value, const char** end)
{
    if (!value)
        return bm_err_null_arg();
    int64_t v;
    int result = ahto_ranged(text, INT_MIN, INT_MAX, &v, end);
    if (result == BM_OK)
        *value = (int)v;
    return result;
}

/* A negative number is read and then refused by the lower limit: "-1" is out of range and does not
   wrap to UINT_MAX. */
int bm_str_ahtou_err(const char* text, unsigned* value, const char** end)
{
    if (!value)
        return bm_err_null_arg();
    int64_t v;
    int result = ahto_ranged(text, 0, UINT_MAX, &v, end);
    if (result == BM_OK)
        *value = (unsigned)v;
    return result;
}

/* Returns 0 on failure, which a caller cannot tell from a real 0; bm_str_ahtoll_err makes the
   difference visible. */
int64_t bm_str_ahtoll(const char* text)
{
    int64_t v = 0;
    return bm_str_ahtoll_err(text, &v, NULL) ? 0 : v;
}

int bm_str_ahtoi(const char* text)
{
    int v = 0;
    return bm_str_ahtoi_err(text, &v, NULL) ? 0 : v;
}

/* Decimal only, unlike the ahto functions: "0x10" gives 0 and "017" gives 17. */
int bm_str_atoi(const char* text)
{
    return text ? atoi(text) : (bm_err_null_arg(), 0);
}

long bm_str_atol(const char* text)
{
    return text ? atol(text) : (bm_err_null_arg(), 0);
}

int64_t bm_str_atoll(const char* text)
{
    return text ? atoll(text) : (bm_err_null_arg(), 0);
}

/* The "C" locale, so that a process whose LC_NUMERIC uses a decimal comma still reads and writes
 * "1.5". */
static locale_t s_c_locale;
static pthread_once_t s_c_locale_once = PTHREAD_ONCE_INIT;

static void make_c_locale(void)
{
    /* Gives a null locale on failure. bm_str_atof and bm_str_ftoa test for that and fall back to
       the locale in force. */
    s_c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

static locale_t c_locale(void)
{
    pthread_once(&s_c_locale_once, make_c_locale);
    return s_c_locale;
}

double bm_str_atof(const char* text)
{
    if (!text)
        return bm_err_null_arg(), 0.0;
    locale_t c = c_locale();
    return c ? strtod_l(text, NULL, c) : strtod(text, NULL);
}

/* Widens to 64 bits and shares the formatter, so out needs the full BM_STR_INT_SIZE even for a
   small type. */
char* bm_str_itoa(int value, char* out)
{
    return bm_str_lltoa(value, out);
}

char* bm_str_uitoa(unsigned value, char* out)
{
    return bm_str_ulltoa(value, out);
}

char* bm_str_lltoa(int64_t value, char* out)
{
    if (!out)
        return bm_err_null_arg(), NULL;
    snprintf(out, BM_STR_INT_SIZE, "%lld", (long long)value);
    return out;
}

char* bm_str_ulltoa(uint64_t value, char* out)
{
    if (!out)
        return bm_err_null_arg(), NULL;
    snprintf(out, BM_STR_INT_SIZE, "%llu", (unsigned long long)value);
    return out;
}

char* bm_str_ftoa(double value, char* out)
{
    if (!out)
        return bm_err_null_arg(), NULL;
    locale_t c = c_locale();
    /* uselocale changes the calling thread alone, so other threads keep their locale. The previous
       one must be put back before returning, or this thread's later output would change. */
    locale_t previous = c ? uselocale(c) : (locale_t)0;
    snprintf(out, BM_STR_FLOAT_SIZE, "%f", value);
    if (c)
        uselocale(previous);
    return out;
}

/* ---- wildcards and tokens ---- */

/* One pass over the text. A star first matches nothing; at a mismatch the pattern goes back to
 * just after the last star met and that star takes one more character of the text. An earlier
 * star never needs another try: the last one can take whatever it would have, so the time is at
 * most the product of the two lengths, never exponential in the stars. */
static int wildcard_match(const char* p, const char* t)
{
    const char* after_star = NULL;
    const char* star_text = NULL;
    while (*t) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            /* A star at the end of the pattern accepts whatever text remains. */
            if (!*p)
                return 1;
            after_star = p;
            star_text = t;
            continue;
        }
        /* A backslash makes the next character literal, so "\*" matches only a star. A backslash
           at the end of the pattern stands for itself. */
        const int escaped = *p == '\\' && p[1];
        if (*p && (escaped ? p[1] == *t : (*p == '?' || *p == *t))) {
            p += escaped ? 2 : 1;
            ++t;
            continue;
        }
        if (!after_star)
            return 0;
        p = after_star;
        t = ++star_text;
    }
    /* The text is used up, so what is left of the pattern must be stars, which can match nothing. */
    while (*p == '*')
        ++p;
    return !*p;
}

/* Follows strcmp in that 0 means a match. A null argument counts as no match. */
int bm_str_wildcard_strcmp(const char* pattern, const char* text)
{
    if (!pattern || !text)
        return bm_err_null_arg(), 1;
    return wildcard_match(pattern, text) ? 0 : 1;
}

int bm_str_wildcards_present(const char* pattern)
{
    if (!pattern)
        return bm_err_null_arg(), 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '\\') {
            /* Steps over the escaped character, so "\*" does not count as a wildcard. Stopping at
               the terminator keeps the loop's own increment from passing the end. */
            if (!*++p)
                break;
        } else if (*p == '*' || *p == '?') {
            return 1;
        }
    }
    return 0;
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* Copies the tokens of text one after another into block; returns 0 or 28673. */
static int split_tokens(const char* text, char* block, unsigned* count)
{
    const char* p = text;
    char* o = block;
    /* A quote has meaning only at the start of a token: a"b c" gives the tokens a"b and c". A
       quoted token ends at the next quote of the same kind, may be empty, and fails if that quote
       is missing. */
    while (*p) {
        while (is_blank(*p))
            ++p;
        if (!*p)
            break;
        if (*count == BM_STR_MAX_TOKENS)
            return BM_ERR_TOKEN;
        const char* start = p;
        const char* stop;
        if (*p == '"' || *p == '\'') {
            start = p + 1;
            stop = strchr(start, *p);
            if (!stop)
                return BM_ERR_TOKEN;
            p = stop + 1;
        } else {
            stop = p;
            while (*stop && !is_blank(*stop))
                ++stop;
            p = stop;
        }
        /* Cannot overrun a block of strlen(text) + 1 bytes. A quoted token drops two quotes and
           adds one terminator; an unquoted one is followed by a blank or by the end of text, and
           either leaves a byte for its terminator. */
        memcpy(o, start, (size_t)(stop - start));
        o += stop - start;
        *o++ = 0;
        ++*count;
    }
    return BM_OK;
}

/* Gives a null-ended list whose entries point into one shared block. For a "b c" the block holds
   "a" and "b c" back to back. Blank text succeeds with a null list and count 0. Release the list
   with bm_str_tokcleanup and do not free single tokens. */
int bm_str_tokenize(const char* text, char*** tokens, unsigned* count)
{
    if (!text || !tokens || !count)
        return bm_err_null_arg();
    *tokens = NULL;
    *count = 0;
    char* block = malloc(strlen(text) + 1);
    if (!block)
        return BM_E_NOMEM;
    int result = split_tokens(text, block, count);
    if (result || *count == 0) {
        free(block);
        *count = 0;
        return result;
    }
    char** list = malloc(sizeof(char*) * (*count + 1));
    if (!list) {
        free(block);
        *count = 0;
        return BM_E_NOMEM;
    }
    char* t = block;
    for (unsigned i = 0; i < *count; ++i) {
        list[i] = t;
        t += strlen(t) + 1;
    }
    list[*count] = NULL;
    *tokens = list;
    return BM_OK;
}

int bm_str_tokcleanup(char** tokens)
{
    if (tokens) {
        /* The first token starts at the beginning of the block, so this frees the text of all
           tokens. tokens[0] must therefore still be the pointer bm_str_tokenize stored. A null
           list is accepted. */
        free(tokens[0]);
        free(tokens);
    }
    return BM_OK;
}

/* ---- hexadecimal ---- */

int bm_str_buf_to_base16(const void* bytes, unsigned n, char* out, unsigned size)
{
    if ((!bytes && n) || !out)
        return bm_err_null_arg();
    /* Computed in 64 bits, so a large n cannot wrap to a small need. Passing this test also keeps
       the 32-bit index 2 * i + 1 in range. */
    if (size < 2ull * n + 1)
        return BM_ERR_NO_SPACE;
    const unsigned char* b = bytes;
    for (unsigned i = 0; i < n; ++i) {
        out[2 * i] = bm_str_hex_chars[b[i] >> 4];
        out[2 * i + 1] = bm_str_hex_chars[b[i] & 0x0F];
    }
    out[2 * (size_t)n] = 0;
    return BM_OK;
}

/* A negative length means hex is terminated and is measured here. Both letter cases are accepted
   and no terminator is added to out. Bytes decoded before an invalid character remain in out. */
int bm_str_base16_to_buf(const char* hex, int length, void* out, unsigned size, unsigned* written)
{
    if (!hex || !out)
        return bm_err_null_arg();
    size_t l = length < 0 ? strlen(hex) : (size_t)length;
    if (l % 2)
        return BM_E_INVAL;
    /* Set before the size test, so a caller told there is no space can read the size it needs. */
    if (written)
        *written = (unsigned)(l / 2);
    if (size < l / 2)
        return BM_ERR_NO_SPACE;
    unsigned char* o = out;
    for (size_t i = 0; i < l; i += 2) {
        unsigned char high = _bm_str_base16_lookup[(unsigned char)hex[i]];
        unsigned char low = _bm_str_base16_lookup[(unsigned char)hex[i + 1]];
        if (high == 0xFF || low == 0xFF) {
            char bad = high == 0xFF ? hex[i] : hex[i + 1];
            bm_err("Invalid char in hex string: '%c' (0x%02X)", bad, (unsigned)(unsigned char)bad);
            return BM_E_INVAL;
        }
        o[i / 2] = (unsigned char)(high << 4 | low);
    }
    return BM_OK;
}

/* ---- Base64 ---- */

static int encode_base64(const unsigned char* b, unsigned n, char* out, unsigned size,
                         const char* alphabet, int pad)
{
    if ((!b && n) || !out)
        return bm_err_null_arg();
    if (n == 0)
        return BM_E_INVAL;
    /* Four characters for each started group of three bytes, plus the terminator. The unpadded
       form is held to the same bound although it may write less. */
    if (size <= 4ull * ((n + 2ull) / 3))
        return BM_ERR_NO_SPACE;
    char* o = out;
    for (unsigned i = 0; i < n; i += 3) {
        unsigned rest = n - i;
        /* Three bytes form 24 bits, read as four 6-bit values. The single byte 0x4D gives group
           0x4D0000 and values 19 and 16: "TQ==" padded, "TQ" without padding. */
        uint32_t group = (uint32_t)b[i] << 16 | (rest > 1 ? (uint32_t)b[i + 1] << 8 : 0)
                         | (rest > 2 ? b[i + 2] : 0);
        *o++ = alphabet[group >> 18 & 0x3F];
        *o++ = alphabet[group >> 12 & 0x3F];
        if (rest > 1)
            *o++ = alphabet[group >> 6 & 0x3F];
        else if (pad)
            *o++ = '=';
        if (rest > 2)
            *o++ = alphabet[group & 0x3F];
        else if (pad)
            *o++ = '=';
    }
    *o = 0;
    return BM_OK;
}

int bm_str_buf_to_base64(const void* bytes, unsigned n, char* out, unsigned size)
{
    return encode_base64(bytes, n, out, size, k_base64_chars, 1);
}

int bm_str_buf_to_base64url(const void* bytes, unsigned n, char* out, unsigned size)
{
    return encode_base64(bytes, n, out, size, k_base64url_chars, 0);
}

/* Value of a character in an alphabet, or -1. */
static int alphabet_value(const char* alphabet, char c)
{
    /* strchr would find the terminator for a zero character and yield 64, so zero is ruled out
       first. */
    const char* hit = c ? strchr(alphabet, c) : NULL;
    return hit ? (int)(hit - alphabet) : -1;
}

int bm_str_base64_valid_char(int character)
{
    /* The range is tested before the cast, which could otherwise turn a larger number into a valid
       character. The padding "=" is not part of the alphabet and gives 0. */
    return character > 0 && character < 256 && alphabet_value(k_base64_chars, (char)character) >= 0;
}

/* Past the end, or at a zero byte, it hands out "=" without moving, so a short last group comes
   out padded. With skip set, characters outside the alphabet are passed over, and that includes
   "=" itself. */
int bm_str_base64_next_char(char* out, const char** position, const char* end, int skip)
{
    if (!out || !position || !*position || !end)
        return bm_err_null_arg();
    const char* p = *position;
    if (skip)
        while (p < end && *p && !bm_str_base64_valid_char((unsigned char)*p))
            ++p;
    if (p < end && *p) {
        *out = *p++;
    } else {
        *out = '=';
    }
    *position = p;
    return BM_OK;
}

int bm_str_base64_next_chars(char out[4], const char** position, const char* end, int skip)
{
    for (int i = 0; i < 4; ++i) {
        int result = bm_str_base64_next_char(&out[i], position, end, skip);
        if (result)
            return result;
    }
    return BM_OK;
}

/* Turns one group into up to three bytes and moves *position after each byte, so the caller knows
   how much was written even when space runs out. */
int bm_str_base64_chars_to_buf(const char group[4], unsigned char** position,
                               const unsigned char* end)
{
    if (!group || !position || !*position || !end)
        return bm_err_null_arg();
    int v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = group[i] == '=' ? 0 : alphabet_value(k_base64_chars, group[i]);
        if (v[i] < 0)
            return BM_E_INVAL;
    }
    uint32_t bits = (uint32_t)v[0] << 18 | (uint32_t)v[1] << 12 | (uint32_t)v[2] << 6 | (uint32_t)v[3];
    /* Padding decides the byte count: "TQ==" gives 1, "TWE=" gives 2 and a full group gives 3. */
    int n = group[2] == '=' ? 1 : group[3] == '=' ? 2 : 3;
    unsigned char* o = *position;
    for (int i = 0; i < n; ++i) {
        if (o >= end)
            return BM_ERR_NO_SPACE;
        *o++ = (unsigned char)(bits >> (16 - 8 * i));
        *position = o;
    }
    return BM_OK;
}

/* The strict mode checks length and space up front and needs one byte more than length allows:
   "TQ==" wants a size of 4 for its single byte. The lenient mode skips foreign characters and
   finds a lack of space while decoding, with *written telling how far it came. No terminator is
   added. */
int bm_str_base64_to_buf_impl(const char* text, unsigned length, void* out, unsigned size,
                              unsigned* written, int lenient)
{
    if (!text || !out)
        return bm_err_null_arg();
    if (!lenient) {
        if (length % 4)
            return BM_E_INVAL;
        if (size <= 3ull * length / 4)
            return BM_ERR_NO_SPACE;
    }
    const char* p = text;
    const char* end = text + length;
    unsigned char* o = out;
    const unsigned char* out_end = o + size;
    int result = BM_OK;
    while (p < end) {
        char group[4];
        bm_str_base64_next_chars(group, &p, end, lenient);
        if (group[0] == '=')
            break;
        /* A group with a single character has only 6 bits, too few for a byte. */
        if (group[1] == '=') {
            result = BM_E_INVAL;
            break;
        }
        result = bm_str_base64_chars_to_buf(group, &o, out_end);
        if (result)
            break;
    }
    if (written)
        *written = (unsigned)(o - (unsigned char*)out);
    return result;
}

/* Removes white space, then decodes strictly, so line breaks do not count towards the multiple of
   four. Input ends at length or at a zero byte, whichever comes first. */
int bm_str_base64_to_buf(const char* text, unsigned length, void* out, unsigned size,
                         unsigned* written)
{
    if (!text || !out)
        return bm_err_null_arg();
    char* clean = malloc((size_t)length + 1);
    if (!clean) {
        bm_err("bm_str_base64_to_buf(): malloc failed");
        return BM_E_NOMEM;
    }
    unsigned n = 0;
    for (unsigned i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c != '=' && !bm_str_base64_valid_char((unsigned char)c)) {
            bm_err("bm_str_base64_to_buf(): illegal input char %c", c);
            free(clean);
            return BM_E_INVAL;
        }
        clean[n++] = c;
    }
    int result = bm_str_base64_to_buf_impl(clean, n, out, size, written, 0);
    free(clean);
    return result;
}

int bm_str_mime_base64_to_buf(const char* text, unsigned length, void* out, unsigned size,
                              unsigned* written)
{
    return bm_str_base64_to_buf_impl(text, length, out, size, written, 1);
}

/* Decodes unpadded text. "=" is not in this alphabet, so padded input is refused. */
int bm_str_base64url_to_buf(const char* text, unsigned length, void* out, unsigned size,
                            unsigned* written)
{
    if (!text || !out)
        return bm_err_null_arg();
    /* A last group of one character carries no whole byte. */
    if (length % 4 == 1)
        return BM_E_INVAL;
    /* With a remainder of 1 ruled out above, this counts started groups: lengths 2, 3 and 4 all
       give 1 and need at least 4 bytes. */
    if (size <= 3ull * ((length + 2ull) / 4))
        return BM_ERR_NO_SPACE;
    unsigned char* o = out;
    for (unsigned i = 0; i < length; i += 4) {
        unsigned rest = length - i < 4 ? length - i : 4;
        uint32_t bits = 0;
        for (unsigned k = 0; k < 4; ++k) {
            int v = k < rest ? alphabet_value(k_base64url_chars, text[i + k]) : 0;
            if (v < 0)
                return BM_E_INVAL;
            bits = bits << 6 | (uint32_t)v;
        }
        /* A group of rest characters carries rest - 1 bytes; "TQ" fills the missing values with 0
           and writes one byte. */
        for (unsigned k = 0; k + 1 < rest; ++k)
            *o++ = (unsigned char)(bits >> (16 - 8 * k));
    }
    if (written)
        *written = (unsigned)(o - (unsigned char*)out);
    return BM_OK;
}
