#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "AdmissionSupport.h"
#include "ScriptedUser.h"
#include "StandinEngine.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/ContentProtectionHostsModel.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using Bren::Kest::KestTransfer;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using Skylet::TransferPropertyMap;
using SkyletTest::readAll;
using SkyletTest::writeAll;

using AdmissionSupport::Host;
using AdmissionSupport::list;
using AdmissionSupport::saveCredential;

namespace {

constexpr int RunTimeout = 30000;
// About 10 KB/s: a transfer holds its slot while the test acts.
constexpr char SlowLinkKbps[] = "80";
Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

} // namespace

// Admission's prompts and the list's prompt slots end to end: transfers admitted by the list,
// queued and started by the framework and run by the stand-in engine, which copies from a
// folder that plays the remote server and checks the logins it is given.
class TestTransferPromptsEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    std::unique_ptr<QTemporaryDir> _dir;
    ScriptedUser _user;
    // The transfers made by the current test, kept so that cleanup() can dispose of them even
    // after a failed check has ended the test early.
    QList<QPointer<Transfer>> _made;
    QByteArray _content;
    QPointer<Transfer> _busy;

    QString recordFile() const { return _dir->filePath("runs.jsonl"); }
    QString local(const QString& name) const { return _dir->filePath("local/" + name); }

    // The runs the stand-in recorded with this mode ("recv", "send" or "test-login").
    QList<QStringList> runs(const QString& mode) const
    {
        QList<QStringList> found;
        // The record holds one JSON object per line; the empty piece after the last line break is
        // skipped.
        for (const QByteArray& line : readAll(recordFile()).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject run = QJsonDocument::fromJson(line).object();
            const QStringList argv = run.value("argv").toVariant().toStringList();
            // The match is on a whole argument. Arguments and variable names are returned as one
            // list, so a test can look for either with contains().
            if (argv.contains("--mode=" + mode))
                found << argv + run.value("variables").toVariant().toStringList();
        }
        return found;
    }

    // A download of the remote file into a folder of its own, as the JSON API hands it over.
    QPointer<Transfer> make(const QString& name, const QVariantMap& changes = {})
    {
        TransferPropertyMap map{{"transfer_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {"app_id", "app"},
                                {"api_version", "4"},
                                {"operation", "pull"},
                                {"host", Host},
                                {"host_user", "ann"},
                                {"host_password", "pw"},
                                {"allow_dialogs", true},
                                {"use_absolute_destination_path", true},
                                {"destination_root", local(name)},
                                {"paths", QVariantList{QVariantMap{{"source", "data/file.bin"}}}}};
        // Inserting replaces a default of the same key, so {"host_password", ""} turns the
        // complete request into one that needs a login window.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            map.insert(it.key(), it.value());
        QDir().mkpath(local(name));
        QPointer<Transfer> transfer = new Transfer;
        transfer->deSerialize(map, false);
        transfer->fileTransfer()->kesttransfer()->setEngineProgram(SkyletTest::standinEngine());
        _made << transfer;
        return transfer;
    }
    void admit(const QPointer<Transfer>& transfer, bool fromDatabase = false)
    {
        quint16 code = 0;
        QString error;
        QVERIFY2(list()->add(transfer, fromDatabase, &code, &error), qPrintable(error));
    }
    // The states the transfer announces from now on, for as long as the context lives.
    static void recordStates(const QPointer<Transfer>& transfer, QObject* context,
                             QList<int>* states)
    {
        // The lambda writes through a plain pointer to a test's local list. The context cuts the
        // connection when the test ends, before cleanup() makes the transfers change state again.
        connect(transfer, &Transfer::stateChanged, context, [states](int s) { *states << s; });
    }
    // A transfer that holds the framework's one slot until the test stops it.
    void occupyTheSlot()
    {
        framework()->setQueueing(true);
        framework()->setConcurrencyLimit(1);
        // The file has 98304 bytes, which take close to 10 seconds at this rate: long enough for
        // the test logins and windows that a test goes through meanwhile.
        qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
        _busy = make("busy");
        admit(_busy);
        // The engine process gets its environment when it is launched, so the variable may be
        // removed only once this run is under way.
        QTRY_COMPARE_WITH_TIMEOUT(_busy->state(), int(Transfer::Transferring), RunTimeout);
        // Only the busy run is slow.
        qunsetenv("KESTXFER_STANDIN_LINK_KBPS");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(SkyletTest::standinEngine()).isExecutable(),
                 qPrintable(SkyletTest::standinEngine()));
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        // Without retries a failed transfer stays failed, so the tests can count runs and failures
        // exactly.
        framework()->setRetryEnabled(false);
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _content = SkyletTest::randomBytes(96 * 1024);
        QVERIFY(writeAll(_dir->filePath("remote/data/file.bin"), _content));
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        qputenv("KESTXFER_STANDIN_RECORD", recordFile().toUtf8());
        qputenv("KESTXFER_STANDIN_USERS", "ann:pw");
        framework()->setQueueing(false);
        _user = ScriptedUser();
        TheCreator::utils()->setPromptResponder(&_user);
        TheCreator::settings()->clear();
        TheCreator::passwordsModel()->removeAll();
        // With no protected hosts left over, a passphrase window appears only in the test that
        // adds the host.
        Skylet::ContentProtectionHostsModel::instance()->removeAll();
    }
    void cleanup()
    {
        // Comes before the folder is deleted, as a transfer may still be running with files in it.
        AdmissionSupport::disposeOf(&_made);
        _dir.reset();
    }

    void aLoginAnsweredWithRememberRunsAndIsSavedOnceDataFlows()
    {
        _user.answers << Answers::login("ann", "pw", true);
        QPointer<Transfer> transfer = make("one", {{"host_password", ""}});
        QSignalSpy completed(list(), &TransferManager::transferCompleted);

        admit(transfer);

        QCOMPARE(_user.shown, QStringList{"login"});
        // The window was already answered inside admit(), but "remember" has saved nothing yet: a
        // lookup without a match gives an empty user. The password is found after the run, once it
        // has proved good.
        QVERIFY(TheCreator::passwordsModel()->find(Host, "ann").user().isEmpty());
        QVERIFY(completed.wait(RunTimeout));
        QCOMPARE(readAll(local("one/file.bin")), _content);
        QCOMPARE(TheCreator::passwordsModel()->find(Host, "ann").password(true), QString("pw"));
        QCOMPARE(runs("recv").size(), 1);
    }

    // Each refusal opens the next window while attempts remain; the framework hears of the
    // failure once, when no attempt is left.
    void threeWrongPasswordsGiveThreeWindowsAndNoFourth()
    {
        for (const char* wrong : {"w1", "w2", "w3"})
            _user.answers << Answers::login("ann", wrong);
        QPointer<Transfer> transfer = make("one", {{"host_password", ""}});
        KestTransfer* engine = transfer->fileTransfer()->kesttransfer();
        QSignalSpy starts(engine, &KestTransfer::startRequested);
        QSignalSpy done(framework(), &Brenmar::Transfer::TransferManager::doneTransfer);

        admit(transfer);

        QVERIFY(done.wait(RunTimeout));
        // Admission's window starts the engine with w1. After that refusal it starts without a
        // password, asks, and starts with w2; the same happens once more for w3, whose refusal is
        // the one reported.
        QCOMPARE(done.size(), 1);
        QCOMPARE(_user.shown, (QStringList{"login", "login", "login"}));
        QCOMPARE(transfer->state(), int(Transfer::Failed));
        QCOMPARE(transfer->fileTransfer()->errorCode(), 19);
        // Five starts but three recorded runs: a start without a password leads to a request for
        // credentials and not to a run.
        QCOMPARE(runs("recv").size(), 3);
        // Three runs, each asked for after its window, and two restarts without a password.
        QCOMPARE(starts.size(), 5);

        // The engine asks once more without a password.
        transfer->fileTransfer()->proceedWithCredentials("ann", QString());

        // The state was Failed before this request too, so waiting for it would succeed at once.
        // The changed description is what shows that the request has been dealt with.
        QTRY_COMPARE_WITH_TIMEOUT(transfer->errorDescription(),
                                  QString("Max authentication attempts reached."), RunTimeout);
        QCOMPARE(transfer->state(), int(Transfer::Failed));
        QCOMPARE(transfer->fileTransfer()->errorCode(), 19);
        QCOMPARE(_user.shown.size(), 3);
        // The final failure starts the count of attempts afresh.
        QVERIFY(transfer->canRetryCredAttempt());
        QCOMPARE(runs("recv").size(), 3);
    }

    // A run that logs in again after a refusal is still the framework's: it keeps its slot,
    // and its finish is reported.
    void aRunThatLogsInAgainKeepsItsSlot()
    {
        framework()->setQueueing(true);
        framework()->setConcurrencyLimit(1);
        _user.answers << Answers::login("ann", "pw");
        QPointer<Transfer> first = make("first", {{"host_password", "bad"}});
        // The HTTP fallback keeps the queued transfer from making a test login, so the one window
        // seen below belongs to the first transfer.
        QPointer<Transfer> second = make("second", {{"http_fallback", true}});
        // Declared before the context, so the connections are cut before this list goes away.
        QStringList events;
        QObject context;
        connect(list(), &TransferManager::transferCompleted, &context,
                [&](const QString& id) { events << (id == first->transferId() ? "first done"
                                                                               : "second done"); });
        connect(second, &Transfer::stateChanged, &context, [&](int state) {
            if (state == Transfer::Transferring)
                events << "second runs";
        });

        admit(first);
        admit(second);
        QCOMPARE(second->state(), int(Transfer::Queued));

        QTRY_VERIFY_WITH_TIMEOUT(events.contains("second done"), 2 * RunTimeout);
        // Had the first transfer lost its slot when its login was refused, "second runs" would
        // come before "first done".
        QCOMPARE(events, (QStringList{"first done", "second runs", "second done"}));
        QCOMPARE(_user.shown, QStringList{"login"});
        QCOMPARE(readAll(local("first/file.bin")), _content);
    }

    void aProtectedUploadRunsWithThePassphrase()
    {
        // Listing the host as protected is what makes admission ask for a passphrase. It has to be
        // done before admit().
        QVERIFY(Skylet::ContentProtectionHostsModel::instance()->add(Host));
        QVERIFY(writeAll(local("src/up.bin"), _content));
        QVERIFY(QDir().mkpath(_dir->filePath("remote/up")));
        _user.answers << Answers::passphrase("secret");
        // The changes turn the default download into an upload. User and password stay as they
        // are, so no login window is expected beside the passphrase one.
        QPointer<Transfer> transfer =
            make("src", {{"operation", "push"},
                         {"source_root", local("src")},
                         {"destination_root", "up"},
                         {"paths", QVariantList{QVariantMap{{"source", "up.bin"}}}}});
        QSignalSpy completed(list(), &TransferManager::transferCompleted);

        admit(transfer);

        QCOMPARE(_user.shown, QStringList{"passphrase"});
        QVERIFY(completed.wait(RunTimeout));
        const QList<QStringList> sent = runs("send");
        QCOMPARE(sent.size(), 1);
        // The option is looked for among the arguments and the passphrase variable among the
        // recorded variable names.
        QVERIFY(sent.first().contains("--file-crypt=encrypt"));
        QVERIFY(sent.first().contains("BRENMAR_SCP_FILEPASS"));
        QVERIFY(QFileInfo::exists(_dir->filePath("remote/up/up.bin")));
    }

    void aQueuedTransfersPassedTestKeepsItQueued()
    {
        occupyTheSlot();
        // A failed check inside a helper leaves only the helper, so the test asks for itself
        // before it goes on with a slot that may not be occupied.
        if (QTest::currentTestFailed())
            return;
        QPointer<Transfer> queued = make("queued");
        QObject context;
        QList<int> states;
        recordStates(queued, &context, &states);

        admit(queued);

        // The test login shows as Initiating, and passing it takes the transfer back to Queued.
        // Recording began before admit(), so the first Queued is in the list too.
        QTRY_COMPARE_WITH_TIMEOUT(states, (QList<int>{Transfer::Queued, Transfer::Initiating,
                                                       Transfer::Queued}),
                                  RunTimeout);
        QCOMPARE(runs("test-login").size(), 1);
        // Stopping the busy transfer frees the slot, and the framework starts the waiting one.
        _busy->stop();
        QTRY_COMPARE_WITH_TIMEOUT(queued->state(), int(Transfer::Finished), RunTimeout);
        QCOMPARE(readAll(local("queued/file.bin")), _content);
    }

    // The failed test took the transfer out of the framework's queue; the good answer puts it
    // back, so the freed slot starts it.
    void aQueuedTransfersRefusedTestPromptsAndAGoodAnswerQueuesIt()
    {
        occupyTheSlot();
        if (QTest::currentTestFailed())
            return;
        _user.answers << Answers::login("ann", "pw");
        QPointer<Transfer> queued = make("queued", {{"host_password", "wrong"}});
        QObject context;
        QList<int> states;
        recordStates(queued, &context, &states);

        admit(queued);

        QTRY_COMPARE_WITH_TIMEOUT(_user.shown, QStringList{"login"}, RunTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(states.last(), int(Transfer::Queued), RunTimeout);
        // Queued on admission, Initiating for the test with "wrong", Failed when that is refused,
        // Initiating for the second test with the typed password, and Queued again once it passes.
        QCOMPARE(states, (QList<int>{Transfer::Queued, Transfer::Initiating, Transfer::Failed,
                                      Transfer::Initiating, Transfer::Queued}));
        QCOMPARE(runs("test-login").size(), 2);
        // The one run is the busy transfer's own; the two test logins are recorded under another
        // mode.
        QCOMPARE(runs("recv").size(), 1);
        _busy->stop();
        QTRY_COMPARE_WITH_TIMEOUT(queued->state(), int(Transfer::Finished), RunTimeout);
        QCOMPARE(readAll(local("queued/file.bin")), _content);
    }

    void aQueuedTransfersRefusedTestWithoutDialogsStaysFailed()
    {
        occupyTheSlot();
        if (QTest::currentTestFailed())
            return;
        QPointer<Transfer> queued =
            make("queued", {{"host_password", "wrong"}, {"allow_dialogs", false}});

        admit(queued);

        QTRY_COMPARE_WITH_TIMEOUT(queued->state(), int(Transfer::Failed), RunTimeout);
        QCOMPARE(queued->errorDescription(), QString("Authentication failed."));
        QCOMPARE(queued->fileTransfer()->errorCode(), 19);
        _busy->stop();
        // The slot is free now, and the single recorded run is still the busy one's, so the failed
        // transfer was not started in its place.
        QTRY_COMPARE_WITH_TIMEOUT(_busy->state(), int(Transfer::Stopped), RunTimeout);
        QVERIFY(_user.shown.isEmpty());
        QCOMPARE(runs("recv").size(), 1);
    }

    // The framework starts the transfer while its test login still runs: the run's own login
    // decides, and the test's late answer changes nothing.
    void aTestOvertakenByTheStartIsIgnored()
    {
        occupyTheSlot();
        if (QTest::currentTestFailed())
            return;
        QPointer<Transfer> queued = make("queued");
        QObject context;
        QList<int> states;
        recordStates(queued, &context, &states);
        // One spy sits on the engine and the other on the transfer. Together they show that the
        // late answer does arrive and is held back between the two.
        QSignalSpy answered(queued->fileTransfer()->kesttransfer(),
                            &KestTransfer::testCredentialsResult);
        QSignalSpy passedOn(queued.data(), &Transfer::testCredentialsResult);

        admit(queued);
        // The test login has begun, but no event loop has run since, so its answer cannot have
        // been handled yet. The start has to be provoked in this gap.
        QCOMPARE(states, (QList<int>{Transfer::Queued, Transfer::Initiating}));
        // The busy transfer keeps its slot; raising the limit from 1 to 2 opens a second one for
        // the transfer under test.
        framework()->setConcurrencyLimit(2);

        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, RunTimeout);
        QCOMPARE(passedOn.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(queued->state(), int(Transfer::Finished), RunTimeout);
        // Transferring follows the test's Initiating directly. Had the late answer been acted on,
        // a second Queued would show, as it does after a test that passes in time.
        QCOMPARE(states, (QList<int>{Transfer::Queued, Transfer::Initiating,
                                      Transfer::Transferring, Transfer::Finished}));
        QCOMPARE(readAll(local("queued/file.bin")), _content);
    }

    // Restored as stopped, the transfer is outside the framework; resuming it queues it like a
    // new one.
    void aRestoredStoppedTransferResumedWaitsBehindTheLimit()
    {
        occupyTheSlot();
        if (QTest::currentTestFailed())
            return;
        QPointer<Transfer> restored = make("restored", {{"status", "stopped"}});
        // Admitted as coming from the database, the transfer keeps its stored status instead of
        // being queued.
        admit(restored, true);
        QCOMPARE(restored->state(), int(Transfer::Stopped));
        QSignalSpy completed(list(), &TransferManager::transferCompleted);
        QString error;

        // The empty map changes no credentials, so the call serves here purely to resume the
        // transfer.
        QVERIFY(restored->updateCredentials(QVariantMap(), &error));

        QCOMPARE(restored->state(), int(Transfer::Queued));
        _busy->stop();
        QTRY_COMPARE_WITH_TIMEOUT(restored->state(), int(Transfer::Finished), RunTimeout);
        // The stopped busy transfer does not count as completed, so the single signal has to be
        // the restored transfer's.
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().first().toString(), restored->transferId());
        QCOMPARE(readAll(local("restored/file.bin")), _content);
    }
};

SKYLET_TEST_MAIN(TestTransferPromptsEngine)
#include "tst_transferpromptsengine.moc"
