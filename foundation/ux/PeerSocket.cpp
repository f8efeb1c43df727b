#include "PeerSocket.h"

#include "SocketDiag.h"
#include "TcpTable.h"

#include <QTcpSocket>

namespace Ux {
namespace Net {

std::optional<PeerSocket> peerSocket(const QTcpSocket& socket, PeerLookup lookup)
{
    if (socket.peerPort() == 0)
        return std::nullopt;
    // The peer's socket is the one whose local endpoint is our remote one, and the other way.
    const QHostAddress peerAddress = socket.peerAddress();
    const QHostAddress localAddress = socket.localAddress();
    if (lookup == PeerLookup::Automatic) {
        PeerSocket found;
        switch (querySocketDiag(peerAddress, socket.peerPort(), localAddress, socket.localPort(),
                                &found)) {
        case SocketDiagStatus::Found:
            return found;
        case SocketDiagStatus::NotFound:
            return std::nullopt;
        case SocketDiagStatus::Refused:
            break;
        }
    }
    return searchTcpTables(peerAddress, socket.peerPort(), localAddress, socket.localPort());
}

} // namespace Net
} // namespace Ux
