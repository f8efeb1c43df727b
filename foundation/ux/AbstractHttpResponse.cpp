#include "AbstractHttpResponse.h"

#include <ux/Logger.h>

namespace Ux {
namespace Net {
namespace Http {

void AbstractHttpResponse::onResponseReceived(quint16 statusCode, QString data)
{
    // A second answer, or one after the connection answered a time-out, is dropped.
    if (!isOpen())
        return;
    setStatusCode(statusCode);
    const QByteArray bytes = data.toUtf8();
    // Straight to writeData: QIODevice::write skips it for 0 bytes, and an empty body must
    // still announce Content-Length 0.
    const qint64 written = writeData(bytes.constData(), bytes.size());
    if (written != bytes.size() || written == 0) {
        // The size only: the body may hold secrets.
        Core::error(QStringLiteral("AbstractHttpResponse::onResponseReceived() - error writing to "
                                   "socket:\n %1")
                        .arg(QStringLiteral("%1 bytes").arg(bytes.size())));
    }
    close();
}

} // namespace Http
} // namespace Net
} // namespace Ux
