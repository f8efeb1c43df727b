#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace Skylet {

// Reading the members of a decoded JSON request as the API's mapping reads them. Qt 6 converts
// more than a page should get away with (a list becomes the text of its one item, a text a list
// of its characters), so each read takes only the JSON type it expects and treats anything else
// as blank.
namespace RequestMembers {

// A text as sent; a JSON boolean as its word; an object, an array or null as "".
inline QString text(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

inline QVariantMap map(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

inline QVariantList list(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// One accepted word of a member and what the property map stores for it.
struct Word
{
    QLatin1String given;
    QLatin1String stored;
};

// The stored word for a word given in any letter case; null when the table lacks it.
template <std::size_t N>
const Word* findWord(const Word (&table)[N], const QString& given)
{
    const QString lower = given.toLower();
    for (const Word& word : table) {
        if (lower == word.given)
            return &word;
    }
    return nullptr;
}

} // namespace RequestMembers

} // namespace Skylet
