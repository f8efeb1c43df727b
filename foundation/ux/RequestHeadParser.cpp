#include "RequestHeadParser.h"

#include "HttpLimits.h"

namespace Ux {
namespace Net {
namespace Http {

namespace {

constexpr QByteArrayView Crlf("\r\n");
constexpr QByteArrayView BlankLine("\r\n\r\n");
constexpr QByteArrayView VersionPrefix("HTTP/");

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

// A line without ':' is ignored; continuation lines are not unfolded.
void parseHeaderLine(QByteArrayView line, RequestHead* head)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return;
    head->headers.insert(fromUtf8(line.first(colon)).trimmed().toLower(),
                         fromUtf8(line.sliced(colon + 1)).trimmed());
}

// Lines of a header block that ends with its last line's CRLF.
void parseHeaderBlock(QByteArrayView block, RequestHead* head)
{
    while (!block.isEmpty()) {
        const qsizetype end = block.indexOf(Crlf);
        parseHeaderLine(block.first(end), head);
        block = block.sliced(end + Crlf.size());
    }
}

} // namespace

HeadParseResult parseRequestHead(QByteArrayView bytes)
{
    HeadParseResult result;
    const qsizetype lineEnd = bytes.indexOf(Crlf);
    if (lineEnd < 0) {
        return bytes.size() > RequestLineLimit ? failed(result, HttpRequest::RequestLineTooLong)
                                               : result;
    }
    if (lineEnd > HeadCeiling)
        return failed(result, HttpRequest::RequestLineTooLong);
    const HttpRequest::ParseError lineError = parseRequestLine(bytes.first(lineEnd), &result.head);
    if (lineError != HttpRequest::NoError)
        return failed(result, lineError);
    result.requestLineDone = true;

    const QByteArrayView rest = bytes.sliced(lineEnd + Crlf.size());
    qsizetype blockSize = 0; // the header lines with their CRLFs, without the blank line
    if (!rest.startsWith(Crlf)) {
        const qsizetype blank = rest.indexOf(BlankLine);
        if (blank < 0) {
            return rest.size() > HeaderBlockLimit ? failed(result, HttpRequest::HeadersTooLarge)
                                                  : result;
        }
        blockSize = blank + Crlf.size();
    }
    const qsizetype used = lineEnd + Crlf.size() + blockSize + Crlf.size();
    if (used > HeadCeiling)
        return failed(result, HttpRequest::HeadersTooLarge);
    parseHeaderBlock(rest.first(blockSize), &result.head);
    if (contentLengthOf(result.head.headers) > BodyLimit)
        return failed(result, HttpRequest::BodyTooLarge);
    result.status = HeadParseResult::Complete;
    result.used = used;
    return result;
}

qint64 contentLengthOf(const QMultiHash<QString, QString>& headers)
{
    bool ok = false;
    const qint64 length = headers.value(QStringLiteral("content-length")).toLongLong(&ok, 10);
    return ok ? length : 0;
}

} // namespace Http
} // namespace Net
} // namespace Ux
