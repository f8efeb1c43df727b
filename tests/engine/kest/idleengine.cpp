// A process that stands in for an engine that starts and never speaks: it waits until it is
// killed. When IDLE_ENGINE_PIDFILE names a file, it writes its process id there first.

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main()
{
    if (const char* pidFile = std::getenv("IDLE_ENGINE_PIDFILE")) {
        if (FILE* file = std::fopen(pidFile, "w")) {
            std::fprintf(file, "%ld\n", long(getpid()));
            std::fclose(file);
        }
    }
    for (;;)
        pause();
}
