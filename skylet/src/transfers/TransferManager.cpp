/*
 * Owns the list of transfers and follows each one from admission to deletion. add() checks the
 * limit, puts the transfer into the model and lets admit() connect it and pass it to the framework
 * unless it is at rest. From then on state changes arrive as signals, and recordStateChange gives
 * each a new iteration token and writes the row. Removal has two stages: remove() marks a transfer
 * Removed and keeps its row, and trimRemoved() drops the oldest of these once too many are kept.
 * Handlers run along the way may delete a transfer, hence the guarded pointers and repeated null
 * tests.
 */
#include "TransferManager.h"

#include "desktop/KestTransferInspectorWindow.h"
#include "desktop/TransfersWindow.h"
#include "services/Bandwidth.h"
#include "services/BandwidthModel.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <transfer/TransferManager.h>
#include <ux/Logger.h>

#include <QMetaObject>

namespace Skylet {

namespace {

// Where a new monitor window opens, from the transfers window's corner.
constexpr int InspectorOffset = 50;

// The states that count towards the limit in add(). Stopped, Finished, Failed and Removed do not
// hold a place.
const QList<int> ActiveStates = {Transfer::Unconnected, Transfer::Initiating,
                                 Transfer::Transferring, Transfer::Retrying,
                                 Transfer::Queued,      Transfer::Stopping};

Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

// Removed does not count as ended here, so code that clears ended transfers leaves those already
// removed alone.
bool isEnded(int state)
{
    return state == Transfer::Stopped || state == Transfer::Finished || state == Transfer::Failed;
}

// Lets the operations write through pointers a caller left null.
template <typename T>
T& orScratch(T* pointer, T& scratch)
{
    // The scratch object has to outlive the returned reference; add() keeps both of its own as
    // locals for the whole call.
    return pointer ? *pointer : scratch;
}

} // namespace

TransferManager::TransferManager() : _model(this)
{
    Ux::Core::info(QStringLiteral("TransfersManager - max transfers visible: %1, max removed kept: %2")
                       .arg(_maxTransfersVisible)
                       .arg(_maxRemovedKept));
    // Counting goes on from the saved value, so tokens keep rising from one run to the next and a
    // poll with an older token still compares correctly.
    _iterationToken = Settings::transfersIterationToken();
    connect(framework(), &Brenmar::Transfer::TransferManager::doneTransfer, this,
            &TransferManager::onDoneTransfer);
    // The two filters split the rows by the text in column 2: the active one takes rows that do
    // not begin with "removed", the other those that contain it. The source model is set last,
    // when the filters are in place.
    _activeProxyModel.setFilterKeyColumn(2);
    _activeProxyModel.setFilterCaseSensitivity(Qt::CaseSensitive);
    _activeProxyModel.setFilterRegularExpression(QStringLiteral("^(?!removed)"));
    _activeProxyModel.setDynamicSortFilter(true);
    _activeProxyModel.setSourceModel(&_model);
    _removedProxyModel.setFilterKeyColumn(2);
    _removedProxyModel.setFilterCaseSensitivity(Qt::CaseInsensitive);
    _removedProxyModel.setFilterRegularExpression(QStringLiteral("removed"));
    _removedProxyModel.setDynamicSortFilter(true);
    _removedProxyModel.setSourceModel(&_model);
}

// The event loop has ended: windows are deleted at once, and no transfer is left in the
// framework, whose queues and retry countdowns outlive this list. The rows stay as they are.
TransferManager::~TransferManager()
{
    const QList<QPointer<Transfer>> held = _model.transfers();
    // Cut off first, so that state changes caused by the removals below reach neither the model
    // nor this object and no row is rewritten.
    for (const QPointer<Transfer>& transfer : held) {
        if (!transfer)
            continue;
        QObject::disconnect(transfer, nullptr, &_model, nullptr);
        QObject::disconnect(transfer, nullptr, this, nullptr);
    }
    // Queued ones first, so that no removal frees a slot that starts one of them.
    for (bool queued : {true, false}) {
        for (const QPointer<Transfer>& transfer : held) {
            if (transfer && (transfer->state() == Transfer::Queued) == queued)
                framework()->remove(transfer);
        }
    }
    // keys() returns a copy, which is needed because closeInspectorWindow takes entries out of the
    // map during the loop.
    for (Transfer* transfer : _inspectorWindows.keys())
        closeInspectorWindow(transfer, true);
    _model.removeAllFromMemory();
}

void TransferManager::load()
{
    _model.load();
}

QString TransferManager::createTransferId()
{
    return TheCreator::utils()->createUuid();
}

// Looks ahead without using the token up. With the counter at 41 it returns 42 however often it is
// called, until recordStateChange makes 42 the current one.
quint64 TransferManager::nextIterationToken()
{
    return _iterationToken + 1;
}

bool TransferManager::contains(QString transferId)
{
    return !_model.transfer(transferId).isNull();
}

// True means that the transfer was found and told to stop, not that it has stopped.
bool TransferManager::stop(QString transferId)
{
    const QPointer<Transfer> transfer = _model.transfer(transferId);
    if (!transfer)
        return false;
    transfer->stop();
    return true;
}

QPointer<Transfer> TransferManager::transfer(QString transferId)
{
    return _model.transfer(transferId);
}

QList<QPointer<Transfer>> TransferManager::transfersFor(QString appId, quint64 iterationToken)
{
    if (appId.isEmpty())
        return {};
    return _model.index().transfersFor(appId, iterationToken);
}

int TransferManager::numActive()
{
    return countStates(ActiveStates, false);
}

int TransferManager::numStopped()
{
    return countStates({Transfer::Stopped}, true);
}

int TransferManager::numFailed()
{
    return countStates({Transfer::Failed}, true);
}

// The count is taken before the walk and leaves deleted transfers out already, so the cleanup does
// not change the result. The take flag just chooses which model call meets the null rows.
int TransferManager::countStates(const QList<int>& states, bool take)
{
    int stale = 0;
    const int counted = _model.index().count(states, &stale);
    if (stale == 0)
        return counted;
    // Only a transfer deleted behind the model's back leaves a null row; finding it is worth a
    // walk. The model refuses such rows with its Error line, so they stay.
    for (int row = 0; row < _model.count(); ++row) {
        if (!_model.transferAt(row)) {
            if (take)
                _model.takeAt(row);
            else
                _model.removeAt(row);
        }
    }
    return counted;
}

// Marks a transfer as removed and keeps its row; trimRemoved deletes it later. Returns false for a
// null or already removed transfer, and also when the transfer is deleted by something that stop()
// or the state change sets off.
bool TransferManager::remove(QPointer<Transfer> transfer)
{
    if (!transfer || transfer->state() == Transfer::Removed)
        return false;
    if (!isEnded(transfer->state()))
        transfer->stop();
    if (!transfer)
        return false;
    // Copied now, because the log line and transferRemoved need the id after steps that may delete
    // the transfer.
    const QString id = transfer->transferId();
    Ux::Core::trace(QStringLiteral("TransferManager::remove() - Transfer id: %1").arg(id));
    // Announced while the signals are still connected, so that onTransferStateChanged gives the
    // removal its token and writes the row. disconnectAll() has to stay below this.
    transfer->setState(Transfer::Removed, true);
    if (!transfer)
        return false;
    framework()->remove(transfer);
    closeInspectorWindow(transfer, false);
    _removedTransfers.append(transfer);
    transfer->disconnectAll();
    emit transferRemoved(id);
    Transfer::removeWorkFiles(transfer);
    // With 10 kept at most and 11 in the list, the excess is 1 and the oldest goes. After a load
    // it can be much larger.
    const int excess = int(_removedTransfers.size()) - _maxRemovedKept;
    if (excess > 0)
        trimRemoved(excess);
    return true;
}

bool TransferManager::remove(QString transferId)
{
    const QPointer<Transfer> transfer = _model.transfer(transferId);
    if (!transfer)
        return false;
    return remove(transfer);
}

// Admission calls this for every transfer beyond the visible limit, so the candidates come
// from the index rather than a walk of every transfer.
void TransferManager::removeFinished(int count)
{
    // Counts only removals that succeed. The index answers in row order, so the oldest ended
    // transfers go first.
    int removed = 0;
    const QList<QPointer<Transfer>> ended =
        _model.index().inStates({Transfer::Stopped, Transfer::Finished, Transfer::Failed});
    for (const QPointer<Transfer>& transfer : ended) {
        if (removed >= count)
            break;
        // The state is tested again because an earlier remove() in this loop runs handlers that
        // may have changed or deleted this transfer.
        if (transfer && isEnded(transfer->state()) && remove(transfer))
            ++removed;
    }
}

void TransferManager::trimRemoved(int count)
{
    if (count <= 0 || _removedTransfers.isEmpty())
        return;
    // One transaction and one reset for all rows, however many a first removal after a long
    // run's load trims.
    _model.beginBatch();
    // Takes from the front, where the longest removed are. The loop is left by break and not by
    // return, because endBatch() has to follow beginBatch().
    for (int trimmed = 0; trimmed < count && !_removedTransfers.isEmpty(); ++trimmed) {
        const QPointer<Transfer> transfer = _removedTransfers.takeFirst();
        if (!transfer)
            break;
        QObject::disconnect(transfer, nullptr, nullptr, nullptr);
        // If the model keeps the row, the transfer goes back to the front and trimming stops, so
        // the next trim starts with the same one.
        if (!_model.remove(transfer)) {
            _removedTransfers.prepend(transfer);
            break;
        }
        closeInspectorWindow(transfer, false);
        // The row has left the model by now, so the deletion leaves no null row behind.
        TheCreator::utils()->deleteLaterOutsidePrompts(transfer);
    }
    _model.endBatch();
}

// Unlike removeFinished, this takes Unconnected transfers too and spares those the framework is
// about to retry. It works on a copy of the list, since remove() may trim rows from the model.
void TransferManager::clearFinished()
{
    const QList<QPointer<Transfer>> held = _model.transfers();
    for (const QPointer<Transfer>& transfer : held) {
        if (!transfer)
            continue;
        const int state = transfer->state();
        if ((state == Transfer::Unconnected || isEnded(state))
            && !framework()->isRetrying(transfer))
            remove(transfer);
    }
}

// Gives each transfer one window: an open one is returned, otherwise a new one is made and
// remembered. With the transfers window at 100, 80 the new one opens at 150, 130.
QWidget* TransferManager::inspectorWindow(QPointer<Transfer> transfer)
{
    if (!transfer)
        return nullptr;
    if (QWidget* window = _inspectorWindows.value(transfer))
        return window;
    auto* window = new KestTransferInspectorWindow(transfer);
    _inspectorWindows.insert(transfer, window);
    const TransfersWindow* transfers = TheCreator::transfersWindow();
    window->move(transfers->x() + InspectorOffset, transfers->y() + InspectorOffset);
    return window;
}

bool TransferManager::showInspector(QString transferId)
{
    const QPointer<Transfer> transfer = _model.transfer(transferId);
    if (!transfer)
        return false;
    QWidget* window = inspectorWindow(transfer);
    if (!window)
        return false;
    if (auto* inspector = qobject_cast<KestTransferInspectorWindow*>(window)) {
        // Fills in the present progress before the window shows; otherwise it would have to wait
        // for the next progress report.
        inspector->onTransferProgress(transfer->progress());
        inspector->show();
        inspector->activateWindow();
        // Clears the minimized bit, sets the active one and leaves the rest, so a maximized window
        // stays maximized.
        inspector->setWindowState((inspector->windowState() & ~Qt::WindowMinimized)
                                  | Qt::WindowActive);
        inspector->raise();
    }
    return true;
}

// Reports 200 on success, 406 at the limit and 500 for a transfer without a file transfer;
// settleNewTransfer sets its own values when it refuses. Transfers from the database skip that
// step but not the limit. Both output pointers may be null.
bool TransferManager::add(QPointer<Transfer> transfer, bool fromDatabase, quint16* code,
                          QString* error)
{
    quint16 codeScratch = 0;
    QString errorScratch;
    quint16& status = orScratch(code, codeScratch);
    QString& message = orScratch(error, errorScratch);
    if (!transfer || !transfer->fileTransfer()) {
        status = 500;
        message = QStringLiteral("Internal transfer error.");
        return false;
    }

    // Counted before the new transfer is in the model, so with a limit of 100 the hundredth active
    // transfer is accepted and the next is refused. Removed ones are exempt, since they are kept
    // as rows and not admitted.
    const int active = numActive();
    Ux::Core::debug(QStringLiteral("TransferManager::add() numActive() %1").arg(active));
    if (active >= _maxTransfersVisible && transfer->state() != Transfer::Removed) {
        message = QStringLiteral("Max active transfers reached: %1. Transfer %2 rejected.")
                      .arg(_maxTransfersVisible)
                      .arg(transfer->transferId());
        Ux::Core::error(message);
        status = 406;
        return false;
    }
    if (!fromDatabase && !settleNewTransfer(transfer, &status, &message))
        return false;

    // The model keeps a row it could not store and writes it later; the store has told of
    // the failure once.
    if (!_model.add(transfer))
        Ux::Core::debug(
            QStringLiteral("TransferManager::add() - could not store transfer %1")
                .arg(transfer->transferId()));
    transfer->setModifiedTime(transfer->addedTime());
    if (transfer->state() == Transfer::Removed)
        _removedTransfers.append(transfer);
    else
        admit(transfer, fromDatabase);

    // A token ahead of the counter would show up as a change in poll after poll until the counter
    // caught up. With the counter at 41, a loaded token of 50 becomes 41, and the index has to be
    // told because it still holds 50.
    if (transfer && transfer->iterationToken() > _iterationToken) {
        transfer->setIterationToken(_iterationToken);
        _model.reindex(transfer);
    }
    // Ended transfers count as visible although they are not active. With a limit of 100, 103 rows
    // and 1 of them removed, 102 are visible and up to two ended ones make room.
    const int visible = _model.count() - int(_removedTransfers.size());
    if (visible > _maxTransfersVisible)
        removeFinished(visible - _maxTransfersVisible);
    message = QStringLiteral("");
    status = 200;
    return true;
}

// The state on arrival is kept in a local because the steps below overwrite it, while
// testQueuedCredentials needs the original.
void TransferManager::admit(QPointer<Transfer> transfer, bool fromDatabase)
{
    const int arrived = transfer->state();
    Ux::Core::debug(QStringLiteral("TransferManager::add 1() - transfer_id: %1, token: %2, "
                                   "state: %3, rate: %4, transfers size: %5")
                        .arg(transfer->transferId())
                        .arg(transfer->iterationToken())
                        .arg(transfer->stateString())
                        .arg(transfer->fileTransfer()->targetRate())
                        .arg(_model.count()));
    // A transfer that arrives as Stopping is settled as Stopped and then stays outside the
    // framework, which is why the test below asks for Stopping as well.
    if (arrived == Transfer::Stopping)
        setStateSilently(transfer, Transfer::Stopped);
    connectPrompts(transfer);
    connect(transfer, &Transfer::stateChanged, this, &TransferManager::onTransferStateChanged);
    // Stopped and Finished transfers are kept as rows and connected but not queued. All others,
    // Failed included, start over from Unconnected.
    if (arrived != Transfer::Stopped && arrived != Transfer::Finished
        && arrived != Transfer::Stopping) {
        setStateSilently(transfer, Transfer::Unconnected);
        framework()->add(transfer);
    }
    if (!transfer)
        return;
    testQueuedCredentials(transfer, arrived);
    if (transfer)
        emit transferAdded(transfer->transferId(), fromDatabase);
}

// Silent means without the announcement; the change still gets a token and a written row, so polls
// see it. An unchanged state uses up no token.
void TransferManager::setStateSilently(QPointer<Transfer> transfer, int state)
{
    if (transfer->state() == state)
        return;
    transfer->setState(state, false);
    recordStateChange(transfer);
}

// The counter is saved before the row is written. The other way round, a run that ended between
// the two would leave a row whose token is ahead of the saved counter.
void TransferManager::recordStateChange(QPointer<Transfer> transfer)
{
    ++_iterationToken;
    Settings::setTransfersIterationToken(_iterationToken);
    transfer->setIterationToken(_iterationToken);
    _model.updateRecord(transfer);
}

void TransferManager::forgetTransfer(Transfer* transfer)
{
    framework()->remove(transfer);
    closeInspectorWindow(transfer, false);
}

void TransferManager::closeInspectorWindow(Transfer* transfer, bool now)
{
    // Taken out of the map before it is closed, so that a call made during close() finds no window
    // and returns.
    const QPointer<QWidget> window = _inspectorWindows.take(transfer);
    if (!window)
        return;
    window->close();
    QObject::disconnect(window, nullptr, nullptr, nullptr);
    // Immediate deletion is for the destructor, where no event loop is left to carry out a later
    // one.
    if (now)
        delete window.data();
    else
        TheCreator::utils()->deleteLaterOutsidePrompts(window);
}

// The framework reports through its own interface, so the cast sorts out objects that are not a
// Transfer. A stop or failure refreshes the index but does not count as completed.
void TransferManager::onDoneTransfer(Brenmar::Transfer::IManagedTransfer* managed)
{
    Ux::Core::debug(QStringLiteral("TransferManager::onDoneTransfer()"));
    const QPointer<Transfer> transfer = dynamic_cast<Transfer*>(managed);
    if (!transfer)
        return;
    // The framework hears of an end before the transfer announces its new state.
    _model.reindex(transfer);
    if (transfer->state() == Transfer::Stopped || transfer->state() == Transfer::Failed)
        return;
    // A listener may delete the transfer, hence the test that follows. The queued call holds a
    // guarded pointer, and remove() returns at once if that is null by then.
    emit transferCompleted(transfer->transferId());
    // Later, from the event loop: the finish is still being reported, and its row and token
    // are to be written first.
    if (transfer && Settings::transfersRemoveMode() == Settings::Complete)
        QMetaObject::invokeMethod(
            this, [this, transfer]() { remove(transfer); }, Qt::QueuedConnection);
}

// Works only as a slot called by a transfer's signal, because the transfer is found through
// sender().
void TransferManager::onTransferStateChanged()
{
    const QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    if (!transfer)
        return;
    Ux::Core::info(QStringLiteral("Transfer State Changed: id: %1, title: %2 prevstate: %3, "
                                  "state: %4, iteration-token: %5")
                       .arg(transfer->transferId(), transfer->title(),
                            transfer->previousStateString(), transfer->stateString())
                       .arg(transfer->iterationToken()));
    // The log line above therefore shows the previous token. Recording comes before
    // transferStarted, so that a listener who polls at once finds the new token.
    recordStateChange(transfer);
    if (transfer && transfer->state() == Transfer::Initiating)
        emit transferStarted(transfer->transferId());
    if (transfer && transfer->state() == Transfer::Failed)
        Ux::Core::info(QStringLiteral("Transfer errorcode: %1, message: %2")
                           .arg(uint(transfer->fileTransfer() ? transfer->fileTransfer()->errorCode()
                                                              : 0))
                           .arg(transfer->errorDescription()));
}

// Merges a measurement into the record for the host. Zero means no figure for that direction: a
// record of 50 down and 10 up with a report of 60 and 0 becomes 60 and 10.
void TransferManager::onMeasuredBandwidth(quint64 down, quint64 up)
{
    if (!Settings::bandwidthAutoCache())
        return;
    const QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    if (!transfer)
        return;
    BandwidthModel* bandwidths = BandwidthModel::instance();
    const QString host = transfer->host();
    Bandwidth record = bandwidths->bandwidthForHost(host);
    record.setHost(host);
    if (down != 0)
        record.setDownstream(down);
    if (up != 0)
        record.setUpstream(up);
    // The old record is removed first, so that the host ends up with the merged one in its place.
    bandwidths->remove(host);
    bandwidths->add(record);
}

} // namespace Skylet
