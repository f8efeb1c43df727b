#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace Standin {

// Paces the copying to a rate in kilobits per second: chunks of about 50 ms at that rate, and
// how long to wait before the next one may go. A new rate starts a new measuring window.
class RateLimiter
{
public:
    static constexpr qint64 MinChunkBytes = 256;
    static constexpr qint64 MaxChunkBytes = 64 * 1024;

    void setRate(quint32 kbps);
    quint32 rate() const { return _kbps; }

    qint64 chunkBytes() const;
    void account(qint64 bytes);
    int waitMs() const;

private:
    quint32 _kbps = 0;
    QElapsedTimer _window;
    quint64 _bytes = 0;
};

} // namespace Standin
