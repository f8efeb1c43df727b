/* Times bm_str_wildcard_strcmp on patterns of n times "*?" then "**?*X" against a text of
 * n + 6 letters without the X, for n up to 15 (the last pattern is 35 bytes, its text 21
 * characters). Each such pattern fails only after every star has been tried at every place, so
 * a matcher that retries each star for each place of the ones before it grows combinatorially
 * with n; one that keeps a single backtrack point grows with the product of the lengths.
 * Usage: bench_bm_wildcard */

#include <bm/bm_str.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#define MAX_STARS 15
#define REPEATS 100

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(void)
{
    printf("%5s %8s %6s %14s\n", "stars", "pattern", "text", "microseconds");
    for (int n = 1; n <= MAX_STARS; ++n) {
        char pattern[2 * MAX_STARS + 6] = "";
        for (int i = 0; i < n; ++i)
            strcat(pattern, "*?");
        strcat(pattern, "**?*X");
        char text[MAX_STARS + 7];
        memset(text, 'a', (size_t)n + 6);
        text[n + 6] = '\0';
        const double start = now_seconds();
        int result = 0;
        for (int r = 0; r < REPEATS; ++r)
            result |= bm_str_wildcard_strcmp(pattern, text);
        const double each = (now_seconds() - start) / REPEATS;
        if (result != 1) {
            fprintf(stderr, "pattern %s matched %s\n", pattern, text);
            return 1;
        }
        printf("%5d %8zu %6zu %14.2f\n", n, strlen(pattern), strlen(text), each * 1e6);
    }
    return 0;
}
