// Feeds arbitrary text to the transfer URL reader in its plain and encoded forms and reads
// every part, so that a malformed URL can only give empty parts.
#include <kest/KestUrl.h>
#include <kest/KestUrlEncrypted.h>

#include <cstddef>
#include <cstdint>

namespace {

void readAll(const Bren::Kest::KestUrl& url)
{
    const Bren::Kest::KestRequest request = url.toRequest();
    (void)url.path();
    (void)url.isAuthRequested();
    (void)url.toString(QUrl::RemoveUserInfo);
    (void)url.queryItemValue(QStringLiteral("port"));
    (void)request.host();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           static_cast<qsizetype>(size));
    readAll(Bren::Kest::KestUrl(text));
    readAll(Bren::Kest::KestUrlEncrypted(text));
    (void)Bren::Kest::isKestUrl(text);
    return 0;
}
