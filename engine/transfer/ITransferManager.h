#pragma once

namespace Brenmar {
namespace Transfer {

class IManagedTransfer;

// What a managed transfer tells the manager it was given.
class ITransferManager
{
public:
    virtual ~ITransferManager() = default;

    virtual void transferWillStart(IManagedTransfer* transfer) = 0;
    virtual void transferWillStop(IManagedTransfer* transfer) = 0;
    virtual void transferDidFinish(IManagedTransfer* transfer) = 0;
    virtual void transferDidFail(IManagedTransfer* transfer) = 0;
    // The application wants the transfer to run again (a resume); the manager starts it when its
    // queueing lets it.
    virtual void transferAsksToRun(IManagedTransfer* transfer) = 0;
};

} // namespace Transfer
} // namespace Brenmar
