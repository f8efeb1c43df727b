#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <ux/PeerSocket.h>

#include <functional>
#include <optional>

class QTcpSocket;

namespace Bren {
namespace Kest {
namespace Mgr {

class KestmgrConnection;

// The management listener: wraps every accepted socket in a connection. Any local user can
// reach a loopback port, so only sockets whose other end belongs to our own user are accepted.
class KestmgrServer : public QObject
{
    Q_OBJECT
public:
    // The socket at the other end of an accepted socket with its owner, none when unknown.
    using OwnerLookup = std::function<std::optional<Ux::Net::PeerSocket>(const QTcpSocket&)>;

    KestmgrServer();

    bool listen(const QHostAddress& address, quint16 port);
    quint16 serverPort() const;

    // For tests: replaces the kernel's answer.
    void setOwnerLookup(OwnerLookup lookup);
    QList<KestmgrConnection*> connections() const { return _connections; }

Q_SIGNALS:
    void newConnection(Bren::Kest::Mgr::KestmgrConnection* connection);

private Q_SLOTS:
    void onNewConnection();
    void onDisconnected(Bren::Kest::Mgr::KestmgrConnection* connection);

private:
    QTcpServer _server;
    QList<KestmgrConnection*> _connections;
    OwnerLookup _ownerLookup;
};

} // namespace Mgr
} // namespace Kest
} // namespace Bren
