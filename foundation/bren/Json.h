#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// The agent's JSON text codec. Reading is lenient and keeps numbers as their text; objects come
// back as QVariantMaps (sorted keys), null as an invalid QVariant. Writing uses one fixed spaced
// layout without line breaks. Failures are reported only through the flags.
namespace Bren {
namespace Json {

// Token kinds of readToken.
enum Token {
    TokenNone = 0,
    TokenObjectBegin = 1,
    TokenObjectEnd = 2,
    TokenArrayBegin = 3,
    TokenArrayEnd = 4,
    TokenColon = 5,
    TokenComma = 6,
    TokenString = 7,
    TokenNumber = 8,
    TokenTrue = 9,
    TokenFalse = 10,
    TokenNull = 11
};

// Nesting deeper than this is a decoding failure: each level costs a recursion.
constexpr int maxDepth = 256;
// Decoding more values than this is a failure too, because the tree costs far more memory than
// its text: every number, string, true, false, null, list and map counts once, the outermost
// one included, and so does every key of a map (an entry costs more than any other value).
constexpr int maxValues = 1000000;

// Sets ok to true first; a null text gives an invalid QVariant and ok true. Text after the
// first complete value is ignored.
QVariant decode(const QString& text, bool& ok);
// A null QByteArray on failure.
QByteArray encode(const QVariant& value);
QByteArray encodeValue(const QVariant& value, bool& ok);
QString quoteString(QString s);
QByteArray joinBytes(const QList<QByteArray>& parts, const QByteArray& separator);

void skipWhitespace(const QString& text, int& index);
int readToken(const QString& text, int& index);
// The position of the last number character of the run starting at index; index - 1 if none.
int numberEnd(const QString& text, int index);
QVariant decodeValue(const QString& text, int& index, bool& ok);
QVariant decodeObject(const QString& text, int& index, bool& ok);
QVariant decodeArray(const QString& text, int& index, bool& ok);
QVariant decodeString(const QString& text, int& index, bool& ok);
QVariant decodeNumber(const QString& text, int& index);

} // namespace Json
} // namespace Bren
