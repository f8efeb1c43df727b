#include "ObfuscatedUrl.h"

#include "CryptoProvider.h"
#include "KestUrlParts.h"

#include <bren/InstallConfig.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

namespace Bren {
namespace Kest {

const QString ObfuscatedUrlKeySetting = QStringLiteral("kest/obfuscatedUrlKey");

namespace {

const QString KestoPrefix = QStringLiteral("kesto://");
const QString KestPrefix = QStringLiteral("kest://");
constexpr int HexDigitsPerBlock = 2 * CryptoProvider::BlockSize;
constexpr int DecodeFailure = -1;
constexpr int LoggedUrlLength = 16;

// The built-in key text "bRnK3st8" is kept as eight bytes less a fixed constant, so the
// executable does not carry it as a string.
constexpr char KeyTextOffset = 0x11;
constexpr char StoredKeyText[] = {0x51, 0x41, 0x5d, 0x3a, 0x22, 0x62, 0x63, 0x27};

QString builtInKeyText()
{
    QByteArray text;
    for (char stored : StoredKeyText)
        text.append(static_cast<char>(stored + KeyTextOffset));
    return QString::fromLatin1(text);
}

// One block from its 16 digits at the start of digits; false on a character that is no digit.
bool readBlock(QStringView digits, CryptoProvider::Block* block)
{
    for (int i = 0; i < CryptoProvider::BlockSize; ++i) {
        const int high = hexDigitValue(digits.at(2 * i));
        const int low = hexDigitValue(digits.at(2 * i + 1));
        if (high < 0 || low < 0)
            return false;
        (*block)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The plain bytes, or false; each block contributes the bytes before its first zero.
bool decryptBody(QStringView body, const QByteArray& keyText, QByteArray* plain)
{
    if (body.size() % HexDigitsPerBlock != 0)
        return false;
    CryptoProvider provider;
    if (!provider.deriveDesKey(CryptoProvider::md5(keyText)))
        return false;
    for (qsizetype at = 0; at < body.size(); at += HexDigitsPerBlock) {
        CryptoProvider::Block block;
        if (!readBlock(body.mid(at, HexDigitsPerBlock), &block) || !provider.decryptBlock(block))
            return false;
        for (std::uint8_t byte : block) {
            if (byte == 0)
                break;
            plain->append(static_cast<char>(byte));
        }
    }
    return true;
}

} // namespace

QString loggedUrlText(QStringView text)
{
    // A URL that could not be read may still carry a login ("KEST://ann:pw@host/"), which the
    // first characters would show: the user information goes before the text is cut.
    QString shown = text.toString();
    const qsizetype authority = shown.indexOf(QStringLiteral("://"));
    if (authority >= 0) {
        const qsizetype start = authority + 3;
        qsizetype end = start;
        while (end < shown.size() && !QStringLiteral("/?#").contains(shown.at(end)))
            ++end;
        const qsizetype at = shown.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start)
            shown.remove(start, at + 1 - start);
    }
    return Ux::Net::Http::escapeForLog(shown.left(LoggedUrlLength)) + QStringLiteral("...");
}

QByteArray obfuscatedUrlKeyText()
{
    return Core::InstallConfig::value(ObfuscatedUrlKeySetting, builtInKeyText()).toLatin1();
}

QString decodeObfuscatedUrl(const QString& text)
{
    return decodeObfuscatedUrl(text, obfuscatedUrlKeyText());
}

QString decodeObfuscatedUrl(const QString& text, const QByteArray& keyText)
{
    const QStringView body = QStringView(text).mid(KestoPrefix.size());
    QByteArray plain;
    plain.reserve(body.size() / 2);
    if (!decryptBody(body, keyText, &plain)) {
        // One arg() call: a second one would also fill placeholders found in the body.
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("Unable to decrypt obfusacted URL (string: %1 rc: %2).")
                .arg(loggedUrlText(body), QString::number(DecodeFailure)));
        return QString();
    }
    return KestPrefix + QString::fromLatin1(plain);
}

} // namespace Kest
} // namespace Bren
