// Any byte sequence must decode to a result or a reported failure; whatever decodes must encode
// again to text that decodes.

#include <bren/Json.h>

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QVariant value = Bren::Json::decode(text, ok);
    if (!ok)
        return 0;
    const QByteArray encoded = Bren::Json::encode(value);
    if (encoded.isNull())
        std::abort();
    bool again = false;
    Bren::Json::decode(QString::fromUtf8(encoded), again);
    if (!again)
        std::abort();
    return 0;
}
