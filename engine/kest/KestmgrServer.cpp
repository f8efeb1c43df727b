#include "KestmgrServer.h"

#include "KestmgrConnection.h"

#include <ux/Logger.h>

#include <QTcpSocket>

#include <unistd.h>

namespace Bren {
namespace Kest {
namespace Mgr {

namespace {

void refuse(QTcpSocket* socket, const QString& warning)
{
    Ux::Core::Logger::instance()->warning(warning);
    socket->abort();
    socket->deleteLater();
}

} // namespace

KestmgrServer::KestmgrServer()
    : _ownerLookup([](const QTcpSocket& socket) { return Ux::Net::peerSocket(socket); })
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

void KestmgrServer::onNewConnection()
{
    QTcpSocket* socket = _server.nextPendingConnection();
    if (!socket)
        return;
    // The port and the user string of a session are on the engine's command line for every
    // local user to read; another user's process must not take a session over.
    const std::optional<Ux::Net::PeerSocket> peer = _ownerLookup(*socket);
    if (!peer) {
        refuse(socket, QStringLiteral("KEST management server refused a connection whose owner "
                                      "could not be determined."));
        return;
    }
    if (peer->uid != uint(geteuid())) {
        refuse(socket, QStringLiteral("KEST management server refused a connection from a "
                                      "process of another user."));
        return;
    }
    auto* connection = new KestmgrConnection(socket);
    connection->setPeerInode(peer->inode);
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
