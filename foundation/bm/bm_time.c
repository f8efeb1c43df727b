/*
 * Measures time as a span since the first successful bm_time_init and does arithmetic on such
 * spans, next to conversions of calendar time. A reading of the monotonic clock in 100 ns ticks
 * has the start value subtracted and is then scaled to seconds and microseconds with the factors
 * in s_clock. bm_time_gettimeofday starts the clock itself when needed, and the "since" functions
 * build on it. The calendar functions take seconds since 1970 and touch none of that state, so the
 * two kinds of time must not be mixed.
 */
#include <bm/bm_time.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>

#include <errno.h>
#include <inttypes.h>
#include <pthread.h>
#include <string.h>

#define USEC_PER_SEC 1000000

/* Written once under the lock by bm_time_init, read-only afterwards. */
static struct {
    uint64_t frequency;
    /* Microseconds are ticks * scale / tick_rate. For 10,000,000 ticks a second the reduction
       stores 2,500,000 here and 250,000 in scale, so ten ticks make one microsecond. */
    uint64_t tick_rate;
    uint64_t scale;
    uint64_t start;
    int started;
} s_clock;
static pthread_mutex_t s_clock_lock = PTHREAD_MUTEX_INITIALIZER;

static int read_ticks(uint64_t* ticks)
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return bm_err_errno_or(BM_E_INVAL);
    *ticks = (uint64_t)now.tv_sec * BM_TIME_TICK_FREQUENCY + (uint64_t)now.tv_nsec / 100;
    return BM_OK;
}

void bm_time_reduce_rate(uint64_t frequency, uint64_t* tick_rate, uint64_t* scale)
{
    *tick_rate = frequency;
    *scale = USEC_PER_SEC;
    /* Both values are shifted alike to keep their ratio. The scale of 1,000,000 divides evenly by
       4 three times; further rounds would round it down. */
    while (*tick_rate > 4194304 || *tick_rate > UINT32_MAX) {
        *tick_rate >>= 2;
        *scale >>= 2;
    }
}

uint64_t bm_time_ticks_to_usec(uint64_t ticks, uint64_t tick_rate, uint64_t scale)
{
    /* 128 bits: a 64-bit product would wrap after some 85 days of uptime. */
    return tick_rate ? (uint64_t)((unsigned __int128)ticks * scale / tick_rate) : 0;
}

int bm_time_init(void)
{
    pthread_mutex_lock(&s_clock_lock);
    int result = BM_OK;
    /* Later calls change nothing and return BM_OK. A failed read leaves started at 0, so the next
       call tries again. The release store comes last, so that a thread seeing 1 also sees the
       other fields. */
    if (!s_clock.started) {
        s_clock.frequency = BM_TIME_TICK_FREQUENCY;
        bm_time_reduce_rate(s_clock.frequency, &s_clock.tick_rate, &s_clock.scale);
        result = read_ticks(&s_clock.start);
        if (result)
            bm_log("Error from QueryPerformanceFrequency, error=%d", result);
        else
            __atomic_store_n(&s_clock.started, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&s_clock_lock);
    return result;
}

int bm_time_sys_tick_frequency(uint64_t* frequency)
{
    if (!frequency)
        return bm_err_null_arg();
    *frequency = BM_TIME_TICK_FREQUENCY;
    return BM_OK;
}

void bm_time_print(void)
{
    bm_log("Time init: ticks per sec=%" PRId64 " start_ticks=%" PRIu64, (int64_t)s_clock.frequency,
           s_clock.start);
    bm_log("           multipliers tick=%" PRIu64 " usec=%" PRIu64, s_clock.tick_rate, s_clock.scale);
}

int bm_time_gettimeofday(bm_timeval_t* now, void* unused)
{
    (void)unused;
    if (!now)
        return bm_err_null_arg();
    /* Pairs with the release store in bm_time_init: reading 1 here makes the other fields readable
       without the lock. */
    int result = __atomic_load_n(&s_clock.started, __ATOMIC_ACQUIRE) ? BM_OK : bm_time_init();
    uint64_t ticks = 0;
    if (result == BM_OK)
        result = read_ticks(&ticks);
    if (result)
        return result;
    uint64_t elapsed = bm_time_ticks_to_usec(ticks - s_clock.start, s_clock.tick_rate, s_clock.scale);
    now->tv_sec = (int64_t)(elapsed / USEC_PER_SEC);
    now->tv_usec = (int32_t)(elapsed % USEC_PER_SEC);
    return BM_OK;
}

int64_t bm_time_get_usec_diff(const bm_timeval_t* a, const bm_timeval_t* b)
{
    if (!a || !b)
        return bm_err_null_arg(), 0;
    return (a->tv_sec - b->tv_sec) * USEC_PER_SEC + a->tv_usec - b->tv_usec;
}

/* The shared body of the three "since" functions; function names the caller in the log. */
static int usec_since(const bm_timeval_t* since, bm_timeval_t* now, uint64_t* result,
                      const char* function)
{
    if (result)
        *result = 0;
    if (!since || !result)
        return bm_err_null_arg();
    bm_timeval_t current;
    int error = bm_time_gettimeofday(&current, NULL);
    if (error)
        return error;
    if (now)
        *now = current;
    int64_t diff = bm_time_get_usec_diff(&current, since);
    /* A starting point later than the current reading is an error, not a huge unsigned span. The
       result stays 0, but now has already been stored. */
    if (diff < 0) {
        bm_err("%s: big old %" PRId64 ".%" PRId64 " > %" PRId64 ".%" PRId64, function, since->tv_sec,
               (int64_t)since->tv_usec, current.tv_sec, (int64_t)current.tv_usec);
        return BM_E_INVAL;
    }
    *result = (uint64_t)diff;
    return BM_OK;
}

int bm_time_get_usec_since(const bm_timeval_t* since, uint64_t* result)
{
    return usec_since(since, NULL, result, "get_usec_since");
}

int bm_time_get_usec_since_small(const bm_timeval_t* since, uint64_t* result)
{
    return usec_since(since, NULL, result, "get_usec_since_small");
}

int bm_time_getnstore_usec_since(const bm_timeval_t* since, bm_timeval_t* now, uint64_t* result)
{
    if (!now)
        return bm_err_null_arg();
    return usec_since(since, now, result, "getnstore_usec_since");
}

int32_t bm_time_tv_dec(bm_timeval_t* value, unsigned microseconds)
{
    if (!value)
        return bm_err_null_arg(), 0;
    /* Capping at one second makes a single borrow enough: 5 s 200,000 us less 300,000 gives
       -100,000, hence 4 s 900,000 us. */
    if (microseconds > USEC_PER_SEC)
        microseconds = USEC_PER_SEC;
    int64_t usec = (int64_t)value->tv_usec - microseconds;
    if (usec < 0) {
        value->tv_sec -= 1;
        usec += USEC_PER_SEC;
    }
    value->tv_usec = (int32_t)usec;
    return value->tv_usec;
}

void bm_time_tv_incr(bm_timeval_t* value, uint64_t microseconds)
{
    if (!value) {
        bm_err_null_arg();
        return;
    }
    value->tv_sec += (int64_t)(microseconds / USEC_PER_SEC);
    value->tv_usec += (int32_t)(microseconds % USEC_PER_SEC);
    /* With a normalised value the sum is at most 1,999,998, so one carry is enough. */
    if (value->tv_usec >= USEC_PER_SEC) {
        value->tv_sec += 1;
        value->tv_usec -= USEC_PER_SEC;
    }
}

int bm_time_strftime(const int64_t* seconds, char* buffer, unsigned size)
{
    if (!seconds || !buffer)
        return bm_err_null_arg();
    struct tm local;
    if (size == 0 || bm_time_localtime(seconds, &local) != BM_OK)
        return BM_E_INVAL;
    /* strftime returns 0 when the text does not fit; with a four-digit year it needs 17 bytes, NUL
       included. */
    return strftime(buffer, size, "%Y-%m-%d %H:%M", &local) ? BM_OK : BM_E_BUFFER;
}

int bm_time_localtime(const int64_t* seconds, struct tm* result)
{
    if (!seconds || !result)
        return bm_err_null_arg();
    time_t t = (time_t)*seconds;
    return localtime_r(&t, result) ? BM_OK : BM_E_INVAL;
}

int bm_time_gmtime(const int64_t* seconds, struct tm* result)
{
    if (!seconds || !result)
        return bm_err_null_arg();
    time_t t = (time_t)*seconds;
    return gmtime_r(&t, result) ? BM_OK : BM_E_INVAL;
}

int bm_time_mktime(struct tm* value, int64_t* seconds)
{
    if (!value || !seconds)
        return bm_err_null_arg();
    /* Reads value as local time and normalises its fields in place, so the caller's struct may
       change. */
    time_t t = mktime(value);
    if (t == (time_t)-1)
        return BM_E_INVAL;
    *seconds = (int64_t)t;
    return BM_OK;
}

/* Signed, so that file times before 1970 give negative seconds instead of wrapping. */
int bm_time_convert_epoch(int64_t* seconds, uint64_t file_time)
{
    /* Dividing by 10 first gives microseconds and keeps the cast within the signed range. The last
       division rounds towards zero, so half a second before 1970 gives 0, like 1970 itself. */
    if (!seconds)
        return bm_err_null_arg();
    *seconds = ((int64_t)(file_time / 10) - INT64_C(11644473600000000)) / USEC_PER_SEC;
    return BM_OK;
}
