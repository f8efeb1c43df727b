#include "HttpResponse.h"

#include "CallDepth.h"
#include "HttpLimits.h"
#include "HttpLog.h"
#include "StatusCode.h"

#include <ux/Logger.h>

#include <QAbstractSocket>

namespace Ux {
namespace Net {
namespace Http {

namespace {

// Room for the head of a usual answer, so that it is built without growing.
constexpr qsizetype HeadReserve = 256;

} // namespace

HttpResponse::HttpResponse(QIODevice* device) : _device(device) {}

void HttpResponse::setVersion(const QString& version)
{
    if (!version.isEmpty())
        _version = version;
}

void HttpResponse::setStatusCode(quint16 code)
{
    _status = code;
}

void HttpResponse::addHeader(QString field, QString value)
{
    // Simplifying also turns CR and LF into blanks: no header can be smuggled in.
    field = field.simplified();
    if (!_headers.contains(field))
        _fieldOrder.append(field);
    _headers.insert(field, value.simplified());
}

void HttpResponse::onResponseReceived(quint16 statusCode, QString data)
{
    CallDepth::Scope scope(_callDepth);
    AbstractHttpResponse::onResponseReceived(statusCode, data);
}

void HttpResponse::onResponseBytesReceived(quint16 statusCode, QByteArray data)
{
    CallDepth::Scope scope(_callDepth);
    AbstractHttpResponse::onResponseBytesReceived(statusCode, std::move(data));
}

qint64 HttpResponse::readData(char*, qint64)
{
    return -1;
}

qint64 HttpResponse::writeData(const char* data, qint64 size)
{
    if (!_device) {
        Core::logTrace(LogCategory, QStringLiteral("HttpResponse::writeData()"));
        Core::error(QStringLiteral("HttpResponse::writeData() device is NULL."));
        return -1;
    }
    addHeader(QStringLiteral("Content-Length"), QString::number(size));
    // Head and body leave in one write: one segment for the client, one system call.
    QByteArray bytes = takeHead();
    const qint64 headSize = bytes.size();
    bytes.append(data, size);
    // Bodies are traced by size only: they may hold secrets.
    const qint64 written = send(bytes, QStringLiteral("%1 bytes of body").arg(size));
    return written < 0 ? written : qMax<qint64>(written - headSize, 0);
}

qint64 HttpResponse::writeBody(const QByteArray& bytes)
{
    if (bytes.size() < SharedBodyMinimum || !_device)
        return writeData(bytes.constData(), bytes.size());
    addHeader(QStringLiteral("Content-Length"), QString::number(bytes.size()));
    // Behind the head the body would be copied once more; on its own the socket's buffer
    // shares it.
    if (send(takeHead(), QStringLiteral("head only")) < 0)
        return -1;
    return send(bytes, QStringLiteral("%1 bytes of body").arg(bytes.size()));
}

void HttpResponse::close()
{
    if (!isOpen())
        return;
    CallDepth::Scope scope(_callDepth);
    Core::logTrace(LogCategory, QStringLiteral("HttpResponse::close()"));
    if (_device && _headPending)
        send(takeHead(), QStringLiteral("no body"));
    AbstractHttpResponse::close();
    // Graceful: pending output goes first. This may emit disconnected at once.
    if (auto* socket = qobject_cast<QAbstractSocket*>(_device.data()))
        socket->disconnectFromHost();
}

QByteArray HttpResponse::takeHead()
{
    if (!_headPending)
        return QByteArray();
    _headPending = false;
    // Appended piece by piece into one buffer: no temporary text per line.
    QString head;
    head.reserve(HeadReserve);
    head += QLatin1String("HTTP/");
    head += _version;
    head += QLatin1Char(' ');
    head += QString::number(_status);
    head += QLatin1Char(' ');
    head += statusReasonPhrase(_status);
    head += QLatin1String("\r\n");
    for (const QString& field : qAsConst(_fieldOrder)) {
        // The values of one field in the order values() gives them: the one added last first.
        for (auto it = _headers.constFind(field); it != _headers.cend() && it.key() == field;
             ++it) {
            head += field;
            head += QLatin1String(": ");
            head += it.value();
            head += QLatin1String("\r\n");
        }
    }
    head += QLatin1String("\r\n");
    if (traceEnabled()) {
        Core::logTrace(LogCategory, QStringLiteral("Sending head to HTTP connection:"));
        Core::logTrace(LogCategory, escapeForLog(head));
    }
    return head.toUtf8();
}

qint64 HttpResponse::send(const QByteArray& bytes, const QString& traceText)
{
    const bool tracing = traceEnabled();
    if (tracing) {
        Core::logTrace(LogCategory, QStringLiteral("HttpResponse::writeData()"));
        Core::logTrace(LogCategory, QStringLiteral("  maxSize: %1").arg(bytes.size()));
        Core::logTrace(LogCategory, QStringLiteral("Sending data to HTTP connection:"));
        Core::logTrace(LogCategory, traceText);
    }
    const qint64 written = _device->write(bytes);
    if (auto* socket = qobject_cast<QAbstractSocket*>(_device.data()))
        socket->flush();
    if (tracing)
        Core::logTrace(LogCategory, QStringLiteral("  wrote: %1").arg(written));
    return written;
}

} // namespace Http
} // namespace Net
} // namespace Ux
