#include "HttpConnection.h"

#include "AbstractHttpServer.h"
#include "HttpEnv.h"
#include "HttpLimits.h"
#include "HttpLog.h"
#include "IHandler.h"
#include "StatusCode.h"

#include <ux/Logger.h>

#include <QTcpSocket>
#include <QTimerEvent>

namespace Ux {
namespace Net {
namespace Http {

namespace {

struct ErrorStatus
{
    HttpRequest::ParseError code;
    quint16 status;
};

// Any code not listed is answered 400.
constexpr ErrorStatus ErrorStatuses[] = {
    {HttpRequest::HeadersTooLarge, StatusCode::RequestEntityTooLarge},
    {HttpRequest::BodyTooLarge, StatusCode::RequestEntityTooLarge},
    {HttpRequest::RequestLineTooLong, StatusCode::RequestUriTooLarge},
    {HttpRequest::UnsupportedVersion, StatusCode::HttpVersionNotSupported},
    {HttpRequest::Timeout, StatusCode::RequestTimeout},
    {HttpRequest::BodyBudgetExceeded, StatusCode::ServiceUnavailable},
};

quint16 statusForError(HttpRequest::ParseError code)
{
    for (const ErrorStatus& entry : ErrorStatuses) {
        if (entry.code == code)
            return entry.status;
    }
    return StatusCode::BadRequest;
}

const QString ConnectionField = QStringLiteral("Connection");
const QString CloseValue = QStringLiteral("close");

} // namespace

HttpConnection::HttpConnection(AbstractHttpServer* server, QTcpSocket* socket)
    : _server(server),
      _socket(socket),
      _request(socket),
      _response(socket),
      _answerTimeoutMs(AnswerTimeoutMs)
{
    socket->setParent(this);
    socket->setReadBufferSize(SocketReadBufferSize);
    _callDepth.setIdleAction([this] { onIdle(); });
    _request.setCallDepth(&_callDepth);
    _response.setCallDepth(&_callDepth);
    connect(&_request, &HttpRequest::received, this, &HttpConnection::onRequestReceived,
            Qt::DirectConnection);
    connect(&_request, &HttpRequest::error, this, &HttpConnection::onRequestError);
    connect(&_response, &QIODevice::aboutToClose, this, &HttpConnection::onResponseClosing);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpConnection::onError,
            Qt::DirectConnection);
    _request.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    _response.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

HttpConnection::~HttpConnection()
{
    Core::logTrace(LogCategory, QStringLiteral("HttpConnection::~HttpConnection()"));
    // Nothing of the connection is on the stack now (deleteWhenIdle), so neither the handler
    // nor the socket, a child, needs a posted deletion of its own.
    if (_handler) {
        cancelHandler();
        _handler->disconnect();
        delete _handler;
    }
}

void HttpConnection::disconnectFromHost()
{
    if (_socket)
        _socket->disconnectFromHost();
}

void HttpConnection::drain(QDeadlineTimer deadline)
{
    while (_socket && _socket->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!_socket->waitForBytesWritten(int(deadline.remainingTime())))
            return;
    }
}

void HttpConnection::setRequestTimeout(int ms)
{
    _request.setTimeoutInterval(ms);
}

void HttpConnection::setHeadTimeout(int ms)
{
    _request.setHeadTimeoutInterval(ms);
}

void HttpConnection::setBodyBudget(std::shared_ptr<BodyBudget> budget)
{
    _request.setBodyBudget(std::move(budget));
}

void HttpConnection::deleteWhenIdle()
{
    if (_callDepth.busy())
        _deletePending = true;
    else
        deleteLater();
}

void HttpConnection::onRequestReceived()
{
    if (!_server)
        return;
    if (_socket)
        _request.setEnv(EnvRemoteAddress, _socket->peerAddress().toString());
    _response.addHeader(ConnectionField, CloseValue);
    // Known before its process runs, so that a disconnect under a prompt there cancels it.
    const QMetaObject::Connection created =
        connect(_server, &AbstractHttpServer::handlerCreated, this,
                &HttpConnection::onHandlerCreated, Qt::DirectConnection);
    _handler = _server->processRequest(&_request, &_response);
    disconnect(created);
}

void HttpConnection::onHandlerCreated(AbstractHttpRequest* request, IHandler* handler)
{
    if (request == &_request)
        _handler = handler;
}

void HttpConnection::onRequestError(HttpRequest::ParseError code)
{
    Core::Logger::instance()->warning(QStringLiteral("Connection received request error"));
    if (_server && _socket)
        _request.setEnv(EnvRemoteAddress, _socket->peerAddress().toString());
    const quint16 status = statusForError(code);
    Core::Logger::instance()->warning(QStringLiteral("Request Error: %1").arg(status));
    _response.setStatusCode(status);
    _response.addHeader(ConnectionField, CloseValue);
    _response.close();
}

// An answer that left whole already closes with the socket's disconnect right after this.
void HttpConnection::onResponseClosing()
{
    if (_socket && _socket->bytesToWrite() > 0)
        _answerTimer.start(_answerTimeoutMs, this);
}

void HttpConnection::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _answerTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    _answerTimer.stop();
    onAnswerTimeOut();
}

// The answer still waits in the socket's buffer: cutting the socket off frees it, and the
// disconnect tears the connection down as any other would.
void HttpConnection::onAnswerTimeOut()
{
    if (!_socket)
        return;
    Core::logWarning(LogCategory,
                     QStringLiteral("HTTP client did not take its answer within %1ms; closing the "
                                    "connection.")
                         .arg(_answerTimeoutMs));
    _socket->abort();
}

void HttpConnection::onError(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::RemoteHostClosedError || !_socket)
        return;
    Core::logWarning(LogCategory,
                     QStringLiteral("HTTP connection encountered socket error: %1 (type: %2)")
                         .arg(_socket->errorString())
                         .arg(int(socketError)));
}

void HttpConnection::onDisconnected()
{
    Core::logTrace(LogCategory, QStringLiteral("HttpConnection::onDisconnected()"));
    if (!_callDepth.busy()) {
        tearDown();
        return;
    }
    // A handler is on the stack (perhaps under a modal prompt): tell it now, clean up later.
    // Whatever it answers once it returns has nobody to go to, and the connection no longer
    // takes one of the server's places meanwhile.
    cancelHandler();
    if (_handler)
        QObject::disconnect(_handler, nullptr, &_response, nullptr);
    _teardownPending = true;
    reportGone();
}

void HttpConnection::reportGone()
{
    if (_goneReported)
        return;
    _goneReported = true;
    Q_EMIT disconnected(this);
}

void HttpConnection::onIdle()
{
    if (_teardownPending) {
        _teardownPending = false;
        tearDown();
    }
    if (_deletePending) {
        _deletePending = false;
        deleteLater();
    }
}

void HttpConnection::cancelHandler()
{
    if (_handler && !_handlerCancelled) {
        _handlerCancelled = true;
        _handler->cancel();
    }
}

void HttpConnection::tearDown()
{
    if (_tornDown)
        return;
    _tornDown = true;
    _answerTimer.stop();
    // An unfinished request's timer may still fire before the deletion: nothing to answer then.
    disconnect(&_request, nullptr, this, nullptr);
    // Both go with the connection, which is deleted once idle.
    if (_socket)
        _socket->disconnect();
    if (_handler) {
        cancelHandler();
        _handler->disconnect();
    }
    reportGone();
}

} // namespace Http
} // namespace Net
} // namespace Ux
