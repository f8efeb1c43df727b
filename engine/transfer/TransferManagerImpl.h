#pragma once

#include <transfer/IConcurrencyLimitingQueueingStrategyDelegate.h>
#include <transfer/IManagedTransfer.h>
#include <transfer/INoQueueingStrategyDelegate.h>
#include <transfer/ITransferManager.h>
#include <transfer/RetryAttempt.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace Brenmar {
namespace Transfer {

class IQueueingStrategy;

// Keeps every managed transfer in one of the queued, active and done lists, starts queued ones
// as the strategy allows and restarts retryable failures after a countdown. It never owns or
// deletes a transfer.
class TransferManagerImpl : public QObject,
                            public ITransferManager,
                            public INoQueueingStrategyDelegate,
                            public IConcurrencyLimitingQueueingStrategyDelegate
{
    Q_OBJECT
public:
    TransferManagerImpl();
    ~TransferManagerImpl() override;

    void add(IManagedTransfer* transfer);
    void remove(IManagedTransfer* transfer);
    bool isRetrying(IManagedTransfer* transfer) const;
    bool holds(IManagedTransfer* transfer) const;

    void setQueueingStrategy(const QString& identifier);
    void setConcurrencyLimit(int limit);
    void setRetryEnabled(bool enabled) { _retryEnabled = enabled; }
    void setRetryAttempts(int attempts) { _maxRetryAttempts = attempts; }
    void setRetryInterval(int seconds) { _retryInterval = seconds; }
    // Milliseconds per second of retry countdown; applies to countdowns created afterwards.
    void setRetryTickInterval(int msec) { _retryTickInterval = msec; }

    QList<IManagedTransfer*> queuedTransfers() const { return _queued; }
    QList<IManagedTransfer*> activeTransfers() const { return _active; }
    QList<IManagedTransfer*> doneTransfers() const { return _done; }

    void transferWillStart(IManagedTransfer* transfer) override;
    void transferWillStop(IManagedTransfer* transfer) override;
    void transferDidFinish(IManagedTransfer* transfer) override;
    void transferDidFail(IManagedTransfer* transfer) override;
    void transferAsksToRun(IManagedTransfer* transfer) override;

    void shouldDequeue(NoQueueingStrategy* strategy) override;
    void shouldDequeue(ConcurrencyLimitingQueueingStrategy* strategy) override;
    int numberOfActiveTransfers(ConcurrencyLimitingQueueingStrategy* strategy) override;

Q_SIGNALS:
    void doneTransfer(Brenmar::Transfer::IManagedTransfer* transfer);

private Q_SLOTS:
    void onRetry();
    void onTick(int secondsLeft);

private:
    void dequeue();
    void finish(IManagedTransfer* transfer);
    void discardAttempt(IManagedTransfer* transfer);
    void replaceStrategy(IQueueingStrategy* strategy);
    IManagedTransfer* transferOf(QObject* attempt) const;

    QList<IManagedTransfer*> _active;
    QList<IManagedTransfer*> _done;
    QList<IManagedTransfer*> _queued;
    QHash<IManagedTransfer*, RetryAttempt*> _retries;
    IQueueingStrategy* _strategy = nullptr;
    bool _retryEnabled = false;
    int _maxRetryAttempts = 0;
    int _retryInterval = 0;
    int _retryTickInterval = RetryAttempt::DefaultTickInterval;
    // Active transfers the user stopped: the engine's answer to the cancel may be a retryable
    // error, which must not bring the transfer back.
    QSet<IManagedTransfer*> _stopRequested;
};

} // namespace Transfer
} // namespace Brenmar
