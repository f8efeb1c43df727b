#define _GNU_SOURCE
/* Writes 1,000,000 lines through the log writer, through a loop of one write() per line (what
 * the writer does at the least, so a crash loses no line) and through plain fwrite into one
 * folder (so on one disk), and prints lines per second for each and the ratios. What the writer
 * adds to a write() per line (its lock, the repeat check, the size checks) shows in the first.
 * Usage: bench_bm_log [folder]   (default: a new folder below the current one, removed after) */

#include <bm/bm_dir.h>
#include <bm/bm_log.h>

#include <fcntl.h>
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

/* The line the log writer would write for line i; its length. */
static int format_line(char* line, size_t size, int i)
{
    time_t t = time(NULL);
    struct tm local;
    localtime_r(&t, &local);
    return snprintf(line, size,
                    "%04d-%02d-%02d %02d:%02d:%02d [%x-%08x] LOG Info: bench line %d of the log writer\r\n",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, (unsigned)getpid(), (unsigned)gettid(), i);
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
        char line[256];
        int n = format_line(line, sizeof line, i);
        fwrite(line, 1, (size_t)n, file);
    }
    fclose(file);
    return now_seconds() - start;
}

/* Opened for appending like the log writer's file, so both pay the same per write. */
static double through_write(const char* folder)
{
    char path[600];
    snprintf(path, sizeof path, "%s/write.log", folder);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0660);
    if (file < 0) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    double start = now_seconds();
    for (int i = 0; i < LINES; ++i) {
        char line[256];
        int n = format_line(line, sizeof line, i);
        if (write(file, line, (size_t)n) != n) {
            fprintf(stderr, "cannot write %s\n", path);
            exit(1);
        }
    }
    close(file);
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
    double writeSeconds = through_write(folder);
    double plainSeconds = through_fwrite(folder);
    double logRate = LINES / logSeconds;
    double writeRate = LINES / writeSeconds;
    double plainRate = LINES / plainSeconds;
    printf("bm_log: %.0f lines/s (%.2f s)\n", logRate, logSeconds);
    printf("write: %.0f lines/s (%.2f s)\n", writeRate, writeSeconds);
    printf("fwrite: %.0f lines/s (%.2f s)\n", plainRate, plainSeconds);
    printf("ratio bm_log/write: %.2f\n", logRate / writeRate);
    printf("ratio fwrite/bm_log: %.2f\n", plainRate / logRate);
    if (own)
        bm_dir_delete(folder, 1);
    return 0;
}
