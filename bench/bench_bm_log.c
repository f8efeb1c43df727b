#define _GNU_SOURCE
/* Writes 1,000,000 lines through the log writer and the same number through plain fwrite into
 * one folder (so on one disk) and prints lines per second for both and their ratio. The log
 * writer queries the file size after every line; this shows what that and its lock cost.
 * Usage: bench_bm_log [folder]   (default: a new folder below the current one, removed after) */

#include <bm/bm_dir.h>
#include <bm/bm_log.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define LINES 1000000

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double through_log_writer(const char* folder)
{
    char target[600];
    snprintf(target, sizeof target, "%s/bench.log", folder);
    if (bm_log_init(2, target) != 0) {
        fprintf(stderr, "cannot start the log writer in %s\n", folder);
        exit(1);
    }
    double start = now_seconds();
    for (int i = 0; i < LINES; ++i)
        bm_log("Info: bench line %d of the log writer", i);
    bm_log_cleanup();
    return now_seconds() - start;
}

static double through_fwrite(const char* folder)
{
    char path[600];
    snprintf(path, sizeof path, "%s/plain.log", folder);
    FILE* file = fopen(path, "we");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    double start = now_seconds();
    for (int i = 0; i < LINES; ++i) {
        time_t t = time(NULL);
        struct tm local;
        localtime_r(&t, &local);
        char line[256];
        int n = snprintf(line, sizeof line,
                         "%04d-%02d-%02d %02d:%02d:%02d [%x-%08x] LOG Info: bench line %d of the log writer\r\n",
                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec, (unsigned)getpid(), (unsigned)gettid(), i);
        fwrite(line, 1, (size_t)n, file);
    }
    fclose(file);
    return now_seconds() - start;
}

int main(int argc, char** argv)
{
    char folder[600];
    int own = argc < 2;
    if (own) {
        strcpy(folder, "bm-log-bench-XXXXXX");
        if (!mkdtemp(folder)) {
            perror("mkdtemp");
            return 1;
        }
    } else {
        snprintf(folder, sizeof folder, "%s", argv[1]);
    }
    double logSeconds = through_log_writer(folder);
    double plainSeconds = through_fwrite(folder);
    double logRate = LINES / logSeconds;
    double plainRate = LINES / plainSeconds;
    printf("bm_log: %.0f lines/s (%.2f s)\n", logRate, logSeconds);
    printf("fwrite: %.0f lines/s (%.2f s)\n", plainRate, plainSeconds);
    printf("ratio fwrite/bm_log: %.2f\n", plainRate / logRate);
    if (own)
        bm_dir_delete(folder, 1);
    return 0;
}
