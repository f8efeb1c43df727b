#pragma once

#include <transfer/IManagedTransfer.h>
#include <transfer/ITransferManager.h>
#include <transfer/TransferManager.h>

#include <QList>
#include <QPair>

namespace SkyletTest {

// A transfer that only tells the framework what a real one would: it reports its starts, and a test
// makes it fail. It takes itself out of the framework when it goes.
class ManagedTestTransfer : public Brenmar::Transfer::IManagedTransfer
{
public:
    ~ManagedTestTransfer() override
    {
        Brenmar::Transfer::TransferManager::instance()->remove(this);
    }

    int state() override { return 0; }
    void start() override
    {
        ++starts;
        if (_manager)
            _manager->transferWillStart(this);
    }
    void stop() override
    {
        if (_manager)
            _manager->transferWillStop(this);
    }
    bool isRetryable() override { return true; }
    void setManager(Brenmar::Transfer::ITransferManager* manager) override { _manager = manager; }
    void willRetry(int attemptsLeft, int intervalSeconds) override
    {
        retries.append({attemptsLeft, intervalSeconds});
    }

    void fail()
    {
        if (_manager)
            _manager->transferDidFail(this);
    }

    int starts = 0;
    // What each willRetry carried: attempts left and the interval in seconds.
    QList<QPair<int, int>> retries;

private:
    Brenmar::Transfer::ITransferManager* _manager = nullptr;
};

} // namespace SkyletTest
