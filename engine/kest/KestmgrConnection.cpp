#include "KestmgrConnection.h"

#include "KestmgrMessage.h"

#include <ux/Logger.h>

#include <QPointer>
#include <QTcpSocket>

namespace Bren {
namespace Kest {
namespace Mgr {

namespace {

QString textUpToNul(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

KestmgrConnection::KestmgrConnection(QTcpSocket* socket) : _socket(socket)
{
    _socket->setParent(this);
    connect(_socket, &QTcpSocket::readyRead, this, &KestmgrConnection::onReadyRead);
    connect(_socket, &QTcpSocket::disconnected, this, &KestmgrConnection::onDisconnected);
    connect(_socket, &QTcpSocket::errorOccurred, this, &KestmgrConnection::onError);
}

bool KestmgrConnection::send(KestmgrMessage* message)
{
    return message->write(_socket);
}

void KestmgrConnection::close()
{
    if (_socket)
        _socket->disconnectFromHost();
}

void KestmgrConnection::onReadyRead()
{
    const QByteArray bytes = _socket->readAll();
    _parser.append(bytes);
    // Decoded only for a line that is written: the usual threshold drops it on every read.
    if (Ux::Core::Logger::instance()->isEnabled(Ux::Core::Logger::Debug, QString())) {
        Ux::Core::debug(QStringLiteral("Received data on KESTMGR channel:\n%1")
                                .arg(textUpToNul(bytes)));
    }

    // A receiver may close or even schedule the connection's deletion; a direct delete would
    // still end the loop here.
    const QPointer<KestmgrConnection> self(this);
    while (parse()) {
        if (_parser.state() != KestmgrParser::Complete)
            break;
        emit messageReceived(this, _parser.message());
        if (!self)
            return;
        _parser.next();
    }
    if (_parser.state() == KestmgrParser::Invalid) {
        Ux::Core::Logger::instance()->warning(
                QStringLiteral("KEST management encountered an invalid message."));
        _socket->close();
    }
}

void KestmgrConnection::onDisconnected()
{
    emit disconnected(this);
}

void KestmgrConnection::onError(QAbstractSocket::SocketError)
{
    // The disconnection that follows an error is what the session's owner acts on.
}

bool KestmgrConnection::parse()
{
    return _parser.parse();
}

} // namespace Mgr
} // namespace Kest
} // namespace Bren
