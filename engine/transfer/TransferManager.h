#pragma once

#include <transfer/IManagedTransfer.h>

#include <QObject>

namespace Brenmar {
namespace Transfer {

class TransferManagerImpl;

// The process-wide front of the framework; every call goes to its implementation.
class TransferManager : public QObject
{
    Q_OBJECT
public:
    static TransferManager* instance();

    explicit TransferManager(QObject* parent = nullptr);
    ~TransferManager() override;

    void add(IManagedTransfer* transfer);
    void remove(IManagedTransfer* transfer);
    bool isRetrying(IManagedTransfer* transfer) const;
    // Whether the transfer is queued, active, done or counting down here. Compares pointers
    // only, so it may be asked about a transfer deleted since.
    bool holds(IManagedTransfer* transfer) const;
    void setQueueing(bool enabled);
    void setConcurrencyLimit(int limit);
    void setRetryEnabled(bool enabled);
    void setRetryAttempts(int attempts);
    void setRetryInterval(int seconds);
    // Milliseconds per second of retry countdown, for tests.
    void setRetryTickInterval(int msec);

Q_SIGNALS:
    void doneTransfer(Brenmar::Transfer::IManagedTransfer* transfer);

private Q_SLOTS:
    void onDoneTransfer(Brenmar::Transfer::IManagedTransfer* transfer);

private:
    TransferManagerImpl* _impl;
};

} // namespace Transfer
} // namespace Brenmar
