#include "RetryAttempt.h"

#include <transfer/TransferLogging.h>

#include <QPointer>
#include <QtGlobal>

namespace Brenmar {
namespace Transfer {

RetryAttempt::RetryAttempt(int tickInterval)
{
    _timer.setInterval(tickInterval);
    connect(&_timer, &QTimer::timeout, this, &RetryAttempt::onTimeout);
}

void RetryAttempt::start(int seconds)
{
    _elapsed = 0;
    _total = seconds;
    _timer.setSingleShot(false);
    _timer.start();
}

void RetryAttempt::stop()
{
    _timer.stop();
    _elapsed = 0;
    _total = 0;
}

void RetryAttempt::onTimeout()
{
    trace("RetryAttempt::onTimeout()");
    ++_elapsed;
    // An interval of 0 still takes one tick; it must read as 0 seconds left, never -1.
    const QPointer<RetryAttempt> self(this);
    emit tick(qMax(0, _total - _elapsed));
    // Whoever handled the tick may have stopped the countdown (the transfer was started, stopped
    // or removed meanwhile): then no retry follows.
    if (self && _timer.isActive() && _elapsed >= _total) {
        _timer.stop();
        ++_attempts;
        emit retry();
    }
}

} // namespace Transfer
} // namespace Brenmar
