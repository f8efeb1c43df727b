/*
 * Listens for TCP connections and wraps an accepted socket in an HttpConnection once its peer
 * proves to belong to the process's effective user and the live count is below the limit. The
 * connections share one body budget and stay listed until they report disconnected or close takes
 * the whole list. Requests pass through processRequest, which adds the server's attributes before
 * the base class handles them.
 */
#include "HttpServer.h"

#include "AbstractHttpRequest.h"
#include "BodyBudget.h"
#include "HttpConnection.h"
#include "HttpEnv.h"
#include "HttpLog.h"

#include <ux/Logger.h>

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <unistd.h>
#include <utility>

namespace Ux {
namespace Net {
namespace Http {

HttpServer::HttpServer(QObject* parent)
    : AbstractHttpServer(parent),
      _bodyBudget(std::make_shared<BodyBudget>(BodyBudgetLimit)),
      _ownerLookup([](const QTcpSocket& socket) { return Ux::Net::peerSocket(socket); }),
      _ownUid(uint(geteuid()))
{
    _listener.setMaxPendingConnections(MaxPendingConnections);
    connect(&_listener, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!_listener.listen(address, port)) {
        Core::logError(LogCategory, QStringLiteral("HTTP server failed to listen on %1:%2.")
                                        .arg(address.toString())
                                        .arg(port));
        return false;
    }
    // Read back from the listener rather than from the arguments: with port 0 the system picks the
    // port, and requests must carry the real one.
    _serverAddressText = _listener.serverAddress().toString();
    _serverPortText = QString::number(_listener.serverPort());
    Core::logInfo(LogCategory, QStringLiteral("HTTP server listening on %1:%2.")
                                   .arg(_serverAddressText, _serverPortText));
    return true;
}

void HttpServer::close()
{
    // A socket that has nothing left to send emits disconnected inside disconnectFromHost,
    // which would change the list under the loop; work on a copy with the signals cut first.
    const QList<HttpConnection*> connections = std::exchange(_connections, {});
    // One deadline for the whole loop: if the first connection takes 400 of the 500 ms to drain,
    // the others share the remaining 100.
    const QDeadlineTimer drainDeadline(CloseDrainMs);
    for (HttpConnection* connection : connections) {
        disconnect(connection, nullptr, this, nullptr);
        connection->drain(drainDeadline);
        connection->disconnectFromHost();
        connection->deleteWhenIdle();
    }
    _refusing = false;
    _listener.close();
}

qint64 HttpServer::bodyBytesInFlight() const
{
    return _bodyBudget->inUse();
}

IHandler* HttpServer::processRequest(AbstractHttpRequest* request, AbstractHttpResponse* response)
{
    request->setEnv(EnvServerSoftware, _serverSoftware);
    // close leaves the two texts as they were, so without this check a request handled afterwards
    // would carry an old address.
    if (_listener.isListening()) {
        request->setEnv(EnvServerAddress, _serverAddressText);
        request->setEnv(EnvServerPort, _serverPortText);
    }
    request->setEnv(EnvProtocol, QLatin1String("HTTP/") + request->version());
    return AbstractHttpServer::processRequest(request, response);
}

void HttpServer::onNewConnection()
{
    while (_listener.hasPendingConnections()) {
        QTcpSocket* socket = _listener.nextPendingConnection();
        if (!isOwnUsers(*socket)) {
            refuseStranger(socket);
            continue;
        }
        // Ends a run of refused strangers, so that the next one is logged again; ten in a row give
        // a single warning.
        _refusingStrangers = false;
        // With a limit of 256, a socket arriving at 255 live connections is taken and the next one
        // refused.
        if (_connections.size() >= _maxConnections) {
            refuse(socket);
            continue;
        }
        if (traceEnabled()) {
            Core::logTrace(LogCategory, QStringLiteral("HTTP server accepted connection from %1.")
                                            .arg(socket->peerAddress().toString()));
        }
        auto* connection = new HttpConnection(this, socket);
        connection->setRequestTimeout(_requestTimeout);
        connection->setHeadTimeout(_headTimeout);
        connection->setAnswerTimeout(_answerTimeout);
        // The body's length is taken from the budget when the head is parsed, so this must be set
        // before any request is read.
        connection->setBodyBudget(_bodyBudget);
        _connections.append(connection);
        connect(connection, &HttpConnection::disconnected, this, &HttpServer::onDisconnected);
    }
}

bool HttpServer::isOwnUsers(const QTcpSocket& socket) const
{
    // A peer whose owner cannot be found counts as a stranger.
    const std::optional<Ux::Net::PeerSocket> peer = _ownerLookup(socket);
    return peer && peer->uid == _ownUid;
}

// Before the connection exists, so not a byte of the request is read.
void HttpServer::refuseStranger(QTcpSocket* socket)
{
    if (!_refusingStrangers) {
        _refusingStrangers = true;
        Core::logWarning(LogCategory,
                         QStringLiteral("Refused a local API connection of another user."));
    }
    socket->abort();
    socket->deleteLater();
}

void HttpServer::refuse(QTcpSocket* socket)
{
    if (!_refusing) {
        _refusing = true;
        Core::logWarning(LogCategory,
                         QStringLiteral("HTTP server refusing new connections while %1 are open.")
                             .arg(_connections.size()));
    }
    socket->abort();
    // No HttpConnection has taken this socket over, so it is deleted here.
    socket->deleteLater();
}

// Frees a place under the limit and, once below it, lets the next overflow be logged again. The
// sender may still be on the stack, hence no direct delete.
void HttpServer::onDisconnected(HttpConnection* connection)
{
    _connections.removeOne(connection);
    if (_connections.size() < _maxConnections)
        _refusing = false;
    connection->deleteWhenIdle();
}

} // namespace Http
} // namespace Net
} // namespace Ux
