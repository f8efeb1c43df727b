#include "KestmgrServer.h"

#include "KestmgrConnection.h"
#include "PeerOwner.h"

#include <ux/Logger.h>

#include <QTcpSocket>

#include <unistd.h>

namespace Bren {
namespace Kest {
namespace Mgr {

KestmgrServer::KestmgrServer() : _ownerLookup(peerOwner)
{
    connect(&_server, &QTcpServer::newConnection, this, &KestmgrServer::onNewConnection);
}

bool KestmgrServer::listen(const QHostAddress& address, quint16 port)
{
    if (_server.listen(address, port))
        return true;
    Ux::Core::Logger::instance()->warning(
            QStringLiteral("KEST management server failed to listen on socket."));
    return false;
}

quint16 KestmgrServer::serverPort() const
{
    return _server.serverPort();
}

void KestmgrServer::setOwnerLookup(OwnerLookup lookup)
{
    _ownerLookup = std::move(lookup);
}

bool KestmgrServer::isOwnUser(const QTcpSocket& socket) const
{
    const std::optional<uint> owner = _ownerLookup(socket);
    return owner && *owner == uint(geteuid());
}

void KestmgrServer::onNewConnection()
{
    QTcpSocket* socket = _server.nextPendingConnection();
    if (!socket)
        return;
    // The port and the user string of a session are on the engine's command line for every
    // local user to read; another user's process must not take a session over.
    if (!isOwnUser(*socket)) {
        Ux::Core::Logger::instance()->warning(QStringLiteral(
                "KEST management server refused a connection from a process of another user."));
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* connection = new KestmgrConnection(socket);
    // A connection still open when the server is destroyed is destroyed with it.
    connection->setParent(this);
    _connections.append(connection);
    Ux::Core::trace(QStringLiteral("KEST management server accepted connection."));
    connect(connection, &KestmgrConnection::disconnected, this, &KestmgrServer::onDisconnected);
    emit newConnection(connection);
}

void KestmgrServer::onDisconnected(KestmgrConnection* connection)
{
    Ux::Core::trace(QStringLiteral("KEST management connection disconnected."));
    _connections.removeAll(connection);
    connection->deleteLater();
}

} // namespace Mgr
} // namespace Kest
} // namespace Bren
