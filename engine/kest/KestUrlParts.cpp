/*
 * Splits URL text into raw parts and joins them again, keeping percent escapes so that callers
 * decode each value once. parse cuts off the scheme, then the fragment and query, and takes
 * authority and path from what is left. A host or port that fails its check yields a default
 * object instead of half-filled parts. queryItem searches the raw query on each call.
 */
#include "KestUrlParts.h"

namespace Bren {
namespace Kest {

namespace {

constexpr int MaxPort = 65535;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSchemeChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

bool isHostChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isIpv6Char(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':'
           || c == u'.';
}

// The scheme's length when the text begins with one and its ":", else 0.
int schemeLength(const QString& text)
{
    if (text.isEmpty() || !isAsciiLetter(text.at(0)))
        return 0;
    int i = 1;
    while (i < text.size() && isSchemeChar(text.at(i)))
        ++i;
    return (i < text.size() && text.at(i) == u':') ? i : 0;
}

bool parsePort(const QString& text, int* port)
{
    // No digits, as in "host:", is valid and stored as -1, which toString and sshPort take as not
    // given.
    if (text.isEmpty()) {
        *port = -1;
        return true;
    }
    // Five digits keep value at 99999 or less, so it cannot overflow; "000022" is refused for its
    // length.
    if (text.size() > 5)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > MaxPort)
        return false;
    *port = value;
    return true;
}

// host [":" port], the host possibly a bracketed IPv6 address.
bool parseHostPort(const QString& text, KestUrlParts* parts)
{
    QString host;
    QString rest;
    if (text.startsWith(u'[')) {
        const int close = text.indexOf(u']');
        if (close < 0)
            return false;
        // For "[::1]:22" close is 4, the host becomes "::1" and rest ":22", whose colon is dropped
        // below.
        host = text.mid(1, close - 1);
        if (host.isEmpty() || !std::all_of(host.begin(), host.end(), isIpv6Char))
            return false;
        rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        rest = rest.mid(1);
    } else {
        const int colon = text.lastIndexOf(u':');
        host = colon < 0 ? text : text.left(colon);
        rest = colon < 0 ? QString() : text.mid(colon + 1);
        // An unbracketed address with several colons still has one in host and is refused here. An
        // empty host passes, because all_of is true for an empty range.
        if (!std::all_of(host.begin(), host.end(), isHostChar))
            return false;
    }
    parts->host = host.toLower();
    return parsePort(rest, &parts->port);
}

bool parseAuthority(const QString& authority, KestUrlParts* parts)
{
    parts->hasAuthority = true;
    // Splitting at the last "@" and the first ":" lets a password hold both characters unescaped:
    // "u:a:b@c@h" gives user "u", password "a:b@c" and host "h".
    const int at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const int colon = userInfo.indexOf(u':');
        parts->hasUserInfo = true;
        parts->user = colon < 0 ? userInfo : userInfo.left(colon);
        // Tells "u:@h" from "u@h", so toString can write back the same form.
        parts->hasPassword = colon >= 0;
        parts->password = colon < 0 ? QString() : userInfo.mid(colon + 1);
    }
    return parseHostPort(authority.mid(at + 1), parts);
}

int byteDigit(char byte)
{
    return hexDigitValue(QChar::fromLatin1(byte));
}

} // namespace

KestUrlParts KestUrlParts::parse(const QString& text)
{
    KestUrlParts parts;
    const int schemeLen = schemeLength(text);
    parts.scheme = text.left(schemeLen);
    int pos = schemeLen == 0 ? 0 : schemeLen + 1;

    // The fragment is found first because a "?" after the "#" is part of it and must not start the
    // query.
    const int fragmentAt = text.indexOf(u'#', pos);
    const int end = fragmentAt < 0 ? text.size() : fragmentAt;
    if (fragmentAt >= 0) {
        parts.hasFragment = true;
        parts.fragment = text.mid(fragmentAt + 1);
    }
    const int queryAt = text.indexOf(u'?', pos);
    const int pathEnd = (queryAt >= 0 && queryAt < end) ? queryAt : end;
    if (pathEnd < end) {
        parts.hasQuery = true;
        parts.query = text.mid(queryAt + 1, end - queryAt - 1);
    }

    if (QStringView(text).mid(pos, pathEnd - pos).startsWith(u"//")) {
        pos += 2;
        int authorityEnd = text.indexOf(u'/', pos);
        if (authorityEnd < 0 || authorityEnd > pathEnd)
            authorityEnd = pathEnd;
        if (!parseAuthority(text.mid(pos, authorityEnd - pos), &parts))
            return KestUrlParts();
        pos = authorityEnd;
    }
    parts.path = text.mid(pos, pathEnd - pos);
    parts.valid = true;
    return parts;
}

QString KestUrlParts::schemeOf(const QString& text)
{
    return text.left(schemeLength(text));
}

QString KestUrlParts::toString(QUrl::FormattingOptions options) const
{
    if (!valid)
        return QString();
    QString text;
    if (!scheme.isEmpty() && !options.testFlag(QUrl::RemoveScheme))
        text += scheme + u':';
    if (hasAuthority && !options.testFlag(QUrl::RemoveAuthority)) {
        text += u"//";
        // testFlag needs all bits of a flag, and RemoveUserInfo includes the RemovePassword bit,
        // so RemovePassword alone still keeps "u@".
        if (hasUserInfo && !options.testFlag(QUrl::RemoveUserInfo)) {
            text += user;
            if (hasPassword && !options.testFlag(QUrl::RemovePassword))
                text += u':' + password;
            text += u'@';
        }
        // parse stores an IPv6 address without its brackets; they must return here, or parsing the
        // result again, as KestUrl::queryItemValue does, would fail on the colons.
        text += host.contains(u':') ? u'[' + host + u']' : host;
        if (port >= 0 && !options.testFlag(QUrl::RemovePort))
            text += u':' + QString::number(port);
    }
    if (!options.testFlag(QUrl::RemovePath))
        text += path;
    if (hasQuery && !options.testFlag(QUrl::RemoveQuery))
        text += u'?' + query;
    if (hasFragment && !options.testFlag(QUrl::RemoveFragment))
        text += u'#' + fragment;
    return text;
}

QString KestUrlParts::queryItem(const QString& name, bool* found) const
{
    if (found)
        *found = false;
    if (!hasQuery)
        return QString();
    for (QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView itemName = equals < 0 ? item : item.left(equals);
        // The first match wins, and an escaped name counts: "%70ort=5" matches "port".
        if (percentDecoded(itemName.toString()) != name)
            continue;
        if (found)
            *found = true;
        // "a=b=c" gives "b=c", still encoded. An item without "=" gives an empty text too, and
        // found tells it from an absent one.
        return equals < 0 ? QString() : item.mid(equals + 1).toString();
    }
    return QString();
}

int hexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

QString percentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    // Escapes stand for bytes, and one character may take several, as "%C3%A9" does, so the bytes
    // are collected first and read as UTF-8 at the end.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int high = (in.at(i) == '%' && i + 2 < in.size()) ? byteDigit(in.at(i + 1)) : -1;
        const int low = high >= 0 ? byteDigit(in.at(i + 2)) : -1;
        // A "%" without two hex digits after it, as in "%zz" or a final "%4", is copied as it
        // stands.
        if (low < 0) {
            out.append(in.at(i));
            continue;
        }
        out.append(static_cast<char>(high * 16 + low));
        // Skips the two digits, and decoded output is not scanned again: "%2541" becomes "%41",
        // not "A".
        i += 2;
    }
    return QString::fromUtf8(out);
}

} // namespace Kest
} // namespace Bren
