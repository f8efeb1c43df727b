#define _GNU_SOURCE
/* Writes 1,000,000 lines through the log writer, through a loop of one write() per line (what
 * the writer does at the least, so a crash loses no line) and through plain fwrite into one
 * folder (so on one disk), and prints lines per second for each and the ratios. What the writer
 * adds to a write() per line (its lock, the repeat check, the size checks) shows in the first.
 * The three take turns in rounds of 100,000 lines, so a change of the machine's load in the
 * middle of the run reaches all three alike. Opening and closing are not timed: the writer's
 * cleanup syncs its file to disk, which is no cost of a line.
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
#define ROUNDS 10

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void fail(const char* what, const char* path)
{
    fprintf(stderr, "cannot %s %s\n", what, path);
    exit(1);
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

typedef struct sinks_t {
    FILE* stream;
    int fd;
} sinks_t;

static void open_sinks(const char* folder, sinks_t* sinks)
{
    char path[600];
    snprintf(path, sizeof path, "%s/bench.log", folder);
    if (bm_log_init(2, path) != 0)
        fail("start the log writer in", folder);
    snprintf(path, sizeof path, "%s/plain.log", folder);
    sinks->stream = fopen(path, "we");
    if (!sinks->stream)
        fail("open", path);
    /* Opened for appending like the log writer's file, so both pay the same per write. */
    snprintf(path, sizeof path, "%s/write.log", folder);
    sinks->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0660);
    if (sinks->fd < 0)
        fail("open", path);
}

static double through_log_writer(int from, int count)
{
    double start = now_seconds();
    for (int i = from; i < from + count; ++i)
        bm_log("Info: bench line %d of the log writer", i);
    return now_seconds() - start;
}

static double through_write(const sinks_t* sinks, int from, int count)
{
    double start = now_seconds();
    for (int i = from; i < from + count; ++i) {
        char line[256];
        int n = format_line(line, sizeof line, i);
        if (write(sinks->fd, line, (size_t)n) != n)
            fail("write", "write.log");
    }
    return now_seconds() - start;
}

/* The last round pushes out what the stream still holds. */
static double through_fwrite(const sinks_t* sinks, int from, int count, int last)
{
    double start = now_seconds();
    for (int i = from; i < from + count; ++i) {
        char line[256];
        int n = format_line(line, sizeof line, i);
        fwrite(line, 1, (size_t)n, sinks->stream);
    }
    if (last && fflush(sinks->stream) != 0)
        fail("write", "plain.log");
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
    sinks_t sinks;
    open_sinks(folder, &sinks);
    double logSeconds = 0, writeSeconds = 0, plainSeconds = 0;
    const int count = LINES / ROUNDS;
    for (int round = 0; round < ROUNDS; ++round) {
        logSeconds += through_log_writer(round * count, count);
        writeSeconds += through_write(&sinks, round * count, count);
        plainSeconds += through_fwrite(&sinks, round * count, count, round == ROUNDS - 1);
    }
    bm_log_cleanup();
    fclose(sinks.stream);
    close(sinks.fd);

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
