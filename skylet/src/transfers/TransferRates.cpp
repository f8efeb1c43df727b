#include "Transfer.h"

#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <ux/Logger.h>

#include <algorithm>

namespace Skylet {

namespace {

// From here on a rate is its own full scale.
constexpr quint64 FULL_SCALE_ROUNDING_LIMIT = 100000000000000ULL;
constexpr quint64 MINIMUM_FULL_SCALE = 1000000ULL;

// Whether the user limits the connection in the transfer's direction, and to how many bit/s.
bool userLimit(bool download, quint64* limit)
{
    const bool enabled = download ? Settings::connectionLimitDownloadEnable()
                                  : Settings::connectionLimitUploadEnable();
    if (enabled)
        *limit = quint64(download ? Settings::connectionLimitDownloadBitsPerSecond()
                                  : Settings::connectionLimitUploadBitsPerSecond());
    return enabled;
}

} // namespace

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
            if (autoRate()) {
                capacity = std::max(capacity, cap);
                setAutoRate(false);
            }
            rate = std::min(rate, cap);
        }
    }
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

} // namespace Skylet
