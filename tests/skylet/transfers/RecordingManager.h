#pragma once

#include <transfers/Transfer.h>

#include <transfer/ITransferManager.h>

#include <QObject>
#include <QStringList>

// A framework manager that only writes down what a transfer tells it, in one list with the
// transfer's own stateChanged and transferProgress signals, so that tests see their order.
// Each call notes the state the transfer holds at that moment: "didFinish@5".
class RecordingManager : public Brenmar::Transfer::ITransferManager
{
public:
    void watch(Skylet::Transfer* transfer)
    {
        QObject::connect(transfer, &Skylet::Transfer::stateChanged, transfer, [this](int state) {
            events << QStringLiteral("stateChanged(%1)").arg(state);
        });
        QObject::connect(transfer, &Skylet::Transfer::transferProgress, transfer,
                         [this](float progress) {
                             events << QStringLiteral("transferProgress(%1)").arg(progress);
                         });
        transfer->setManager(this);
    }

    void transferWillStart(Brenmar::Transfer::IManagedTransfer* transfer) override
    {
        note("willStart", transfer);
    }
    void transferWillStop(Brenmar::Transfer::IManagedTransfer* transfer) override
    {
        note("willStop", transfer);
    }
    void transferDidFinish(Brenmar::Transfer::IManagedTransfer* transfer) override
    {
        note("didFinish", transfer);
    }
    void transferDidFail(Brenmar::Transfer::IManagedTransfer* transfer) override
    {
        note("didFail", transfer);
    }
    void transferAsksToRun(Brenmar::Transfer::IManagedTransfer* transfer) override
    {
        note("asksToRun", transfer);
    }

    QStringList events;

private:
    void note(const char* call, Brenmar::Transfer::IManagedTransfer* transfer)
    {
        events << QStringLiteral("%1@%2").arg(QLatin1String(call)).arg(transfer->state());
    }
};
