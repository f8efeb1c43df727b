#pragma once

#include <QByteArrayView>

#include <optional>

class QHostAddress;
class QTcpSocket;

namespace Bren {
namespace Kest {
namespace Mgr {

// The "uid" column of the row of a kernel TCP table (the text of /proc/net/tcp or
// /proc/net/tcp6) whose local and remote endpoints are the ones given; none when no row matches.
std::optional<uint> tcpSocketOwner(QByteArrayView table, const QHostAddress& localAddress,
                                   quint16 localPort, const QHostAddress& remoteAddress,
                                   quint16 remotePort);

// The user that owns the other end of a loopback connection: its socket is the row whose local
// endpoint is our peer and whose remote endpoint is us.
std::optional<uint> peerOwner(const QTcpSocket& socket);

} // namespace Mgr
} // namespace Kest
} // namespace Bren
