#include "AbstractHttpResponse.h"

#include <ux/Logger.h>

namespace Ux {
namespace Net {
namespace Http {

void AbstractHttpResponse::onResponseReceived(quint16 statusCode, QString data)
{
    if (isOpen())
        onResponseBytesReceived(statusCode, data.toUtf8());
}

void AbstractHttpResponse::onResponseBytesReceived(quint16 statusCode, QByteArray bytes)
{
    // A second answer, or one after the connection answered a time-out, is dropped.
    if (!isOpen())
        return;
    setStatusCode(statusCode);
    // Not through QIODevice::write, which skips 0 bytes: an empty body must still announce
    // Content-Length 0.
    const qint64 written = writeBody(bytes);
    if (written != bytes.size() || written == 0) {
        // The size only: the body may hold secrets.
        Core::error(QStringLiteral("AbstractHttpResponse::onResponseReceived() - error writing to "
                                   "socket:\n %1")
                        .arg(QStringLiteral("%1 bytes").arg(bytes.size())));
    }
    close();
}

qint64 AbstractHttpResponse::writeBody(const QByteArray& bytes)
{
    return writeData(bytes.constData(), bytes.size());
}

} // namespace Http
} // namespace Net
} // namespace Ux
