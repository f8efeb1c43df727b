/*
 * Turns JSON text into QVariant trees and back. Reader walks the UTF-16 units with an index the
 * caller owns: value() peeks at the next token and hands it to object(), array(), string() or
 * number(), and the two containers call value() again for their items. A failure clears the shared
 * ok flag, which the containers check after an item, so the recursion unwinds at once. Writer
 * recurses over a QVariant and appends to one byte array, returning false to stop. The public
 * decode functions make a new Reader per call, so the value count starts at zero each time.
 */
#include "Json.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace Bren {
namespace Json {

namespace {

// ---- reading ---------------------------------------------------------------------------------

bool isWhitespace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNumberChar(ushort c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hexDigit(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reader works on the raw characters; the public helpers wrap it with a fresh depth.
class Reader
{
public:
    // Keeps a pointer into text and a reference to ok, so both must outlive the reader. The flag
    // is only ever cleared in here, so it must be true on entry.
    Reader(const QString& text, bool& ok)
        : _d(reinterpret_cast<const ushort*>(text.constData())), _n(int(text.size())), _ok(ok)
    {
    }

    void skipWhitespace(int& i) const
    {
        while (i < _n && isWhitespace(_d[i]))
            ++i;
    }

    // Skips whitespace and consumes one token, but of a string only the opening quote and of a
    // number only the first character. At the end or at an unknown character it gives TokenNone,
    // and in the second case i stays on that character.
    int readToken(int& i) const
    {
        skipWhitespace(i);
        if (i >= _n)
            return TokenNone;
        const ushort c = _d[i++];
        switch (c) {
        case '{': return TokenObjectBegin;
        case '}': return TokenObjectEnd;
        case '[': return TokenArrayBegin;
        case ']': return TokenArrayEnd;
        case ':': return TokenColon;
        case ',': return TokenComma;
        case '"': return TokenString;
        case '-': return TokenNumber;
        default: break;
        }
        if (c >= '0' && c <= '9')
            return TokenNumber;
        // No single-character token matched, so step back to let the words be compared from their
        // first letter.
        --i;
        if (matches(i, "true", 4)) {
            i += 4;
            return TokenTrue;
        }
        if (matches(i, "false", 5)) {
            i += 5;
            return TokenFalse;
        }
        if (matches(i, "null", 4)) {
            i += 4;
            return TokenNull;
        }
        return TokenNone;
    }

    // Works on its own copy of i, so the caller's position stays before the whitespace and the
    // token.
    int peekToken(int i) const { return readToken(i); }

    // The result is the last character of the run, not one past it: for "12.5," starting at 0 it
    // is 3.
    int numberEnd(int i) const
    {
        while (i < _n && isNumberChar(_d[i]))
            ++i;
        return i - 1;
    }

    // Leaves the token unread for the function chosen, since object(), array(), string() and
    // number() each start at their own first character. depth is the number of containers already
    // open around this value.
    QVariant value(int& i, int depth)
    {
        const int token = peekToken(i);
        if (token != TokenObjectBegin && token != TokenArrayBegin && !admitValue())
            return QVariant();
        switch (token) {
        case TokenObjectBegin: return object(i, depth);
        case TokenArrayBegin: return array(i, depth);
        case TokenString: {
            QString s;
            if (!string(i, s))
                return QVariant();
            return QVariant(std::move(s));
        }
        case TokenNumber: return number(i);
        case TokenTrue: readToken(i); return QVariant(true);
        case TokenFalse: readToken(i); return QVariant(false);
        case TokenNull: readToken(i); return QVariant();
        default: _ok = false; return QVariant();
        }
    }

    // Reads entries up to the closing brace. Commas are skipped wherever an entry could start, so
    // {,"a":1 "b":2,} gives two entries. Of equal keys the last one wins, as insert() replaces the
    // value.
    QVariant object(int& i, int depth)
    {
        readToken(i);
        // depth is a copy per level, so it falls back by itself on return. The outermost container
        // gets depth 1; level 256 is still read and level 257 fails.
        if (++depth > maxDepth || !admitValue())
            return fail(QVariantMap());
        QVariantMap map;
        for (;;) {
            switch (peekToken(i)) {
            case TokenNone: return fail(QVariantMap());
            case TokenComma: readToken(i); continue;
            case TokenObjectEnd: readToken(i); return map;
            default: break;
            }
            QString key;
            if (!admitValue() || !string(i, key))
                return QVariantMap();
            if (readToken(i) != TokenColon)
                return fail(QVariantMap());
            QVariant item = value(i, depth);
            // After a failure further down, value() may still return a valid QVariant such as an
            // empty map, so the flag decides and not the result.
            if (!_ok)
                return QVariantMap();
            map.insert(key, std::move(item));
        }
    }

    // Like object(), skips commas wherever an item could start, so [1,,2] has two items. A null is
    // kept as an invalid QVariant and holds its place.
    QVariant array(int& i, int depth)
    {
        readToken(i);
        if (++depth > maxDepth || !admitValue())
            return fail(QVariantList());
        QVariantList list;
        for (;;) {
            switch (peekToken(i)) {
            case TokenNone: return fail(QVariantList());
            case TokenComma: readToken(i); continue;
            case TokenArrayEnd: readToken(i); return list;
            default: break;
            }
            QVariant item = value(i, depth);
            if (!_ok)
                return QVariantList();
            list.append(std::move(item));
        }
    }

    // The first character is taken to be the opening quote without looking at it.
    bool string(int& i, QString& out)
    {
        skipWhitespace(i);
        ++i;
        // runStart is the first character not yet copied. Plain characters are only stepped over
        // and copied together at the next backslash or closing quote: for a\nb, the run a is
        // appended, then a line feed, and b at the end.
        int runStart = i;
        while (i < _n) {
            const ushort c = _d[i];
            if (c == '"') {
                finishString(out, runStart, i);
                ++i;
                return true;
            }
            if (c != '\\') {
                ++i;
                continue;
            }
            appendRun(out, runStart, i);
            if (++i >= _n)
                break;
            const ushort e = _d[i++];
            if (e == 'u') {
                if (_n - i < 4)
                    break;
                out += QChar(hexUnit(i));
                i += 4;
            } else if (const ushort unescaped = simpleEscape(e)) {
                out += QChar(unescaped);
            }
            runStart = i;
        }
        _ok = false;
        out.clear();
        return false;
    }

    // Takes the run of number characters as it stands, without checking its form, so "0.10" keeps
    // its last zero. For "12.5," at 0, end is 3, the length is 4 and i moves on to 4.
    QVariant number(int& i) const
    {
        skipWhitespace(i);
        const int end = numberEnd(i);
        QString text(reinterpret_cast<const QChar*>(_d + i), end - i + 1);
        i = end + 1;
        return QVariant(std::move(text));
    }

private:
    bool matches(int i, const char* word, int length) const
    {
        if (_n - i < length)
            return false;
        for (int k = 0; k < length; ++k) {
            if (_d[i + k] != ushort(word[k]))
                return false;
        }
        return true;
    }

    void appendRun(QString& out, int from, int to) const
    {
        if (to > from)
            out.append(reinterpret_cast<const QChar*>(_d + from), to - from);
    }

    // Appending rounds a string's capacity up to a power of two, which makes a tree of short
    // strings cost much more; a string without escapes is therefore made in one exact
    // allocation. An empty string stays present, not null.
    void finishString(QString& out, int from, int to) const
    {
        if (out.isNull())
            out = QString(reinterpret_cast<const QChar*>(_d + from), to - from);
        else
            appendRun(out, from, to);
    }

    // Four characters that are not all hexadecimal stand for code unit 0.
    ushort hexUnit(int i) const
    {
        // Builds the unit from the left: 00e9 goes 0, 0, 14, then 14 * 16 + 9 = 233.
        ushort unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hexDigit(_d[i + k]);
            if (digit < 0)
                return 0;
            unit = ushort(unit * 16 + digit);
        }
        return unit;
    }

    // 0 for a letter without meaning: the backslash and the letter are both dropped.
    static ushort simpleEscape(ushort e)
    {
        switch (e) {
        case '"': case '\\': case '/': return e;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        default: return 0;
        }
    }

    // Passes back the given empty container, so decodeObject() and decodeArray() return their own
    // kind even on failure.
    QVariant fail(QVariant empty)
    {
        _ok = false;
        return empty;
    }

    // Containers count themselves, so that decodeObject and decodeArray count their own too.
    bool admitValue()
    {
        if (++_values <= maxValues)
            return true;
        _ok = false;
        return false;
    }

    const ushort* _d;
    int _n;
    bool& _ok;
    int _values = 0;
};

// ---- writing ---------------------------------------------------------------------------------

// The two-character escape of c, or 0 when c has none.
char shortEscape(ushort c)
{
    switch (c) {
    case '\\': return '\\';
    case '"': return '"';
    case 8: return 'b';
    case 12: return 'f';
    case 10: return 'n';
    case 13: return 'r';
    case 9: return 't';
    default: return 0;
    }
}

const char hexDigits[] = "0123456789abcdef";

// Everything from the first NUL on is dropped.
QStringView cutAtNul(QStringView s)
{
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

// Appends the text of a value to a byte array it does not own. A false result leaves what was
// written so far in place, so the caller has to discard it.
class Writer
{
public:
    explicit Writer(QByteArray& out) : _out(out) {}

    bool write(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            _out += "null";
            return true;
        case QMetaType::QVariantList: return writeList(value.toList());
        case QMetaType::QStringList: return writeStrings(value.toStringList());
        case QMetaType::QVariantMap: return writeMap(value.toMap());
        case QMetaType::QString:
        case QMetaType::QByteArray:
            writeQuoted(value.toString());
            return true;
        case QMetaType::Double: writeDouble(value.toDouble()); return true;
        case QMetaType::Float: writeDouble(double(value.toFloat())); return true;
        case QMetaType::Bool:
            _out += value.toBool() ? "true" : "false";
            return true;
        // Kept apart from the signed types, because a value above 9223372036854775807 would not
        // survive toLongLong().
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            _out += QByteArray::number(value.toULongLong());
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::QChar:
            _out += QByteArray::number(value.toLongLong());
            return true;
        default: return writeOther(value);
        }
    }

    // Cuts first, then measures, then writes through a raw pointer. quotedSize() and this loop
    // must therefore classify characters alike; too small a measure would let the pointer run past
    // the buffer.
    void writeQuoted(QStringView s)
    {
        s = cutAtNul(s);
        const qsizetype start = _out.size();
        // Sized exactly: room for the worst case, six bytes per character, would be touched and
        // kept by every text that follows in the same output.
        _out.resize(start + quotedSize(s));
        char* w = _out.data() + start;
        *w++ = '"';
        const ushort* p = reinterpret_cast<const ushort*>(s.data());
        const ushort* end = p + s.size();
        while (p < end) {
            const ushort c = *p++;
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                *w++ = char(c);
            } else if (c < 0x80) {
                *w++ = '\\';
                if (const char e = shortEscape(c)) {
                    *w++ = e;
                } else {
                    *w++ = 'u';
                    *w++ = '0';
                    *w++ = '0';
                    *w++ = hexDigits[c >> 4];
                    *w++ = hexDigits[c & 15];
                }
            } else {
                w = writeUtf8(w, c, p, end);
            }
        }
        *w++ = '"';
        _out.resize(w - _out.constData());
    }

private:
    // The bytes writeQuoted writes for s, quotes included.
    static qsizetype quotedSize(QStringView s)
    {
        // Starts with the two quotes. For the text a"é the sum is 2 + 1 + 2 + 2 = 7: a plain
        // character, a short escape and a two-byte character.
        qsizetype size = 2;
        const ushort* p = reinterpret_cast<const ushort*>(s.data());
        const ushort* end = p + s.size();
        while (p < end) {
            const ushort c = *p++;
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                size += 1;
            } else if (c < 0x80) {
                size += shortEscape(c) ? 2 : 6;
            } else if (c < 0x800) {
                size += 2;
            } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                size += 4;
                ++p;
            } else {
                size += 3;
            }
        }
        return size;
    }

    // A lone surrogate becomes U+FFFD so the bytes stay valid UTF-8.
    static char* writeUtf8(char* w, ushort c, const ushort*& p, const ushort* end)
    {
        // p is taken by reference because a valid pair uses up the next unit too. For U+20AC the
        // bytes are 0xe2, 0x82 and 0xac, the last one written by the line common to all lengths.
        uint code = c;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            code = QChar::surrogateToUcs4(c, *p++);
        else if (QChar::isSurrogate(c))
            code = 0xfffd;
        if (code < 0x800) {
            *w++ = char(0xc0 | (code >> 6));
        } else if (code < 0x10000) {
            *w++ = char(0xe0 | (code >> 12));
            *w++ = char(0x80 | ((code >> 6) & 0x3f));
        } else {
            *w++ = char(0xf0 | (code >> 18));
            *w++ = char(0x80 | ((code >> 12) & 0x3f));
            *w++ = char(0x80 | ((code >> 6) & 0x3f));
        }
        *w++ = char(0x80 | (code & 0x3f));
        return w;
    }

    bool writeList(const QVariantList& list)
    {
        _out += "[ ";
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (k > 0)
                _out += ", ";
            if (!write(list.at(k)))
                return false;
        }
        _out += " ]";
        return true;
    }

    bool writeStrings(const QStringList& strings)
    {
        _out += "[ ";
        for (qsizetype k = 0; k < strings.size(); ++k) {
            if (k > 0)
                _out += ", ";
            writeQuoted(strings.at(k));
        }
        _out += " ]";
        return true;
    }

    // Entries come out in the map's key order, as in { "a" : 1, "b" : 2 }. Stops at the first
    // value that cannot be written.
    bool writeMap(const QVariantMap& map)
    {
        _out += "{ ";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                _out += ", ";
            writeQuoted(it.key());
            _out += " : ";
            if (!write(it.value()))
                return false;
        }
        _out += " }";
        return true;
    }

    // Non-finite values have no JSON form.
    void writeDouble(double d)
    {
        if (!std::isfinite(d)) {
            _out += "null";
            return;
        }
        // Six significant digits: 1234567.0 becomes 1.23457e+06. A whole number such as 3.0 comes
        // out as 3 and gets .0 below, so that it still reads as a floating-point value.
        const QByteArray text = QByteArray::number(d, 'g', 6);
        _out += text;
        if (!text.contains('.') && !text.contains('e'))
            _out += ".0";
    }

    // Enumerations are numbers; dates, URLs and the like go as their text; the rest fails.
    bool writeOther(const QVariant& value)
    {
        // Tested before the string conversion, because an enumeration known to Qt's meta-object
        // system also converts to its key name.
        if (value.metaType().flags() & QMetaType::IsEnumeration) {
            _out += QByteArray::number(value.toLongLong());
            return true;
        }
        if (!value.canConvert<QString>())
            return false;
        writeQuoted(value.toString());
        return true;
    }

    QByteArray& _out;
};

} // namespace

// An empty but non-null text is a failure, since no value can be read from it.
QVariant decode(const QString& text, bool& ok)
{
    ok = true;
    if (text.isNull())
        return QVariant();
    int index = 0;
    return decodeValue(text, index, ok);
}

QByteArray encode(const QVariant& value)
{
    bool ok = true;
    return encodeValue(value, ok);
}

QByteArray encodeValue(const QVariant& value, bool& ok)
{
    QByteArray out;
    out.reserve(256);
    ok = Writer(out).write(value);
    if (!ok)
        return QByteArray();
    return out;
}

// The QString counterpart of writeQuoted(): the same escapes, but characters above ASCII are
// copied unit by unit, so a lone surrogate passes unchanged.
QString quoteString(QString s)
{
    const QStringView text = cutAtNul(s);
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        if (const char e = shortEscape(c)) {
            quoted += QLatin1Char('\\');
            quoted += QLatin1Char(e);
        } else if (c < 0x20) {
            quoted += QLatin1String("\\u00");
            quoted += QLatin1Char(hexDigits[c >> 4]);
            quoted += QLatin1Char(hexDigits[c & 15]);
        } else {
            quoted += ch;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The separator depends on joined being non-empty, so empty parts at the front add none: with a
// comma, "", "a", "", "b" gives a,,b.
QByteArray joinBytes(const QList<QByteArray>& parts, const QByteArray& separator)
{
    QByteArray joined;
    for (const QByteArray& part : parts) {
        if (!joined.isEmpty())
            joined += separator;
        joined += part;
    }
    return joined;
}

void skipWhitespace(const QString& text, int& index)
{
    bool ok = true;
    Reader(text, ok).skipWhitespace(index);
}

int readToken(const QString& text, int& index)
{
    bool ok = true;
    return Reader(text, ok).readToken(index);
}

int numberEnd(const QString& text, int index)
{
    bool ok = true;
    return Reader(text, ok).numberEnd(index);
}

// ok is only ever cleared, so set it to true before the call. After success index is just past the
// value, ready for whatever follows it.
QVariant decodeValue(const QString& text, int& index, bool& ok)
{
    return Reader(text, ok).value(index, 0);
}

// Takes the first token as the opening brace without checking it. ok must start as true here too;
// otherwise the result is an empty map as soon as one entry has been read.
QVariant decodeObject(const QString& text, int& index, bool& ok)
{
    return Reader(text, ok).object(index, 0);
}

QVariant decodeArray(const QString& text, int& index, bool& ok)
{
    return Reader(text, ok).array(index, 0);
}

QVariant decodeString(const QString& text, int& index, bool& ok)
{
    QString s;
    if (!Reader(text, ok).string(index, s))
        return QVariant();
    return QVariant(std::move(s));
}

QVariant decodeNumber(const QString& text, int& index)
{
    bool ok = true;
    return Reader(text, ok).number(index);
}

} // namespace Json
} // namespace Bren
