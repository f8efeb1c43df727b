#ifndef BM_STR_H
#define BM_STR_H

#include <bm/bm_types.h>

#include <stdarg.h>

BM_BEGIN_DECLS

/* Room the number formatters write into at most: any 64-bit integer with its sign and NUL, and
 * any double in "%f" form. */
#define BM_STR_INT_SIZE 22
#define BM_STR_FLOAT_SIZE 320

/* Most tokens bm_str_tokenize gives. */
#define BM_STR_MAX_TOKENS 999

extern const char bm_str_hex_chars[17];
extern const char bm_str_hex_lc_chars[17];
extern const unsigned char _bm_str_base16_lookup[256];

/* Bounded copying. length is a running position in dst (null: 0); a cut never splits a UTF-8
 * sequence and returns 28677. */
int bm_str_to(char* dst, const char* src, unsigned size, unsigned* length);
int bm_str_ncpy(char* dst, const char* src, unsigned size);
int bm_str_ncat(char* dst, const char* src, unsigned size);
int bm_trimmed_str_to(char* dst, const char* src, unsigned size, unsigned* length);
int bm_str_vprintf_to(char* dst, unsigned size, unsigned* length, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int bm_str_printf_to(char* dst, unsigned size, unsigned* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
char* bm_str_ndup(const char* text, unsigned n);
unsigned bm_str_nspn(const char* text, unsigned n, const char* accept);
void bm_str_repchr(char* text, char from, char to);
char* bm_str_tok(char* text, const char* delimiters, char** context);

/* Numbers with base prefixes: "0x" hexadecimal, a leading "0" octal, "%" binary. */
int bm_str_ahtoll_err(const char* text, int64_t* value, const char** end);
int bm_str_ahtoi_err(const char* text, int* value, const char** end);
int bm_str_ahtou_err(const char* text, unsigned* value, const char** end);
int64_t bm_str_ahtoll(const char* text);
int bm_str_ahtoi(const char* text);

/* The runtime conversions; atof and ftoa always use the "." decimal point. */
int bm_str_atoi(const char* text);
long bm_str_atol(const char* text);
int64_t bm_str_atoll(const char* text);
double bm_str_atof(const char* text);

/* out needs BM_STR_INT_SIZE bytes (BM_STR_FLOAT_SIZE for ftoa); never more is written. */
char* bm_str_itoa(int value, char* out);
char* bm_str_uitoa(unsigned value, char* out);
char* bm_str_lltoa(int64_t value, char* out);
char* bm_str_ulltoa(uint64_t value, char* out);
char* bm_str_ftoa(double value, char* out);

int bm_str_wildcard_strcmp(const char* pattern, const char* text);
int bm_str_wildcards_present(const char* pattern);
int bm_str_tokenize(const char* text, char*** tokens, unsigned* count);
int bm_str_tokcleanup(char** tokens);

int bm_str_buf_to_base16(const void* bytes, unsigned n, char* out, unsigned size);
int bm_str_base16_to_buf(const char* hex, int length, void* out, unsigned size, unsigned* written);
int bm_str_buf_to_base64(const void* bytes, unsigned n, char* out, unsigned size);
int bm_str_buf_to_base64url(const void* bytes, unsigned n, char* out, unsigned size);
int bm_str_base64_to_buf(const char* text, unsigned length, void* out, unsigned size,
                         unsigned* written);
int bm_str_mime_base64_to_buf(const char* text, unsigned length, void* out, unsigned size,
                              unsigned* written);
int bm_str_base64url_to_buf(const char* text, unsigned length, void* out, unsigned size,
                            unsigned* written);
int bm_str_base64_valid_char(int character);
int bm_str_base64_to_buf_impl(const char* text, unsigned length, void* out, unsigned size,
                              unsigned* written, int lenient);
int bm_str_base64_next_char(char* out, const char** position, const char* end, int skip);
int bm_str_base64_next_chars(char out[4], const char** position, const char* end, int skip);
int bm_str_base64_chars_to_buf(const char group[4], unsigned char** position,
                               const unsigned char* end);

BM_END_DECLS

#endif
