/*
 * Forwards the calls of the public class to one TransferManagerImpl, which it creates and owns,
 * and relays that object's doneTransfer signal as its own. The transfers themselves stay with
 * their callers. Queueing must be switched on before a concurrency limit is set.
 */
#include "TransferManager.h"

#include <transfer/IQueueingStrategy.h>
#include <transfer/TransferLogging.h>
#include <transfer/TransferManagerImpl.h>

namespace Brenmar {
namespace Transfer {

TransferManager* TransferManager::instance()
{
    // Lives until the process ends, as the transfers it manages may.
    static TransferManager* front = new TransferManager;
    return front;
}

TransferManager::TransferManager(QObject* parent)
    : QObject(parent)
    , _impl(new TransferManagerImpl)
{
    connect(_impl, &TransferManagerImpl::doneTransfer, this, &TransferManager::onDoneTransfer);
}

TransferManager::~TransferManager()
{
    // The implementation has no QObject parent, so nothing else deletes it.
    delete _impl;
}

void TransferManager::add(IManagedTransfer* transfer)
{
    _impl->add(transfer);
}

void TransferManager::remove(IManagedTransfer* transfer)
{
    _impl->remove(transfer);
}

bool TransferManager::isRetrying(IManagedTransfer* transfer) const
{
    return _impl->isRetrying(transfer);
}

bool TransferManager::holds(IManagedTransfer* transfer) const
{
    return _impl->holds(transfer);
}

// Each call installs a new strategy object, so a limit set earlier is gone. With queueing off,
// setConcurrencyLimit has no effect.
void TransferManager::setQueueing(bool enabled)
{
    _impl->setQueueingStrategy(enabled ? ConcurrencyLimitingQueueingStrategyIdentifier
                                       : NoQueueingStrategyIdentifier);
}

void TransferManager::setConcurrencyLimit(int limit)
{
    _impl->setConcurrencyLimit(limit);
}

void TransferManager::setRetryEnabled(bool enabled)
{
    _impl->setRetryEnabled(enabled);
}

// Counts restarts after the first run: with 2, a transfer that keeps failing is started three
// times before it is reported as done.
void TransferManager::setRetryAttempts(int attempts)
{
    _impl->setRetryAttempts(attempts);
}

void TransferManager::setRetryInterval(int seconds)
{
    _impl->setRetryInterval(seconds);
}

void TransferManager::setRetryTickInterval(int msec)
{
    _impl->setRetryTickInterval(msec);
}

void TransferManager::onDoneTransfer(IManagedTransfer* transfer)
{
    trace("TransferManagerImpl::onDoneTransfers()");
    emit doneTransfer(transfer);
}

} // namespace Transfer
} // namespace Brenmar
