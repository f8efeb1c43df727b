#pragma once

#include <QtGlobal>

#include <optional>

class QTcpSocket;

namespace Ux {
namespace Net {

// The kernel's socket at the other end of a loopback TCP connection: who owns it, and which
// socket it is, so that a caller can tell whether a given process holds it (processHoldsSocket).
struct PeerSocket
{
    // Where the answer came from.
    enum Source { SocketDiagnostics, TcpTable };

    uint uid = 0;
    // 0 once no process holds the socket any more (its owner closed it or died).
    quint64 inode = 0;
    Source source = SocketDiagnostics;
};

// Automatic: one exact query of the kernel's socket diagnostics, and a search of the TCP tables
// only where netlink is refused. TcpTableOnly forces that search, for tests and the bench.
enum class PeerLookup { Automatic, TcpTableOnly };

// The socket at the other end of a connected socket; none when the kernel knows no such socket,
// or only a time-wait remnant that nobody owns. Runs on the caller's thread without blocking.
std::optional<PeerSocket> peerSocket(const QTcpSocket& socket,
                                     PeerLookup lookup = PeerLookup::Automatic);

} // namespace Net
} // namespace Ux
