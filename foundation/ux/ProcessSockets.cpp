/*
 * Finds out whether a process holds a socket by comparing the text of its descriptor links under
 * /proc with the expected one, stopping at the first match.
 */
#include "ProcessSockets.h"

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Ux {
namespace Net {

bool processHoldsSocket(qint64 pid, quint64 inode)
{
    if (pid <= 0 || inode == 0)
        return false;
    char folder[64];
    std::snprintf(folder, sizeof folder, "/proc/%lld/fd", static_cast<long long>(pid));
    char wanted[64];
    const int wantedSize = std::snprintf(wanted, sizeof wanted, "socket:[%llu]",
                                         static_cast<unsigned long long>(inode));
    DIR* entries = ::opendir(folder);
    if (!entries)
        return false;
    bool held = false;
    char target[sizeof wanted];
    while (!held) {
        const dirent* entry = ::readdir(entries);
        if (!entry)
            break;
        // Only the link text is read; the links themselves are never followed.
        const ssize_t size = ::readlinkat(::dirfd(entries), entry->d_name, target, sizeof target);
        // readlinkat writes no terminating NUL and returns -1 on failure, so the size must match
        // before the bytes are compared. For inode 42 the wanted text is "socket:[42]", 11 bytes.
        held = size == wantedSize && std::memcmp(target, wanted, size_t(size)) == 0;
    }
    ::closedir(entries);
    return held;
}

} // namespace Net
} // namespace Ux
