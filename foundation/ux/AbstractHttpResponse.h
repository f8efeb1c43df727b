#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// What a handler sees of its answer: one head and at most one body, written once, after which
// the connection closes.
class AbstractHttpResponse : public QIODevice
{
    Q_OBJECT
public:
    using QIODevice::QIODevice;

    virtual void setVersion(const QString& version) = 0;
    virtual void setStatusCode(quint16 code) = 0;

public Q_SLOTS:
    virtual void addHeader(QString field, QString value) = 0;
    // Sets the status, writes the whole body in one write and closes the answer.
    virtual void onResponseReceived(quint16 statusCode, QString data);
    // The same with the body in UTF-8 already.
    virtual void onResponseBytesReceived(quint16 statusCode, QByteArray data);

protected:
    // Writes the whole body in one piece; by default through writeData.
    virtual qint64 writeBody(const QByteArray& bytes);
};

} // namespace Http
} // namespace Net
} // namespace Ux
