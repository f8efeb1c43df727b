#pragma once

#include "AbstractHttpResponse.h"

#include <QList>
#include <QMultiHash>
#include <QPointer>

namespace Ux {
namespace Net {
namespace Http {

class CallDepth;

// The answer written to the connection's socket. The head goes out with the first write or with
// close, whichever comes first; header fields in the order they were first added, the values
// of one field the value added last first.
class HttpResponse : public AbstractHttpResponse
{
    Q_OBJECT
public:
    // Writes the device; the caller opens the response WriteOnly | Unbuffered.
    explicit HttpResponse(QIODevice* device);

    void setVersion(const QString& version) override;
    void setStatusCode(quint16 code) override;
    void close() override;

    QString version() const { return _version; }
    quint16 statusCode() const { return _status; }

    // The owner's call counter, raised while a handler's answer is being written.
    void setCallDepth(CallDepth* depth) { _callDepth = depth; }

public Q_SLOTS:
    void addHeader(QString field, QString value) override;
    void onResponseReceived(quint16 statusCode, QString data) override;
    void onResponseBytesReceived(quint16 statusCode, QByteArray data) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;
    qint64 writeBody(const QByteArray& bytes) override;

private:
    // The head's bytes once; empty after the first call.
    QByteArray takeHead();
    qint64 send(const QByteArray& bytes, const QString& traceText);

    QPointer<QIODevice> _device;
    bool _headPending = true;
    QString _version = QStringLiteral("1.0");
    quint16 _status = 200;
    QList<QString> _fieldOrder;
    QMultiHash<QString, QString> _headers;
    CallDepth* _callDepth = nullptr;
};

} // namespace Http
} // namespace Net
} // namespace Ux
