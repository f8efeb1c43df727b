#include "TransferManager.h"

namespace Skylet {

bool TransferManager::settleNewTransfer(QPointer<Transfer>, quint16* code, QString*)
{
    *code = 200;
    return true;
}

void TransferManager::giveUp(QPointer<Transfer>) {}

bool TransferManager::approveHost(QString, quint16*, QString*)
{
    return false;
}

} // namespace Skylet
