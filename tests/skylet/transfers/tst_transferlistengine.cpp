#include <app/SkyletApplication.h>
// Defined ahead of the support headers so that they can see it. The static_cast in initTestCase()
// holds only if qApp really is an object of this class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "StandinEngine.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferListSupport.h"

#include <services/Settings.h>

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using SkyletTest::readAll;
using SkyletTest::storedRow;

namespace {

constexpr int RunTimeout = 30000;

Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

// A row as it stood right after one state change of its transfer, beside the transfer's stamp.
struct Written
{
    QString status;
    // Both tokens are read during the same state change, so equal values mean the row was written
    // with the stamp of that very change and not of an earlier one.
    quint64 rowToken;
    quint64 transferToken;
};

} // namespace

// Transfers the list restores and admits, run by the stand-in engine that the test build links
// where an installed agent keeps its engine; the stand-in copies from a folder playing the
// remote server.
class TestTransferListEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;
    QByteArray _content;

    static TransferManager* list() { return TheCreator::transferManager(); }
    QString local() const { return _dir->filePath("local"); }

    // Builds the row's data by passing a request through a temporary Transfer, so the row has the
    // properties a Transfer itself would store. The state is set after deSerialize() so that it is
    // the one the map carries.
    Skylet::TransferPropertyMap record(const QString& id, int state) const
    {
        Transfer transfer;
        transfer.deSerialize(SkyletTest::requestMap(id, "app", local()), true);
        transfer.setState(state, false);
        return transfer.propertyMap();
    }

    QPointer<Transfer> loadQueued()
    {
        const QString id = SkyletTest::newTransferId();
        // The row has to be in the store before load() reads it. The same id serves as row key and
        // transfer id, so the lookup below finds what was loaded.
        SkyletTest::storeRow(id, "app", "queued", record(id, Transfer::Queued));
        list()->load();
        return list()->transfer(id);
    }

    QPointer<Transfer> admitted()
    {
        QPointer<Transfer> transfer = new Transfer();
        transfer->deSerialize(SkyletTest::requestMap(SkyletTest::newTransferId(), "app", local()),
                              true);
        quint16 code = 0;
        QString error;
        // A refusal gives null and drops the code and the message.
        return list()->add(transfer, false, &code, &error) ? transfer : nullptr;
    }

    // Notes the row after each state change; connected after the model and the list, so the
    // row is written and the transfer stamped when it runs.
    void watch(QPointer<Transfer> transfer, QList<Written>* written)
    {
        // The lambda runs inside the emit, so it reads the row as it stands at that change. It
        // keeps the plain pointer it is given, so the list must live for as long as the transfer
        // can change state.
        connect(transfer, &Transfer::stateChanged, this, [this, transfer, written] {
            const SkyletTest::StoredRow row = storedRow(_store.path(), transfer->transferId());
            written->append({row.status, row.data.value("iteration_token").toULongLong(),
                             transfer->iterationToken()});
        });
    }

    void useRetries(int tickMsecs)
    {
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        framework()->setRetryEnabled(true);
        framework()->setRetryAttempts(3);
        framework()->setRetryInterval(1000);
        // With ticks of 60000 ms, twice RunTimeout, no tick falls due while a test waits; with 20
        // ms the countdown is moving when the test tears things down.
        framework()->setRetryTickInterval(tickMsecs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath() + "/kestxfer").isExecutable(),
                 "the stand-in engine is not linked beside the tests");
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        Bren::Kest::MgmtServer::ensureStarted();
    }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->filePath("store")));
        QVERIFY(QDir().mkpath(local()));
        _content = SkyletTest::randomBytes(64 * 1024);
        QVERIFY(SkyletTest::writeAll(_dir->filePath("remote/data/file.bin"), _content));
        // Clearing comes first: it drops steering left by an earlier test, such as the failure set
        // in useRetries(), and would also drop the values set below.
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        framework()->setQueueing(false);
        framework()->setRetryEnabled(false);
    }
    void cleanup()
    {
        // The store's files lie under _dir, so the store is closed before the folder is deleted.
        SkyletTest::StoreFixture::close();
        SkyletTest::clearStandinSteering();
        _dir.reset();
    }

    void aStoredQueuedTransferRunsToFinished()
    {
        QSignalSpy completed(list(), &TransferManager::transferCompleted);
        QPointer<Transfer> transfer = loadQueued();
        QVERIFY(transfer);
        QVERIFY(transfer->fileTransfer()->kesttransfer()->engineProgram().startsWith(
            QCoreApplication::applicationDirPath()));
        QList<Written> written;
        watch(transfer, &written);
        QVERIFY(completed.wait(RunTimeout));
        QCOMPARE(completed.first().first().toString(), transfer->transferId());
        QTRY_VERIFY(!written.isEmpty() && written.last().status == "finished");
        QCOMPARE(transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
        QVERIFY(written.size() >= 2);
        const Written& finished = written.last();
        // The row carries the stamp of its own change, the list's latest.
        QCOMPARE(finished.rowToken, finished.transferToken);
        QVERIFY(finished.transferToken > written.at(written.size() - 2).transferToken);
        QCOMPARE(finished.transferToken, Settings::transfersIterationToken());
        QCOMPARE(storedRow(_store.path(), transfer->transferId()).status, QString("finished"));
        QVERIFY(!framework()->isRetrying(transfer));
    }

    // The removal that the remove mode asks for waits for the event loop: the finish is written
    // and stamped first, so a poller sees it before the removal.
    void removeModeCompleteRemovesAfterTheFinish()
    {
        Settings::setTransfersRemoveMode(Settings::Complete);
        QSignalSpy removed(list(), &TransferManager::transferRemoved);
        QPointer<Transfer> transfer = loadQueued();
        QList<Written> written;
        watch(transfer, &written);
        QSignalSpy completed(list(), &TransferManager::transferCompleted);
        QVERIFY(removed.wait(RunTimeout));
        QCOMPARE(completed.size(), 1);
        QStringList statuses;
        for (const Written& row : written)
            statuses << row.status;
        // Just the last two entries are compared; how many states come before them does not
        // matter.
        QVERIFY2(statuses.mid(statuses.size() - 2) == (QStringList{"finished", "removed"}),
                 qPrintable(statuses.join(',')));
        const Written& finished = written.at(written.size() - 2);
        QCOMPARE(finished.rowToken, finished.transferToken);
        QCOMPARE(written.last().rowToken, written.last().transferToken);
        QVERIFY(written.last().transferToken > finished.transferToken);
        const SkyletTest::StoredRow row = storedRow(_store.path(), transfer->transferId());
        QCOMPARE(row.status, QString("removed"));
        QCOMPARE(row.data.value("iteration_token").toULongLong(), written.last().transferToken);
        QCOMPARE(transfer->state(), int(Transfer::Removed));
    }

    void clearFinishedLeavesATransferWaitingToRetry()
    {
        useRetries(60000);
        const QString stoppedId = SkyletTest::newTransferId();
        // This row is stored before loadQueued() because the load() in there brings in both rows
        // at once.
        SkyletTest::storeRow(stoppedId, "app", "stopped", record(stoppedId, Transfer::Stopped));
        QPointer<Transfer> failing = loadQueued();
        QPointer<Transfer> stopped = list()->transfer(stoppedId);
        QTRY_VERIFY_WITH_TIMEOUT(framework()->isRetrying(failing), RunTimeout);
        QCOMPARE(failing->state(), int(Transfer::Failed));
        list()->clearFinished();
        QCOMPARE(failing->state(), int(Transfer::Failed));
        QVERIFY(framework()->isRetrying(failing));
        // The stopped transfer shows that clearFinished() did remove something while it kept the
        // one with a pending retry.
        QCOMPARE(stopped->state(), int(Transfer::Removed));
    }

    // The framework outlives the list: at exit it keeps neither a queued transfer nor a retry
    // countdown of one, and a monitor window goes with its transfer.
    void exitWithTransfersQueuedAndRetrying()
    {
        // Qt Test runs slots in the order they are declared. This one stays last, as it destroys
        // application objects that the other tests use.
        useRetries(20);
        framework()->setQueueing(true);
        framework()->setConcurrencyLimit(1);
        QPointer<Transfer> retrying = admitted();
        QTRY_VERIFY_WITH_TIMEOUT(retrying && framework()->isRetrying(retrying), RunTimeout);
        qunsetenv("KESTXFER_STANDIN_FAIL");
        QPointer<Transfer> queued = admitted();
        QCOMPARE(queued->state(), int(Transfer::Queued));
        QVERIFY(list()->showInspector(retrying->transferId()));
        QPointer<QWidget> window = list()->inspectorWindow(retrying);
        // The QPointers turn null when the transfers are deleted, so plain addresses are kept.
        // They serve as keys for holds() and isRetrying() and must not be dereferenced after
        // destroyAll().
        Brenmar::Transfer::IManagedTransfer* first = retrying.data();
        Brenmar::Transfer::IManagedTransfer* second = queued.data();

        TheCreator::destroyAll();
        QVERIFY(retrying.isNull() && queued.isNull() && window.isNull());
        QVERIFY(!framework()->holds(first));
        QVERIFY(!framework()->holds(second));
        QVERIFY(!framework()->isRetrying(first));
        // Whatever the framework does next touches none of them.
        framework()->setConcurrencyLimit(5);
        // With the limit raised from 1 to 5, a start or countdown still pending would get its
        // chance to run here.
        QCoreApplication::processEvents();
        framework()->setQueueing(false);
        framework()->setRetryEnabled(false);
    }
};

SKYLET_TEST_MAIN(TestTransferListEngine)
#include "tst_transferlistengine.moc"
