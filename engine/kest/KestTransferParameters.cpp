// The parameter accessors of KestTransfer: most forward to the request, whose accessors take its
// lock; the values listed in the header's second group live in the object itself.

#include "KestTransfer.h"

#include <bren/PathHelpers.h>
#include <ux/Logger.h>

namespace Bren {
namespace Kest {

namespace {

// Inclusive upper bound; the level is unsigned, so there is no lower one to test.
constexpr quint16 HighestLogLevel = 2;

} // namespace

// Each getter is its own call on the request, so another thread may change a value between two of
// them.
QString KestTransfer::host() const { return _request.host(); }
int KestTransfer::sshPort() const { return _request.sshPort(); }
int KestTransfer::udpPort() const { return _request.udpPort(); }
int KestTransfer::direction() const { return _request.direction(); }
QString KestTransfer::user() const { return _request.user(); }
// KestUrl::toRequest() passes "_public-key_" as the password for public key login, so a non-empty
// password does not by itself mean that the URL held one.
QString KestTransfer::password() const { return _request.password(); }
// Differs from urlAuthParam(). In a request built from a URL this is 1 for public key login and 0
// otherwise, while urlAuthParam() keeps what the "auth" item said. Without an "auth" item the pair
// is 0 and 2; "auth=no" without a password gives 1 and 1, with a password 0 and 1.
int KestTransfer::authMode() const { return _request.authMode(); }
int KestTransfer::urlAuthParam() const { return _request.urlAuthParam(); }
bool KestTransfer::isPublicKeyAuth() const { return _request.isPublicKeyAuth(); }
QString KestTransfer::token() const { return _request.token(); }
QString KestTransfer::cookie() const { return _request.cookie(); }
int KestTransfer::policy() const { return _request.policy(); }
// The number alone does not tell its unit. "targetrate=50p" in a URL hands the request 50 with a
// true percent flag, "targetrate=50" the same 50 with a false one, so read targetRateIsPercent()
// as well. The minimum rate works the same way.
quint32 KestTransfer::targetRate() const { return _request.targetRate(); }
quint32 KestTransfer::minRate() const { return _request.minRate(); }
quint32 KestTransfer::maxRate() const { return _request.maxRate(); }
bool KestTransfer::targetRateIsPercent() const { return _request.targetRateIsPercent(); }
bool KestTransfer::minRateIsPercent() const { return _request.minRateIsPercent(); }
bool KestTransfer::lockPolicy() const { return _request.lockPolicy(); }
bool KestTransfer::lockTargetRate() const { return _request.lockTargetRate(); }
bool KestTransfer::lockMinRate() const { return _request.lockMinRate(); }
bool KestTransfer::isLinkCapacityAuto() const { return _request.isLinkCapacityAuto(); }
quint32 KestTransfer::linkCapacity() const { return _request.linkCapacity(); }
// For a URL without "pathmtu" the request receives true here and 1492 as the datagram size, so a
// non-zero size does not mean that a fixed one was asked for.
bool KestTransfer::autoDetectPathMtu() const { return _request.autoDetectPathMtu(); }
quint16 KestTransfer::datagramSize() const { return _request.datagramSize(); }
int KestTransfer::cipher() const { return _request.cipher(); }
int KestTransfer::resumeCheck() const { return _request.resumeCheck(); }
bool KestTransfer::createPath() const { return _request.createPath(); }
bool KestTransfer::contentProtection() const { return _request.contentProtection(); }
bool KestTransfer::httpFallback() const { return _request.httpFallback(); }
int KestTransfer::httpFallbackPort() const { return _request.httpFallbackPort(); }
QString KestTransfer::httpProxyHost() const { return _request.httpProxyHost(); }
int KestTransfer::httpProxyPort() const { return _request.httpProxyPort(); }
QString KestTransfer::httpUser() const { return _request.httpUser(); }
QString KestTransfer::httpPassword() const { return _request.httpPassword(); }
QString KestTransfer::httpProxyUser() const { return _request.httpProxyUser(); }
QString KestTransfer::httpProxyPassword() const { return _request.httpProxyPassword(); }
QString KestTransfer::proxyType() const { return _request.proxyType(); }
QString KestTransfer::proxyUser() const { return _request.proxyUser(); }
QString KestTransfer::proxyPassword() const { return _request.proxyPassword(); }
QString KestTransfer::proxyHost() const { return _request.proxyHost(); }
int KestTransfer::proxyPort() const { return _request.proxyPort(); }
QVariantList KestTransfer::paths() const { return _request.paths(); }
QString KestTransfer::destinationRoot() const { return _request.destinationRoot(); }
QString KestTransfer::sourceRoot() const { return _request.sourceRoot(); }
QString KestTransfer::workFolder() const { return _request.workFolder(); }
QString KestTransfer::logDir() const { return _request.logDir(); }

// These setters pass the value on as it is: no range check, no comparison with the old value and
// no signal at this level. setTargetRate() stands apart further down because it emits.
void KestTransfer::setHost(const QString& host) { _request.setHost(host); }
void KestTransfer::setSshPort(int port) { _request.setSshPort(port); }
void KestTransfer::setUdpPort(int port) { _request.setUdpPort(port); }
void KestTransfer::setDirection(int direction) { _request.setDirection(direction); }
void KestTransfer::setAuthMode(int mode) { _request.setAuthMode(mode); }
void KestTransfer::setUrlAuthParam(int value) { _request.setUrlAuthParam(value); }
void KestTransfer::setToken(const QString& token) { _request.setToken(token); }
void KestTransfer::setCookie(const QString& cookie) { _request.setCookie(cookie); }
void KestTransfer::setPolicy(int policy) { _request.setPolicy(policy); }
void KestTransfer::setLockPolicy(bool locked) { _request.setLockPolicy(locked); }
void KestTransfer::setLockTargetRate(bool locked) { _request.setLockTargetRate(locked); }
void KestTransfer::setMinRate(quint32 kbps) { _request.setMinRate(kbps); }
void KestTransfer::setLockMinRate(bool locked) { _request.setLockMinRate(locked); }
void KestTransfer::setTargetRateIsPercent(bool isPercent) { _request.setTargetRateIsPercent(isPercent); }
void KestTransfer::setMinRateIsPercent(bool isPercent) { _request.setMinRateIsPercent(isPercent); }
void KestTransfer::setMaxRate(quint32 kbps) { _request.setMaxRate(kbps); }
void KestTransfer::setLinkCapacity(quint32 kbps) { _request.setLinkCapacity(kbps); }
void KestTransfer::setAutoDetectPathMtu(bool automatic) { _request.setAutoDetectPathMtu(automatic); }
void KestTransfer::setDatagramSize(quint16 size) { _request.setDatagramSize(size); }
void KestTransfer::setCipher(int cipher) { _request.setCipher(cipher); }
void KestTransfer::setResumeCheck(int check) { _request.setResumeCheck(check); }
void KestTransfer::setCreatePath(bool create) { _request.setCreatePath(create); }
void KestTransfer::setContentProtection(bool protect) { _request.setContentProtection(protect); }
void KestTransfer::setHttpFallback(bool fallback) { _request.setHttpFallback(fallback); }
void KestTransfer::setHttpFallbackPort(int port) { _request.setHttpFallbackPort(port); }
void KestTransfer::setHttpProxyHost(const QString& host) { _request.setHttpProxyHost(host); }
void KestTransfer::setHttpProxyPort(int port) { _request.setHttpProxyPort(port); }
void KestTransfer::setHttpUser(const QString& user) { _request.setHttpUser(user); }
void KestTransfer::setHttpPassword(const QString& password) { _request.setHttpPassword(password); }
void KestTransfer::setHttpProxyUser(const QString& user) { _request.setHttpProxyUser(user); }
void KestTransfer::setHttpProxyPassword(const QString& password) { _request.setHttpProxyPassword(password); }
void KestTransfer::setProxyType(const QString& type) { _request.setProxyType(type); }
void KestTransfer::setProxyUser(const QString& user) { _request.setProxyUser(user); }
void KestTransfer::setProxyPassword(const QString& password) { _request.setProxyPassword(password); }
void KestTransfer::setProxyHost(const QString& host) { _request.setProxyHost(host); }
void KestTransfer::setProxyPort(int port) { _request.setProxyPort(port); }
void KestTransfer::setPaths(const QVariantList& items) { _request.setPaths(items); }
void KestTransfer::setDestinationRoot(const QString& root) { _request.setDestinationRoot(root); }
void KestTransfer::setSourceRoot(const QString& root) { _request.setSourceRoot(root); }
void KestTransfer::setWorkFolder(const QString& folder) { _request.setWorkFolder(folder); }
void KestTransfer::setLogDir(const QString& folder) { _request.setLogDir(folder); }

// Both values are handed over on each call, so to change just the password the caller passes the
// present user again.
void KestTransfer::setCredentials(const QString& user, const QString& password)
{
    _request.setUser(user);
    _request.setPassword(password);
}

QString KestTransfer::filePassphrase() const
{
    return _filePassphrase;
}

void KestTransfer::setFilePassphrase(const QString& passphrase)
{
    _filePassphrase = passphrase;
    // An empty passphrase is stored like any other; the flag is needed because the empty string
    // alone cannot be told from a passphrase that was never given.
    if (passphrase.isEmpty())
        _passphraseSkipped = true;
}

int KestTransfer::priority() const
{
    return _priority;
}

void KestTransfer::setPriority(int priority)
{
    // With any other value, such as 0 or 3, the earlier priority stays and no message is written.
    if (priority == 1 || priority == 2)
        _priority = priority;
}

void KestTransfer::setTargetRate(quint32 kbps)
{
    // A slot connected directly to the signal runs inside the emit and may delete this transfer.
    // QPointer turns null when the object is destroyed, so testing it keeps the code from touching
    // _request in freed memory.
    const QPointer<KestTransfer> self(this);
    // Emitted before the rate is stored: with 1000 in the request and a call with 5000, a directly
    // connected slot receives 5000 while targetRate() still gives 1000.
    emit rateUpdated(kbps);
    if (self)
        _request.setTargetRate(kbps);
}

bool KestTransfer::isSecure() const
{
    return _secure;
}

bool KestTransfer::isHttpTransport() const
{
    return _httpTransport;
}

bool KestTransfer::isAutoRate() const
{
    return _autoRate;
}

void KestTransfer::setAutoRate(bool automatic)
{
    // Affects later calls of applyBandwidthCap() only; rates and caps already given to the request
    // stay as they are.
    _autoRate = automatic;
}

void KestTransfer::applyBandwidthCap(quint32 kbps)
{
    // With automatic rate on, the cap is dropped and not remembered, so after switching it off the
    // caller has to apply the cap again.
    if (!isAutoRate())
        _request.applyBandwidthCap(kbps);
}

QString KestTransfer::userString() const
{
    return _userString;
}

void KestTransfer::setUserString(const QString& userString)
{
    // An empty string is ignored, so a user string once set can be replaced but not cleared
    // through this call.
    if (!userString.isEmpty())
        _userString = userString;
}

QString KestTransfer::tags() const
{
    return _tags;
}

void KestTransfer::setTags(const QString& tags)
{
    // A QString may hold NUL characters in its middle, so tags() can give back less than what was
    // passed in.
    _tags = Core::truncateAtNul(tags);
}

quint16 KestTransfer::logLevel() const
{
    return _logLevel;
}

void KestTransfer::setLogLevel(quint16 level)
{
    // Traced before the limit is applied, so the trace shows the level that was asked for.
    Ux::Core::trace(
            QStringLiteral("KestTransfer::setLogLevel() - Setting Kest debug level to %1.").arg(level));
    // A call with 7 warns and stores 2. A negative int converts to a large unsigned value, -1 to
    // 65535, and so ends at 2 as well.
    if (level > HighestLogLevel) {
        Ux::Core::Logger::instance()->warning(
                QStringLiteral("KestTransfer::setLogLevel() - %1 is not 0,1,2.  Setting to 2")
                        .arg(level));
        level = HighestLogLevel;
    }
    _logLevel = level;
}

QString KestTransfer::sessionId() const
{
    return _sessionId;
}

void KestTransfer::setSessionId(const QString& sessionId)
{
    // Stored as given, so unlike the user string it can be cleared with an empty one.
    _sessionId = sessionId;
}

} // namespace Kest
} // namespace Bren
