/*
 * Adapts the plain URL reading to text that is already percent-encoded.
 */
#include "KestUrlEncrypted.h"

namespace Bren {
namespace Kest {

namespace {

KestUrlParts encodedParts(QString text)
{
    // Replaced before parsing, so an escaped plus, "%2B", still decodes to "+" later.
    return KestUrlParts::parse(text.replace(u'+', QStringLiteral("%20")));
}

} // namespace

KestUrlEncrypted::KestUrlEncrypted(const QString& text) : KestUrl(encodedParts(text)) {}

QString KestUrlEncrypted::path() const
{
    return percentDecoded(parts().path);
}

QString KestUrlEncrypted::queryItemValue(const QString& name) const
{
    return percentDecoded(parts().queryItem(name));
}

} // namespace Kest
} // namespace Bren
