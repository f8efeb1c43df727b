/*
 * Holds the transfers in memory as a flat table model and mirrors them in database rows. A
 * transfer enters through addRecord(), which registers it in the list, the id map and the index
 * and writes its row; later changes go through updateRecord(). load() rebuilds everything from the
 * database and passes the usable rows to the transfer list for admission. A row that could not be
 * written is remembered by id and tried again on a timer and once more at destruction. Batches,
 * which must be opened and closed in pairs, join many changes into one model reset and, where the
 * database allows it, one transaction.
 */
#include "TransfersModel.h"

#include "services/TheCreator.h"
#include "services/VariantNumbers.h"
#include "transfers/TransferManager.h"

#include <ux/Logger.h>

#include <QSqlDatabase>
#include <QSqlError>

#include <utility>

namespace Skylet {

namespace {

// The order matches the cases in data(), and the column count is derived from this array. A new
// title therefore also needs a case there, or its column stays empty.
const char* const ColumnTitles[] = {"Transfer ID", "Application ID", "Status",
                                    "Data",        "Time Added",     "Time Modified"};
constexpr int ColumnCount = int(sizeof(ColumnTitles) / sizeof(ColumnTitles[0]));
// How often rows that could not be written are tried again while the store refuses them.
constexpr int RewriteIntervalMs = 3000;

// Lets updateRecord() skip building its trace text, which needs the title and id of the transfer,
// on every update while tracing is off.
bool traceEnabled()
{
    return Ux::Core::Logger::instance()->isEnabled(Ux::Core::Logger::Trace, QString());
}

} // namespace

// The timer is only set up here; markUnwritten() starts it after the first failed write.
TransfersModel::TransfersModel(TransferManager* transferList) : _admission(transferList)
{
    _rewriteTimer.setInterval(RewriteIntervalMs);
    connect(&_rewriteTimer, &QTimer::timeout, this, &TransfersModel::onRewriteTimeout);
}

// The order counts: writeUnwritten() finds the transfers through the map, so it has to run before
// removeAllFromMemory() empties it and deletes them.
TransfersModel::~TransfersModel()
{
    // The transfer list is being destroyed around this model: nothing may call back into it.
    _admission = nullptr;
    // The last chance for rows that could not be written: the next start loads what is stored.
    writeUnwritten();
    removeAllFromMemory();
}

QModelIndex TransfersModel::index(int row, int column, const QModelIndex&) const
{
    if (row >= 0 && row < rowCount() && column >= 0 && column < columnCount())
        return createIndex(row, column);
    return QModelIndex();
}

QModelIndex TransfersModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int TransfersModel::rowCount(const QModelIndex&) const
{
    return int(_transferList.size());
}

int TransfersModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

// The list holds guarded pointers, so an entry whose transfer was deleted elsewhere reads as null
// and gives an empty value. An unknown column ends in the default case.
QVariant TransfersModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= _transferList.size())
        return QVariant();
    Transfer* transfer = _transferList.at(index.row());
    if (!transfer)
        return QVariant();
    switch (index.column()) {
    case 0:
        return transfer->transferId();
    case 1:
        return transfer->appId();
    case 2:
        return transfer->stateString();
    case 3:
        return QVariant(QVariantMap(transfer->propertyMap()));
    case 4:
        return QVariant(qlonglong(transfer->addedTime()));
    case 5:
        return QVariant(qlonglong(transfer->modifiedTime()));
    default:
        return QVariant();
    }
}

QVariant TransfersModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(ColumnTitles[section]);
}

Qt::ItemFlags TransfersModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

// The null test is needed because a null argument would otherwise match the first entry whose
// transfer has been deleted. Returns -1 when nothing is found; the search is linear.
int TransfersModel::indexOf(QPointer<Transfer> transfer)
{
    if (!transfer)
        return -1;
    for (int row = 0; row < _transferList.size(); ++row) {
        if (_transferList.at(row) == transfer)
            return row;
    }
    return -1;
}

bool TransfersModel::add(QPointer<Transfer> transfer)
{
    return addRecord(transfer);
}

// Emptying the memory also forgets the unwritten ids and stops the timer, so no later retry brings
// back a row of a cleared transfer.
bool TransfersModel::clear()
{
    TheCreator::databaseManager()->emptyTable(DatabaseManager::TRANSFER_TABLE);
    removeAllFromMemory();
    announceReset();
    return true;
}

// Deletes the transfers but leaves the database alone and announces nothing, which is up to the
// caller: clear() announces a reset, and load() runs inside a batch.
void TransfersModel::removeAllFromMemory()
{
    // Walks a copy, so that a callback which changes the list while a transfer is being forgotten
    // or deleted cannot upset the loop.
    const QList<QPointer<Transfer>> held = _transferList;
    for (const QPointer<Transfer>& transfer : held) {
        if (!transfer)
            continue;
        _transferMap.remove(transfer->transferId());
        // Cuts all connections from the transfer's signals first, so that its destruction does not
        // run slots here or elsewhere.
        QObject::disconnect(transfer, nullptr, nullptr, nullptr);
        if (_admission)
            _admission->forgetTransfer(transfer);
        delete transfer.data();
    }
    _transferMap.clear();
    _transferList.clear();
    _index.clear();
    _unwritten.clear();
    _rewriteTimer.stop();
}

bool TransfersModel::remove(QString transferId)
{
    return remove(transfer(transferId));
}

// The database goes first: if the row cannot be deleted, the memory is left alone and both still
// agree. The transfer object itself is not deleted, which is what lets takeAt() return it.
bool TransfersModel::remove(QPointer<Transfer> transfer)
{
    if (!transfer)
        return false;
    const QString id = transfer->transferId();
    if (!TheCreator::databaseManager()->deleteTransfer(id))
        return false;
    _transferMap.remove(id);
    _transferList.removeAll(transfer);
    _index.remove(transfer);
    // Without this a retry would still look for the removed transfer. If it was the last unwritten
    // id, the timer runs once more and then stops itself.
    _unwritten.remove(id);
    announceReset();
    return true;
}

bool TransfersModel::removeAt(int row)
{
    if (row < 0 || row >= _transferMap.size() || row >= _transferList.size())
        return false;
    const QPointer<Transfer> transfer = _transferList.at(row);
    if (!transfer) {
        Ux::Core::error(QStringLiteral("TransfersModel::removeAt() transfer at %1 is NULL.").arg(row));
        return false;
    }
    return remove(transfer);
}

// The pointer is fetched before the removal, because afterwards the same row holds the next
// transfer or none. A failed removal returns null and leaves the transfer in the model.
QPointer<Transfer> TransfersModel::takeAt(int row)
{
    if (row < 0 || row >= _transferMap.size() || row >= _transferList.size())
        return nullptr;
    const QPointer<Transfer> transfer = _transferList.at(row);
    return removeAt(row) ? transfer : nullptr;
}

// Compares by id and not by object: a different Transfer with an id already held counts as
// contained.
bool TransfersModel::contains(QPointer<Transfer> transfer)
{
    return transfer && !this->transfer(transfer->transferId()).isNull();
}

// An unknown id gives a null pointer and adds no entry to the map.
QPointer<Transfer> TransfersModel::transfer(QString transferId)
{
    return _transferMap.value(transferId);
}

QPointer<Transfer> TransfersModel::transferAt(int row)
{
    if (row < 0 || row >= _transferList.size())
        return nullptr;
    return _transferList.at(row);
}

int TransfersModel::count()
{
    return rowCount(QModelIndex());
}

// Returns a copy of the list, so a caller can go through it while the model adds or removes
// transfers.
QList<QPointer<Transfer>> TransfersModel::transfers()
{
    return _transferList;
}

// Runs as one batch, so views see a single reset and the deletions of unusable rows share one
// transaction if one could be opened.
void TransfersModel::load()
{
    Ux::Core::trace(QStringLiteral("TransfersModel::load()"));
    beginBatch();
    removeAllFromMemory();
    DatabaseManager* database = TheCreator::databaseManager();
    QList<TransferRecord> records = database->getTransfers();
    QStringList columns;
    // The names are collected in column order, because loadRow() picks them by the DatabaseManager
    // column numbers.
    for (int column = 0; column < DatabaseManager::TransferColumnCount; ++column)
        columns << database->transferColumnName(column);
    // Each record is freed once its row is done: the next transfer is built in its memory,
    // beside the record it shares texts with, and the load never holds every record twice.
    for (int row = 0; row < records.size(); ++row)
        loadRow(row, std::exchange(records[row], TransferRecord()), columns);
    endBatch();
}

// A row ends in one of three ways: its transfer is admitted, the row stays stored while the new
// object is discarded, or the row is deleted as unusable. An empty id, status or data map leads to
// deletion before any Transfer is created.
void TransfersModel::loadRow(int row, const TransferRecord& record, const QStringList& columns)
{
    const QString id = record.value(columns.at(DatabaseManager::Id)).toString();
    if (id.isEmpty()) {
        Ux::Core::error(QStringLiteral("id for row %1 from database is empty. Removing...").arg(row));
        dropRow(id, nullptr);
        return;
    }
    const QString appId = record.value(columns.at(DatabaseManager::AppId)).toString();
    const QString status = record.value(columns.at(DatabaseManager::Status)).toString();
    if (status.isEmpty()) {
        Ux::Core::error(
            QStringLiteral("Status for transfer %1 from database is empty.  Removing...").arg(id));
        dropRow(id, nullptr);
        return;
    }
    const QVariantMap data = record.value(columns.at(DatabaseManager::Data)).toMap();
    if (data.isEmpty()) {
        Ux::Core::error(
            QStringLiteral("Data for transfer %1 from database is empty.  Removing...").arg(id));
        dropRow(id, nullptr);
        return;
    }
    bool ok = false;
    // An unreadable time is no reason to drop the transfer; it is logged and becomes 0.
    quint64 added = variantToUInt64(record.value(columns.at(DatabaseManager::TimeAdded)), &ok);
    if (!ok) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("TransfersModel::load() unable to retrieve time_added value."));
        added = 0;
    }
    quint64 modified =
        variantToUInt64(record.value(columns.at(DatabaseManager::TimeModified)), &ok);
    if (!ok) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("TransfersModel::load() unable to retrieve time_modified value."));
        modified = 0;
    }

    // The new transfer has no parent, so every way out that does not admit it must pass it to
    // discard() or dropRow().
    QPointer<Transfer> transfer = new Transfer();
    if (!transfer->deSerialize(data, true)) {
        Ux::Core::error(QStringLiteral("Could not set PropertyMap for data for transfer %1 from "
                                       "database.  Removing...")
                            .arg(id));
        dropRow(id, transfer);
        return;
    }
    // Has to follow deSerialize(), so that the values from the row's own columns replace whatever
    // the data map set.
    transfer->setTransferId(id);
    transfer->setAppId(appId);
    transfer->setStateFromString(status);
    transfer->setAddedTime(qint64(added));
    transfer->setModifiedTime(qint64(modified));
    // Only the second object goes. The row is kept, because it carries the id of the transfer
    // already listed.
    if (_admission->contains(id)) {
        Ux::Core::error(
            QStringLiteral("TransfersModel::load() - Transfer Id %1 exists in list.  Skipping.")
                .arg(id));
        discard(transfer);
        return;
    }

    quint16 code = 0;
    QString message;
    // While this is set, addRecord() registers a transfer without writing it, since its row has
    // just been read. It covers only the admission call, so that later additions are written as
    // usual.
    _loading = true;
    const bool admitted = _admission->add(transfer, true, &code, &message);
    _loading = false;
    if (admitted)
        return;
    // A full list is no reason to lose a stored transfer: a later start loads it.
    if (code == 406) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("TransfersModel::load() - Transfer %1 exceeds the active limit of %2.  "
                           "Kept in the database for a later start.")
                .arg(id)
                .arg(_admission->_maxTransfersVisible));
        discard(transfer);
        return;
    }
    Ux::Core::error(QStringLiteral("Error adding transferId %1 from database.\n   Code: %2 \n   "
                                   "Message: %3 \n   Removing...")
                        .arg(id)
                        .arg(code)
                        .arg(message));
    dropRow(id, transfer);
}

// The transfer may be null, as for rows refused before an object was built; discard() then does
// nothing.
void TransfersModel::dropRow(const QString& id, QPointer<Transfer> transfer)
{
    TheCreator::databaseManager()->deleteTransfer(id);
    discard(transfer);
}

// The deletion waits for the event loop, so code still using the object on the way out does not
// lose it. Disconnecting at once keeps its signals from reaching anyone in the meantime.
void TransfersModel::discard(QPointer<Transfer> transfer)
{
    if (!transfer)
        return;
    QObject::disconnect(transfer, nullptr, nullptr, nullptr);
    transfer->deleteLater();
}

// Works only as a slot called by a signal: sender() names the transfer that changed. In a direct
// call it is null, which updateRecord() logs and refuses.
void TransfersModel::onTransferUpdated()
{
    Ux::Core::trace(QStringLiteral("TransfersModel::onTransferUpdated()"));
    updateRecord(qobject_cast<Transfer*>(sender()));
}

// Adding a transfer twice is harmless: the second call neither lists nor connects it again and
// just writes its row. False for a transfer that is not null means that the write failed; the
// transfer is still in the model and its row is queued for another try.
bool TransfersModel::addRecord(QPointer<Transfer> transfer)
{
    Ux::Core::debug(QStringLiteral("TransfersModel::addRecord()"));
    if (!transfer) {
        Ux::Core::error(QStringLiteral("TransfersModel::addRecord() - transfer is null"));
        return false;
    }
    const QString id = transfer->transferId();
    // contains() and the insertion in one walk of the map.
    const auto place = _transferMap.lowerBound(id);
    // lowerBound() gives the first key not below the id, so the key still has to be compared. An
    // entry whose transfer has been deleted counts as not held and is replaced.
    const bool held = place != _transferMap.end() && place.key() == id && !place->isNull();
    if (!held) {
        _transferMap.insert(place, id, transfer);
        _transferList.append(transfer);
        _index.insert(transfer);
        announceReset();
        // A state change reaches the row through the transfer list, which stamps its token
        // first.
        connect(transfer, &Transfer::ratesChanged, this, &TransfersModel::onTransferUpdated);
    }
    if (_loading)
        return true;
    // A row may already exist for a transfer new to memory, for instance one that load() kept
    // stored without admitting it. That row is updated and no second one is added.
    if (TheCreator::databaseManager()->hasTransfer(id)) {
        Ux::Core::debug(QStringLiteral("TransfersModel::addRecord() - trying to add an existing "
                                       "record with the same transfer ID %1. Update instead.")
                            .arg(id));
        return updateRecord(transfer);
    }
    return writeRow(transfer, true);
}

bool TransfersModel::updateRecord(QPointer<Transfer> transfer)
{
    if (!transfer) {
        Ux::Core::error(
            QStringLiteral("Warning: TransfersModel::updateRecord() received a null transfer."));
        return false;
    }
    if (traceEnabled())
        Ux::Core::trace(QStringLiteral("TransfersModel::updateRecord() - title: %1, id: %2")
                            .arg(transfer->title(), transfer->transferId()));
    // Views and index are brought up to date whether or not the write succeeds, because they show
    // the transfer in memory and not its row.
    announceReset();
    const bool written = writeRow(transfer, false);
    _index.refresh(transfer);
    return written;
}

// All row writes of this model pass through here, so noteWrite() sees each result and the set of
// unwritten ids stays complete.
bool TransfersModel::writeRow(QPointer<Transfer> transfer, bool insert)
{
    DatabaseManager* database = TheCreator::databaseManager();
    const QString id = transfer->transferId();
    const QString appId = transfer->appId();
    const QString status = transfer->stateString();
    const QVariantMap data = transfer->propertyMap();
    const quint64 added = quint64(transfer->addedTime());
    const quint64 modified = quint64(transfer->modifiedTime());
    const bool written =
        insert ? database->insertOrReplaceTransfer(id, appId, status, data, added, modified)
               : database->updateTransfer(id, appId, status, data, added, modified);
    noteWrite(id, written);
    return written;
}

// With A and B unwritten, a successful write of A only removes A; the write of B then empties the
// set, stops the timer and logs the recovery. A success for an id that was not waiting returns
// early and logs nothing.
void TransfersModel::noteWrite(const QString& id, bool written)
{
    if (!written) {
        markUnwritten(id);
        return;
    }
    // Inside a transaction a write is provisional, so the id is kept until endBatch() knows
    // whether the commit succeeded.
    if (_transaction)
        _writtenInBatch.insert(id);
    if (!_unwritten.remove(id) || !_unwritten.isEmpty())
        return;
    _rewriteTimer.stop();
    Ux::Core::info(QStringLiteral("TransfersModel - the transfers' rows that could not be "
                                  "written are stored."));
}

void TransfersModel::markUnwritten(const QString& id)
{
    _unwritten.insert(id);
    // A running timer is not restarted. Otherwise failures arriving more often than the interval
    // would push the timeout back each time and no retry would ever happen.
    if (!_rewriteTimer.isActive())
        _rewriteTimer.start();
}

void TransfersModel::onRewriteTimeout()
{
    writeUnwritten();
}

void TransfersModel::writeUnwritten()
{
    // Loops over a copy, because writeRow() changes the set through noteWrite().
    const QSet<QString> ids = _unwritten;
    for (const QString& id : ids) {
        const QPointer<Transfer> transfer = _transferMap.value(id);
        if (!transfer) {
            // The transfer has left memory, so there is nothing to write any more.
            _unwritten.remove(id);
            continue;
        }
        // Where one row fails, the rest would too: the next turn tries again.
        if (!writeRow(transfer, false))
            return;
    }
    // Needed for the case where the last ids were dropped and not written, since noteWrite() stops
    // the timer only after a write.
    if (_unwritten.isEmpty())
        _rewriteTimer.stop();
}

// Refreshes the index alone, without writing the row or announcing a reset.
void TransfersModel::reindex(QPointer<Transfer> transfer)
{
    if (transfer)
        _index.refresh(transfer);
}

// Batches may be nested: only the outermost call starts the reset and the transaction. If no
// transaction can be opened, the batch still goes on and each write stands by itself.
void TransfersModel::beginBatch()
{
    if (_batchDepth++ > 0)
        return;
    beginResetModel();
    QSqlDatabase database = TheCreator::databaseManager()->database();
    _transaction = database.isOpen() && database.transaction();
}

void TransfersModel::endBatch()
{
    // With two batches open the inner end lowers the depth from 2 to 1 and returns; only the outer
    // one commits.
    if (--_batchDepth > 0)
        return;
    if (_transaction) {
        QSqlDatabase database = TheCreator::databaseManager()->database();
        if (!database.commit()) {
            Ux::Core::error(QStringLiteral("TransfersModel - could not commit the transfers' "
                                           "rows: %1")
                                .arg(database.lastError().text()));
            // The rollback undoes writes that were already reported as successful, so every id
            // written in the batch is queued again for the timer.
            database.rollback();
            for (const QString& id : std::as_const(_writtenInBatch))
                markUnwritten(id);
        }
        _writtenInBatch.clear();
        _transaction = false;
    }
    // Comes last, so that views read the model again only after the commit has been settled.
    endResetModel();
}

void TransfersModel::announceReset()
{
    // Inside a batch the reset began with the batch and ends with it.
    if (_batchDepth > 0)
        return;
    beginResetModel();
    endResetModel();
}

} // namespace Skylet
