#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {

class AbstractHttpRequest;
class AbstractHttpResponse;

// Answers one request. process runs as soon as the head is parsed; the body comes through the
// request's complete signal (or is there already when isComplete is true). The handler connects
// its own sendHeader to the response's addHeader and sendResponse to its onResponseReceived, and
// answers with one sendResponse. cancel means the client went away: stop using request and
// response. The connection owns the handler and deletes it; a handler never deletes itself.
// The connection is not deleted while process or a complete slot is on the stack; a handler that
// runs a nested event loop from its own timer must hold a QPointer to itself across it.
class IHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    virtual void process(Ux::Net::Http::AbstractHttpRequest* request,
                         Ux::Net::Http::AbstractHttpResponse* response) = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void sendHeader(QString field, QString value);
    void sendResponse(quint16 errorCode, QString response);
    // The same, with the answer already in UTF-8: a large answer then is not copied into a text
    // and back (connected to the response's onResponseBytesReceived).
    void sendResponseBytes(quint16 errorCode, QByteArray response);
};

} // namespace Http
} // namespace Net
} // namespace Ux
