// Feeds arbitrary bytes to the HTTP request head parser and checks what it promises.
#include <ux/HttpLimits.h>
#include <ux/RequestHeadParser.h>

#include <cstdlib>

using namespace Ux::Net::Http;

namespace {

// Only CRLF ends the lines of a complete head, and its header lines are each "name: value",
// with no NUL and none folded onto the line before.
bool isWellFramed(QByteArrayView head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (head.first(lineEnd).contains('\n'))
        return false;
    QByteArrayView rest = head.sliced(lineEnd + 2);
    while (rest.size() > 2) {
        const qsizetype end = rest.indexOf("\r\n");
        const QByteArrayView line = rest.first(end);
        if (!line.contains(':') || line.contains('\0') || line.contains('\n')
            || line.startsWith(' ') || line.startsWith('\t'))
            return false;
        rest = rest.sliced(end + 2);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HeadParseResult result = parseRequestHead(bytes);
    if (result.status == HeadParseResult::Complete) {
        // A complete head ends with its blank line, inside what was given.
        if (result.used < 4 || result.used > bytes.size() || result.used > HeadCeiling)
            std::abort();
        if (bytes.first(result.used).last(4) != QByteArrayView("\r\n\r\n"))
            std::abort();
        // The version goes into the status line: "1." and digits only.
        const QString& version = result.head.version;
        if (!version.startsWith(QLatin1String("1.")) || version.size() < 3)
            std::abort();
        for (qsizetype i = 2; i < version.size(); ++i) {
            if (!version.at(i).isDigit())
                std::abort();
        }
        if (contentLengthOf(result.head.headers) > BodyLimit)
            std::abort();
        if (!isWellFramed(bytes.first(result.used)))
            std::abort();
        const QList<QString> lengths = result.head.headers.values(QStringLiteral("content-length"));
        if (!lengths.isEmpty() && lengths.count(lengths.constFirst()) != lengths.size())
            std::abort();
    }
    if (result.status == HeadParseResult::Failed && result.error == HttpRequest::NoError)
        std::abort();
    // Whole heads that fit the limits must not wait for more bytes.
    if (result.status == HeadParseResult::Incomplete && bytes.size() > RequestLineLimit
        && !result.requestLineDone)
        std::abort();
    return 0;
}
