#pragma once

#include "HttpRequest.h"

#include <QByteArrayView>
#include <QMultiHash>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// The request line and header block of one request.
struct RequestHead
{
    QString method;
    QString uri;
    QString version;
    // Names trimmed and lower-cased, values trimmed; several values per name.
    QMultiHash<QString, QString> headers;
};

struct HeadParseResult
{
    enum Status { Incomplete, Complete, Failed };

    Status status = Incomplete;
    HttpRequest::ParseError error = HttpRequest::NoError;
    // The request line was found and accepted (the head may still be incomplete).
    bool requestLineDone = false;
    RequestHead head;
    // Bytes of the request line and the header block, blank line included; set when Complete.
    qsizetype used = 0;
};

// Parses the head at the start of the bytes received so far. Only CRLF ends a line. The limits
// apply while the end marker is missing: a request line or header block that arrives whole
// with its terminator is accepted up to HeadCeiling. A Content-Length above BodyLimit fails
// the head at once. So do lines that two readers could frame differently: a bare LF fails the
// request line (BadRequestLine) or the header block (BadHeader) without waiting for a CRLF; a
// header line without ':', a folded one, one with a NUL, and repeated Content-Length values
// that differ fail it with BadHeader.
HeadParseResult parseRequestHead(QByteArrayView bytes);

// The last Content-Length value as a base-10 number; 0 when absent or not a number.
qint64 contentLengthOf(const QMultiHash<QString, QString>& headers);

} // namespace Http
} // namespace Net
} // namespace Ux
