/*
 * Stands between a KestFileTransfer and a transfer manager in tests: it tells the manager about
 * starts and stops, passes on how the file transfer ended, and records the retry calls it gets
 * back. Without a manager it still drives the file transfer but notifies nobody.
 */
#pragma once

#include <transfer/IManagedTransfer.h>
#include <transfer/ITransferManager.h>
#include <transfer/KestFileTransfer.h>

#include <QList>
#include <QObject>
#include <QPair>

#include <functional>

// What the application's transfer object does for the framework: it reports its own starts and
// stops, and turns the file transfer's end into a finish or a failure.
class ManagedFileTransfer : public QObject, public Brenmar::Transfer::IManagedTransfer
{
public:
    explicit ManagedFileTransfer(Brenmar::Transfer::KestFileTransfer* file) : _file(file)
    {
        // The wrapper takes ownership of the file transfer, so the pointer must not be null and
        // the caller must not delete it.
        file->setParent(this);
        connect(file, &Brenmar::Transfer::KestFileTransfer::finished, this, [this] {
            if (_manager)
                _manager->transferDidFinish(this);
        });
        connect(file, &Brenmar::Transfer::KestFileTransfer::error, this, [this] {
            if (_manager)
                _manager->transferDidFail(this);
        });
    }

    int state() override { return _file->state(); }
    void start() override
    {
        ++starts;
        // The manager hears of the start before the file transfer begins, so that an end reported
        // during start() cannot reach it first.
        if (_manager)
            _manager->transferWillStart(this);
        _file->start();
    }
    void stop() override
    {
        if (_manager)
            _manager->transferWillStop(this);
        _file->stop();
    }
    bool isRetryable() override { return _file->isRetryable(); }
    void setManager(Brenmar::Transfer::ITransferManager* manager) override { _manager = manager; }
    void willRetry(int attemptsLeft, int intervalSeconds) override
    {
        retries.append({attemptsLeft, intervalSeconds});
        // The hook runs after the retry has been recorded, so it already sees the new entry.
        if (onWillRetry)
            onWillRetry();
    }
    void retryTimerDidTick(int secondsLeft) override { ticks.append(secondsLeft); }

    Brenmar::Transfer::KestFileTransfer* file() const { return _file; }

    int starts = 0;
    QList<QPair<int, int>> retries;
    QList<int> ticks;
    std::function<void()> onWillRetry;

private:
    Brenmar::Transfer::KestFileTransfer* _file;
    // Not owned; whoever sets the manager has to keep it alive or set null.
    Brenmar::Transfer::ITransferManager* _manager = nullptr;
};
