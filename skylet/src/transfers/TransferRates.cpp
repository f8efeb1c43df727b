/*
 * Sets a transfer's target rate within the user's connection limit and the bandwidth cap, and
 * applies a modify request to its rate settings. modifyRates() copies the current settings into a
 * RateChange, overwrites what the request gives and checks the result as a whole before it calls a
 * setter, so a refused request leaves the settings as they were. SetTargetRate() is its last rate
 * setter and also serves Transfer::start(), where it fits the existing target to the limits of the
 * moment.
 */
#include "Transfer.h"

#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferPropertyMap.h"
#include "transfers/WordTable.h"

#include <kest/KestTransfer.h>
#include <ux/Logger.h>

#include <algorithm>

namespace Skylet {

namespace {

// From here on a rate is its own full scale.
constexpr quint64 FULL_SCALE_ROUNDING_LIMIT = 100000000000000ULL;
// Floor of the scale, so that a very low or zero rate still gets a usable one: a rate of 0 gives
// at least 1000000.
constexpr quint64 MINIMUM_FULL_SCALE = 1000000ULL;

// Whether the user limits the connection in the transfer's direction, and to how many bit/s.
bool userLimit(bool download, quint64* limit)
{
    // *limit is written only when the limit is switched on. SetTargetRate() relies on this: it
    // passes a capacity already filled in, which survives when there is no limit.
    const bool enabled = download ? Settings::connectionLimitDownloadEnable()
                                  : Settings::connectionLimitUploadEnable();
    if (enabled)
        *limit = quint64(download ? Settings::connectionLimitDownloadBitsPerSecond()
                                  : Settings::connectionLimitUploadBitsPerSecond());
    return enabled;
}

const QString FIXED_POLICY = QStringLiteral("fixed");

// The words a lock flag takes, compared exactly: "Yes" or " true" is no answer.
constexpr TransferWord LockWords[] = {{"yes", 1}, {"true", 1}, {"no", 0}, {"false", 0}};

// The new rate settings of a modify request, each the current one where the request has none.
struct RateChange
{
    // modifyRates() fills this struct by position, so the order of the fields is part of its use.
    // Swapping two locks or two rates here would still compile and mix up the settings.
    QString policy;
    bool lockPolicy = false;
    bool lockTarget = false;
    bool lockMinimum = false;
    quint64 minimum = 0;
    quint64 cap = 0;
    quint64 target = 0;
};

// Returns false every time, so a caller can set the text and leave in one statement. The error
// pointer may be null.
bool refuse(QString* error, const char* message)
{
    if (error)
        *error = QLatin1String(message);
    return false;
}

// An absent key is a success that leaves *lock alone, so the current setting stands. A bool true
// passes as well, since its text is "true", while the number 1 becomes "1" and is refused.
bool readLock(const QVariantMap& options, const QString& key, bool* lock)
{
    const auto found = options.constFind(key);
    if (found == options.constEnd())
        return true;
    int value = 0;
    if (!valueOf(LockWords, found->toString(), &value))
        return false;
    *lock = value != 0;
    return true;
}

// Writes *rate only after a successful conversion: a text such as "fast" returns false and an
// absent key returns true, both with the old value still in place.
bool readRate(const QVariantMap& options, const QString& key, quint64* rate)
{
    const auto found = options.constFind(key);
    if (found == options.constEnd())
        return true;
    bool ok = false;
    const quint64 value = found->toULongLong(&ok);
    if (ok)
        *rate = value;
    return ok;
}

} // namespace

// Takes the largest of the rounded rate, the floor and the bandwidth cap. A cap of 0 has no effect
// on the maximum, and a cap above the rounded rate becomes the scale itself.
quint64 Transfer::monitorMaximumRate(quint64 rate)
{
    quint64 scale = rate < FULL_SCALE_ROUNDING_LIMIT
                        ? TheCreator::utils()->roundUpOrderOfMagnitude(rate)
                        : rate;
    scale = std::max(scale, MINIMUM_FULL_SCALE);
    // Without a file transfer there is no cap to show.
    if (checkValid())
        scale = std::max(scale, _fileTransfer->bandwidthCap());
    return scale;
}

// With checkMode the user's limit is applied first and the cap second. Asked for 80000000 with a
// limit of 50000000 and a cap of 20000000, the capacity becomes 50000000, auto rate goes off, and
// the rate drops to 50000000 and then to 20000000. Without checkMode the limit, the auto rate
// choice and the engine's network capacity are left as they are, and only the cap applies.
void Transfer::SetTargetRate(quint64 bps, bool checkMode)
{
    if (!checkValid())
        return;
    const bool percent = _fileTransfer->isTargetRatePct();
    Ux::Core::debug(
        QStringLiteral("Transfer::SetTargetRate(%1 bps,%2 checkMode) - isTargetRatePct(): %3")
            .arg(bps)
            .arg(int(checkMode))
            .arg(int(percent)));
    quint64 rate = bps;
    quint64 capacity = 0;
    // A percentage of the link is not limited here.
    if (!percent) {
        // The fallback capacity when no user limit applies; userLimit() overwrites it only when
        // there is one.
        capacity = monitorMaximumRate(rate);
        if (checkMode) {
            const bool limited = userLimit(isDownload(), &capacity);
            setAutoRate(!limited);
            if (limited)
                rate = std::min(rate, capacity);
            _fileTransfer->setNetworkCapacity(capacity);
        }
        const quint64 cap = _fileTransfer->bandwidthCap();
        if (cap != 0) {
            // A cap ends auto rate, so a requested rate of 0 takes the capacity below and not 0.
            if (autoRate()) {
                capacity = std::max(capacity, cap);
                setAutoRate(false);
            }
            rate = std::min(rate, cap);
        }
    }
    // A rate of 0 stays 0 under auto rate and otherwise becomes the capacity. For a percentage
    // target the capacity was never filled in, so 0 stays 0 there too.
    if (rate > 0)
        _fileTransfer->setTargetRate(rate);
    else
        _fileTransfer->setTargetRate(autoRate() ? 0 : capacity);
    if (_state == Removed)
        return;
    Ux::Core::debug(QStringLiteral("Transfer::SetTargetRate() - target: %1 bps, capacity: %2 "
                                   "bps, bwcap: %3 bps, autorate: %4")
                        .arg(_fileTransfer->targetRate())
                        .arg(_fileTransfer->networkCapacity())
                        .arg(_fileTransfer->bandwidthCap())
                        .arg(int(autoRate())));
}

// Equal values pass, and the first failing test supplies the message. With minimum 2000, cap 4000
// and target 5000 the first two tests pass and the third refuses, because the cap is below the
// target.
bool Transfer::checkRates(quint64 minimum, quint64 cap, quint64 target, QString* error)
{
    QString message;
    quint64 limit = 0;
    const bool download = isDownload();
    // The order matters for the text only: a minimum above the cap but not above the target
    // implies a cap below the target, so the third test would refuse it too, with a less direct
    // message.
    if (minimum > target)
        message = QStringLiteral("Minimum rate %1 > Target Rate %2").arg(minimum).arg(target);
    else if (cap != 0 && minimum > cap)
        message = QStringLiteral("Minimum rate %1 > Bandwidth Cap Rate %2").arg(minimum).arg(cap);
    else if (cap != 0 && cap < target)
        message = QStringLiteral("Banwidth cap %1 < Target rate %2").arg(cap).arg(target);
    else if (userLimit(download, &limit) && target > limit)
        message = (download ? QStringLiteral("Target Rate %1 > User download limit %2")
                            : QStringLiteral("Target Rate %1 > User upload limit %2"))
                      .arg(target)
                      .arg(limit);
    if (message.isEmpty())
        return true;
    if (error)
        *error = message;
    return false;
}

// Returns false without touching *error when checkValid() fails; the refusals further down set a
// text if the caller gave a pointer.
bool Transfer::modifyRates(QVariantMap options, QString* error)
{
    if (!checkValid())
        return false;
    RateChange change{policy(),
                      _fileTransfer->isPolicyLocked(),
                      _fileTransfer->isTargetRateLocked(),
                      _fileTransfer->isMinimumRateLocked(),
                      _fileTransfer->minimumRate(),
                      _fileTransfer->bandwidthCap(),
                      _fileTransfer->targetRate()};
    const auto policyFound = options.constFind(TransferKeys::POLICY);
    if (policyFound != options.constEnd()) {
        change.policy = policyFound->toString().toLower().trimmed();
        if (change.policy.isEmpty())
            return refuse(error, "Could not parse rate policy.");
    }
    if (!readLock(options, TransferKeys::LOCK_POLICY, &change.lockPolicy))
        return refuse(error, "Could no parse lock policy.");
    if (!readLock(options, TransferKeys::LOCK_TARGET, &change.lockTarget))
        return refuse(error, "Could not parse lock target rate.");
    if (!readLock(options, TransferKeys::LOCK_MINIMUM, &change.lockMinimum))
        return refuse(error, "Could not parse lock minimum.");
    if (!readRate(options, TransferKeys::MINIMUM_RATE, &change.minimum))
        return refuse(error, "Could not parse minimum rate.");
    if (!readRate(options, TransferKeys::BANDWIDTH_CAP, &change.cap))
        return refuse(error, "Could not parse bandwidth cap.");
    if (!readRate(options, TransferKeys::TARGET_RATE, &change.target))
        return refuse(error, "Could not parse target rate.");
    // A fixed rate has no minimum. Both a given and the current word are lower-case already.
    if (change.policy == FIXED_POLICY)
        change.minimum = 0;
    // The last point at which the request can be refused. From here on the setters change the
    // transfer one after another, so any new check belongs above this line.
    if (!checkRates(change.minimum, change.cap, change.target, error))
        return false;

    Bren::Kest::KestTransfer* kest = engine();
    kest->setLockMinRate(change.lockMinimum);
    kest->setLockTargetRate(change.lockTarget);
    setPolicy(change.policy);
    kest->setLockPolicy(change.lockPolicy);
    _fileTransfer->setMinimumRate(change.minimum);
    _fileTransfer->setBwCap(change.cap);
    // Must follow setBwCap(), because SetTargetRate() reads the cap back and would otherwise clip
    // the new target to the old one.
    SetTargetRate(change.target, true);
    // A running engine takes the new rates at once; before the run they wait in the request.
    _fileTransfer->sendRate();
    return true;
}

} // namespace Skylet
