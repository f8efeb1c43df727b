/* A second process for the named-lock tests. It opens the "Local" lock named on its command
 * line and then follows commands on standard input, one per line, answering each on standard
 * output: "try" takes it without waiting, "wait" takes it waiting, "release" releases it.
 * End of input ends the process without a release. */

#include <bm/bm_sync.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    bm_named_mutex_t lock;
    printf("init=%d\n", bm_named_local_mutex_init(&lock, argv[1]));
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        if (strcmp(line, "try") == 0)
            printf("try=%d\n", bm_named_mutex_acquire_nb(&lock));
        else if (strcmp(line, "wait") == 0)
            printf("wait=%d\n", bm_named_mutex_acquire(&lock));
        else if (strcmp(line, "release") == 0)
            printf("release=%d\n", bm_named_mutex_release(&lock));
        fflush(stdout);
    }
    return 0;
}
