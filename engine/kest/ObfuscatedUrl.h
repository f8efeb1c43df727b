#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace Bren {
namespace Kest {

// The setting in etc/brenmar.conf that holds the eight-character key text of "kesto" URLs.
extern const QString ObfuscatedUrlKeySetting; // "kest/obfuscatedUrlKey"

// The key text: the setting, else the built-in default.
QByteArray obfuscatedUrlKeyText();

// How a log line shows a URL text that could not be read: without user information, its first
// 16 characters, control characters as escapes, and "...". Under the documented default key the
// whole of an obfuscated URL gives away its credentials.
QString loggedUrlText(QStringView text);

// "kesto://" + hexadecimal DES-ECB cipher text back to "kest://" + plain text, under the key
// text of the settings. The caller has checked the scheme; the first eight characters are
// skipped unread. A body that is not whole 16-digit groups of hexadecimal pairs is a failure:
// a Warning and "". DES under a shared key only hides the URL; it protects nothing.
QString decodeObfuscatedUrl(const QString& text);
QString decodeObfuscatedUrl(const QString& text, const QByteArray& keyText);

} // namespace Kest
} // namespace Bren
