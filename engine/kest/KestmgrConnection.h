#pragma once

#include "KestmgrParser.h"

#include <QAbstractSocket>
#include <QObject>

class QTcpSocket;

namespace Bren {
namespace Kest {
namespace Mgr {

class KestmgrMessage;

// One engine's management session: an accepted socket, owned, whose byte stream the parser
// turns into messages. A malformed stream closes the socket for good.
class KestmgrConnection : public QObject
{
    Q_OBJECT
public:
    explicit KestmgrConnection(QTcpSocket* socket);

    // False when the message could not be written (see KestmgrMessage::write).
    bool send(KestmgrMessage* message);
    void close();

    QTcpSocket* socket() const { return _socket; }
    // The inode of the engine's socket at the other end, as the listener found it on accepting;
    // 0 when unknown. Tells which process the session comes from.
    quint64 peerInode() const { return _peerInode; }
    void setPeerInode(quint64 inode) { _peerInode = inode; }

Q_SIGNALS:
    // The message belongs to the connection and is deleted as soon as the signal returns.
    void messageReceived(Bren::Kest::Mgr::KestmgrConnection* connection,
                         Bren::Kest::Mgr::KestmgrMessage* message);
    void disconnected(Bren::Kest::Mgr::KestmgrConnection* connection);

private Q_SLOTS:
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError socketError);

private:
    bool parse();

    QTcpSocket* _socket;
    KestmgrParser _parser;
    quint64 _peerInode = 0;
};

} // namespace Mgr
} // namespace Kest
} // namespace Bren
