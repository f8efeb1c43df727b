#pragma once

#include <QString>
#include <QUrl>

namespace Bren {
namespace Kest {

// The parts of a transfer URL as written: nothing is percent-decoded here, the host alone is
// lower-cased. Qt's own URL class normalises escapes and fragments at parse time, which loses
// what the "kest" reading needs (a literal "%41" in the path, a "#" inside the path, a query
// after that "#"), so the split is our own:
//   scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment]
// A text that does not fit (bad port, bad host character) gives invalid, empty parts.
struct KestUrlParts
{
    bool valid = false;
    QString scheme;
    bool hasAuthority = false;
    bool hasUserInfo = false;
    QString user;
    bool hasPassword = false;
    QString password;
    QString host;
    int port = -1; // -1: none given
    QString path;
    bool hasQuery = false;
    QString query;
    bool hasFragment = false;
    QString fragment;

    static KestUrlParts parse(const QString& text);
    // The scheme the text begins with, also when the rest does not parse; "" when none.
    static QString schemeOf(const QString& text);

    // The parts written out again; the Remove* options of QUrl drop parts, encoding options
    // change nothing because the parts are kept as written.
    QString toString(QUrl::FormattingOptions options = QUrl::None) const;

    // The raw value of the first query item named name (names compared decoded); found tells
    // an absent item from an empty one.
    QString queryItem(const QString& name, bool* found = nullptr) const;
};

// 0 to 15 for a hexadecimal digit of either case, else -1.
int hexDigitValue(QChar c);

// Percent-decodes once: "%" and two hexadecimal digits give one byte, the bytes read as UTF-8.
// A "%" without two digits stays as it is; "+" stays a plus.
QString percentDecoded(const QString& text);

} // namespace Kest
} // namespace Bren
