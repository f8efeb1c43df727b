/*
 * Turns the text of a transfer URL into typed engine parameters. The constructor splits the text
 * once into raw parts; later readings are worked out from those parts on demand, with nothing
 * cached. Query readings fetch decoded text through the virtual queryItemValue and map it by a
 * word table or a digit reader, where bad input gives a default or 0 instead of an error.
 * toRequest gathers the readings into a request, and createKestUrl chooses the class that fits the
 * scheme.
 */
#include "KestUrl.h"

#include "KestUrlEncrypted.h"
#include "ObfuscatedUrl.h"

#include <limits>

namespace Bren {
namespace Kest {

namespace {

constexpr int DefaultSshPort = 22;
constexpr quint16 DefaultUdpPort = 33001;
constexpr quint16 AutomaticPathMtu = 1492;
constexpr quint16 UrlVersion = 2;
constexpr int DefaultResumeCheck = 2;
const QString PublicKeyPassword = QStringLiteral("_public-key_");

struct Word
{
    const char16_t* text;
    int value;
};

constexpr Word PolicyWords[] = {{u"fixed", 0}, {u"fair", 1}, {u"trickle", 2}, {u"low", 2}};
constexpr Word AuthWords[] = {{u"yes", 0}, {u"true", 0}, {u"no", 1}, {u"false", 1}};
constexpr int AuthNotGiven = 2;
constexpr Word CipherWords[] = {{u"aes128", 1}, {u"aes-128", 1}, {u"yes", 1}};
constexpr Word ResumeCheckWords[] = {
    {u"none", 0}, {u"attributes", 1}, {u"sparse", 2}, {u"full", 3}};

// Matches whole words in exact case, so "Fair" gets the fallback just as an absent item does.
template <size_t N>
int lookupWord(const Word (&table)[N], const QString& text, int otherwise)
{
    for (const Word& word : table) {
        if (text == QStringView(word.text))
            return word.value;
    }
    return otherwise;
}

// Decimal digits only; anything else, or a value above max, reads as 0.
quint64 readUnsigned(const QString& text, quint64 max)
{
    // Twenty digits are enough for the largest quint64; leading zeros count towards the limit.
    if (text.isEmpty() || text.size() > 20)
        return 0;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        const quint64 digit = c.unicode() - u'0';
        // Tests before multiplying, so value cannot wrap. With max 65535 and value 6553, digit 5
        // passes since 65530 / 10 is 6553, but digit 6 gives 6552 and the text reads as 0. max
        // must be at least 9 for the subtraction to hold.
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

quint32 readUint32(const QString& text)
{
    return static_cast<quint32>(readUnsigned(text, std::numeric_limits<quint32>::max()));
}

quint16 readUint16(const QString& text)
{
    return static_cast<quint16>(readUnsigned(text, std::numeric_limits<quint16>::max()));
}

} // namespace

KestUrl::KestUrl(const QString& text) : _url(KestUrlParts::parse(text)) {}

KestUrl::KestUrl(const KestUrlParts& parts) : _url(parts) {}

QString KestUrl::host() const { return _url.host; }

// Negative means that no port was written, "host:" included; a written 0 is kept.
int KestUrl::sshPort() const { return _url.port < 0 ? DefaultSshPort : _url.port; }

quint16 KestUrl::udpPort() const
{
    const QString port = queryItemValue(QStringLiteral("port"));
    // Only an absent or empty item gets the default; "port=70000" reads as 0.
    return port.isEmpty() ? DefaultUdpPort : readUint16(port);
}

QString KestUrl::user() const { return percentDecoded(_url.user); }

QString KestUrl::password() const
{
    return isPublicKeyAuth() ? PublicKeyPassword : percentDecoded(_url.password);
}

bool KestUrl::isPublicKeyAuth() const
{
    // Tests the raw part because password() calls this method; asking password() here would
    // recurse without end.
    return _url.password.isEmpty() && urlAuthParam() == 1;
}

int KestUrl::urlAuthParam() const
{
    return lookupWord(AuthWords, queryItemValue(QStringLiteral("auth")), AuthNotGiven);
}

bool KestUrl::isAuthRequested() const
{
    switch (urlAuthParam()) {
    case 0:
        return true;
    case 1:
        return false;
    // Without a known "auth" word the login decides: "u:p@host" gives true, "u@host" false.
    default:
        return !_url.user.isEmpty() && !_url.password.isEmpty();
    }
}

QString KestUrl::path() const
{
    QString path = _url.path;
    // The "#" is put back because it belongs to the path. Without a "?" indexOf gives -1, for
    // which left() returns the whole fragment. "/a#b?port=5" reads as "/a#b".
    if (_url.hasFragment)
        path += u'#' + _url.fragment.left(_url.fragment.indexOf(u'?'));
    return path.replace(QStringLiteral("%20"), QStringLiteral(" "));
}

quint16 KestUrl::version() const { return UrlVersion; }

QString KestUrl::token() const { return queryItemValue(QStringLiteral("token")); }

QString KestUrl::cookie() const { return queryItemValue(QStringLiteral("cookie")); }

int KestUrl::policy() const
{
    // -1 lies outside the table's values and marks an absent or unknown word, which leaves the
    // choice to "adapt": "no" gives 0, anything else 1.
    const int policy = lookupWord(PolicyWords, queryItemValue(QStringLiteral("policy")), -1);
    if (policy >= 0)
        return policy;
    return queryItemValue(QStringLiteral("adapt")) == u"no" ? 0 : 1;
}

quint32 KestUrl::rateValue(const QString& name, bool* isPercent) const
{
    QString value = queryItemValue(name);
    *isPercent = value.endsWith(u'p');
    // "50p" loses its "p" and reads as 50 with the flag set; left in, the letter would make the
    // number read as 0.
    if (*isPercent)
        value.chop(1);
    return readUint32(value);
}

quint32 KestUrl::targetRate() const
{
    bool isPercent = false;
    // A non-empty "targetrate" wins even when its number is unreadable. "defrate" has no percent
    // form, so "defrate=50p" reads as 0.
    if (!queryItemValue(QStringLiteral("targetrate")).isEmpty())
        return rateValue(QStringLiteral("targetrate"), &isPercent);
    return readUint32(queryItemValue(QStringLiteral("defrate")));
}

bool KestUrl::targetRateIsPercent() const
{
    bool isPercent = false;
    rateValue(QStringLiteral("targetrate"), &isPercent);
    return isPercent;
}

quint32 KestUrl::minRate() const
{
    bool isPercent = false;
    return rateValue(QStringLiteral("minrate"), &isPercent);
}

bool KestUrl::minRateIsPercent() const
{
    bool isPercent = false;
    rateValue(QStringLiteral("minrate"), &isPercent);
    return isPercent;
}

quint32 KestUrl::maxRate() const
{
    // "bwcap" takes precedence over "maxrate" whenever it has text.
    const QString cap = queryItemValue(QStringLiteral("bwcap"));
    return readUint32(cap.isEmpty() ? queryItemValue(QStringLiteral("maxrate")) : cap);
}

bool KestUrl::isYes(const QString& name) const
{
    const QString value = queryItemValue(name);
    return value == u"yes" || value == u"true";
}

bool KestUrl::lockPolicy() const { return isYes(QStringLiteral("lockpolicy")); }
bool KestUrl::lockTargetRate() const { return isYes(QStringLiteral("locktargetrate")); }
bool KestUrl::lockMinRate() const { return isYes(QStringLiteral("lockminrate")); }

bool KestUrl::isLinkCapacityAuto() const
{
    return queryItemValue(QStringLiteral("linkcapacity")) == u"auto";
}

quint32 KestUrl::linkCapacity() const
{
    // An absent item also gives 0; isLinkCapacityAuto() tells the two apart.
    return isLinkCapacityAuto() ? 0 : readUint32(queryItemValue(QStringLiteral("linkcapacity")));
}

bool KestUrl::isPathMtuAuto() const
{
    const QString mtu = queryItemValue(QStringLiteral("pathmtu"));
    return mtu.isEmpty() || mtu == u"auto";
}

quint16 KestUrl::pathMtu() const
{
    if (isPathMtuAuto())
        return AutomaticPathMtu;
    // The low 16 bits of a 32-bit number, as the engine's peers write it.
    return static_cast<quint16>(readUint32(queryItemValue(QStringLiteral("pathmtu"))));
}

int KestUrl::cipher() const
{
    return lookupWord(CipherWords, queryItemValue(QStringLiteral("enc")), 0);
}

int KestUrl::resumeCheck() const
{
    return lookupWord(ResumeCheckWords, queryItemValue(QStringLiteral("resumecheck")),
                      DefaultResumeCheck);
}

bool KestUrl::createPath() const { return isYes(QStringLiteral("createpath")); }
bool KestUrl::contentProtection() const { return isYes(QStringLiteral("protect")); }
bool KestUrl::httpFallback() const { return isYes(QStringLiteral("fallback")); }

quint16 KestUrl::httpFallbackPort() const
{
    return readUint16(queryItemValue(QStringLiteral("httpport")));
}

QString KestUrl::toString(QUrl::FormattingOptions options) const
{
    return _url.toString(options);
}

KestRequest KestUrl::toRequest() const
{
    KestRequest request;
    request.setHost(host());
    request.setSshPort(sshPort());
    request.setUdpPort(udpPort());
    // 1 is for public key login alone; a URL with neither a password nor an "auth" item gets 0.
    request.setAuthMode(isPublicKeyAuth() ? 1 : 0);
    request.setUrlAuthParam(urlAuthParam());
    request.setUser(user());
    request.setPassword(password());
    request.setToken(token());
    request.setCookie(cookie());
    request.setPolicy(policy(), lockPolicy());
    request.setTargetRate(targetRate(), targetRateIsPercent(), lockTargetRate());
    request.setMinRate(minRate(), minRateIsPercent(), lockMinRate());
    request.setMaxRate(maxRate());
    request.setLinkCapacity(linkCapacity());
    request.setAutoDetectPathMtu(isPathMtuAuto());
    request.setDatagramSize(pathMtu());
    request.setCipher(cipher());
    request.setResumeCheck(resumeCheck());
    request.setCreatePath(createPath());
    request.setContentProtection(contentProtection());
    request.setHttpFallback(httpFallback());
    request.setHttpFallbackPort(httpFallbackPort());
    return request;
}

QString KestUrl::queryItemValue(const QString& name) const
{
    const qsizetype question = _url.hasFragment ? _url.fragment.indexOf(u'?') : -1;
    if (question < 0)
        return percentDecoded(_url.queryItem(name));
    // A query written after a "#" that belongs to the path: read the URL again with the text
    // from that "?" on in place of the fragment.
    const KestUrlParts reread = KestUrlParts::parse(_url.toString(QUrl::RemoveFragment)
                                                    + _url.fragment.mid(question));
    return percentDecoded(reread.queryItem(name));
}

bool isKestUrl(const QString& text)
{
    // The scheme is compared as written, so "KEST" is refused.
    const QString scheme = KestUrlParts::schemeOf(text);
    return scheme == u"kest" || scheme == u"kesto" || scheme == u"keste";
}

KestUrl* createKestUrl(const QString& text)
{
    const QString scheme = KestUrlParts::schemeOf(text);
    if (scheme == u"kest")
        return new KestUrl(text);
    if (scheme == u"keste")
        return new KestUrlEncrypted(text);
    if (scheme == u"kesto") {
        // Decoding can fail, so a text that isKestUrl() accepts may still give null here. The
        // decoded text is read by the plain form's rules.
        const QString plain = decodeObfuscatedUrl(text);
        return plain.isEmpty() ? nullptr : new KestUrl(plain);
    }
    return nullptr;
}

} // namespace Kest
} // namespace Bren
