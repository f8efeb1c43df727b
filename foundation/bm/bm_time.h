#ifndef BM_TIME_H
#define BM_TIME_H

#include <bm/bm_types.h>

#include <time.h>

BM_BEGIN_DECLS

/* The clock counts 100 ns ticks of the monotonic system clock from bm_time_init on. */
#define BM_TIME_TICK_FREQUENCY 10000000ull

int bm_time_init(void);
int bm_time_sys_tick_frequency(uint64_t* frequency);
void bm_time_print(void);
/* Time elapsed since bm_time_init, not the wall clock; the second argument is ignored. */
int bm_time_gettimeofday(bm_timeval_t* now, void* unused);
int bm_time_get_usec_since(const bm_timeval_t* since, uint64_t* result);
int bm_time_get_usec_since_small(const bm_timeval_t* since, uint64_t* result);
int bm_time_getnstore_usec_since(const bm_timeval_t* since, bm_timeval_t* now, uint64_t* result);
int64_t bm_time_get_usec_diff(const bm_timeval_t* a, const bm_timeval_t* b);
int32_t bm_time_tv_dec(bm_timeval_t* value, unsigned microseconds);
void bm_time_tv_incr(bm_timeval_t* value, uint64_t microseconds);

/* Seconds since 1970 are 64-bit throughout. */
int bm_time_strftime(const int64_t* seconds, char* buffer, unsigned size);
int bm_time_localtime(const int64_t* seconds, struct tm* result);
int bm_time_gmtime(const int64_t* seconds, struct tm* result);
int bm_time_mktime(struct tm* value, int64_t* seconds);
/* A Windows file time (100 ns since 1601) to seconds since 1970; always 0. */
int bm_time_convert_epoch(int64_t* seconds, uint64_t file_time);

/* Library-internal: the counter rate brought down to at most 4,194,304 ticks a second, with the
 * microsecond scale divided alike, and ticks turned into microseconds without overflow. */
void bm_time_reduce_rate(uint64_t frequency, uint64_t* tick_rate, uint64_t* scale);
uint64_t bm_time_ticks_to_usec(uint64_t ticks, uint64_t tick_rate, uint64_t scale);

BM_END_DECLS

#endif
