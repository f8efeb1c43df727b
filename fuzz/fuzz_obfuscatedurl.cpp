// Feeds arbitrary bodies to the decoder of obfuscated URLs: it must never read past the body,
// and whatever it decodes must read as a URL.
#include <kest/KestUrl.h>
#include <kest/ObfuscatedUrl.h>
#include <ux/Logger.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Failures log a Warning each; keep the fuzzer's output readable.
    Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Fatal + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString body = QString::fromLatin1(reinterpret_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
    const QString plain = Bren::Kest::decodeObfuscatedUrl("kesto://" + body, "FuzzKey!");
    if (!plain.isEmpty())
        (void)Bren::Kest::KestUrl(plain).toRequest();
    return 0;
}
