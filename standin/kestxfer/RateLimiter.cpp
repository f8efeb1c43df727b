/*
 * Paces a copy by comparing the time that the bytes counted since setRate() should take with the
 * time that has passed. setRate() must come first, because waitMs() divides by the rate.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace Standin {

void RateLimiter::setRate(quint32 kbps)
{
    _kbps = std::max<quint32>(kbps, 1);
    _window.start();
    _bytes = 0;
}

qint64 RateLimiter::chunkBytes() const
{
    // At 8000 kbps this is 1000000 bytes per second, and a twentieth of that gives chunks of 50000
    // bytes.
    const qint64 bytesPerSecond = qint64(_kbps) * 1000 / 8;
    return std::clamp<qint64>(bytesPerSecond / 20, MinChunkBytes, MaxChunkBytes);
}

void RateLimiter::account(qint64 bytes)
{
    _bytes += quint64(bytes);
}

int RateLimiter::waitMs() const
{
    // A kilobit per second moves one bit per millisecond.
    const quint64 dueMs = _bytes * 8 / _kbps;
    const quint64 elapsedMs = quint64(_window.elapsed());
    // With 50000 bytes at 8000 kbps due after 50 ms and 20 ms gone, the wait is 30 ms. One answer
    // is at most a second, so a longer debt takes several calls.
    return dueMs > elapsedMs ? int(std::min<quint64>(dueMs - elapsedMs, 1000)) : 0;
}

} // namespace Standin
