/*
 * Keeps sorted lists of transfers by application and by state, and answers the list's questions
 * from them. Each entry remembers the application, state and token under which it was filed; link
 * files it under these and unlink finds it again by the same values. An entry may therefore change
 * only between an unlink and a link, as refresh does. Sequence numbers, given once at insertion,
 * hold the row order.
 */
#include "TransferIndex.h"

#include "transfers/Transfer.h"

#include <QVarLengthArray>

#include <algorithm>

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
    // The sequence comes from a counter that clear() does not reset, so a later insertion sorts
    // after all earlier ones.
    Entry entry;
    entry.transfer = transfer;
    entry.sequence = _nextSequence++;
    readInto(transfer, &entry);
    _entries.insert(transfer, entry);
    link(entry);
}

void TransferIndex::refresh(Transfer* transfer)
{
    auto found = _entries.find(transfer);
    if (found == _entries.end() || !found->transfer)
        return;
    // The order matters: unlink looks in the lists named by the old values. Were the entry read
    // first, a transfer going from Queued to Transferring would stay listed under Queued.
    unlink(*found);
    readInto(transfer, &*found);
    link(*found);
}

// The pointer serves purely as a key and is not dereferenced, so the entry of a deleted transfer
// can be removed too.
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

// Token 0 asks for everything not removed. Any other token asks for what changed since, and there
// removed transfers are included, so that a poll learns of the removal.
QList<QPointer<Transfer>> TransferIndex::transfersFor(const QString& appId, quint64 token) const
{
    QList<QPointer<Transfer>> result;
    const auto application = _applications.constFind(appId);
    if (application == _applications.constEnd())
        return result;
    if (token == 0) {
        for (const QPointer<Transfer>& transfer : application->live) {
            if (transfer && transfer->appId() == appId && transfer->state() != Transfer::Removed)
                result << transfer;
        }
        return result;
    }
    // The transferring ones and the newest stamps, in row order, each once.
    QVarLengthArray<QPair<Sequence, QPointer<Transfer>>, 16> candidates;
    for (auto it = application->transferring.cbegin(); it != application->transferring.cend();
         ++it)
        candidates.append({it.key(), it.value()});
    const QList<Stamp>& stamps = application->stamps;
    // Walks back from the newest stamp and stops at the first older one: for token 7 and stamps 5,
    // 7, 9 it takes 9 and 7.
    for (auto it = stamps.crbegin(); it != stamps.crend() && it->token >= token; ++it)
        candidates.append({it->sequence, it->transfer});
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Sequence previous = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QPointer<Transfer>& transfer = candidates.at(i).second;
        // A transfer that is transferring and newly stamped is in the list twice, side by side
        // after the sort. The test on i is needed because 0 is a valid sequence and also the
        // starting value of previous.
        const bool repeated = i > 0 && candidates.at(i).first == previous;
        previous = candidates.at(i).first;
        if (repeated || !transfer || transfer->appId() != appId)
            continue;
        const quint64 own = transfer->iterationToken();
        if (transfer->state() == Transfer::Transferring || (own >= token && own != 0))
            result << transfer;
    }
    return result;
}

// Adds to *stale without resetting it, so the caller passes a valid pointer to a zeroed int. An
// entry is filed under one state, so it counts once unless a state is repeated in states.
int TransferIndex::count(const QList<int>& states, int* stale) const
{
    int counted = 0;
    for (int state : states) {
        const Members members = _states.value(state);
        for (const QPointer<Transfer>& transfer : members) {
            if (!transfer)
                ++*stale;
            else if (states.contains(transfer->state()))
                ++counted;
        }
    }
    return counted;
}

QList<QPointer<Transfer>> TransferIndex::inStates(const QList<int>& states) const
{
    Members candidates;
    // Merging by sequence gives row order whatever the order of states: a Failed transfer 2 comes
    // before a Stopped transfer 5.
    for (int state : states)
        candidates.insert(_states.value(state));
    QList<QPointer<Transfer>> result;
    for (const QPointer<Transfer>& transfer : std::as_const(candidates)) {
        if (transfer && states.contains(transfer->state()))
            result << transfer;
    }
    return result;
}

void TransferIndex::readInto(Transfer* transfer, Entry* entry)
{
    entry->appId = transfer->appId();
    entry->state = transfer->state();
    entry->token = transfer->iterationToken();
}

void TransferIndex::link(const Entry& entry)
{
    _states[entry.state].insert(entry.sequence, entry.transfer);
    Application& application = _applications[entry.appId];
    if (entry.state != Transfer::Removed)
        application.live.insert(entry.sequence, entry.transfer);
    if (entry.state == Transfer::Transferring)
        application.transferring.insert(entry.sequence, entry.transfer);
    if (entry.token != 0) {
        const Stamp stamp{entry.token, entry.sequence, entry.transfer};
        QList<Stamp>& stamps = application.stamps;
        // Keeps the stamps sorted by token and then sequence: token 4 goes between 3 and 5, and a
        // new highest token lands at the end.
        stamps.insert(std::upper_bound(stamps.cbegin(), stamps.cend(), stamp) - stamps.cbegin(),
                      stamp);
    }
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
    if (entry.token != 0) {
        QList<Stamp>& stamps = application->stamps;
        // The comparison ignores the transfer pointer, so null will do for the search.
        const Stamp stamp{entry.token, entry.sequence, nullptr};
        const auto found = std::lower_bound(stamps.cbegin(), stamps.cend(), stamp);
        if (found != stamps.cend() && found->token == entry.token
            && found->sequence == entry.sequence)
            stamps.remove(found - stamps.cbegin());
    }
    // An application without entries is dropped, as an empty state is above, so the maps do not
    // grow with every id once seen.
    if (application->isEmpty())
        _applications.erase(application);
}

} // namespace Skylet
