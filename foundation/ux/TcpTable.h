#pragma once

#include "PeerSocket.h"

#include <QByteArrayView>

class QHostAddress;

namespace Ux {
namespace Net {

// The row of a kernel TCP table (the text of /proc/net/tcp or /proc/net/tcp6) whose local and
// remote endpoints are the ones given: its uid and inode columns. None when no row matches or
// the row is a time-wait remnant, which has no owner.
std::optional<PeerSocket> tcpTableSocket(QByteArrayView table, const QHostAddress& localAddress,
                                         quint16 localPort, const QHostAddress& remoteAddress,
                                         quint16 remotePort);

// The same search in /proc/net/tcp, then /proc/net/tcp6. Reads and parses every socket of the
// system: only for where socket diagnostics are refused.
std::optional<PeerSocket> searchTcpTables(const QHostAddress& localAddress, quint16 localPort,
                                          const QHostAddress& remoteAddress, quint16 remotePort);

} // namespace Net
} // namespace Ux
