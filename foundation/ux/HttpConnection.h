#pragma once

#include "CallDepth.h"
#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QAbstractSocket>
#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <memory>

class QTcpSocket;

namespace Ux {
namespace Net {
namespace Http {

class AbstractHttpServer;
class BodyBudget;
class IHandler;

// One accepted socket carrying exactly one request and its answer. Owns the socket, the
// request, the response and the handler. Handlers may run nested event loops inside calls that
// start here, so nothing of the connection is deleted while such a call is on the stack: the
// teardown of a disconnect, and the deletion itself, wait until the outermost call returns.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(AbstractHttpServer* server, QTcpSocket* socket);
    ~HttpConnection() override;

    // Graceful: pending output is sent first, while the connection lives.
    void disconnectFromHost();
    // Blocks until the output written so far has left the socket, or until the deadline.
    void drain(QDeadlineTimer deadline);
    void setRequestTimeout(int ms);
    void setHeadTimeout(int ms);
    // How long an answer may wait for its client to take it (AnswerTimeoutMs).
    void setAnswerTimeout(int ms) { _answerTimeoutMs = ms; }
    void setBodyBudget(std::shared_ptr<BodyBudget> budget);
    // deleteLater now, or once the outermost call into the connection has returned.
    void deleteWhenIdle();

protected:
    void timerEvent(QTimerEvent* event) override;

Q_SIGNALS:
    // The client is gone, once per connection; the connection itself may live on until the
    // call on the stack has returned.
    void disconnected(Ux::Net::Http::HttpConnection* connection);

private Q_SLOTS:
    void onRequestReceived();
    void onRequestError(Ux::Net::Http::HttpRequest::ParseError code);
    void onDisconnected();
    void onError(QAbstractSocket::SocketError socketError);
    void onHandlerCreated(Ux::Net::Http::AbstractHttpRequest* request,
                          Ux::Net::Http::IHandler* handler);
    void onResponseClosing();
    void onAnswerTimeOut();

private:
    void onIdle();
    void cancelHandler();
    void tearDown();
    void reportGone();

    QPointer<AbstractHttpServer> _server;
    QPointer<QTcpSocket> _socket;
    // Before the request and response, which keep a pointer to it.
    CallDepth _callDepth;
    HttpRequest _request;
    HttpResponse _response;
    // From the answer's close: runs out when the client does not read it.
    QBasicTimer _answerTimer;
    int _answerTimeoutMs;
    IHandler* _handler = nullptr;
    bool _handlerCancelled = false;
    bool _teardownPending = false;
    bool _tornDown = false;
    bool _goneReported = false;
    bool _deletePending = false;
};

} // namespace Http
} // namespace Net
} // namespace Ux
