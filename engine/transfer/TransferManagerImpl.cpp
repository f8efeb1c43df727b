#include "TransferManagerImpl.h"

#include <transfer/ConcurrencyLimitingQueueingStrategy.h>
#include <transfer/NoQueueingStrategy.h>
#include <transfer/TransferLogging.h>

#include <QtGlobal>

namespace Brenmar {
namespace Transfer {

TransferManagerImpl::TransferManagerImpl()
{
    setQueueingStrategy(NoQueueingStrategyIdentifier);
}

TransferManagerImpl::~TransferManagerImpl()
{
    delete _strategy;
    qDeleteAll(_retries);
}

void TransferManagerImpl::add(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::add()");
    transfer->setManager(this);
    _queued.append(transfer);
    if (_strategy->processQueue())
        transfer->wasQueued();
}

void TransferManagerImpl::remove(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::remove()");
    transfer->setManager(nullptr);
    // The application may remove a transfer from within its own countdown tick.
    discardAttempt(transfer);
    _stopRequested.remove(transfer);
    _active.removeAll(transfer);
    _done.removeAll(transfer);
    _queued.removeAll(transfer);
    _strategy->processQueue();
}

bool TransferManagerImpl::isRetrying(IManagedTransfer* transfer) const
{
    return _retries.contains(transfer);
}

bool TransferManagerImpl::holds(IManagedTransfer* transfer) const
{
    return _queued.contains(transfer) || _active.contains(transfer) || _done.contains(transfer)
           || _retries.contains(transfer);
}

void TransferManagerImpl::setQueueingStrategy(const QString& identifier)
{
    if (identifier == NoQueueingStrategyIdentifier) {
        auto* strategy = new NoQueueingStrategy;
        strategy->setDelegate(this);
        replaceStrategy(strategy);
        // Each pass starts one queued transfer; a start may fail at once and shrink the lists.
        for (int pass = 0; pass < _active.size() + _queued.size(); ++pass)
            _strategy->processQueue();
    } else if (identifier == ConcurrencyLimitingQueueingStrategyIdentifier) {
        auto* strategy = new ConcurrencyLimitingQueueingStrategy;
        strategy->setDelegate(this);
        replaceStrategy(strategy);
    }
}

void TransferManagerImpl::replaceStrategy(IQueueingStrategy* strategy)
{
    delete _strategy;
    _strategy = strategy;
}

void TransferManagerImpl::setConcurrencyLimit(int limit)
{
    auto* strategy = dynamic_cast<ConcurrencyLimitingQueueingStrategy*>(_strategy);
    if (!strategy)
        return;
    const int oldLimit = strategy->concurrencyLimit();
    strategy->setConcurrencyLimit(limit);
    // In 64 bits: the limits come from the settings unchecked and their difference may overflow.
    const qint64 passes = qMin(qAbs(qint64(limit) - qint64(oldLimit)), qint64(_queued.size()));
    for (qint64 pass = 0; pass < passes; ++pass)
        _strategy->processQueue();
}

// Only the strategy hands out places: a start reported by a transfer that is queued or done moves
// it nowhere.
void TransferManagerImpl::transferWillStart(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::transferWillStart()");
    _stopRequested.remove(transfer);
    if (RetryAttempt* attempt = _retries.value(transfer))
        attempt->stop();
}

// A queued transfer keeps its place, and an active one (waiting for a retry) starts in its own;
// any other goes to the end of the queue and starts when the strategy gives it a place.
void TransferManagerImpl::transferAsksToRun(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::transferAsksToRun()");
    if (_queued.contains(transfer))
        return;
    if (_active.contains(transfer)) {
        transfer->start();
        return;
    }
    _done.removeAll(transfer);
    transfer->setManager(this);
    _queued.append(transfer);
    _strategy->processQueue();
    if (_queued.contains(transfer))
        transfer->wasQueued();
}

void TransferManagerImpl::transferWillStop(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::transferWillStop()");
    if (_queued.removeOne(transfer)) {
        _done.append(transfer);
        _strategy->processQueue();
    } else if (_retries.contains(transfer)) {
        discardAttempt(transfer);
        _active.removeOne(transfer);
        _done.append(transfer);
        _strategy->processQueue();
    } else if (_active.contains(transfer)) {
        _stopRequested.insert(transfer);
    }
}

void TransferManagerImpl::transferDidFinish(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::transferDidFinish()");
    // A late or repeated report for a transfer that is no longer running changes nothing.
    if (!_active.contains(transfer))
        return;
    finish(transfer);
}

void TransferManagerImpl::transferDidFail(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::transferDidFail()");
    if (!_active.contains(transfer))
        return;
    const bool stoppedByUser = _stopRequested.contains(transfer);
    if (_retryEnabled && !stoppedByUser && transfer->isRetryable()) {
        RetryAttempt* attempt = _retries.value(transfer);
        if (!attempt) {
            attempt = new RetryAttempt(_retryTickInterval);
            _retries.insert(transfer, attempt);
            connect(attempt, &RetryAttempt::retry, this, &TransferManagerImpl::onRetry);
            connect(attempt, &RetryAttempt::tick, this, &TransferManagerImpl::onTick);
        }
        if (attempt->attempts() < _maxRetryAttempts) {
            transfer->willRetry(_maxRetryAttempts - attempt->attempts() - 1, _retryInterval);
            attempt->start(_retryInterval);
            return;
        }
    }
    finish(transfer);
}

void TransferManagerImpl::finish(IManagedTransfer* transfer)
{
    discardAttempt(transfer);
    _stopRequested.remove(transfer);
    _active.removeOne(transfer);
    _done.append(transfer);
    emit doneTransfer(transfer);
    _strategy->processQueue();
}

// The attempt may be the sender of the signal chain we are in, so it goes through the event loop.
void TransferManagerImpl::discardAttempt(IManagedTransfer* transfer)
{
    RetryAttempt* attempt = _retries.take(transfer);
    if (!attempt)
        return;
    attempt->stop();
    attempt->disconnect();
    attempt->deleteLater();
}

void TransferManagerImpl::shouldDequeue(NoQueueingStrategy*)
{
    dequeue();
}

void TransferManagerImpl::shouldDequeue(ConcurrencyLimitingQueueingStrategy*)
{
    dequeue();
}

void TransferManagerImpl::dequeue()
{
    trace("TransferManagerImpl::shouldDequeue()");
    if (_queued.isEmpty())
        return;
    IManagedTransfer* transfer = _queued.takeFirst();
    _active.append(transfer);
    transfer->start();
}

int TransferManagerImpl::numberOfActiveTransfers(ConcurrencyLimitingQueueingStrategy*)
{
    trace("TransferManagerImpl::numberOfActiveTransfers()");
    return int(_active.size());
}

IManagedTransfer* TransferManagerImpl::transferOf(QObject* attempt) const
{
    auto* retryAttempt = qobject_cast<RetryAttempt*>(attempt);
    return retryAttempt ? _retries.key(retryAttempt, nullptr) : nullptr;
}

void TransferManagerImpl::onRetry()
{
    trace("TransferManagerImpl::onRetry()");
    if (IManagedTransfer* transfer = transferOf(sender()))
        transfer->start();
}

void TransferManagerImpl::onTick(int secondsLeft)
{
    trace("TransferManagerImpl::onTick()");
    if (IManagedTransfer* transfer = transferOf(sender()))
        transfer->retryTimerDidTick(secondsLeft);
}

} // namespace Transfer
} // namespace Brenmar
