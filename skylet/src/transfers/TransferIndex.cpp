#include "TransferIndex.h"

#include "transfers/Transfer.h"

namespace Skylet {

void TransferIndex::insert(Transfer* transfer)
{
    if (!transfer)
        return;
    auto found = _entries.find(transfer);
    if (found != _entries.end() && found->transfer) {
        refresh(transfer);
        return;
    }
    // A key whose guarded pointer is null belonged to a transfer deleted elsewhere; the new
    // object at the same address replaces it.
    if (found != _entries.end())
        remove(transfer);
    Entry entry;
    entry.transfer = transfer;
    entry.sequence = _nextSequence++;
    readInto(transfer, &entry);
    _entries.insert(transfer, entry);
    link(transfer, entry);
}

void TransferIndex::refresh(Transfer* transfer)
{
    auto found = _entries.find(transfer);
    if (found == _entries.end() || !found->transfer)
        return;
    unlink(*found);
    readInto(transfer, &*found);
    link(transfer, *found);
}

void TransferIndex::remove(Transfer* transfer)
{
    auto found = _entries.find(transfer);
    if (found == _entries.end())
        return;
    unlink(*found);
    _entries.erase(found);
}

void TransferIndex::clear()
{
    _entries.clear();
    _applications.clear();
    _states.clear();
}

QList<QPointer<Transfer>> TransferIndex::transfersFor(const QString& appId, quint64 token) const
{
    QList<QPointer<Transfer>> result;
    const auto application = _applications.constFind(appId);
    if (application == _applications.constEnd())
        return result;
    Members candidates;
    if (token == 0) {
        candidates = application->live;
    } else {
        candidates = application->transferring;
        for (auto it = application->tokens.lowerBound(qMakePair(token, Sequence(0)));
             it != application->tokens.constEnd(); ++it)
            candidates.insert(it.key().second, it.value());
    }
    for (Transfer* key : std::as_const(candidates)) {
        Transfer* transfer = liveTransfer(key);
        if (!transfer || transfer->appId() != appId)
            continue;
        const int state = transfer->state();
        const quint64 own = transfer->iterationToken();
        const bool wanted = token == 0 ? state != Transfer::Removed
                                       : state == Transfer::Transferring
                                             || (own >= token && own != 0);
        if (wanted)
            result << transfer;
    }
    return result;
}

int TransferIndex::count(const QList<int>& states, int* stale) const
{
    int counted = 0;
    for (int state : states) {
        const Members members = _states.value(state);
        for (Transfer* key : members) {
            Transfer* transfer = liveTransfer(key);
            if (!transfer)
                ++*stale;
            else if (states.contains(transfer->state()))
                ++counted;
        }
    }
    return counted;
}

Transfer* TransferIndex::liveTransfer(Transfer* key) const
{
    const auto found = _entries.constFind(key);
    return found == _entries.constEnd() ? nullptr : found->transfer.data();
}

void TransferIndex::readInto(Transfer* transfer, Entry* entry)
{
    entry->appId = transfer->appId();
    entry->state = transfer->state();
    entry->token = transfer->iterationToken();
}

void TransferIndex::link(Transfer* key, const Entry& entry)
{
    _states[entry.state].insert(entry.sequence, key);
    Application& application = _applications[entry.appId];
    if (entry.state != Transfer::Removed)
        application.live.insert(entry.sequence, key);
    if (entry.state == Transfer::Transferring)
        application.transferring.insert(entry.sequence, key);
    if (entry.token != 0)
        application.tokens.insert(qMakePair(entry.token, entry.sequence), key);
}

void TransferIndex::unlink(const Entry& entry)
{
    auto members = _states.find(entry.state);
    if (members != _states.end()) {
        members->remove(entry.sequence);
        if (members->isEmpty())
            _states.erase(members);
    }
    auto application = _applications.find(entry.appId);
    if (application == _applications.end())
        return;
    application->live.remove(entry.sequence);
    application->transferring.remove(entry.sequence);
    application->tokens.remove(qMakePair(entry.token, entry.sequence));
    if (application->isEmpty())
        _applications.erase(application);
}

} // namespace Skylet
