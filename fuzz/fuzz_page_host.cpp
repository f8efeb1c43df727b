// An Origin or Referer value: the page host read from it is lower case, carries no port and
// reads the same again from a URL built on it.

#include <webapi/CrossOriginAccess.h>

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString host = Skylet::CrossOriginAccess::pageHostOf(value);
    if (host != host.toLower())
        std::abort();
    if (host.isEmpty())
        return 0;
    // An IPv6 literal goes back between brackets.
    const QString authority =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString again = QStringLiteral("http://%1/").arg(authority);
    if (Skylet::CrossOriginAccess::pageHostOf(again) != host)
        std::abort();
    return 0;
}
