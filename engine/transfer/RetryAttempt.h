#pragma once

#include <QObject>
#include <QTimer>

namespace Brenmar {
namespace Transfer {

// The countdown before one transfer is started again, and the number of retries made so far.
class RetryAttempt : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTickInterval = 1000; // ms per second of countdown

    explicit RetryAttempt(int tickInterval = DefaultTickInterval);

    void start(int seconds);
    void stop();
    int attempts() const { return _attempts; }
    bool isCountingDown() const { return _timer.isActive(); }

Q_SIGNALS:
    void tick(int secondsLeft);
    void retry();

private Q_SLOTS:
    void onTimeout();

private:
    int _attempts = 0;
    QTimer _timer;
    int _elapsed = 0;
    int _total = 0;
};

} // namespace Transfer
} // namespace Brenmar
