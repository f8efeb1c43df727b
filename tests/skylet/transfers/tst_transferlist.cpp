/*
 * Exercises the transfer list by calling it as the application does and then comparing the list's
 * answers, the rows in the SQLite file and the framework's record of what it holds. Around each
 * test, init() opens a store in a new temporary directory and makes the framework queue what it
 * gets, and cleanup() closes the store and ends the queueing. Tests obtain transfers by
 * admitted(), which adds a new one, or by loaded(), which writes rows and then has the list read
 * them. The list is built on first use, so the stored token has to be set before the first list()
 * call of a test. Many expectations count tokens from there: one for an admission, one for an
 * announced state change.
 */
#include <app/SkyletApplication.h>
// initTestCase() casts qApp to this class without a check, so the application object has to be
// one.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "LogRecorder.h"
#include "TestMain.h"
#include "TransferListSupport.h"

#include <desktop/KestTransferInspectorWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/IPromptResponder.h>
#include <services/Settings.h>
#include <services/Utils.h>

#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using SkyletTest::newTransfer;
using SkyletTest::storedRecord;
using SkyletTest::storedRow;
using SkyletTest::storedRows;
using SkyletTest::storeRow;

namespace {

Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

// Runs the work while a prompt of the utilities is open, inside an event loop of its own as a
// modal dialog runs one, and lets that loop handle whatever the work posted.
class PromptWork : public Skylet::IPromptResponder
{
public:
    std::function<void()> work;
    // Sampled while the prompt is still being answered, so it tells whether the watched object
    // lived as long as the prompt, not whether it is alive later.
    bool survived = false;
    // Has to be set before the prompt opens. It turns null by itself when the object is destroyed,
    // which is what survived is derived from.
    QPointer<QObject> watched;

    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    int answerMessageBox(QMessageBox*) override
    {
        // The first timer fires only once this loop runs, so work() happens at a nested loop
        // level. The quit is queued after the work, which gives events posted by it a turn before
        // the loop ends.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            work();
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        loop.exec();
        // A plain deleteLater() called within work() becomes due when the nested loop has
        // returned, and this call would carry it out. An object that is still there afterwards had
        // its deletion held back in some other way until the prompt is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        survived = !watched.isNull();
        return QMessageBox::No;
    }
    void runDialog(QDialog*) override {}
};

// The states a stored row can be given, by their texts.
int stateOf(const QString& text)
{
    // The position of a text is taken as the number of its state, so the order has to match the
    // enumeration in Transfer. "stopped" at index 4, for example, yields 4.
    static const QStringList texts = {"unconnected", "initiating", "transferring", "retrying",
                                      "stopped",     "finished",   "failed",       "queued",
                                      "removed",     "stopping"};
    const qsizetype state = texts.indexOf(text);
    // An unknown text gives -1 from indexOf() and becomes Finished. The load case with the status
    // "bogus" depends on this: its record says finished, and that is the state the transfer is
    // expected to keep.
    return state < 0 ? Transfer::Finished : int(state);
}

} // namespace

// The transfer list over a real SQLite file, with the framework holding every admitted
// transfer queued so that no engine runs.
class TestTransferList : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Its path goes to storedRow(), storedRows() and SqlFile, so rows are checked in the file and
    // not through the objects of the list.
    SkyletTest::StoreFixture _store;

    // Asks the creator on every call because destroyAll() ends the list. A pointer kept across
    // restart() would refer to the destroyed one.
    static TransferManager* list() { return TheCreator::transferManager(); }
    QString path() const { return _store.path(); }

    // Yields a null pointer when the list refuses the transfer. In a fresh store the first call
    // uses up token 1, the second token 2 and so on, which the token checks below rely on.
    QPointer<Transfer> admitted(const QString& appId = "app")
    {
        QPointer<Transfer> transfer = newTransfer(appId);
        quint16 code = 0;
        QString error;
        if (!transfer || !list()->add(transfer, false, &code, &error))
            return nullptr;
        return transfer;
    }

    // Stores rows of the given states (a text each) and loads them.
    QList<QPointer<Transfer>> loaded(const QStringList& states, const QString& appId = "app")
    {
        // The ids are kept in the order of the states, so the transfer at index n of the result
        // belongs to the state at index n. A row the load does not take up leaves a null pointer
        // at its place, and the indexes still match.
        QStringList ids;
        for (const QString& state : states) {
            const QString id = SkyletTest::newTransferId();
            storeRow(id, appId, state, storedRecord(id, appId, stateOf(state)));
            ids << id;
        }
        list()->load();
        QList<QPointer<Transfer>> transfers;
        for (const QString& id : ids)
            transfers << list()->transfer(id);
        return transfers;
    }

    // The fresh store's list after a restart on the same files.
    void restart()
    {
        // Everything obtained from the creator before this line is gone afterwards, including the
        // list and its transfers. Tests have to fetch them again by id.
        TheCreator::destroyAll();
        // The same directory and file name lead back to the rows written before. A failing check
        // here leaves only this helper; the calling test goes on.
        QVERIFY(TheCreator::databaseManager()->initialize(_dir->path(), "skyletdb.data"));
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp)); }

    void init()
    {
        // Assigning the new directory destroys the previous one and deletes its files, so the
        // store must have been closed by then, as cleanup() does.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->path()));
        SkyletTest::holdEveryTransferQueued();
    }
    void cleanup()
    {
        // A test installs a responder that lives on its own stack, and a failing check returns
        // early from it. Resetting the pointer here, where it happens after failures too, keeps it
        // from outlasting that object.
        TheCreator::utils()->setPromptResponder(nullptr);
        SkyletTest::StoreFixture::close();
        framework()->setQueueing(false);
    }

    void constructionReadsTheToken()
    {
        // Has to come before the first list() call, since the list reads the token while it is
        // built. With 41 stored, the next token is 42. The log recorder is likewise in place
        // before that call, to catch the line of the construction.
        Settings::setTransfersIterationToken(41);
        SkyletTest::LogRecorder log;
        QCOMPARE(list()->nextIterationToken(), quint64(42));
        QCOMPARE(log.count("Info: TransfersManager - max transfers visible: 100, max removed kept: 100"),
                 1);
        QCOMPARE(TheCreator::transferManager(), list());
        QCOMPARE(TransferManager::createTransferId().size(), 36);
        QVERIFY(TransferManager::createTransferId() != TransferManager::createTransferId());
    }

    void aNewTransferIsAdmitted()
    {
        QSignalSpy added(list(), &TransferManager::transferAdded);
        QPointer<Transfer> transfer = newTransfer("app");
        quint16 code = 0;
        // Starts with a text so that the check below can tell an error that was cleared from one
        // never written. Success is reported as 200 with an empty string that is not null.
        QString error = "untouched";
        QVERIFY(list()->add(transfer, false, &code, &error));
        QCOMPARE(code, quint16(200));
        QVERIFY(error.isEmpty() && !error.isNull());
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0), (QVariantList{transfer->transferId(), false}));
        // The transfer was new and unconnected; being admitted alone hands it to the framework,
        // which holds it queued because of init().
        QCOMPARE(transfer->state(), int(Transfer::Queued));
        QVERIFY(framework()->holds(transfer));
        QVERIFY(list()->contains(transfer->transferId()));
        QCOMPARE(list()->transfer(transfer->transferId()), transfer);
        QCOMPARE(storedRow(path(), transfer->transferId()).status, QString("queued"));
    }

    // A page that polls across a restart learns the last state only if its row holds the
    // token of that change.
    void aRowCarriesTheTokenOfItsChange()
    {
        QPointer<Transfer> transfer = admitted();
        const QString id = transfer->transferId();
        QCOMPARE(transfer->iterationToken(), quint64(1));
        QCOMPARE(storedRow(path(), id).data.value("iteration_token").toULongLong(), quint64(1));
        // With true the change is announced, and the list stamps it and writes the row. With
        // false, as in silentChangesNeverGiveAWrongTransfer(), the list is not told. The admission
        // took token 1, so this change takes 2, which is found in the transfer, its row and the
        // settings alike.
        transfer->setState(Transfer::Stopped, true);
        QCOMPARE(transfer->iterationToken(), quint64(2));
        QCOMPARE(storedRow(path(), id).status, QString("stopped"));
        QCOMPARE(storedRow(path(), id).data.value("iteration_token").toULongLong(), quint64(2));
        QCOMPARE(Settings::transfersIterationToken(), quint64(2));
        QCOMPARE(list()->nextIterationToken(), quint64(3));
    }

    void theTokenSurvivesARestart()
    {
        QPointer<Transfer> transfer = admitted();
        const QString id = transfer->transferId();
        transfer->setState(Transfer::Transferring, true);
        transfer->setState(Transfer::Stopped, true);
        // The admission took 1, the start 2 and the stop 3, which leaves 4 as the next one.
        QCOMPARE(list()->nextIterationToken(), quint64(4));
        restart();
        // Asking for the next token does not use it up: it is 4 here, and the change further down
        // still gets 4. Were the counter to begin again after a restart, a page holding token 3
        // would miss that change.
        QCOMPARE(list()->nextIterationToken(), quint64(4));
        list()->load();
        QPointer<Transfer> again = list()->transfer(id);
        QVERIFY(again);
        QCOMPARE(again->state(), int(Transfer::Stopped));
        again->setState(Transfer::Finished, true);
        QCOMPARE(again->iterationToken(), quint64(4));
    }

    void stateChangesAreAnnounced()
    {
        QPointer<Transfer> transfer = admitted();
        // Created after the admission, so only the step to initiating can be counted.
        QSignalSpy started(list(), &TransferManager::transferStarted);
        SkyletTest::LogRecorder log;
        transfer->setState(Transfer::Initiating, true);
        QCOMPARE(started.size(), 1);
        // The token in the line is still 1, that of the admission, because the line is logged
        // before the change gets its own token.
        QCOMPARE(log.count(QString("Info: Transfer State Changed: id: %1, title: file.bin prevstate: "
                                   "queued, state: initiating, iteration-token: 1")
                               .arg(transfer->transferId())),
                 1);
        transfer->fail(Transfer::AUTHENTICATION_ERROR, "Authentication failure.");
        QVERIFY(log.contains("Info: Transfer errorcode: 19, message: Authentication failure."));
    }

    // Rows as stored, the table after the load, and the transfers the list then holds. A row
    // spec is "id|status|kind", kind one of good, emptymap, failing, emptyblob; "*N" repeats it
    // with %1 in the id numbered. Expected rows: "id=status", "id==" unchanged, "id=-" gone.
    void load_data()
    {
        // A log line listed for a case has to occur exactly once during the load. Lines that are
        // not listed do not fail the test, so an empty list checks nothing about the log.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expectedRows");
        QTest::addColumn<QStringList>("expectedHeld");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("stopped and finished stay as stored")
            << QStringList{"s1|stopped|good", "f1|finished|good"}
            << QStringList{"s1==", "f1=="} << QStringList{"s1=stopped", "f1=finished"}
            << QStringList();
        QTest::newRow("queued goes back to the framework")
            << QStringList{"q1|queued|good"} << QStringList{"q1=queued"}
            << QStringList{"q1=queued"} << QStringList();
        QTest::newRow("failed is tried again")
            << QStringList{"x1|failed|good"} << QStringList{"x1=queued"}
            << QStringList{"x1=queued"} << QStringList();
        // The stop was under way when the row was written, and after a load no engine is left to
        // complete it, so the load settles the state itself.
        QTest::newRow("stopping ends stopped")
            << QStringList{"p1|stopping|good"} << QStringList{"p1=stopped"}
            << QStringList{"p1=stopped"} << QStringList();
        QTest::newRow("removed keeps its whole record")
            << QStringList{"r1|removed|good"} << QStringList{"r1=="}
            << QStringList{"r1=removed"} << QStringList();
        // The blob is readable here but holds a map without entries. Such a row is deleted, and
        // the load carries on with the next one.
        QTest::newRow("empty data")
            << QStringList{"e1|queued|emptymap", "s1|stopped|good"}
            << QStringList{"e1=-", "s1=="} << QStringList{"s1=stopped"}
            << QStringList{"Error: Data for transfer e1 from database is empty.  Removing..."};
        QTest::newRow("failing record")
            << QStringList{"b1|stopped|failing"} << QStringList{"b1=-"} << QStringList()
            << QStringList{"Error: Could not set PropertyMap for data for transfer b1 from "
                           "database.  Removing..."};
        // A blob of no bytes cannot be read as a map at all. In contrast to the readable empty map
        // above, its row is kept as it is, and no transfer is made from it.
        QTest::newRow("unreadable blob stays")
            << QStringList{"z1|stopped|emptyblob"} << QStringList{"z1=="} << QStringList()
            << QStringList();
        // The two rows have different keys, but the test writes the lower-case id into both
        // records, so both stand for d1. The first one read wins, which makes the held transfer
        // stopped, and the second is skipped without losing its row.
        QTest::newRow("duplicate")
            << QStringList{"D1|stopped|good", "d1|finished|good"}
            << QStringList{"D1==", "d1=="} << QStringList{"d1=stopped"}
            << QStringList{"Error: TransfersModel::load() - Transfer Id d1 exists in list.  "
                           "Skipping."};
        QTest::newRow("unknown state text")
            << QStringList{"u1|bogus|good"} << QStringList{"u1=="} << QStringList{"u1=finished"}
            << QStringList{"Error: Transfer setStateFromString unrecognized state string: "
                           "\"bogus\" for transfer u1.  State not set."};
        // The rows a0 to a99 fill the limit of 100 active transfers. The queued o1 is then
        // refused, yet its row stays for a later start, while r1 is still taken up because a
        // removed transfer does not count as active.
        QTest::newRow("over the active limit")
            << QStringList{"a%1|queued|good*100", "o1|queued|good", "r1|removed|good"}
            << QStringList{"a0=queued", "a99=queued", "o1==", "r1=="}
            << QStringList{"a0=queued", "a99=queued", "r1=removed"}
            << QStringList{"Error: Max active transfers reached: 100. Transfer o1 rejected.",
                           "Warning: TransfersModel::load() - Transfer o1 exceeds the active "
                           "limit of 100.  Kept in the database for a later start."};
    }
    void load()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expectedRows);
        QFETCH(QStringList, expectedHeld);
        QFETCH(QStringList, logLines);
        SkyletTest::SqlFile file(path());
        QMap<QString, QByteArray> before;
        for (const QString& spec : rows) {
            QStringList parts = spec.split('|');
            // For "good*100" the part after the star gives 100 repeats and the part before it the
            // kind "good". Without a star the row is written once.
            const int repeat = parts.at(2).contains('*') ? parts.at(2).section('*', 1).toInt() : 1;
            const QString kind = parts.at(2).section('*', 0, 0);
            for (int n = 0; n < repeat; ++n) {
                const QString id = parts.at(0).contains("%1") ? parts.at(0).arg(n) : parts.at(0);
                // The record gets the id in lower case while the row keeps it as given, which is
                // how the duplicate case comes about.
                QVariantMap data = storedRecord(id.toLower(), "app", stateOf(parts.at(1)));
                // Makes the record one that the transfer does not accept, although the blob itself
                // can be read.
                if (kind == "failing")
                    data.insert("operation", "sideways");
                QByteArray blob = Skylet::DatabaseManager::blobFromVariant(
                    kind == "emptymap" ? QVariant(QVariantMap()) : QVariant(data));
                if (kind == "emptyblob")
                    blob.clear();
                QVERIFY2(file.exec("insert into transfer values (?, ?, ?, ?, ?, ?)",
                                   {id, "app", parts.at(1), blob, 1000, 2000}),
                         qPrintable(file.lastError));
                // Keyed by the id as the row has it, so that D1 and d1 keep separate blobs for the
                // comparison after the load.
                before.insert(id, blob);
            }
        }
        SkyletTest::LogRecorder log;
        list()->load();
        for (const QString& line : logLines)
            QVERIFY2(log.count(line) == 1, qPrintable(line));
        for (const QString& expected : expectedRows) {
            const QString id = expected.section('=', 0, 0);
            // Takes everything after the first equals sign: "s1==" gives "=", "e1=-" gives "-" and
            // "q1=queued" gives "queued".
            const QString status = expected.section('=', 1);
            const SkyletTest::StoredRow row = storedRow(path(), id);
            // A null status stands for a row that was not found. The "=" case compares the blob
            // only, byte for byte, and not the status column.
            if (status == "-")
                QVERIFY2(row.status.isNull(), qPrintable(id));
            else if (status == "=")
                QVERIFY2(row.blob == before.value(id), qPrintable(id));
            else
                QCOMPARE(row.status, status);
        }
        for (const QString& expected : expectedHeld) {
            const QPointer<Transfer> transfer = list()->transfer(expected.section('=', 0, 0));
            QVERIFY2(transfer, qPrintable(expected));
            QCOMPARE(transfer->stateString(), expected.section('=', 1));
            // A queued state alone is not enough: the framework has to hold the transfer too, or
            // it would never be started.
            if (transfer->state() == Transfer::Queued)
                QVERIFY(framework()->holds(transfer));
        }
        QCOMPARE(log.count("Trace: TransfersModel::load()"), 1);
    }

    void theLoadAdmitsInOneTransaction()
    {
        const QString stopping = SkyletTest::newTransferId();
        storeRow(stopping, "app", "stopping", storedRecord(stopping, "app", Transfer::Stopping));
        const QString later = SkyletTest::newTransferId();
        storeRow(later, "app", "finished", storedRecord(later, "app", Transfer::Finished));
        QStringList seenDuringLoad;
        // When the second row is announced, the first has already been turned from stopping into
        // stopped in memory. The file still shows the old text, because a change inside an open
        // transaction is not visible to other readers until the commit.
        connect(list(), &TransferManager::transferAdded, this, [&](const QString& id) {
            if (id == later)
                seenDuringLoad << storedRow(path(), stopping).status;
        });
        list()->load();
        // One entry means that the later transfer was announced once; its value shows that nothing
        // had been committed by then.
        QCOMPARE(seenDuringLoad, QStringList{"stopping"});
        QCOMPARE(storedRow(path(), stopping).status, QString("stopped"));
    }

    void theLoadTrimsFinishedBeyondTheVisibleLimit()
    {
        // A hundred rows are exactly the visible limit. The newcomer is number 101, and room is
        // made by removing the first finished one, at index 1. The queued one at index 0 is older
        // but not over, so it is passed by, and the stopped one at index 2 stays as well.
        QStringList states(100, "finished");
        states[0] = "queued";
        states[2] = "stopped";
        const QList<QPointer<Transfer>> transfers = loaded(states);
        QCOMPARE(transfers.last()->state(), int(Transfer::Finished));
        QPointer<Transfer> newcomer = admitted();
        QVERIFY(newcomer);
        QCOMPARE(transfers.at(0)->state(), int(Transfer::Queued));
        QCOMPARE(transfers.at(1)->state(), int(Transfer::Removed));
        QCOMPARE(transfers.at(2)->state(), int(Transfer::Stopped));
        QCOMPARE(storedRow(path(), transfers.at(1)->transferId()).status, QString("removed"));
    }

    void theActiveLimitRefusesWithoutTouching()
    {
        loaded(QStringList(100, "queued"));
        QCOMPARE(list()->numActive(), 100);
        QPointer<Transfer> refused = newTransfer("app");
        quint16 code = 0;
        QString error;
        SkyletTest::LogRecorder log;
        QVERIFY(!list()->add(refused, false, &code, &error));
        QCOMPARE(code, quint16(406));
        QCOMPARE(error, QString("Max active transfers reached: 100. Transfer %1 rejected.")
                            .arg(refused->transferId()));
        QCOMPARE(log.count("Error: " + error), 1);
        // Carries out any deletion the list might have scheduled. The transfer surviving this
        // shows that a refused one still belongs to the caller, which is why the test deletes it
        // at the end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(refused);
        QCOMPARE(refused->state(), int(Transfer::Unconnected));
        QVERIFY(!framework()->holds(refused));
        QVERIFY(storedRow(path(), refused->transferId()).status.isNull());
        // The list is still full here, but a removed transfer takes no active place and is
        // admitted.
        QPointer<Transfer> removed = newTransfer("app");
        removed->setState(Transfer::Removed, false);
        QVERIFY(list()->add(removed, false, &code, &error));
        QCOMPARE(code, quint16(200));
        delete refused.data();
    }

    void addWithoutAFileTransferIsRefused()
    {
        quint16 code = 0;
        QString error;
        QVERIFY(!list()->add(nullptr, false, &code, &error));
        QCOMPARE(code, quint16(500));
        QCOMPARE(error, QString("Internal transfer error."));
        // The null first argument leaves this transfer without a file transfer. It is refused with
        // the same code as a null pointer, and ownership stays with the test.
        auto* bare = new Transfer(nullptr, SkyletTest::newTransferId(), "app");
        QVERIFY(!list()->add(bare, true, &code, &error));
        QCOMPARE(code, quint16(500));
        QVERIFY(!list()->contains(bare->transferId()));
        delete bare;
    }

    // A poller holding the token of the last run must see every state the load changes.
    void aStateTheLoadChangesTakesAToken_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("changed");
        QTest::newRow("stopping") << "stopping" << "stopped" << true;
        QTest::newRow("failed") << "failed" << "queued" << true;
        QTest::newRow("stopped") << "stopped" << "stopped" << false;
    }
    void aStateTheLoadChangesTakesAToken()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        QFETCH(bool, changed);
        // The last run ended at token 5 and the row carries 3. A state changed by the load gets a
        // token of at least 6, so asking from 6 on finds the transfer; an unchanged one stays at
        // or below 5 and is not reported again.
        Settings::setTransfersIterationToken(5);
        const QString id = SkyletTest::newTransferId();
        storeRow(id, "app", stored, storedRecord(id, "app", stateOf(stored), 3));
        list()->load();
        const QPointer<Transfer> transfer = list()->transfer(id);
        QVERIFY(transfer);
        QCOMPARE(transfer->stateString(), loaded);
        QCOMPARE(transfer->iterationToken() > 5, changed);
        const SkyletTest::StoredRow row = storedRow(path(), id);
        QCOMPARE(row.status, loaded);
        QCOMPARE(row.data.value("iteration_token").toULongLong(), transfer->iterationToken());
        QCOMPARE(list()->transfersFor("app", 6).contains(transfer), changed);
    }

    void aLoadedTransferAboveTheTokenGetsTheToken()
    {
        // The row claims 50 while the counter stands at 7. Left at 50, the stamp would lie above
        // the tokens given out next, and a page asking from 8 on would be told of this transfer
        // again and again until the counter had passed 50. So the load lowers it to 7.
        Settings::setTransfersIterationToken(7);
        const QString id = SkyletTest::newTransferId();
        storeRow(id, "app", "stopped", storedRecord(id, "app", Transfer::Stopped, 50));
        list()->load();
        QCOMPARE(list()->transfer(id)->iterationToken(), quint64(7));
    }

    void removeStopsOnlyWhatRuns_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<int>>("changes");
        // A queued transfer is stopped before it is removed, which makes two changes. The other
        // states have nothing left to stop and go straight to removed.
        QTest::newRow("queued") << int(Transfer::Queued)
                                << QList<int>{Transfer::Stopped, Transfer::Removed};
        QTest::newRow("stopped") << int(Transfer::Stopped) << QList<int>{Transfer::Removed};
        QTest::newRow("finished") << int(Transfer::Finished) << QList<int>{Transfer::Removed};
        QTest::newRow("failed") << int(Transfer::Failed) << QList<int>{Transfer::Removed};
    }
    void removeStopsOnlyWhatRuns()
    {
        QFETCH(int, state);
        QFETCH(QList<int>, changes);
        QPointer<Transfer> transfer = admitted();
        const QString id = transfer->transferId();
        // admitted() already leaves the transfer queued. The spies are created after this step, so
        // they record only what remove() causes.
        if (state != Transfer::Queued)
            transfer->setState(state, true);
        QSignalSpy states(transfer.data(), &Transfer::stateChanged);
        QSignalSpy removed(list(), &TransferManager::transferRemoved);
        SkyletTest::LogRecorder log;
        QVERIFY(list()->remove(id));
        QList<int> seen;
        for (const QList<QVariant>& change : states)
            seen << change.at(0).toInt();
        QCOMPARE(seen, changes);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toString(), id);
        QVERIFY(log.contains("Trace: TransferManager::remove() - Transfer id: " + id));
        QCOMPARE(storedRow(path(), id).status, QString("removed"));
        QVERIFY(!framework()->holds(transfer));
        // Removing is a state, not a deletion: the transfer stays in the list so that pages can
        // learn of it. A second removal, or one with a null pointer, returns false and announces
        // nothing.
        QCOMPARE(list()->transfer(id), transfer);
        QVERIFY(!list()->remove(id));
        QVERIFY(!list()->remove(QPointer<Transfer>()));
        QCOMPARE(removed.size(), 1);
    }

    void theOldestBeyondAHundredRemovedIsTrimmed()
    {
        QList<QPointer<Transfer>> transfers = loaded(QStringList(100, "removed") << "stopped");
        QVERIFY(list()->showInspector(transfers.at(0)->transferId()));
        QPointer<QWidget> window = list()->inspectorWindow(transfers.at(0));
        QVERIFY(window && window->isVisible());
        // Copied beforehand, because the transfer itself is deleted once it has been trimmed.
        const QString oldest = transfers.at(0)->transferId();

        // The stopped transfer becomes the 101st removed one. With at most 100 kept, the oldest,
        // at index 0, leaves the list and loses its row and window at once.
        QVERIFY(list()->remove(transfers.at(100)));
        QVERIFY(!list()->contains(oldest));
        QVERIFY(storedRow(path(), oldest).status.isNull());
        QVERIFY(window.isNull() || !window->isVisible());
        // The objects are destroyed by the event loop, later than the list entry and the row, so
        // these two checks wait. The other 100, among them the one just removed, keep their rows.
        QTRY_VERIFY(transfers.at(0).isNull());
        QTRY_VERIFY(window.isNull());
        for (int n = 1; n <= 100; ++n)
            QCOMPARE(storedRow(path(), transfers.at(n)->transferId()).status, QString("removed"));
        QCOMPARE(storedRows(path()), 100);
    }

    void trimmingStopsAtARowThatCannotBeDeleted()
    {
        QList<QPointer<Transfer>> transfers =
            loaded(QStringList(100, "removed") << "stopped" << "stopped");
        QVERIFY(SkyletTest::refuseDeletes(path(), true));
        // The removal itself succeeds although the trimming it starts cannot delete a row. The
        // transfer then stays in the list and alive, so that the list and the table go on
        // agreeing.
        QVERIFY(list()->remove(transfers.at(100)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(transfers.at(0));
        QCOMPARE(list()->transfer(transfers.at(0)->transferId()), transfers.at(0));
        QVERIFY(SkyletTest::refuseDeletes(path(), false));
        // There are now 102 removed ones and deletes work again, so this trimming catches up:
        // indexes 0 and 1 go, and index 2 is kept as one of the remaining 100.
        QVERIFY(list()->remove(transfers.at(101)));
        QTRY_VERIFY(transfers.at(0).isNull() && transfers.at(1).isNull());
        QVERIFY(transfers.at(2));
        QCOMPARE(list()->numStopped(), 0);
    }

    void aTrimmedTransferOutlivesAnOpenPrompt()
    {
        QList<QPointer<Transfer>> transfers = loaded(QStringList(100, "removed") << "stopped");
        const QString oldest = transfers.at(0)->transferId();
        PromptWork prompt;
        prompt.watched = transfers.at(0).data();
        // Runs inside the loop of the prompt. Removing the stopped transfer makes 101 removed ones
        // and trims the watched one while the prompt is still open.
        prompt.work = [&] { list()->remove(transfers.at(100)); };
        TheCreator::utils()->setPromptResponder(&prompt);
        TheCreator::utils()->confirm("Quit?", nullptr);
        QVERIFY(prompt.survived);
        // The list forgets the transfer at once, but the object lives until the prompt is over,
        // since code that waits for the prompt to return may still be using it.
        QVERIFY(!list()->contains(oldest));
        QTRY_VERIFY(transfers.at(0).isNull());
    }

    void clearFinishedRemovesWhatIsOver()
    {
        // All are loaded as queued and given their states afterwards, because a load would change
        // some of them; a failed row, for one, comes back queued.
        const QList<QPointer<Transfer>> transfers = loaded(QStringList(6, "queued"));
        const QList<int> states = {Transfer::Stopped, Transfer::Finished,    Transfer::Failed,
                                   Transfer::Queued,  Transfer::Unconnected, Transfer::Transferring};
        for (int n = 0; n < states.size(); ++n)
            transfers.at(n)->setState(states.at(n), true);
        // Goes further than finished ones: stopped, failed and unconnected transfers are removed
        // as well. Only the queued and the transferring one are left alone.
        list()->clearFinished();
        const QList<int> expected = {Transfer::Removed, Transfer::Removed, Transfer::Removed,
                                     Transfer::Queued,  Transfer::Removed, Transfer::Transferring};
        for (int n = 0; n < expected.size(); ++n)
            QCOMPARE(transfers.at(n)->state(), expected.at(n));
    }

    // Named transfers of two applications, each stamped in the order given; "removed" is removed
    // after all others changed.
    void transfersFor_data()
    {
        QTest::addColumn<QString>("appId");
        // Either "0", "next" for the token not yet given out, or the name of a transfer whose own
        // stamp is used.
        QTest::addColumn<QString>("since");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty application, token 0") << "" << "0" << QStringList();
        QTest::newRow("empty application, token") << "" << "stopped" << QStringList();
        QTest::newRow("unknown application") << "nobody" << "0" << QStringList();
        QTest::newRow("other case") << "APP" << "0" << QStringList();
        QTest::newRow("token 0: all but removed")
            << "app" << "0" << QStringList{"queued", "transferring", "stopped"};
        // No stamp reaches this token, yet the transferring one is returned: a running transfer is
        // part of the answer for its application whatever the token.
        QTest::newRow("above every stamp: transferring")
            << "app" << "next" << QStringList{"transferring"};
        // The admissions take 1 to 5, the start of "transferring" 6 and the stop of "stopped" 7,
        // with the removal after that. Asking from 7 includes the stamp 7 itself and leaves out
        // "queued" with 1. Removed ones are left out only for token 0.
        QTest::newRow("since the stopped one")
            << "app" << "stopped" << QStringList{"transferring", "stopped", "removed"};
        QTest::newRow("since the removal") << "app" << "removed"
                                           << QStringList{"transferring", "removed"};
        QTest::newRow("the other application") << "other" << "0" << QStringList{"other"};
    }
    void transfersFor()
    {
        QFETCH(QString, appId);
        QFETCH(QString, since);
        QFETCH(QStringList, expected);
        QMap<QString, QPointer<Transfer>> named;
        for (const char* name : {"queued", "transferring", "stopped", "removed"})
            named.insert(name, admitted("app"));
        named.insert("other", admitted("other"));
        named["transferring"]->setState(Transfer::Transferring, true);
        named["stopped"]->setState(Transfer::Stopped, true);
        QVERIFY(list()->remove(named["removed"]));
        // Read after all changes, so that a name stands for the last stamp of its transfer.
        const quint64 token = since == "0"      ? 0
                              : since == "next" ? list()->nextIterationToken()
                                                : named[since]->iterationToken();
        // Compared in sequence, so the answer also has to follow the order of admission, not that
        // of the stamps.
        QStringList names;
        for (const QPointer<Transfer>& transfer : list()->transfersFor(appId, token))
            names << named.key(transfer);
        QCOMPARE(names, expected);
    }

    // Changes made behind the list's back may leave a transfer out, never put a wrong one in.
    void silentChangesNeverGiveAWrongTransfer()
    {
        QPointer<Transfer> moved = admitted("app");
        QPointer<Transfer> gone = admitted("app");
        QPointer<Transfer> kept = admitted("app");
        // Neither this nor the next change is announced, so what the list remembers about the two
        // is out of date. The answer must still leave out the moved one, which no longer belongs
        // to "app".
        moved->setAppId("elsewhere");
        gone->setState(Transfer::Removed, false);
        QCOMPARE(list()->transfersFor("app", 0), QList<QPointer<Transfer>>{kept});
        // A removed one is answered by its stamp, as pages learn of removals.
        QCOMPARE(list()->transfersFor("app", 1), (QList<QPointer<Transfer>>{gone, kept}));
        // The moved and the kept one are still queued; the one removed silently is not counted, so
        // the count goes by the present state.
        QCOMPARE(list()->numActive(), 2);
    }

    void counts()
    {
        const QList<QPointer<Transfer>> transfers =
            loaded({"queued", "queued", "stopped", "stopped", "queued", "finished", "removed"});
        // Transferring counts as active like queued, so the transfers at 0 and 1 make two. The one
        // at 4 has failed and drops out.
        transfers.at(1)->setState(Transfer::Transferring, true);
        transfers.at(4)->setState(Transfer::Failed, true);
        QCOMPARE(list()->numActive(), 2);
        QCOMPARE(list()->numStopped(), 2);
        QCOMPARE(list()->numFailed(), 1);
        // Deletes a transfer while the list still has an entry for it. The next count comes upon
        // the null entry at index 2, logs it and drops it instead of counting it.
        delete transfers.at(2).data();
        SkyletTest::LogRecorder log;
        QCOMPARE(list()->numStopped(), 1);
        QCOMPARE(log.count("Error: TransfersModel::removeAt() transfer at 2 is NULL."), 1);
        QCOMPARE(list()->numActive(), 2);
    }

    void onDoneTransfer_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("removed");
        QTest::newRow("finished, complete") << int(Transfer::Finished) << "complete" << true << true;
        QTest::newRow("finished, manual") << int(Transfer::Finished) << "manual" << true << false;
        QTest::newRow("finished, quit") << int(Transfer::Finished) << "quit" << true << false;
        QTest::newRow("stopped, complete") << int(Transfer::Stopped) << "complete" << false << false;
        QTest::newRow("failed, complete") << int(Transfer::Failed) << "complete" << false << false;
    }
    void onDoneTransfer()
    {
        QFETCH(int, state);
        QFETCH(QString, mode);
        QFETCH(bool, completed);
        QFETCH(bool, removed);
        Settings::setTransfersRemoveMode(mode == "complete" ? Settings::Complete
                                         : mode == "quit"   ? Settings::Quit
                                                            : Settings::Manual);
        QPointer<Transfer> transfer = admitted();
        transfer->setState(state, true);
        QSignalSpy completions(list(), &TransferManager::transferCompleted);
        QSignalSpy removals(list(), &TransferManager::transferRemoved);
        // Emitted by hand, as no engine runs that could finish a transfer. Only one in the
        // finished state is reported as completed; stopped and failed ones are neither reported
        // nor removed.
        emit framework()->doneTransfer(transfer);
        QCOMPARE(completions.size(), completed ? 1 : 0);
        // The finish is written and stamped before any removal.
        QCOMPARE(transfer->state(), state);
        QCOMPARE(storedRow(path(), transfer->transferId()).status, transfer->stateString());
        // Even in the mode "complete" the removal waits for the event loop, so handlers of the
        // completion still see the transfer finished. In the mode "quit" nothing is removed at
        // this point.
        QCOMPARE(removals.size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(removals.size(), removed ? 1 : 0);
        QCOMPARE(transfer->state(), removed ? int(Transfer::Removed) : state);
    }

    void monitorWindows()
    {
        QPointer<Transfer> transfer = admitted();
        const QString id = transfer->transferId();
        Skylet::TransfersWindow* transfersWindow = TheCreator::transfersWindow();
        // The monitor window is placed 50 to the right of and below this window, so its position
        // is set before the monitor is made.
        transfersWindow->move(120, 80);
        // The monitor's row shows the progress its transfer has when the window is made.
        transfer->onTransferProgress(0.25f);
        QPointer<QWidget> window = list()->inspectorWindow(transfer);
        QVERIFY(qobject_cast<Skylet::KestTransferInspectorWindow*>(window));
        QCOMPARE(list()->inspectorWindow(transfer), window.data());
        QCOMPARE(window->pos(), QPoint(transfersWindow->x() + 50, transfersWindow->y() + 50));
        QVERIFY(window->isWindow());
        // Asking for the window creates it, and asking again returns the same one, but only
        // showInspector() makes it visible.
        QVERIFY(!window->isVisible());
        QVERIFY(!list()->inspectorWindow(nullptr));

        QVERIFY(list()->showInspector(id));
        QVERIFY(list()->showInspector(id));
        QCOMPARE(list()->inspectorWindow(transfer), window.data());
        QVERIFY(window->isVisible());
        // The progress of 0.25 appears in thousandths, as 250.
        QCOMPARE(window->findChild<QProgressBar*>()->value(), 250);
        QVERIFY(!list()->showInspector("unknown"));

        QVERIFY(list()->remove(transfer));
        QVERIFY(window.isNull() || !window->isVisible());
        QTRY_VERIFY(window.isNull());
        // The removed transfer is still in the list, so a new window can be opened for it after
        // the removal took the first one away.
        QVERIFY(list()->showInspector(id));
        QPointer<QWidget> another = list()->inspectorWindow(transfer);
        QVERIFY(another && another->isVisible());
    }

    void operationsByIdAnswerForAnyId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "0b0e5b5a-0000-4000-8000-000000000000";
        QTest::newRow("odd") << "../\n\x01";
    }
    void operationsByIdAnswerForAnyId()
    {
        QFETCH(QString, id);
        // Gives the list an entry, so that the calls below fail because of the id and not because
        // the list is empty.
        admitted();
        QVERIFY(!list()->contains(id));
        QVERIFY(!list()->stop(id));
        QVERIFY(!list()->remove(id));
        QVERIFY(!list()->transfer(id));
        QVERIFY(!list()->showInspector(id));
        // Here the text serves as an application id, which has to give an empty answer for token 0
        // and for others.
        QVERIFY(list()->transfersFor(id, 0).isEmpty());
        QVERIFY(list()->transfersFor(id, 12345).isEmpty());
    }

    void stopGoesToTheTransfer()
    {
        QPointer<Transfer> transfer = admitted();
        QVERIFY(list()->stop(transfer->transferId()));
        // With no engine running there is nothing to wait for, so the state is stopped as soon as
        // the call returns.
        QCOMPARE(transfer->state(), int(Transfer::Stopped));
    }

    // At exit nothing is left in the framework, which outlives the list, and no monitor window
    // of a deleted transfer stays behind; the rows stay as they are.
    void exitLeavesTheFrameworkAndClosesWindows()
    {
        QPointer<Transfer> queued = admitted();
        QPointer<Transfer> stopped = admitted();
        stopped->setState(Transfer::Stopped, true);
        QVERIFY(list()->showInspector(queued->transferId()));
        QPointer<QWidget> window = list()->inspectorWindow(queued);
        // Taken now because the QPointer is null after destroyAll(), while the question to the
        // framework needs the former address.
        Brenmar::Transfer::IManagedTransfer* managed = queued.data();
        QVERIFY(framework()->holds(managed));
        const QString id = queued->transferId();
        TheCreator::destroyAll();
        QVERIFY(queued.isNull());
        QVERIFY(stopped.isNull());
        QVERIFY(window.isNull());
        QVERIFY(!framework()->holds(managed));
        // A row that still says queued is what makes the next load hand the transfer to the
        // framework again.
        QCOMPARE(storedRow(path(), id).status, QString("queued"));
    }
};

// The class uses Q_OBJECT within a source file, so the generated moc code has to be included here,
// after its definition.
SKYLET_TEST_MAIN(TestTransferList)
#include "tst_transferlist.moc"
