#pragma once

#include "PeerSocket.h"

class QHostAddress;

namespace Ux {
namespace Net {

enum class SocketDiagStatus { Found, NotFound, Refused };

// Asks the kernel's socket diagnostics (NETLINK_SOCK_DIAG) for the one TCP socket whose local
// endpoint is the first pair and remote endpoint the second. Refused when netlink or its TCP
// diagnostics are not open to us, so that the caller can look elsewhere. A time-wait remnant
// counts as not found: it has no owner.
SocketDiagStatus querySocketDiag(const QHostAddress& localAddress, quint16 localPort,
                                 const QHostAddress& remoteAddress, quint16 remotePort,
                                 PeerSocket* found);

} // namespace Net
} // namespace Ux
