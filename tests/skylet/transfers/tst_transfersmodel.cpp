/*
 * Checks a transfers model by changing it through its own calls and then reading the outcome
 * twice: from the model's getters and signals, and from the SQLite file behind it. Each test gets
 * a new directory, an opened store and an empty model, and the model is destroyed before the store
 * is closed. Transfers enter mostly through one helper, which hands back guarded pointers that
 * turn null when the model deletes the object. Tests that make the store refuse writes lift the
 * refusal again and wait in the event loop for the rows to arrive.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "LogRecorder.h"
#include "TestMain.h"
#include "TransferListSupport.h"

#include <transfers/TransfersModel.h>

#include <QSignalSpy>

using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransfersModel;
using SkyletTest::newTransfer;
using SkyletTest::storedRow;
using SkyletTest::storedRows;

// The item model over a real SQLite file: its columns, and the rows it writes and deletes.
// No transfer list is behind it here (the load is tested with the list).
class TestTransfersModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;
    // Declared after the store and the directory, so it is destroyed before them if cleanup() has
    // not already done it.
    std::unique_ptr<TransfersModel> _model;

    QString path() const { return _store.path(); }

    // Drops the result of add(), so tests that care about success or refusal call add()
    // themselves. The returned QPointer does not own the transfer: it reads null once the model
    // has deleted it.
    QPointer<Transfer> added(const QString& appId = "app")
    {
        QPointer<Transfer> transfer = newTransfer(appId);
        if (transfer)
            _model->add(transfer);
        return transfer;
    }

private Q_SLOTS:
    // The static_cast is unchecked, so qApp must really be a SkyletApplication; the class named in
    // SKYLET_TEST_APP_CLASS has to agree with this cast.
    void initTestCase() { TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp)); }

    void init()
    {
        // The assignment also deletes the previous test's directory, which by now holds no open
        // store because cleanup() ran first.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->path()));
        _model = std::make_unique<TransfersModel>(nullptr);
    }
    void cleanup()
    {
        // The model goes first because its destructor can still write rows that were refused
        // earlier, and that needs an open store.
        _model.reset();
        SkyletTest::StoreFixture::close();
    }

    void headers_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("title");
        const QStringList titles = {"Transfer ID", "Application ID", "Status",
                                    "Data",        "Time Added",     "Time Modified"};
        // Rows are named after their section, "0" to "5"; the "6" and "-1" added below are the
        // first values outside that range.
        for (int section = 0; section < titles.size(); ++section)
            QTest::addRow("%d", section) << section << int(Qt::DisplayRole) << QVariant(titles[section]);
        // An invalid QVariant is the expected answer for a section out of range and for a role
        // other than DisplayRole.
        QTest::newRow("6") << 6 << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("-1") << -1 << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("tooltip") << 0 << int(Qt::ToolTipRole) << QVariant();
        QTest::newRow("edit") << 2 << int(Qt::EditRole) << QVariant();
    }
    void headers()
    {
        QFETCH(int, section);
        QFETCH(int, role);
        QFETCH(QVariant, title);
        QCOMPARE(_model->headerData(section, Qt::Horizontal, role), title);
        // Orientation makes no difference: the vertical header gives the same title, or the same
        // invalid value, as the horizontal one.
        QCOMPARE(_model->headerData(section, Qt::Vertical, role), title);
    }

    // "id", "map" and "invalid" in the expected column are markers that choose a check in cells();
    // any other text is compared with the cell's string form.
    void cells_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id") << 0 << int(Qt::DisplayRole) << "id";
        QTest::newRow("app") << 1 << int(Qt::DisplayRole) << "app";
        QTest::newRow("status") << 2 << int(Qt::DisplayRole) << "removed";
        QTest::newRow("data") << 3 << int(Qt::DisplayRole) << "map";
        QTest::newRow("added") << 4 << int(Qt::DisplayRole) << "123";
        QTest::newRow("modified") << 5 << int(Qt::DisplayRole) << "456";
        QTest::newRow("column 6") << 6 << int(Qt::DisplayRole) << "invalid";
        QTest::newRow("edit role") << 0 << int(Qt::EditRole) << "invalid";
        QTest::newRow("decoration") << 2 << int(Qt::DecorationRole) << "invalid";
    }
    void cells()
    {
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(QString, expected);
        QPointer<Transfer> transfer = added();
        // The values are set after the transfer was added and without an update call, so the cells
        // must come from the live object and not from what add() stored.
        transfer->setAddedTime(123);
        transfer->setModifiedTime(456);
        transfer->setState(Transfer::Removed, false);
        // For column 6 the index itself is invalid, so that case also shows that data() takes an
        // invalid index and answers with an invalid value.
        const QVariant value = _model->data(_model->index(0, column), role);
        if (expected == "id")
            QCOMPARE(value, QVariant(transfer->transferId()));
        else if (expected == "map")
            QCOMPARE(value.toMap().value("transfer_id"), QVariant(transfer->transferId()));
        else if (expected == "invalid")
            QVERIFY(!value.isValid());
        else
            QCOMPARE(value.toString(), expected);
        if (expected == "map")
            QCOMPARE(value.typeId(), int(QMetaType::QVariantMap));
        // The string comparison would pass for an int or a text "123" as well, so the 64-bit type
        // of the two times is checked separately.
        if (expected == "123" || expected == "456")
            QCOMPARE(value.typeId(), int(QMetaType::LongLong));
    }

    void shapeAndFlags()
    {
        QCOMPARE(_model->rowCount(), 0);
        QVERIFY(!_model->index(0, 0).isValid());
        added();
        added();
        QCOMPARE(_model->rowCount(), 2);
        // The parent argument is ignored: asked about a cell, rowCount() still gives the 2 rows of
        // the whole list.
        QCOMPARE(_model->rowCount(_model->index(0, 0)), 2);
        QCOMPARE(_model->columnCount(), 6);
        QCOMPARE(_model->count(), 2);
        QVERIFY(_model->index(1, 5).isValid());
        // With 2 rows and 6 columns, row 2 and column 6 are the first ones past the end; the other
        // two pairs test negative values. The spelled-out std::pair gives the list its element
        // type.
        for (const auto& cell : {std::pair{2, 0}, {0, 6}, {-1, 0}, {0, -1}})
            QVERIFY(!_model->index(cell.first, cell.second).isValid());
        QVERIFY(!_model->parent(_model->index(1, 1)).isValid());
        const QModelIndex cell = _model->index(1, 3);
        QCOMPARE(_model->flags(cell),
                 Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        QCOMPARE(_model->flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsEnabled));
        // The editable flag does not mean a value is taken: setData() returns false for the same
        // cell.
        QVERIFY(!_model->setData(cell, "x"));
    }

    void addWritesTheSixValues()
    {
        QPointer<Transfer> transfer = newTransfer("app-1");
        transfer->setAddedTime(1111);
        transfer->setModifiedTime(2222);
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        QVERIFY(_model->add(transfer));
        QCOMPARE(resets.size(), 1);
        // Reads with plain SQL, so the table and column names are checked along with the values.
        SkyletTest::SqlFile file(path());
        const QString id = transfer->transferId();
        QCOMPARE(file.scalar("select app_id from transfer where id = ?", {id}).toString(),
                 QString("app-1"));
        QCOMPARE(file.scalar("select status from transfer where id = ?", {id}).toString(),
                 QString("unconnected"));
        QCOMPARE(file.scalar("select time_added from transfer where id = ?", {id}).toLongLong(), 1111);
        QCOMPARE(file.scalar("select time_modified from transfer where id = ?", {id}).toLongLong(),
                 2222);
        // The data column holds the whole property map, so it must read back equal to the live
        // transfer's map.
        QCOMPARE(storedRow(path(), id).data, QVariantMap(transfer->propertyMap()));
    }

    void addingTwiceKeepsOneRowAndOneConnection()
    {
        QPointer<Transfer> transfer = added();
        // A second add() of the same object counts as success, although it adds neither a list
        // entry nor a row.
        QVERIFY(_model->add(transfer));
        QCOMPARE(_model->count(), 1);
        QCOMPARE(storedRows(path()), 1);
        // Connected once: one change, one reset and one write.
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        // Passing false changes the state without resetting the model. The reset counted below
        // therefore comes from ratesChanged alone, and a doubled connection would make it 2.
        transfer->setState(Transfer::Queued, false);
        emit transfer->ratesChanged();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(storedRow(path(), transfer->transferId()).status, QString("queued"));
        emit transfer->ratesChanged();
        QCOMPARE(resets.size(), 2);
    }

    void addingOverAnExistingRowUpdatesIt()
    {
        QPointer<Transfer> transfer = newTransfer("app");
        const QString id = transfer->transferId();
        // Puts a row with this id into the file without the model knowing. add() then has to find
        // it in the table and replace "other" and "failed" with the transfer's own values.
        QVERIFY(SkyletTest::storeRow(id, "other", "failed", {{"k", 1}}));
        SkyletTest::LogRecorder log;
        QVERIFY(_model->add(transfer));
        QCOMPARE(storedRows(path()), 1);
        QCOMPARE(storedRow(path(), id).status, QString("unconnected"));
        QCOMPARE(storedRow(path(), id).data.value("app_id"), QVariant("app"));
        QCOMPARE(log.count("Debug: TransfersModel::addRecord() - trying to add an existing record "
                           "with the same transfer ID " + id + ". Update instead."),
                 1);
    }

    void updateResetsBeforeTheWrite()
    {
        QPointer<Transfer> transfer = added();
        QStringList seen;
        // Runs inside updateRecord() and notes what the file holds at the moment of the reset. It
        // sees "unconnected", so a slot on modelReset that reads the table gets the old row, while
        // the transfer already says stopped.
        connect(_model.get(), &TransfersModel::modelReset, this, [&] {
            seen << storedRow(path(), transfer->transferId()).status;
        });
        transfer->setState(Transfer::Stopped, false);
        QVERIFY(_model->updateRecord(transfer));
        QCOMPARE(seen, QStringList{"unconnected"});
        QCOMPARE(storedRow(path(), transfer->transferId()).status, QString("stopped"));
    }

    void nullTransfersAreRefused()
    {
        SkyletTest::LogRecorder log;
        QVERIFY(!_model->addRecord(nullptr));
        QVERIFY(!_model->updateRecord(nullptr));
        // The typed arguments pick the two overloads of remove(): a null pointer and an id that is
        // not in the list are both refused.
        QVERIFY(!_model->remove(QPointer<Transfer>()));
        QVERIFY(!_model->remove(QString("unknown")));
        QVERIFY(!_model->contains(nullptr));
        QCOMPARE(_model->indexOf(nullptr), -1);
        QCOMPARE(log.count("Error: TransfersModel::addRecord() - transfer is null"), 1);
        QCOMPARE(log.count("Error: Warning: TransfersModel::updateRecord() received a null transfer."),
                 1);
    }

    // remove() takes the transfer out of the list and the table but leaves the object alive, so
    // the caller has to delete it, as the last line does.
    void removeDeletesTheRowAndKeepsTheObject()
    {
        QPointer<Transfer> first = added();
        QPointer<Transfer> second = added();
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        QVERIFY(_model->remove(first->transferId()));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(_model->count(), 1);
        QCOMPARE(_model->transferAt(0), second);
        QVERIFY(!_model->transfer(first->transferId()));
        // A row that does not exist reads back with a null status.
        QVERIFY(storedRow(path(), first->transferId()).status.isNull());
        QVERIFY(first);
        delete first.data();
    }

    void removeKeepsTheTransferWhenTheDatabaseRefuses()
    {
        QPointer<Transfer> transfer = added();
        // With deletes refused, remove(), removeAt() and takeAt() must all fail before touching
        // the list: no reset, the same count, and the transfer still found by its id.
        QVERIFY(SkyletTest::refuseDeletes(path(), true));
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        QVERIFY(!_model->remove(transfer));
        QVERIFY(!_model->removeAt(0));
        QVERIFY(!_model->takeAt(0));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(_model->count(), 1);
        QCOMPARE(_model->transfer(transfer->transferId()), transfer);
        QCOMPARE(storedRows(path()), 1);
        QVERIFY(SkyletTest::refuseDeletes(path(), false));
        // Once deletes work again the same call succeeds and hands the object over, so the test
        // has to delete it.
        QCOMPARE(_model->takeAt(0), transfer);
        QCOMPARE(_model->count(), 0);
        delete transfer.data();
    }

    void rowsOutsideTheListAreRefusedQuietly()
    {
        added();
        SkyletTest::LogRecorder log;
        // The list holds one transfer, so 0 is the valid row and -1 and 1 lie just outside it on
        // either side.
        QVERIFY(!_model->removeAt(-1));
        QVERIFY(!_model->removeAt(1));
        QVERIFY(!_model->takeAt(-1));
        QVERIFY(!_model->takeAt(1));
        QVERIFY(!_model->transferAt(1));
        QVERIFY(!_model->transferAt(-1));
        QVERIFY(log.lines().filter("Error").isEmpty());
        QCOMPARE(_model->count(), 1);
    }

    void aRowWhoseTransferWasDeletedElsewhereIsRefused()
    {
        QPointer<Transfer> doomed = added();
        added();
        // The model's entry turns null but stays in the list, so row 0 still exists and count()
        // remains 2.
        delete doomed.data();
        SkyletTest::LogRecorder log;
        QVERIFY(!_model->removeAt(0));
        QVERIFY(!_model->takeAt(0));
        // takeAt() leads to the same message under removeAt()'s name, hence 2 for one call of
        // each.
        QCOMPARE(log.count("Error: TransfersModel::removeAt() transfer at 0 is NULL."), 2);
        QCOMPARE(_model->count(), 2);
    }

    void containsGoesByIdIndexOfByObject()
    {
        QPointer<Transfer> transfer = added();
        // A different object with the same id: contains() finds it by id, whereas indexOf()
        // compares pointers and gives -1.
        QPointer<Transfer> twin = newTransfer("app", transfer->transferId());
        QVERIFY(_model->contains(twin));
        QCOMPARE(_model->indexOf(twin), -1);
        QCOMPARE(_model->indexOf(transfer), 0);
        QVERIFY(!_model->contains(newTransfer("app")));
        QCOMPARE(_model->transfers(), QList<QPointer<Transfer>>{transfer});
        // The twin was never added, so the model will not delete it.
        delete twin.data();
    }

    void clearEmptiesTableAndModel_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("emptied") << false;
        QTest::newRow("table refuses") << true;
    }
    void clearEmptiesTableAndModel()
    {
        QFETCH(bool, refused);
        QPointer<Transfer> first = added();
        QPointer<Transfer> second = added();
        // The helper's result counts only when deletes are to be refused; in the other case there
        // is no refusal to lift and it is ignored.
        QVERIFY(SkyletTest::refuseDeletes(path(), refused) || !refused);
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        // Returns true even when the table refuses. The model is emptied and the objects are
        // deleted, unlike with remove(), while the 2 rows stay in the file.
        QVERIFY(_model->clear());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(_model->count(), 0);
        QVERIFY(!first);
        QVERIFY(!second);
        QCOMPARE(storedRows(path()), refused ? 2 : 0);
    }

    void removeAllFromMemoryLeavesTheRows()
    {
        QPointer<Transfer> transfer = added();
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        _model->removeAllFromMemory();
        // Unlike clear(), this emits no modelReset and leaves the table alone, though it deletes
        // the transfers too.
        QCOMPARE(resets.size(), 0);
        QVERIFY(!transfer);
        QCOMPARE(_model->count(), 0);
        QCOMPARE(storedRows(path()), 1);
    }

    // Changes of a batch are one transaction and one reset, announced at its end; batches nest.
    void aBatchIsOneTransactionAndOneReset()
    {
        QPointer<Transfer> first = added();
        QSignalSpy aboutToReset(_model.get(), &TransfersModel::modelAboutToBeReset);
        QSignalSpy resets(_model.get(), &TransfersModel::modelReset);
        _model->beginBatch();
        // The second begin makes a nested batch, so the first endBatch() below only closes the
        // inner level and must neither commit nor announce anything.
        _model->beginBatch();
        QPointer<Transfer> second = added();
        first->setState(Transfer::Stopped, true);
        QVERIFY(_model->remove(first));
        _model->endBatch();
        QCOMPARE(resets.size(), 0);
        // The file still shows the state before the batch: the first transfer's row is there
        // unchanged and the second has none. Both changes appear together after the outer
        // endBatch().
        QCOMPARE(storedRow(path(), first->transferId()).status, QString("unconnected"));
        QVERIFY(storedRow(path(), second->transferId()).status.isNull());
        _model->endBatch();
        QCOMPARE(aboutToReset.size(), 1);
        QCOMPARE(resets.size(), 1);
        QVERIFY(storedRow(path(), first->transferId()).status.isNull());
        QCOMPARE(storedRow(path(), second->transferId()).status, QString("unconnected"));
        delete first.data();
    }

    // A row the store refused is written again once it can be: by the timer while the agent
    // runs, or at the end; a transfer whose first write failed as well as a changed one.
    void refusedRowsAreWrittenOnceTheStoreTakesThem_data()
    {
        QTest::addColumn<bool>("addedWhileRefused");
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("a change, by the timer") << false << false;
        QTest::newRow("a change, at the end") << false << true;
        QTest::newRow("a new transfer, by the timer") << true << false;
        QTest::newRow("a new transfer, at the end") << true << true;
    }
    void refusedRowsAreWrittenOnceTheStoreTakesThem()
    {
        QFETCH(bool, addedWhileRefused);
        QFETCH(bool, atTheEnd);
        QPointer<Transfer> transfer = addedWhileRefused ? QPointer<Transfer>() : added();
        QVERIFY(SkyletTest::refuseWrites(path(), true));
        // The assignment inside the call fills the outer pointer, so the steps below work on the
        // very transfer whose first write was refused.
        if (addedWhileRefused)
            QVERIFY(!_model->add(transfer = newTransfer("app")));
        transfer->setState(Transfer::Finished, false);
        QVERIFY(!_model->updateRecord(transfer));
        // Id and map are copied now because destroying the model in the at-the-end case deletes
        // the transfer.
        const QString id = transfer->transferId();
        const QVariantMap record = transfer->propertyMap();
        // A new transfer has no row yet, so its status is null; a changed one still has the row
        // from before the refusal.
        QCOMPARE(storedRow(path(), id).status,
                 addedWhileRefused ? QString() : QString("unconnected"));

        QVERIFY(SkyletTest::refuseWrites(path(), false));
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);
        if (atTheEnd)
            _model.reset();
        // Spins the event loop so that the model's timer can fire, for at most 10 seconds. After
        // the model's destruction the row must already be there, since no timer is left to write
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(storedRow(path(), id).status, QString("finished"), 10000);
        QCOMPARE(storedRow(path(), id).data, record);
        QCOMPARE(log.count("Info: TransfersModel - the transfers' rows that could not be "
                           "written are stored."),
                 1);
    }

    // A full disk refuses every row alike: one Error line for each time the writes begin to
    // fail, not one for each row.
    void aRunOfRefusedWritesLogsOneError()
    {
        QPointer<Transfer> first = added();
        SkyletTest::LogRecorder log(Ux::Core::Logger::Error);
        // Each run has three refused writes, two adds and one update, yet adds a single Error
        // line: 1 line after run 1, 2 after run 2.
        for (int run = 1; run <= 2; ++run) {
            QVERIFY(SkyletTest::refuseWrites(path(), true));
            QVERIFY(!_model->add(newTransfer("app")));
            QVERIFY(!_model->add(newTransfer("app")));
            first->setState(run == 1 ? Transfer::Queued : Transfer::Transferring, false);
            QVERIFY(!_model->updateRecord(first));
            QCOMPARE(log.lines().size(), run);
            QVERIFY(SkyletTest::refuseWrites(path(), false));
            // Waits until the refused rows are stored, 3 after run 1 and 5 after run 2. Without
            // that recovery the next refusal would belong to the same run of failures and log
            // nothing new.
            QTRY_COMPARE_WITH_TIMEOUT(storedRows(path()), 1 + 2 * run, 10000);
        }
        QCOMPARE(storedRow(path(), first->transferId()).status, QString("transferring"));
        // SQLite's own error text must reach the log line, not just the fact that a write failed.
        QVERIFY2(log.lines().first().contains("database or disk is full"),
                 qPrintable(log.lines().join('\n')));
    }

    // A batch whose transaction does not commit (a reader holds the store past the busy wait)
    // leaves its rows to be written again.
    void aBatchThatDoesNotCommitIsWrittenAgain()
    {
        QPointer<Transfer> transfer = added();
        const QString id = transfer->transferId();
        // Cuts the wait for a lock to 100 ms, so the commit below gives up quickly.
        TheCreator::databaseManager()->setBusyTimeout(100);
        SkyletTest::SqlFile reader(path());
        _model->beginBatch();
        transfer->setState(Transfer::Finished, false);
        // Succeeds because the write goes into the open transaction; the trouble shows only at the
        // commit.
        QVERIFY(_model->updateRecord(transfer));
        QVERIFY2(reader.exec("BEGIN"), qPrintable(reader.lastError));
        // A plain BEGIN takes no lock in SQLite. This read does, and the reader keeps it until
        // ROLLBACK, which is what blocks the commit.
        QCOMPARE(reader.scalar("select count(*) from transfer").toInt(), 1);
        SkyletTest::LogRecorder log(Ux::Core::Logger::Error);
        _model->endBatch();
        QVERIFY2(log.contains("Error: TransfersModel - could not commit the transfers' rows"),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(reader.exec("ROLLBACK"));
        // Checked before the event loop runs again, so the retry timer cannot have written the row
        // yet and the old status proves that the batch did not commit.
        QCOMPARE(storedRow(path(), id).status, QString("unconnected"));
        QTRY_COMPARE_WITH_TIMEOUT(storedRow(path(), id).status, QString("finished"), 10000);
    }

    void destructionDeletesTheTransfers()
    {
        QPointer<Transfer> transfer = added();
        // The model owns the transfers it still lists and deletes them with itself, but their rows
        // stay in the file.
        _model.reset();
        QVERIFY(!transfer);
        QCOMPARE(storedRows(path()), 1);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file,
// and it has to come after the class.
SKYLET_TEST_MAIN(TestTransfersModel)
#include "tst_transfersmodel.moc"
