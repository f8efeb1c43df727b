#include "RequestHeadParser.h"

#include "HttpLimits.h"

namespace Ux {
namespace Net {
namespace Http {

namespace {

constexpr QByteArrayView Crlf("\r\n");
constexpr QByteArrayView BlankLine("\r\n\r\n");
constexpr QByteArrayView VersionPrefix("HTTP/");
const QString ContentLengthField = QStringLiteral("content-length");

HeadParseResult failed(HeadParseResult result, HttpRequest::ParseError error)
{
    result.status = HeadParseResult::Failed;
    result.error = error;
    return result;
}

QString fromUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes.data(), bytes.size());
}

// The version is echoed into the status line, so only "1." and digits pass.
bool isSupportedVersion(QByteArrayView version)
{
    if (version.size() < 3 || !version.startsWith("1."))
        return false;
    for (const char c : version.sliced(2)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

HttpRequest::ParseError parseRequestLine(QByteArrayView line, RequestHead* head)
{
    const qsizetype methodEnd = line.indexOf(' ');
    if (methodEnd < 0)
        return HttpRequest::BadRequestLine;
    const QByteArrayView rest = line.sliced(methodEnd + 1);
    const qsizetype uriEnd = rest.indexOf(' ');
    if (uriEnd < 0)
        return HttpRequest::BadRequestLine;
    const QByteArrayView protocol = rest.sliced(uriEnd + 1);
    if (!protocol.startsWith(VersionPrefix))
        return HttpRequest::BadRequestLine;
    const QByteArrayView version = protocol.sliced(VersionPrefix.size());
    if (!isSupportedVersion(version))
        return HttpRequest::UnsupportedVersion;
    head->method = fromUtf8(line.first(methodEnd));
    head->uri = fromUtf8(rest.first(uriEnd));
    head->version = fromUtf8(version);
    return HttpRequest::NoError;
}

// An LF that does not end a CRLF.
bool hasBareLf(QByteArrayView bytes)
{
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (at == 0 || bytes.at(at - 1) != '\r')
            return true;
    }
    return false;
}

// Lines that would make two readers of the same head disagree are refused (RFC 9112): a line
// without ':', a folded continuation line, a NUL or a bare LF inside it.
bool isWellFormedHeaderLine(QByteArrayView line)
{
    return line.contains(':') && !line.startsWith(' ') && !line.startsWith('\t')
        && !line.contains('\0') && !line.contains('\n');
}

bool parseHeaderLine(QByteArrayView line, RequestHead* head)
{
    if (!isWellFormedHeaderLine(line))
        return false;
    const qsizetype colon = line.indexOf(':');
    head->headers.insert(fromUtf8(line.first(colon)).trimmed().toLower(),
                         fromUtf8(line.sliced(colon + 1)).trimmed());
    return true;
}

// Lines of a header block that ends with its last line's CRLF; false at the first bad line.
bool parseHeaderBlock(QByteArrayView block, RequestHead* head)
{
    while (!block.isEmpty()) {
        const qsizetype end = block.indexOf(Crlf);
        if (!parseHeaderLine(block.first(end), head))
            return false;
        block = block.sliced(end + Crlf.size());
    }
    return true;
}

// Repeated Content-Length lines must agree, or the body's end depends on which one is read.
bool contentLengthsAgree(const QMultiHash<QString, QString>& headers)
{
    const QList<QString> values = headers.values(ContentLengthField);
    for (const QString& value : values) {
        if (value != values.constFirst())
            return false;
    }
    return true;
}

} // namespace

HeadParseResult parseRequestHead(QByteArrayView bytes)
{
    HeadParseResult result;
    const qsizetype lineEnd = bytes.indexOf(Crlf);
    if (lineEnd < 0) {
        // A line ended by a bare LF would otherwise wait for a CRLF that never comes.
        if (hasBareLf(bytes))
            return failed(result, HttpRequest::BadRequestLine);
        return bytes.size() > RequestLineLimit ? failed(result, HttpRequest::RequestLineTooLong)
                                               : result;
    }
    if (lineEnd > HeadCeiling)
        return failed(result, HttpRequest::RequestLineTooLong);
    const QByteArrayView line = bytes.first(lineEnd);
    const HttpRequest::ParseError lineError = parseRequestLine(line, &result.head);
    if (lineError != HttpRequest::NoError)
        return failed(result, lineError);
    if (hasBareLf(line))
        return failed(result, HttpRequest::BadRequestLine);
    result.requestLineDone = true;

    const QByteArrayView rest = bytes.sliced(lineEnd + Crlf.size());
    qsizetype blockSize = 0; // the header lines with their CRLFs, without the blank line
    if (!rest.startsWith(Crlf)) {
        const qsizetype blank = rest.indexOf(BlankLine);
        if (blank < 0) {
            if (hasBareLf(rest))
                return failed(result, HttpRequest::BadHeader);
            return rest.size() > HeaderBlockLimit ? failed(result, HttpRequest::HeadersTooLarge)
                                                  : result;
        }
        blockSize = blank + Crlf.size();
    }
    const qsizetype used = lineEnd + Crlf.size() + blockSize + Crlf.size();
    if (used > HeadCeiling)
        return failed(result, HttpRequest::HeadersTooLarge);
    if (!parseHeaderBlock(rest.first(blockSize), &result.head)
        || !contentLengthsAgree(result.head.headers))
        return failed(result, HttpRequest::BadHeader);
    if (contentLengthOf(result.head.headers) > BodyLimit)
        return failed(result, HttpRequest::BodyTooLarge);
    result.status = HeadParseResult::Complete;
    result.used = used;
    return result;
}

qint64 contentLengthOf(const QMultiHash<QString, QString>& headers)
{
    bool ok = false;
    const qint64 length = headers.value(ContentLengthField).toLongLong(&ok, 10);
    return ok ? length : 0;
}

} // namespace Http
} // namespace Net
} // namespace Ux
