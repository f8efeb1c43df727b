// A process that stands in for an engine that starts and never speaks: it waits until it is
// killed. IDLE_ENGINE_PIDFILE names a file for its process id; IDLE_ENGINE_RECORD names a file
// for its arguments ("arg:" lines) and the BRENMAR_ entries of its environment ("env:" lines).
// IDLE_ENGINE_CRASH makes it die of a signal right after writing its process id.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

extern char** environ;

namespace {

// Written under another name and renamed, so that a reader never sees half a record.
void record(const char* path, int argc, char** argv)
{
    char partial[4096];
    std::snprintf(partial, sizeof partial, "%s.part", path);
    FILE* file = std::fopen(partial, "w");
    if (!file)
        return;
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "arg:%s\n", argv[i]);
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "BRENMAR_", 8) == 0)
            std::fprintf(file, "env:%s\n", *entry);
    }
    std::fclose(file);
    std::rename(partial, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* pidFile = std::getenv("IDLE_ENGINE_PIDFILE")) {
        if (FILE* file = std::fopen(pidFile, "w")) {
            std::fprintf(file, "%ld\n", long(getpid()));
            std::fclose(file);
        }
    }
    if (std::getenv("IDLE_ENGINE_CRASH"))
        ::kill(getpid(), SIGKILL);
    if (const char* recordFile = std::getenv("IDLE_ENGINE_RECORD"))
        record(recordFile, argc, argv);
    for (;;)
        pause();
}
