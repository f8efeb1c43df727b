#pragma once

#include <QMetaType>

namespace Brenmar {
namespace Transfer {

class ITransferManager;

// A transfer as the manager sees it. The transfer reports its own starts, stops, finishes and
// failures back to the manager it was given through setManager.
class IManagedTransfer
{
public:
    virtual ~IManagedTransfer() = default;

    virtual int state() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRetryable() = 0;
    virtual void setManager(ITransferManager* manager) = 0;
    virtual void wasQueued() {}
    virtual void willRetry(int attemptsLeft, int intervalSeconds)
    {
        Q_UNUSED(attemptsLeft)
        Q_UNUSED(intervalSeconds)
    }
    virtual void retryTimerDidTick(int secondsLeft) { Q_UNUSED(secondsLeft) }
};

} // namespace Transfer
} // namespace Brenmar

Q_DECLARE_METATYPE(Brenmar::Transfer::IManagedTransfer*)
