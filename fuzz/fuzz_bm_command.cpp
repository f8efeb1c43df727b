// Command lines: splitting never reads or writes out of bounds and never yields an empty argument.
#include <bm/bm_process_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string command(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char** argv = nullptr;
    if (bm_process_split_command(command.c_str(), &argv) != 0)
        return 0;
    size_t total = 0;
    for (char** p = argv; *p; ++p) {
        const size_t length = strlen(*p);
        if (length == 0)
            abort();
        total += length;
    }
    if (total > command.size())
        abort();
    bm_process_free_command(argv);
    return 0;
}
