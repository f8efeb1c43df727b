#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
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

private:
    using Sequence = quint64;
    using Members = QMap<Sequence, Transfer*>;

    struct Entry
    {
        QPointer<Transfer> transfer;
        Sequence sequence = 0;
        QString appId;
        int state = 0;
        quint64 token = 0;
    };
    struct Application
    {
        Members live;
        Members transferring;
        QMap<QPair<quint64, Sequence>, Transfer*> tokens;
        bool isEmpty() const { return live.isEmpty() && transferring.isEmpty() && tokens.isEmpty(); }
    };

    void link(Transfer* key, const Entry& entry);
    void unlink(const Entry& entry);
    // The entry's transfer, or null for a key not entered or a transfer deleted meanwhile.
    Transfer* liveTransfer(Transfer* key) const;
    static void readInto(Transfer* transfer, Entry* entry);

    QHash<Transfer*, Entry> _entries;
    QHash<QString, Application> _applications;
    QHash<int, Members> _states;
    Sequence _nextSequence = 0;
};

} // namespace Skylet
