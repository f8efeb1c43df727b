/* A program that runs as a foreground service for the process tests.
 * Usage: bm_daemon_helper <log file> return|wait */

#include <bm/bm_log.h>
#include <bm/bm_process.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int returning_main(int argc, char** argv)
{
    printf("again=%d argc=%d last=%s\n", bm_process_daemonize(returning_main, argc, argv, "x"), argc,
           argv[argc - 1]);
    fflush(stdout);
    return 7;
}

static int waiting_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3 || bm_log_init(2, argv[1]) != 0)
        return 2;
    bm_dbg_set(1);
    bm_process_main_t service = strcmp(argv[2], "wait") == 0 ? waiting_main : returning_main;
    return bm_process_daemonize(service, argc, argv, "helper") + 100;
}
