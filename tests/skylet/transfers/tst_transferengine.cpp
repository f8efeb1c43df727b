#include <app/SkyletApplication.h>
// initTestCase() turns qApp into this class with a static_cast, which checks nothing at run time,
// so the application object really has to be of this type.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include <services/DatabaseManager.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <bren/Json.h>

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>
#include <transfer/FileTransferFactory.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::IManagedTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Brenmar::Transfer::TransferManager;
using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferPropertyMap;
using SkyletTest::randomBytes;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

const QString StandinEngine = SkyletTest::standinEngine();
// In milliseconds, an upper limit for a signal or condition to arrive; a passing test goes on as
// soon as it does.
constexpr int RunTimeout = 30000;
// About 10 KB/s: the copy is still running when the test acts on it.
constexpr char SlowLinkKbps[] = "80";

// Appended to a file's contents to make it count as encrypted although its name has no telling
// suffix.
const QByteArray EnvelopeTrailer("\xB1\x0B\xB1\x0B", 4);

// What one engine run was started with, as the stand-in recorded it.
struct RecordedRun
{
    // The command line, one entry per argument, so a value with blanks or quotes can be checked as
    // a single piece.
    QStringList argv;
    // Bare names without values: the tests look them up with contains(), which compares whole
    // entries.
    QStringList variables;

    // The argument that begins with the option, or a null text.
    QString option(const QString& prefix) const
    {
        // The prefix goes into the pattern unescaped, so it must hold no characters special to
        // regular expressions; "--tags=" has none. Two matching arguments give a null text as
        // well, so an option passed twice fails the comparison.
        const QStringList found = argv.filter(QRegularExpression("^" + prefix));
        return found.size() == 1 ? found.first() : QString();
    }
    // The argument after the option, or a null text.
    QString valueOf(const QString& option) const
    {
        // Exact match, unlike option(). The bounds check covers an option that is the last
        // argument and has no value after it.
        const qsizetype at = argv.indexOf(option);
        return at >= 0 && at + 1 < argv.size() ? argv.at(at + 1) : QString();
    }
};

// One instance serves the whole process, so retry settings made by one test would still hold in
// the next if init() did not switch retrying off.
TransferManager* manager()
{
    return TransferManager::instance();
}

// The stand-in engines that this test process runs now.
int runningEngines()
{
    // Counts through /proc, so the answer comes from the system and not from what the framework
    // believes about its engines.
    int running = 0;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QByteArray stat = readAll("/proc/" + entry + "/stat");
        // The process name stands in parentheses and may itself contain blanks or ')', so the last
        // ')' ends it. In "812 (kestxfer) S 400", '(' is at 4 and ')' at 13, which gives the 8
        // characters from 5 on. Text without a ')' is skipped, as when a process is gone before
        // its entry is read.
        const qsizetype nameEnd = stat.lastIndexOf(')');
        if (nameEnd < 0 || stat.mid(stat.indexOf('(') + 1, nameEnd - stat.indexOf('(') - 1)
                               != "kestxfer")
            continue;
        // Skips ") ", so field 0 is the process state and field 1 the parent's id: "S" and "400"
        // in the example above.
        const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
        // A zombie has ended and merely waits to be reaped, so it does not count. Comparing the
        // parent keeps out engines started by another test process at the same time.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1) == parent.toLatin1())
            ++running;
    }
    return running;
}

} // namespace

// Transfers handed to the framework's manager and run by the stand-in engine, which copies
// from a folder that plays the remote server; the saved passwords live in a real store.
class TestTransferEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    // Shared by the tests of one run. The folder is declared before it and is therefore destroyed
    // after it.
    SkyletTest::StoreFixture _store;
    std::unique_ptr<QTemporaryDir> _dir;
    // Owned here while the manager works with the bare pointer, so it must be removed from the
    // manager before it is reset or replaced.
    std::unique_ptr<Transfer> _transfer;
    // The states announced since the transfer was built, in order. The connection is made after
    // construction or loading, so states set while loading do not appear.
    QList<int> _states;
    // The random bytes of remote/data/file.bin, against which a download is compared.
    QByteArray _content;

    QString local() const { return _dir->filePath("local"); }
    QString recordFile() const { return _dir->filePath("runs.jsonl"); }

    // Gives one entry per engine start, oldest first, so its size also tells how often an engine
    // was really spawned.
    QList<RecordedRun> recordedRuns() const
    {
        QList<RecordedRun> runs;
        const QList<QByteArray> lines = readAll(recordFile()).split('\n');
        for (const QByteArray& line : lines) {
            // A newline at the end of the file leaves an empty last piece after the split, which
            // is not a run.
            if (line.isEmpty())
                continue;
            // A line that does not parse gives an empty object and still counts as a run, with
            // both lists empty.
            const QJsonObject run = QJsonDocument::fromJson(line).object();
            runs.append({run.value("argv").toVariant().toStringList(),
                         run.value("variables").toVariant().toStringList()});
        }
        return runs;
    }

    // A download of the remote files as the web interface hands it over: secrets in clear,
    // no flags, the page's request kept as the input map.
    TransferPropertyMap requestMap(const QStringList& sources) const
    {
        QVariantList paths;
        for (const QString& source : sources)
            paths << QVariantMap{{"source", source}};
        // The id is new on each call. Tests adjust the returned map before loading it, for
        // instance to swap the password for a token or to add tags.
        return {{"transfer_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"app_id", "app"},
                {"api_version", "4"},
                {"operation", "pull"},
                {"host", "127.0.0.1"},
                {"host_user", "ann"},
                {"host_password", "pw"},
                {"allow_dialogs", false},
                {"use_absolute_destination_path", true},
                {"destination_root", local()},
                {"paths", paths}};
    }

    void makeTransferFrom(const TransferPropertyMap& map)
    {
        _transfer = std::make_unique<Transfer>();
        QVERIFY(_transfer->deSerialize(map, true));
        QString error;
        QVERIFY2(_transfer->validatePaths(&error), qPrintable(error));
        engine()->setEngineProgram(StandinEngine);
        connect(_transfer.get(), &Transfer::stateChanged, this,
                [this](int state) { _states << state; });
    }

    // A first run that fails retryably, then the framework's retry; between them the test may
    // change the settings. Both runs are recorded.
    void runWithOneRetry(const std::function<void()>& betweenRuns)
    {
        // The variable stays set until the first countdown tick removes it, so the first run fails
        // and the second one, started after the countdown, does not.
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        manager()->setRetryEnabled(true);
        manager()->setRetryAttempts(3);
        manager()->setRetryInterval(1);
        // A countdown can tick more than once, but the change between the runs is to be made a
        // single time.
        bool changed = false;
        connect(_transfer.get(), &Transfer::retryTimerTick, this, [&](int) {
            qunsetenv("KESTXFER_STANDIN_FAIL");
            if (!changed)
                betweenRuns();
            changed = true;
        });
        // Created before add(), so that no signal can slip by unseen. The failed first run must
        // not announce doneTransfer: isDone() wants exactly one signal over both runs.
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

    // Builds the JSON text the engine should receive. The caller's own "brenmar" entries are kept,
    // while xfer_id and xfer_retry are overwritten: {"xfer_id": "old", "mine": "a b"} with retry 2
    // becomes mine "a b", the transfer's id and 2. QVariantMap keeps its keys sorted, so the text
    // can be compared as a whole.
    QString tagsFor(QVariantMap tags, quint64 retry) const
    {
        // Without a "brenmar" entry this is an empty map, and the result holds just the two
        // framework values.
        QVariantMap own = tags.value("brenmar").toMap();
        own.insert("xfer_id", _transfer->transferId());
        own.insert("xfer_retry", retry);
        tags.insert("brenmar", own);
        return QString::fromUtf8(Bren::Json::encode(tags));
    }
    // Reaches through the current transfer, so it must not be called before one is built or after
    // it is reset.
    KestTransfer* engine() const { return _transfer->fileTransfer()->kesttransfer(); }
    static Skylet::PasswordsModel* saved() { return TheCreator::passwordsModel(); }

    void makeTransfer(const QString& url)
    {
        // The factory returns a general transfer type; the cast gives null if the URL led to
        // another kind, which the check below catches.
        auto* file = qobject_cast<KestFileTransfer*>(
            Brenmar::Transfer::createFileTransfer({url}, local(), {}));
        QVERIFY(file);
        file->kesttransfer()->setEngineProgram(StandinEngine);
        // A fresh id per transfer keeps work folders apart, since the folder's name ends in the
        // id.
        _transfer = std::make_unique<Transfer>(
            file, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("app"));
        connect(_transfer.get(), &Transfer::stateChanged, this,
                [this](int state) { _states << state; });
    }

    static QString urlFor(const QString& password)
    {
        // A null password leaves the login without a colon, whereas an empty one would give
        // "ann:". Encoding works on the UTF-8 bytes, so "pässwort" becomes "p%C3%A4sswort", and a
        // ':', '@' or '/' in a password cannot break up the URL.
        const QString login = password.isNull()
                                ? QStringLiteral("ann")
                                : QStringLiteral("ann:") + QUrl::toPercentEncoding(password);
        return QStringLiteral("kest://%1@127.0.0.1/data/file.bin").arg(login);
    }

    bool isDone(const QSignalSpy& done) const
    {
        // The spy sees the signals of the shared manager, whichever transfer they concern, so both
        // the count and the pointer are checked.
        return done.size() == 1
            && done.first().first().value<IManagedTransfer*>() == _transfer.get();
    }

    // A "password" column with rows in scripts that Latin-1 cannot hold.
    static void addPasswordsBeyondLatin1()
    {
        // The column has to exist before rows are added. A caller may append rows of its own
        // afterwards, as the stopped-transfer test does.
        QTest::addColumn<QString>("password");
        QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("cjk") << QString::fromUtf8("密码口令");
    }

    // Hands the transfer to the framework and waits until it has fetched the remote file.
    void runToFinished()
    {
        // The check on the content means something on a second call only if the earlier download
        // was deleted first.
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(StandinEngine).isExecutable(), qPrintable(StandinEngine));
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        // Holds for the whole run. The retry tests give their intervals in steps of this
        // countdown: an interval of 2 ticks with 1 left, then 0.
        manager()->setRetryTickInterval(20);
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(local()));
        // 98,304 bytes take about 10 seconds at 80 kbps and about 0.4 seconds at 2000 kbps, which
        // is what makes a slow-link run long enough to act on.
        _content = randomBytes(96 * 1024);
        // The path below "remote" matches the /data/file.bin that the URLs and request maps ask
        // for.
        QVERIFY(writeAll(_dir->filePath("remote/data/file.bin"), _content));
        // Comes before the variables are set below: tests leave steering such as
        // KESTXFER_STANDIN_NOINIT behind, which must not reach the next one.
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        qputenv("KESTXFER_STANDIN_RECORD", recordFile().toUtf8());
        // Retrying is off unless a test turns it on, so that a failed run ends at once with
        // doneTransfer.
        manager()->setRetryEnabled(false);
        saved()->removeAll();
        // Drops the proxy and retry settings of an earlier test, which would otherwise change the
        // engine's arguments.
        TheCreator::settings()->clear();
        _states.clear();
    }

    void cleanup()
    {
        // The manager must let go of the pointer before the transfer is destroyed. There may be no
        // transfer if a test failed before building one.
        if (_transfer)
            manager()->remove(_transfer.get());
        _transfer.reset();
        _dir.reset();
    }

    void aDownloadRunsToFinished()
    {
        // Fast enough to finish quickly, yet the roughly 0.4 seconds leave room for several
        // reports at the 50 ms interval, so the rate history is not empty.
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

        // The work folder lies under the home folder and not in the test's temporary one, so
        // cleanup() would not take it away; removeWorkFiles() at the end does.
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

    // The rows vary what the server accepts; the transfer itself logs in as ann with "pw" both
    // times.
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
            // Progress means that the login was accepted. The slow link keeps the run going, so
            // the check below shows that the password is saved during the transfer and not just at
            // its end.
            QTRY_VERIFY_WITH_TIMEOUT(_transfer->progress() > 0, RunTimeout);
            QCOMPARE(_transfer->state(), int(Transfer::Transferring));
            QCOMPARE(saved()->find("127.0.0.1", "ann").password(true), QString("pw"));
            // Ends the run early instead of waiting out the slow copy.
            _transfer->stop();
            QVERIFY(done.wait(RunTimeout));
        } else {
            QVERIFY(done.wait(RunTimeout));
            QCOMPARE(_transfer->state(), int(Transfer::Failed));
            QCOMPARE(_transfer->fileTransfer()->errorCode(), 19);
            // Where nothing was saved, the entry that find() returns has an empty host.
            QVERIFY(saved()->find("127.0.0.1", "ann").host().isEmpty());
        }
    }

    void aStopWhileRunningStops()
    {
        qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
        // With three attempts allowed, a stop mistaken for a failure would be retried, which the
        // states and isRetrying() below would reveal.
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

        // Read before the event loop runs again: stop() enters Stopping at once, while Stopped
        // follows when the run has ended.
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
        // The first run never reaches Transferring because it fails before any data. Failed is
        // passed through on the way to Retrying and is not yet the end.
        QCOMPARE(_states, (QList<int>{Transfer::Initiating, Transfer::Failed, Transfer::Retrying,
                                      Transfer::Initiating, Transfer::Transferring,
                                      Transfer::Finished}));
        QCOMPARE(readAll(local() + "/file.bin"), _content);
    }

    // The engine never reports its start. Once the framework has given the run up, nothing may
    // revive it: its engine ends and a late INIT finds no registration.
    void anInitTimeoutEndsTheEngine()
    {
        qputenv("KESTXFER_STANDIN_NOINIT", "1");
        makeTransfer(urlFor("pw"));
        engine()->setInitTimeout(500);
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        // Waiting for the engine to appear first gives the final count its meaning: 0 then says
        // that it ended, not that it never started.
        QTRY_COMPARE_WITH_TIMEOUT(runningEngines(), 1, RunTimeout);
        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(_transfer->state(), int(Transfer::Failed));
        QCOMPARE(_transfer->fileTransfer()->errorCode(), KestTransfer::ErrorInitTimeout);
        QVERIFY(!Bren::Kest::MgmtServer::instance()->isRegistered(engine()->userString()));
        // Checked without waiting, so the engine must be gone by the time doneTransfer is
        // announced.
        QCOMPARE(runningEngines(), 0);
    }

    // A stop as soon as a retry's run is reported started ends that run before its engine is
    // spawned.
    void aStopAsTheRetryStartsEndsIt()
    {
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        manager()->setRetryEnabled(true);
        manager()->setRetryAttempts(1);
        manager()->setRetryInterval(0);
        makeTransfer(urlFor("pw"));
        // Slots run in the order they were connected, so makeTransfer()'s connection has already
        // appended the new state here. A count of 2 therefore marks the start of the retry, and
        // stop() is called from inside that very signal.
        connect(_transfer.get(), &Transfer::stateChanged, this, [this](int state) {
            if (state == Transfer::Initiating && _states.count(Transfer::Initiating) == 2)
                _transfer->stop();
        });

        manager()->add(_transfer.get());

        QTRY_VERIFY_WITH_TIMEOUT(_states.contains(Transfer::Stopped), RunTimeout);
        // Delivers events still queued, so that a start left pending would spawn its engine now
        // and be caught by the checks below.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(_states, (QList<int>{Transfer::Initiating, Transfer::Failed, Transfer::Retrying,
                                      Transfer::Initiating, Transfer::Stopped}));
        QCOMPARE(_transfer->state(), int(Transfer::Stopped));
        QCOMPARE(engine()->state(), int(KestTransfer::Cancelled));
        QCOMPARE(runningEngines(), 0);
        // The one record is that of the failed first run; the retry left none.
        QCOMPARE(recordedRuns().size(), 1);
    }

    // Here the server's login stays fixed and the password varies, the reverse of
    // provedCredentialsAreSaved().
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
        // Uses up the allowed attempts, so canRetryCredAttempt() can be true afterwards only if
        // the proved login reset the count.
        for (int attempt = 0; attempt < Transfer::MAX_CRED_ATTEMPTS; ++attempt)
            _transfer->incrementCredAttempt();
        QSignalSpy results(_transfer.get(), &Transfer::testCredentialsResult);

        _transfer->testCredentials();

        QVERIFY(results.wait(RunTimeout));
        QCOMPARE(results.first().first().toBool(), accepted);
        // A proved login starts the attempts afresh.
        QCOMPARE(_transfer->canRetryCredAttempt(), accepted);
        // After a refusal nothing may be stored, so the lookup gives an empty password.
        QCOMPARE(saved()->find("127.0.0.1", "ann").password(true),
                 accepted ? password : QString());
    }

    // A transfer restored as stopped is outside the framework; the page's new credentials run
    // it through the framework, and the password reaches the engine as the page gave it.
    void updateCredentialsRunsAStoppedTransfer_data()
    {
        addPasswordsBeyondLatin1();
        QTest::newRow("latin-1") << QString::fromUtf8("pässwort");
    }
    void updateCredentialsRunsAStoppedTransfer()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        // The URL carries no password, so the one given to updateCredentials() is the only one the
        // engine can log in with.
        makeTransfer(urlFor(QString()));
        QVERIFY(_transfer->setStateFromString("stopped"));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        QString error;

        // Starts the run by itself, without an add() in the test, which is why the spy is created
        // before it.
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
        addPasswordsBeyondLatin1();
    }
    void aSavedPasswordSurvivesARestart()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        makeTransfer(urlFor(password));
        _transfer->setStoreCredentials(true);
        runToFinished();
        // A failed check inside runToFinished() returns from that helper alone, so the test has to
        // ask before going on.
        if (QTest::currentTestFailed())
            return;
        // makeTransfer() below destroys this transfer, so the manager must release it first.
        manager()->remove(_transfer.get());
        // Without this, the second run's content check could pass on the first run's file.
        QFile::remove(local() + "/file.bin");

        // Closing the store and opening the same database file again plays the agent's restart, so
        // the password has to come from disk.
        SkyletTest::StoreFixture::close();
        QVERIFY(TheCreator::databaseManager()->initialize(_storeDir.path(), "skyletdb.data"));
        const Skylet::Password restored = saved()->find("127.0.0.1", "ann");
        QCOMPARE(restored.password(true), password);

        // Built without a password in the URL, so a successful login proves the restored one.
        makeTransfer(urlFor(QString()));
        _transfer->setCredentials(restored);
        runToFinished();
    }

    void aPasswordInTheEngineUrlReachesTheEngine_data()
    {
        addPasswordsBeyondLatin1();
    }
    void aPasswordInTheEngineUrlReachesTheEngine()
    {
        QFETCH(QString, password);
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + password.toUtf8());
        makeTransfer(urlFor(password));
        runToFinished();
    }

    // A page's tags reach the engine as one argument, whatever quotes and blanks they hold, and
    // the engine proxy follows the settings as they stand at each start.
    void tagsAndProxyAtEachStart()
    {
        Settings::setProxyKestUse(true);
        Settings::setProxyKestHost("127.0.0.1");
        Settings::setProxyKestType(Settings::Dnats);
        Settings::setProxyKestUser("pu");
        Settings::setProxyKestPassword("proxy-secret");
        Settings::setProxyKestPort(9);
        // These are the agent's own retry settings, not the manager's. With them off the first run
        // announces a counter of 0, although runWithOneRetry() lets the manager retry.
        Settings::setRetryEnable(false);
        // Holds both kinds of quotes, a double blank and a backslash, which splitting or unquoting
        // a command line would damage. The old xfer_id must be replaced, while "mine" must
        // survive.
        const QVariantMap tags{{"note", "say \"hi\"  to 'all' \\ of you"},
                               {"brenmar", QVariantMap{{"xfer_id", "old"}, {"mine", "a b"}}}};
        TransferPropertyMap map = requestMap({"/data/file.bin"});
        map.insert("transfer_input_map",
                   QVariantMap{{"transfer_spec", QVariantMap{{"tags", tags}}}});
        makeTransferFrom(map);

        runWithOneRetry([] { Settings::setProxyKestUse(false); });

        const QList<RecordedRun> runs = recordedRuns();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).option("--tags="), "--tags=" + tagsFor(tags, 0));
        // The proxy URL names the user but not the password, which travels in an environment
        // variable; the checks below make sure that it appears in no argument.
        QCOMPARE(runs.at(0).valueOf("--proxy"), QString("dnats://pu@127.0.0.1:9"));
        QVERIFY(runs.at(0).variables.contains("BRENMAR_PROXY_PASS"));
        QVERIFY(!runs.at(0).argv.join(' ').contains("proxy-secret"));
        // The retry carries the framework's counters: two attempts left, one second apart.
        QCOMPARE(runs.at(1).option("--tags="), "--tags=" + tagsFor(tags, 2));
        // The proxy was switched off between the runs, so the retry must not reuse the first run's
        // arguments or environment.
        QVERIFY(!runs.at(1).argv.contains("--proxy"));
        QVERIFY(!runs.at(1).variables.contains("BRENMAR_PROXY_PASS"));
    }

    // A fresh start takes the counters from the settings; the start of a retry keeps what the
    // framework announced.
    void retryCountersOfAFreshStartAndARetry()
    {
        Settings::setRetryEnable(true);
        // Three attempts 30 seconds apart give the counter of 90 that the first run announces.
        Settings::setRetryAttempts(3);
        Settings::setRetryInterval(30);
        Settings::setRetryUnit(Settings::Seconds);
        makeTransferFrom(requestMap({"/data/file.bin"}));
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);

        // The manager is set to 3 attempts at an interval of 1, unlike the settings' 30. The
        // retry's 2 left times 1 gives 2, where reading the settings again would bring in the 30.
        runWithOneRetry([] {});

        const QList<RecordedRun> runs = recordedRuns();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).option("--tags="), "--tags=" + tagsFor({}, 90));
        QCOMPARE(runs.at(1).option("--tags="), "--tags=" + tagsFor({}, 2));
        QVERIFY(log.inOrder({"Info: Retry enabled.  Getting Settings attempts: 3, Settings "
                             "interval: 30, xfer_retry: 90",
                             "Info: Retries left: 3, Retry interval: 30, xfer_retry: 90",
                             "Info: Retries left: 2, Retry interval: 1, xfer_retry: 2"}));
        // Two runs but one reading of the settings: the retry must not take its counters from them
        // again.
        QCOMPARE(log.countContaining("Info: Retry enabled."), 1);
    }

    // A token far beyond what the password scrambler takes is stored, read back by the next
    // agent run and logs in; the stand-in takes exactly that token.
    void aLongTokenSurvivesTheStore_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the stored token") << true;
        QTest::newRow("another token") << false;
    }
    void aLongTokenSurvivesTheStore()
    {
        QFETCH(bool, accepted);
        QString token;
        // Cycles through 36 characters, so the 2000 positions do not repeat one letter and a cut
        // or shifted token would differ. The last one, at 1999, is index 19, a 't'.
        for (int i = 0; i < 2000; ++i)
            token += QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[i % 36]);
        QString expected = token;
        // Same length and different in the last character alone, so the refusal shows that the
        // token is compared to its very end. '!' is not among the 36 characters.
        if (!accepted)
            expected[1999] = QLatin1Char('!');
        qputenv("KESTXFER_STANDIN_USERS", "ann:" + expected.toUtf8());
        TransferPropertyMap map = requestMap({"/data/file.bin"});
        // Leaves the token as the only credential, so a login cannot succeed through the password.
        map.remove("host_password");
        map.insert("authentication_method", "public_key");
        map.insert("token", token);
        makeTransferFrom(map);
        SkyletTest::LogRecorder log;
        const TransferPropertyMap stored = _transfer->propertyMap();
        QVERIFY(TheCreator::databaseManager()->insertOrReplaceTransfer(
            _transfer->transferId(), "app", _transfer->stateString(), stored, 1, 1));
        QCOMPARE(log.countContaining("Error:"), 0);
        // The stored row is the only source for the transfer rebuilt below.
        _transfer.reset();

        SkyletTest::StoreFixture::close();
        QVERIFY(TheCreator::databaseManager()->initialize(_storeDir.path(), "skyletdb.data"));
        const QList<Skylet::TransferRecord> rows = TheCreator::databaseManager()->getTransfers();
        QCOMPARE(rows.size(), 1);
        makeTransferFrom(rows.first().value("data").toMap());
        QCOMPARE(engine()->token(), token);
        QSignalSpy done(manager(), &TransferManager::doneTransfer);

        manager()->add(_transfer.get());

        QVERIFY(done.wait(RunTimeout));
        QVERIFY(isDone(done));
        QCOMPARE(recordedRuns().size(), 1);
        QVERIFY(recordedRuns().first().variables.contains("BRENMAR_SCP_TOKEN"));
        if (accepted) {
            QCOMPARE(_transfer->state(), int(Transfer::Finished));
            QCOMPARE(readAll(local() + "/file.bin"), _content);
        } else {
            QCOMPARE(_transfer->state(), int(Transfer::Failed));
            QCOMPARE(_transfer->fileTransfer()->errorCode(), 19);
        }
        // init() does not empty the transfers table, and the next data row again expects to find
        // exactly one record.
        TheCreator::databaseManager()->deleteTransfer(_transfer->transferId());
    }

    // A rate change of a running transfer reaches the engine at once and comes back as the
    // engine's report.
    void modifyRatesReachesARunningEngine()
    {
        qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
        makeTransferFrom(requestMap({"/data/file.bin"}));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QTRY_COMPARE_WITH_TIMEOUT(_transfer->state(), int(Transfer::Transferring), RunTimeout);
        // The run's own report of its rates at the start.
        QTRY_COMPARE_WITH_TIMEOUT(_transfer->fileTransfer()->targetRate(), quint64(80000),
                                  RunTimeout);
        // Created after the starting rates have been reported, so the signal awaited below comes
        // from the change and not from the run's first report.
        QSignalSpy changed(_transfer.get(), &Transfer::ratesChanged);
        QString error;

        QVERIFY(_transfer->modifyRates({{"policy", "fixed"}, {"target_rate", "40000"}}, &error));

        QVERIFY(changed.wait(RunTimeout));
        QCOMPARE(_transfer->fileTransfer()->targetRate(), quint64(40000));
        QCOMPARE(_transfer->policy(), QString("fixed"));
        // The new rate applies to the run in progress; the transfer neither stops nor starts over.
        QCOMPARE(_transfer->state(), int(Transfer::Transferring));
        _transfer->stop();
        QVERIFY(done.wait(RunTimeout));
    }

    // A finished download tells whether its files arrived encrypted, off the GUI thread as the
    // transfer's row asks, and leaves the destinations file.
    void encryptedFilesOfAFinishedDownload_data()
    {
        // Each row needs exactly two files, because the test compares the destinations of names 0
        // and 1.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("by suffix") << QStringList{"a.txt", "b.pdf.brenmar-env"}
                                   << QList<QByteArray>{"plain", "sealed"} << true;
        QTest::newRow("by trailer") << QStringList{"a.txt", "b.bin"}
                                    << QList<QByteArray>{"plain", "sealed" + EnvelopeTrailer}
                                    << true;
        QTest::newRow("plain") << QStringList{"a.txt", "b.bin"}
                               << QList<QByteArray>{"plain", "also plain"} << false;
    }
    void encryptedFilesOfAFinishedDownload()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, contents);
        QFETCH(bool, encrypted);
        QStringList sources;
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(writeAll(_dir->filePath("remote/sealed/" + names.at(i)), contents.at(i)));
            sources << "/sealed/" + names.at(i);
        }
        makeTransferFrom(requestMap(sources));
        QSignalSpy done(manager(), &TransferManager::doneTransfer);
        manager()->add(_transfer.get());
        QVERIFY(done.wait(RunTimeout));
        QCOMPARE(_transfer->state(), int(Transfer::Finished));
        const QString destinations = engine()->destinationsFile();
        // The finished run itself writes no destinations file; it appears with the check below.
        QVERIFY(!QFileInfo::exists(destinations));

        // Taken on this thread, so the static check running on the worker works from the snapshot
        // and need not touch the transfer.
        const Transfer::EncryptedFilesSnapshot snapshot = _transfer->encryptedFilesSnapshot();
        QCOMPARE(QtConcurrent::run(&Transfer::checkEncryptedFiles, snapshot).result(), encrypted);

        // One full local path per line, in the order in which the sources were requested.
        QCOMPARE(readAll(destinations),
                 (local() + "/" + names.at(0) + "\n" + local() + "/" + names.at(1) + "\n")
                     .toUtf8());
        // Asked again for the transfer itself, now with the destinations file in place, the answer
        // must be the same.
        QCOMPARE(Transfer::hasEncryptedFiles(_transfer.get()), encrypted);
    }
};

// The moc output is included after it because the Q_OBJECT class is declared in a source file and
// not in a header.
SKYLET_TEST_MAIN(TestTransferEngine)
#include "tst_transferengine.moc"
