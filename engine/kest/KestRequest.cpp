/*
 * Keeps the settings of one transfer in a single Fields value behind a read-write lock. Most
 * accessors are one call to get() or set(), which pick the field by a member pointer and hold the
 * lock just for the copy. Values that belong together are changed under one lock, so a copy of the
 * request cannot catch them half changed. Two getter calls in a row, however, may see different
 * states; copy the request first where the values must match.
 */
#include "KestRequest.h"

#include <bren/PathHelpers.h>

#include <QReadLocker>
#include <QVariantMap>
#include <QWriteLocker>

namespace Bren {
namespace Kest {

// The keys of a path item: addPath() writes under them, and setPaths() cleans the texts under
// them.
const QString PathSourceKey = QStringLiteral("source");
const QString PathDestinationKey = QStringLiteral("destination");

namespace {

// Percentages are computed divide-first in double precision, as the engine's peers do: 29% of
// 100 gives 28.
quint32 percentOf(quint32 percent, quint32 capKbps)
{
    // 29 / 100.0 times 100 comes out just below 29, and the cast drops the fraction instead of
    // rounding. It goes through quint64 because converting a double beyond the 32-bit range
    // directly to quint32 is undefined.
    const double kbps = (percent / 100.0) * capKbps;
    return static_cast<quint32>(static_cast<quint64>(kbps));
}

} // namespace

KestRequest::KestRequest() = default;

// QObject cannot be copied, so its part starts fresh: parent, object name and connections stay
// with the source, and only the fields are taken over.
KestRequest::KestRequest(const KestRequest& other) : QObject()
{
    *this = other;
}

// The source is read under its own lock into a temporary, so the two locks are never held
// together and two requests copied into each other cannot deadlock.
KestRequest& KestRequest::operator=(const KestRequest& other)
{
    if (&other == this)
        return *this;
    Fields copy;
    {
        QReadLocker lock(&other._lock);
        copy = other._fields;
    }
    QWriteLocker lock(&_lock);
    // Moving the temporary keeps the time under the write lock short.
    _fields = std::move(copy);
    return *this;
}

KestRequest::~KestRequest() = default;

// The result is returned by value and built before the locker is released, so the caller owns a
// complete copy that later setters do not touch.
template <typename T>
T KestRequest::get(T Fields::*field) const
{
    QReadLocker lock(&_lock);
    return _fields.*field;
}

// T is deduced from both arguments, so a setter whose parameter type differs from the field's does
// not compile.
template <typename T>
void KestRequest::set(T Fields::*field, const T& value)
{
    QWriteLocker lock(&_lock);
    _fields.*field = value;
}

// For names, hosts, the token and the cookie. The passwords, the two roots and the two folders go
// through set() instead and keep their text as given.
void KestRequest::setCut(QString Fields::*field, const QString& value)
{
    set(field, Core::truncateAtNul(value));
}

QString KestRequest::workFolder() const { return get(&Fields::workFolder); }
void KestRequest::setWorkFolder(const QString& folder) { set(&Fields::workFolder, folder); }
QString KestRequest::logDir() const { return get(&Fields::logDir); }
void KestRequest::setLogDir(const QString& folder) { set(&Fields::logDir, folder); }

QString KestRequest::host() const { return get(&Fields::host); }
void KestRequest::setHost(const QString& host) { setCut(&Fields::host, host); }
QString KestRequest::destinationRoot() const { return get(&Fields::destinationRoot); }
void KestRequest::setDestinationRoot(const QString& root) { set(&Fields::destinationRoot, root); }
QString KestRequest::sourceRoot() const { return get(&Fields::sourceRoot); }
void KestRequest::setSourceRoot(const QString& root) { set(&Fields::sourceRoot, root); }
QString KestRequest::user() const { return get(&Fields::user); }
void KestRequest::setUser(const QString& user) { setCut(&Fields::user, user); }
QString KestRequest::password() const { return get(&Fields::password); }
void KestRequest::setPassword(const QString& password) { set(&Fields::password, password); }
QString KestRequest::token() const { return get(&Fields::token); }
void KestRequest::setToken(const QString& token) { setCut(&Fields::token, token); }
QString KestRequest::cookie() const { return get(&Fields::cookie); }
void KestRequest::setCookie(const QString& cookie) { setCut(&Fields::cookie, cookie); }
QString KestRequest::httpProxyHost() const { return get(&Fields::httpProxyHost); }
void KestRequest::setHttpProxyHost(const QString& host) { setCut(&Fields::httpProxyHost, host); }
QString KestRequest::httpUser() const { return get(&Fields::httpUser); }
void KestRequest::setHttpUser(const QString& user) { setCut(&Fields::httpUser, user); }
QString KestRequest::httpPassword() const { return get(&Fields::httpPassword); }
void KestRequest::setHttpPassword(const QString& password)
{
    set(&Fields::httpPassword, password);
}
QString KestRequest::httpProxyUser() const { return get(&Fields::httpProxyUser); }
void KestRequest::setHttpProxyUser(const QString& user) { setCut(&Fields::httpProxyUser, user); }
QString KestRequest::httpProxyPassword() const { return get(&Fields::httpProxyPassword); }
void KestRequest::setHttpProxyPassword(const QString& password)
{
    set(&Fields::httpProxyPassword, password);
}
QString KestRequest::proxyType() const { return get(&Fields::proxyType); }
// Lower-cased before it is stored, so the getter, and with it the engine's --proxy word, does not
// show the caller's spelling.
void KestRequest::setProxyType(const QString& type) { setCut(&Fields::proxyType, type.toLower()); }
QString KestRequest::proxyUser() const { return get(&Fields::proxyUser); }
void KestRequest::setProxyUser(const QString& user) { setCut(&Fields::proxyUser, user); }
QString KestRequest::proxyPassword() const { return get(&Fields::proxyPassword); }
void KestRequest::setProxyPassword(const QString& password)
{
    set(&Fields::proxyPassword, password);
}
QString KestRequest::proxyHost() const { return get(&Fields::proxyHost); }
void KestRequest::setProxyHost(const QString& host) { setCut(&Fields::proxyHost, host); }

int KestRequest::sshPort() const { return get(&Fields::sshPort); }
void KestRequest::setSshPort(int port) { set(&Fields::sshPort, port); }
int KestRequest::udpPort() const { return get(&Fields::udpPort); }
void KestRequest::setUdpPort(int port) { set(&Fields::udpPort, port); }
int KestRequest::direction() const { return get(&Fields::direction); }
// Kest2Transfer takes 0 as receiving and 1 as sending; another value leaves the mode off the
// command line.
void KestRequest::setDirection(int direction) { set(&Fields::direction, direction); }
int KestRequest::authMode() const { return get(&Fields::authMode); }
void KestRequest::setAuthMode(int mode) { set(&Fields::authMode, mode); }
// Derived from the mode on each call, so there is no second field that could disagree with it.
bool KestRequest::isPublicKeyAuth() const { return authMode() == 1; }
int KestRequest::urlAuthParam() const { return get(&Fields::urlAuthParam); }
void KestRequest::setUrlAuthParam(int value) { set(&Fields::urlAuthParam, value); }

int KestRequest::policy() const { return get(&Fields::policy); }
void KestRequest::setPolicy(int policy) { set(&Fields::policy, policy); }

// Sets both under one lock, while the overload above leaves the lock flag as it was. The flag is
// only stored: no setter here consults it.
void KestRequest::setPolicy(int policy, bool locked)
{
    QWriteLocker lock(&_lock);
    _fields.policy = policy;
    _fields.lockPolicy = locked;
}

quint32 KestRequest::targetRate() const { return get(&Fields::targetRate); }
// Leaves the percent flag alone: 50 set on a request that counts in percent still means 50
// percent.
void KestRequest::setTargetRate(quint32 rate) { set(&Fields::targetRate, rate); }

// The number and its unit change together; otherwise applyBandwidthCap() could run in between and
// read a rate of 5000 as a percentage.
void KestRequest::setTargetRate(quint32 rate, bool isPercent, bool locked)
{
    QWriteLocker lock(&_lock);
    _fields.targetRate = rate;
    _fields.targetRateIsPercent = isPercent;
    _fields.lockTargetRate = locked;
}

quint32 KestRequest::minRate() const { return get(&Fields::minRate); }
void KestRequest::setMinRate(quint32 rate) { set(&Fields::minRate, rate); }

// Keeps the minimum rate and its unit together in the same way.
void KestRequest::setMinRate(quint32 rate, bool isPercent, bool locked)
{
    QWriteLocker lock(&_lock);
    _fields.minRate = rate;
    _fields.minRateIsPercent = isPercent;
    _fields.lockMinRate = locked;
}

quint32 KestRequest::maxRate() const { return get(&Fields::maxRate); }
void KestRequest::setMaxRate(quint32 rate) { set(&Fields::maxRate, rate); }
bool KestRequest::targetRateIsPercent() const { return get(&Fields::targetRateIsPercent); }
void KestRequest::setTargetRateIsPercent(bool isPercent)
{
    set(&Fields::targetRateIsPercent, isPercent);
}
bool KestRequest::minRateIsPercent() const { return get(&Fields::minRateIsPercent); }
void KestRequest::setMinRateIsPercent(bool isPercent) { set(&Fields::minRateIsPercent, isPercent); }
bool KestRequest::lockPolicy() const { return get(&Fields::lockPolicy); }
void KestRequest::setLockPolicy(bool locked) { set(&Fields::lockPolicy, locked); }
bool KestRequest::lockTargetRate() const { return get(&Fields::lockTargetRate); }
void KestRequest::setLockTargetRate(bool locked) { set(&Fields::lockTargetRate, locked); }
bool KestRequest::lockMinRate() const { return get(&Fields::lockMinRate); }
void KestRequest::setLockMinRate(bool locked) { set(&Fields::lockMinRate, locked); }

// Works on the fields directly, because get() and set() would ask for the lock already held here.
// With a cap of 10000, a target of 50 percent and a minimum of 20 percent become 5000 and 2000.
void KestRequest::applyBandwidthCap(quint32 capKbps)
{
    QWriteLocker lock(&_lock);
    if (_fields.targetRateIsPercent) {
        _fields.targetRate = percentOf(_fields.targetRate, capKbps);
        // Clearing the flag marks the rate as absolute, so a second call does not take a
        // percentage of it again.
        _fields.targetRateIsPercent = false;
    }
    if (_fields.minRateIsPercent) {
        _fields.minRate = percentOf(_fields.minRate, capKbps);
        _fields.minRateIsPercent = false;
    }
    // The target is capped before the minimum is compared with it: cap 10000, target 20000 and
    // minimum 15000 end as 10000 and 10000. In the other order the minimum would stay above the
    // target. A cap of 0 brings both to 0.
    if (_fields.targetRate > capKbps)
        _fields.targetRate = capKbps;
    if (_fields.minRate > _fields.targetRate)
        _fields.minRate = _fields.targetRate;
}

bool KestRequest::isLinkCapacityAuto() const { return get(&Fields::linkCapacityAuto); }
quint32 KestRequest::linkCapacity() const { return get(&Fields::linkCapacity); }
void KestRequest::setLinkCapacity(quint32 kbps) { set(&Fields::linkCapacity, kbps); }
bool KestRequest::autoDetectPathMtu() const { return get(&Fields::autoDetectPathMtu); }
void KestRequest::setAutoDetectPathMtu(bool automatic)
{
    set(&Fields::autoDetectPathMtu, automatic);
}
quint16 KestRequest::datagramSize() const { return get(&Fields::datagramSize); }
// Reaches the engine's command line only while automatic path MTU detection is off.
void KestRequest::setDatagramSize(quint16 size) { set(&Fields::datagramSize, size); }
int KestRequest::cipher() const { return get(&Fields::cipher); }
void KestRequest::setCipher(int cipher) { set(&Fields::cipher, cipher); }
int KestRequest::resumeCheck() const { return get(&Fields::resumeCheck); }
// Stored as given; Kest2Transfer passes on only 0 to 3.
void KestRequest::setResumeCheck(int check) { set(&Fields::resumeCheck, check); }
bool KestRequest::createPath() const { return get(&Fields::createPath); }
void KestRequest::setCreatePath(bool create) { set(&Fields::createPath, create); }
bool KestRequest::contentProtection() const { return get(&Fields::contentProtection); }
// Has an effect on the command line only together with a file passphrase.
void KestRequest::setContentProtection(bool protect) { set(&Fields::contentProtection, protect); }
bool KestRequest::httpFallback() const { return get(&Fields::httpFallback); }
void KestRequest::setHttpFallback(bool fallback) { set(&Fields::httpFallback, fallback); }
int KestRequest::httpFallbackPort() const { return get(&Fields::httpFallbackPort); }
void KestRequest::setHttpFallbackPort(int port) { set(&Fields::httpFallbackPort, port); }
int KestRequest::httpProxyPort() const { return get(&Fields::httpProxyPort); }
// For this port and the two next to it, 0 means that the command line names no port.
void KestRequest::setHttpProxyPort(int port) { set(&Fields::httpProxyPort, port); }
int KestRequest::proxyPort() const { return get(&Fields::proxyPort); }
void KestRequest::setProxyPort(int port) { set(&Fields::proxyPort, port); }

// Changing the returned list does not change the request; use setPaths() for that.
QVariantList KestRequest::paths() const { return get(&Fields::paths); }

void KestRequest::addPath(const QString& source, const QString& destination)
{
    QVariantMap item;
    item.insert(PathSourceKey, source);
    item.insert(PathDestinationKey, destination);
    // Locked only now, since the item is still local while it is built. Items keep the order of
    // the calls, and duplicates are kept.
    QWriteLocker lock(&_lock);
    _fields.paths.append(item);
}

// Replaces the whole list. The new one is built without the lock and stored in one step, so
// readers see either the old list or the new one.
void KestRequest::setPaths(const QVariantList& items)
{
    QVariantList cleaned;
    for (const QVariant& value : items) {
        // toMap() of anything that is not a map is an empty map, which is dropped below.
        QVariantMap item = value.toMap();
        for (const QString& key : {PathSourceKey, PathDestinationKey}) {
            const QString text = item.value(key).toString();
            // Inserting an empty text would add the key to a map that lacks it, and an empty map
            // would then pass the check below.
            if (!text.isEmpty())
                item.insert(key, Core::truncateAtNul(text));
        }
        // A list of one map with a source and the number 5 leaves one item. Other keys of a map
        // are kept.
        if (!item.isEmpty())
            cleaned.append(item);
    }
    set(&Fields::paths, cleaned);
}

} // namespace Kest
} // namespace Bren
