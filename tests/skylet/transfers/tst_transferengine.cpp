#include <SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include <services/PasswordsModel.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>
#include <transfer/FileTransferFactory.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <memory>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::IManagedTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Brenmar::Transfer::TransferManager;
using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::randomBytes;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

const QString StandinEngine = SkyletTest::standinEngine();
constexpr int RunTimeout = 30000;
// About 10 KB/s: the copy is still running when the test acts on it.
constexpr char SlowLinkKbps[] = "80";

TransferManager* manager()
{
    return TransferManager::instance();
}

} // namespace

// Transfers handed to the framework's manager and run by the stand-in engine, which copies
// from a folder that plays the remote server; the saved passwords live in a real store.
class TestTransferEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<Transfer> _transfer;
    QList<int> _states;
    QByteArray _content;

    QString local() const { return _dir->filePath("local"); }
    KestTransfer* engine() const { return _transfer->fileTransfer()->kesttransfer(); }
    static Skylet::PasswordsModel* saved() { return TheCreator::passwordsModel(); }

    void makeTransfer(const QString& url)
    {
        auto* file = qobject_cast<KestFileTransfer*>(
            Brenmar::Transfer::createFileTransfer({url}, local(), {}));
        QVERIFY(file);
        file->kesttransfer()->setEngineProgram(StandinEngine);
        _transfer = std::make_unique<Transfer>(
            file, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("app"));
        connect(_transfer.get(), &Transfer::stateChanged, this,
                [this](int state) { _states << state; });
    }

    static QString urlFor(const QString& password)
    {
        const QString login = password.isNull()
                                ? QStringLiteral("ann")
                                : QStringLiteral("ann:") + QUrl::toPercentEncoding(password);
        return QStringLiteral("kest://%1@127.0.0.1/data/file.bin").arg(login);
    }

    bool isDone(const QSignalSpy& done) const
    {
        return done.size() == 1
            && done.first().first().value<IManagedTransfer*>() == _transfer.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(StandinEngine).isExecutable(), qPrintable(StandinEngine));
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        manager()->setRetryTickInterval(20);
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(local()));
        _content = randomBytes(96 * 1024);
        QVERIFY(writeAll(_dir->filePath("remote/data/file.bin"), _content));
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        manager()->setRetryEnabled(false);
        saved()->removeAll();
        _states.clear();
    }

    void cleanup()
    {
        if (_transfer)
            manager()->remove(_transfer.get());
        _transfer.reset();
        _dir.reset();
    }

    void aDownloadRunsToFinished()
    {
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "2000");
        makeTransfer(urlFor("pw"));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_states, (QList<int>{Transfer::Initiating, Transfer::Transferring,
                                      Transfer::Finished}));
        QCOMPARE(_transfer->previousState(), int(Transfer::Transferring));
        QCOMPARE(_transfer->progress(), 1.0f);
        QVERIFY(_transfer->startTime() > 0);
        QVERIFY(_transfer->endTime() >= _transfer->startTime());
        QVERIFY(!_transfer->endTimeString().isEmpty());
        QCOMPARE(readAll(local() + "/file.bin"), _content);

        const QString work = QDir::homePath() + "/.brenmar/skylet/filelists/brenmarskylet-"
                           + _transfer->transferId();
        QCOMPARE(engine()->workFolder(), work);
        QVERIFY(QFileInfo(work).isDir());

        // Read twice, the rates are the engine's history once.
        QVERIFY(!engine()->rateHistory().isEmpty());
        QCOMPARE(_transfer->rateSamples(), engine()->rateHistory());
        QCOMPARE(_transfer->rateSamples(), engine()->rateHistory());

        QVERIFY(Transfer::removeWorkFiles(_transfer.get()));
        QVERIFY(!QFileInfo::exists(work));
    }

    void provedCredentialsAreSaved_data()
    {
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << QByteArray("ann:pw") << true;
        QTest::newRow("refused") << QByteArray("ann:other") << false;
    }
    void provedCredentialsAreSaved()
    {
        QFETCH(QByteArray, users);
        QFETCH(bool, accepted);
        qputenv("KESTXFER_STANDIN_USERS", users);
        qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
        makeTransfer(urlFor("pw"));
        _transfer->setStoreCredentials(true);
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        if (accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(_transfer->progress() > 0, RunTimeout);
            QCOMPARE(_transfer->state(), int(Transfer::Transferring));
            QCOMPARE(saved()->find("127.0.0.1", "ann").password(true), QString("pw"));
            _transfer->stop();
            QVERIFY(done.wait(RunTimeout));
        } else {
            QVERIFY(done.wait(RunTimeout));
            QCOMPARE(_transfer->state(), int(Transfer::Failed));
            QCOMPARE(_transfer->fileTransfer()->errorCode(), 19);
            QVERIFY(saved()->find("127.0.0.1", "ann").host().isEmpty());
        }
    }

    void aStopWhileRunningStops()
    {
        qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
        manager()->setRetryEnabled(true);
        manager()->setRetryAttempts(3);
        manager()->setRetryInterval(0);
        makeTransfer(urlFor("pw"));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QTRY_COMPARE_WITH_TIMEOUT(_transfer->state(), int(Transfer::Transferring), RunTimeout);
        // The framework's own trace tells a finish from a failure.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Trace);

        _transfer->stop();

        QCOMPARE(_transfer->state(), int(Transfer::Stopping));
        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_states, (QList<int>{Transfer::Initiating, Transfer::Transferring,
                                      Transfer::Stopping, Transfer::Stopped}));
        QCOMPARE(log.count("Trace: TransferManagerImpl::transferDidFinish()"), 1);
        QCOMPARE(log.count("Trace: TransferManagerImpl::transferDidFail()"), 0);
        QVERIFY(!manager()->isRetrying(_transfer.get()));
        QVERIFY(_transfer->endTime() != 0);
    }

    void aRetryableFailureRetriesThenFinishes()
    {
        // "Connection lost" before the first byte; the retry runs without it.
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        manager()->setRetryEnabled(true);
        manager()->setRetryAttempts(1);
        manager()->setRetryInterval(2);
        makeTransfer(urlFor("pw"));
        QList<int> ticks;
        connect(_transfer.get(), &Transfer::retryTimerTick, this, [&](int secondsLeft) {
            ticks << secondsLeft;
            qunsetenv("KESTXFER_STANDIN_FAIL");
        });
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);

        manager()->add(_transfer.get());

        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(log.count("Info: Transfer will retry. Transfer id " + _transfer->transferId()),
                 1);
        QCOMPARE(ticks, (QList<int>{1, 0}));
        QCOMPARE(_states, (QList<int>{Transfer::Initiating, Transfer::Failed, Transfer::Retrying,
                                      Transfer::Initiating, Transfer::Transferring,
                                      Transfer::Finished}));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

    void testCredentials_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << "pw" << true;
        QTest::newRow("refused") << "wrong" << false;
    }
    void testCredentials()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        qputenv("KESTXFER_STANDIN_USERS", "ann:pw");
        makeTransfer(urlFor(password));
        _transfer->setStoreCredentials(true);
        for (int attempt = 0; attempt < Transfer::MAX_CRED_ATTEMPTS; ++attempt)
            _transfer->incrementCredAttempt();
        QSignalSpy results(_transfer.get(), &Transfer::testCredentialsResult);

        _transfer->testCredentials();

        QVERIFY(results.wait(RunTimeout));
        QCOMPARE(results.first().first().toBool(), accepted);
        // A proved login starts the attempts afresh.
        QCOMPARE(_transfer->canRetryCredAttempt(), accepted);
        QCOMPARE(saved()->find("127.0.0.1", "ann").password(true),
                 accepted ? password : QString());
    }

    // A transfer restored as stopped is outside the framework; the page's new credentials run
    // it through the framework, and the password reaches the engine as the page gave it.
    void updateCredentialsRunsAStoppedTransfer_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("latin-1") << QString::fromUtf8("pässwort");
        QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("cjk") << QString::fromUtf8("密码口令");
    }
    void updateCredentialsRunsAStoppedTransfer()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        makeTransfer(urlFor(QString()));
        QVERIFY(_transfer->setStateFromString("stopped"));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        QString error;

        QVERIFY(_transfer->updateCredentials({{"host_user", "ann"}, {"host_password", password}},
                                             &error));

        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

    // The saved password of a run is read back from the store by the next agent run and still
    // logs in, whatever its script.
    void aSavedPasswordSurvivesARestart_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("cjk") << QString::fromUtf8("密码口令");
    }
    void aSavedPasswordSurvivesARestart()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        makeTransfer(urlFor(password));
        _transfer->setStoreCredentials(true);
        QSignalSpy firstDone(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QVERIFY(firstDone.wait(RunTimeout));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        manager()->remove(_transfer.get());
        QFile::remove(local() + "/file.bin");

        SkyletTest::StoreFixture::close();
        QVERIFY(TheCreator::databaseManager()->initialize(_storeDir.path(), "skyletdb.data"));
        const Skylet::Password restored = saved()->find("127.0.0.1", "ann");
        QCOMPARE(restored.password(true), password);

        makeTransfer(urlFor(QString()));
        _transfer->setCredentials(restored);
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

    void aPasswordInTheEngineUrlReachesTheEngine_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("cjk") << QString::fromUtf8("密码口令");
    }
    void aPasswordInTheEngineUrlReachesTheEngine()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        makeTransfer(urlFor(password));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        QVERIFY(done.wait(RunTimeout));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }
};

SKYLET_TEST_MAIN(TestTransferEngine)
#include "tst_transferengine.moc"
