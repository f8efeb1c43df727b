#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

namespace Skylet {

class Transfer;

// What the transfer list asks about many transfers at once, kept per transfer so that no
// question walks every transfer: per application the transfers not removed, the transferring
// ones and the iteration tokens, and per state the transfers in it.
//
// The entries are hints. Every answer checks each candidate against the live transfer (still
// there, same application, state or token), so an entry that missed a change can leave a
// transfer out until its next refresh but never put a wrong one in. Answers keep the order in
// which the transfers were inserted, which is the model's row order.
class TransferIndex
{
public:
    // Enters the transfer after all others; one entered already is only read again.
    void insert(Transfer* transfer);
    // Reads application, state and token of an entered transfer again.
    void refresh(Transfer* transfer);
    void remove(Transfer* transfer);
    void clear();

    // The rules of the transfer list's transfersFor for a non-empty application id.
    QList<QPointer<Transfer>> transfersFor(const QString& appId, quint64 token) const;
    // How many entered transfers are in one of the states; *stale counts the entries among
    // them whose transfer was deleted without leaving the index.
    int count(const QList<int>& states, int* stale) const;
    // The entered transfers in one of the states, in row order.
    QList<QPointer<Transfer>> inStates(const QList<int>& states) const;

private:
    using Sequence = quint64;
    // Guarded pointers in every list, so that an answer checks a candidate without another
    // lookup.
    using Members = QMap<Sequence, QPointer<Transfer>>;

    struct Entry
    {
        QPointer<Transfer> transfer;
        Sequence sequence = 0;
        QString appId;
        int state = 0;
        quint64 token = 0;
    };
    struct Stamp
    {
        quint64 token;
        Sequence sequence;
        QPointer<Transfer> transfer;
        bool operator<(const Stamp& other) const
        {
            return token != other.token ? token < other.token : sequence < other.sequence;
        }
    };
    struct Application
    {
        Members live;
        Members transferring;
        // Sorted: a poll asks for the newest stamps, which lie together at the end, and new
        // stamps are appended there.
        QList<Stamp> stamps;
        bool isEmpty() const { return live.isEmpty() && transferring.isEmpty() && stamps.isEmpty(); }
    };

    void link(const Entry& entry);
    void unlink(const Entry& entry);
    static void readInto(Transfer* transfer, Entry* entry);

    QHash<Transfer*, Entry> _entries;
    QHash<QString, Application> _applications;
    QHash<int, Members> _states;
    Sequence _nextSequence = 0;
};

} // namespace Skylet
