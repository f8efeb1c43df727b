#pragma once

#include "transfers/Transfer.h"
#include "transfers/TransfersModel.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>

class QAuthenticator;
class QWidget;

namespace Brenmar {
namespace Transfer {
class IManagedTransfer;
}
} // namespace Brenmar

namespace Skylet {

// The process-wide list of the agent's transfers: the one door into it (admission), the
// activity token pages poll with, lookups, counts, removal with a bounded list of removed
// transfers, and one monitor window per transfer. GUI thread only.
class TransferManager : public QObject
{
    Q_OBJECT

public:
    TransferManager();
    ~TransferManager() override;

    void load();
    static QString createTransferId();
    quint64 nextIterationToken();
    bool contains(QString transferId);
    bool stop(QString transferId);
    QPointer<Skylet::Transfer> transfer(QString transferId);
    QList<QPointer<Skylet::Transfer>> transfersFor(QString appId, quint64 iterationToken);
    int numActive();
    int numStopped();
    int numFailed();
    bool remove(QPointer<Skylet::Transfer> transfer);
    bool remove(QString transferId);
    void removeFinished(int count);
    void trimRemoved(int count);
    void clearFinished();
    QWidget* inspectorWindow(QPointer<Skylet::Transfer> transfer);
    bool showInspector(QString transferId);

    // True exactly when *code is 200. On false with 406 the transfer is left to the caller;
    // on any other false it has been given up and must not be used any more.
    bool add(QPointer<Skylet::Transfer> transfer, bool fromDatabase, quint16* code,
             QString* error);
    bool approveHost(QString host, quint16* code, QString* error);
    bool promptForCredentials(QPointer<Skylet::Transfer> transfer, QString* error);

Q_SIGNALS:
    void transferStarted(QString transferId);
    void transferAdded(QString transferId, bool fromDatabase);
    void transferRemoved(QString transferId);
    void transferCompleted(QString transferId);

public Q_SLOTS:
    void onDoneTransfer(Brenmar::Transfer::IManagedTransfer* transfer);
    void onAuthenticationRequired(QString hostname, quint16 port, QAuthenticator* authenticator);
    void onAuthenticationFailure();
    void onPassphraseRequired(bool skippable);
    void onTransferStateChanged();
    void onMeasuredBandwidth(quint64 down, quint64 up);
    void onTestCredentialsfinished(bool success);

private:
    // Admission of a new transfer before it is recorded: the download folder, the credentials,
    // the passphrase and the time added. False with *code and *error when the transfer was
    // given up, or when the list filled up meanwhile (406, the transfer left to the caller).
    bool settleNewTransfer(QPointer<Skylet::Transfer> transfer, quint16* code, QString* error);
    // The prompt slots' connections of an admitted transfer, and the early credential test of
    // one that the framework has queued.
    void connectPrompts(QPointer<Skylet::Transfer> transfer);
    void testQueuedCredentials(QPointer<Skylet::Transfer> transfer, int arrivedState);
    // Stops the transfer, cuts every connection it sends on and deletes it later.
    void giveUp(QPointer<Skylet::Transfer> transfer);

    TransfersModel _model;
    QSortFilterProxyModel _activeProxyModel;
    QSortFilterProxyModel _removedProxyModel;
    int _maxTransfersVisible = 100;
    int _maxRemovedKept = 100;
    QMap<Skylet::Transfer*, QPointer<QWidget>> _inspectorWindows;
    quint64 _iterationToken = 0;
    QList<QPointer<Skylet::Transfer>> _removedTransfers;

    friend class TransfersModel;

    // Steps 8 and 9 of admission for a transfer that is not removed.
    void admit(QPointer<Skylet::Transfer> transfer, bool fromDatabase);
    // A state change without the signal, which still takes a token like any other.
    void setStateSilently(QPointer<Skylet::Transfer> transfer, int state);
    // The one place that orders what follows a state change: the next token is stamped on
    // the transfer, then its row is written and the index learns the change, so a stored row
    // always carries the token of its last state.
    void recordStateChange(QPointer<Skylet::Transfer> transfer);
    // The transfers in the states, checked one by one; rows of transfers deleted elsewhere are
    // handed to the model, which refuses them (take: through takeAt, else removeAt).
    int countStates(const QList<int>& states, bool take);
    // A transfer that the model is about to delete leaves the framework and its monitor window.
    void forgetTransfer(Skylet::Transfer* transfer);
    // Takes the transfer's monitor window out of the list, closes it and deletes it, later
    // unless now is set.
    void closeInspectorWindow(Skylet::Transfer* transfer, bool now);
    // A passed credential test: queued again, or put back into the framework's queue when a
    // failed test had taken it out.
    void requeueAfterTest(QPointer<Skylet::Transfer> transfer);
    // Transfers that a failed credential test of this list took out of the framework's queue.
    QList<QPointer<Skylet::Transfer>> _refusedTests;
};

} // namespace Skylet
