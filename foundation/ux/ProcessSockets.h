#pragma once

#include <QtGlobal>

namespace Ux {
namespace Net {

// Whether the process holds the socket with this inode among its open descriptors (a link
// "socket:[inode]" in /proc/<pid>/fd). False for inode 0, which no process holds, and for a
// process whose descriptors we may not read.
bool processHoldsSocket(qint64 pid, quint64 inode);

} // namespace Net
} // namespace Ux
