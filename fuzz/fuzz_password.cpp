// Any text must unscramble without harm, and every secret short enough to be scrambled must
// read back from its scrambled form under the same key.

#include <services/Password.h>

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // UTF-8, so that secrets beyond Latin-1 take the marked form too.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    const QString key = split < 0 ? QString() : text.left(split);
    const QString secret = split < 0 ? text : text.mid(split + 1);

    Skylet::Password::unscramble(secret, key);
    Skylet::Password::unscrambleUnbounded(secret, key);

    if (secret.contains(QChar(0)))
        return 0;
    const QString scrambled = Skylet::Password::scrambleUnbounded(secret, key);
    if (Skylet::Password::unscrambleUnbounded(scrambled, key) != secret)
        std::abort();
    if (secret.size() < Skylet::Password::MAX_PASS_LENGTH
        && Skylet::Password::scramble(secret, key) != scrambled)
        std::abort();
    return 0;
}
