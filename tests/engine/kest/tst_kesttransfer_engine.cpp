#include "LogRecorder.h"
#include "TestFiles.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include "TransferSetters.h"

#include <kest/EnginePaths.h>
#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace Bren::Kest;
using SkyletTest::LogRecorder;
using SkyletTest::randomBytes;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

const QString Engine = SkyletTest::standinEngine();
// Milliseconds. The waits return as soon as their condition holds, so a generous limit costs time
// only when a test is failing.
constexpr int RunTimeout = 30000;

// Values the agent hands the engine only through its environment.
const char* const SecretValues[] = {"pw", "tok", "ck-secret", "fp-secret", "xp-secret",
                                    "hpp-secret"};

} // namespace

// One engine transfer through the real stand-in engine: command line, environment, work files,
// management session, progress, end, cancellation and the test login.
class TestKestTransferEngine : public QObject
{
    Q_OBJECT

private:
    // Root of everything a test writes: remote and local trees, work folders, logs and the run
    // record. init() replaces it, and destroying the old object deletes the old folder from disk.
    std::unique_ptr<QTemporaryDir> _dir;
    // Counts transfers over the whole process and is not reset by init(), so ids stay distinct
    // while the tests share one management server.
    int _runs = 0;

    QString remote(const QString& path = QString()) const
    {
        // With no argument the result keeps its trailing slash, as "remote/" is put in front of an
        // empty path. The same holds for local().
        return _dir->filePath(QStringLiteral("remote/") + path);
    }
    QString local(const QString& path = QString()) const
    {
        return _dir->filePath(QStringLiteral("local/") + path);
    }
    // Drops the trailing slash that local() leaves. The tests compare the engine's destination
    // argument with this text exactly, so the slash matters.
    QString localDir() const { return QDir::cleanPath(local()); }
    // One JSON object per line. The file lies in _dir, so it holds no runs of earlier tests.
    QString record() const { return _dir->filePath(QStringLiteral("runs.jsonl")); }

    // The last run the stand-in recorded.
    QJsonObject lastRun() const
    {
        // Without trimmed() the newline after the last record would make split() end with an empty
        // element, and last() would return that instead of the run. On empty content split() still
        // gives one element, so last() is valid and the result is an empty object.
        const QList<QByteArray> lines = readAll(record()).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }
    // A missing key gives an undefined value, whose array is empty, so a field absent from the
    // record shows up as a list mismatch. An element that is not a string becomes an empty string
    // and keeps its place.
    static QStringList texts(const QJsonValue& array)
    {
        QStringList list;
        for (const QJsonValue& value : array.toArray())
            list.append(value.toString());
        return list;
    }

    // Fills in the parts of a table's text that only the run knows.
    QString expand(QString text, const KestTransfer& transfer) const
    {
        // Works on the by-value copy, one placeholder after another, so "{work}/paths.utf8"
        // becomes the transfer's work folder followed by "/paths.utf8". The port is known because
        // initTestCase() has started the server, and the id because makeTransfer() has set it.
        // Text without a placeholder passes through unchanged, even with braces in it, like the
        // tags value.
        return text.replace("{port}", QString::number(MgmtServer::instance()->serverPort()))
                .replace("{id}", transfer.userString())
                .replace("{work}", transfer.workFolder())
                .replace("{local}", localDir())
                .replace("{logs}", _dir->filePath(QStringLiteral("logs")))
                .replace("{key}", sshKeyFile())
                .replace("{cert}", httpFallbackCertFile())
                .replace("{httpkey}", httpFallbackKeyFile());
    }

    // Direction 0 downloads and 1 uploads, as the --mode=recv and --mode=send rows show. The
    // caller owns the result and still has to set the roots it needs before requestStart().
    std::unique_ptr<KestTransfer> makeTransfer(int direction, const QVariantList& paths)
    {
        KestRequest request;
        request.setHost(QStringLiteral("127.0.0.1"));
        request.setUser(QStringLiteral("u1"));
        request.setPassword(QStringLiteral("pw"));
        request.setDirection(direction);
        request.setPaths(paths);
        std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
        // The counter is raised first, so the ids run e2e-1, e2e-2 and so on. The work folder on
        // the next line is built from this id and must be set after it.
        transfer->setUserString(QStringLiteral("e2e-%1").arg(++_runs));
        transfer->setWorkFolder(_dir->filePath(QStringLiteral("work/") + transfer->userString()));
        transfer->setEngineProgram(Engine);
        return transfer;
    }

    // Waits for the end of the run: cancelled, finished or failed.
    static bool ended(const KestTransfer& transfer)
    {
        // Relies on the order of the state enum: the three end states must have values from
        // Cancelled upwards, and the running ones must stay below. A new state put in the wrong
        // place would end this wait too early or never. It returns false on timeout and does not
        // tell which end was reached, so callers compare the state afterwards. The event loop
        // keeps running while it waits, so the transfer can make progress.
        return QTest::qWaitFor([&] { return transfer.state() >= KestTransfer::Cancelled; },
                               RunTimeout);
    }

private Q_SLOTS:
    // Qt Test runs this once before everything else, and a failure here skips all the tests. The
    // missing program's path is the failure message.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(Engine), qPrintable(Engine));
        MgmtServer::ensureStarted();
    }

    // Runs before each test function, and before each row of a data-driven one, so rows don't see
    // each other's files or settings.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(remote()) && QDir().mkpath(local()));
        // Clearing comes before the defaults below are set, so that what an earlier test left
        // behind cannot mix with them and the defaults are not wiped again.
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", remote().toLocal8Bit());
        qputenv("KESTXFER_STANDIN_RECORD", record().toLocal8Bit());
        // A short interval gives even small transfers a chance to report progress.
        // steadyRateAcrossFiles() replaces it with its own.
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
    }

    // Runs even when a test has failed. QVERIFY and QCOMPARE leave the test function at once, so
    // the token that commandLineAndEnvironment() puts in the environment may still be set here.
    void cleanup()
    {
        SkyletTest::clearStandinSteering();
        qunsetenv("BRENMAR_SCP_TOKEN");
    }

    void downloadOfNestedFolders()
    {
        const QByteArray big = randomBytes(300000);
        QVERIFY(writeAll(remote("dir/a.txt"), "alpha\n"));
        QVERIFY(writeAll(remote("dir/sub/deeper/b.bin"), big));
        QVERIFY(writeAll(remote("c.txt"), "gamma"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "dir"}}, QVariantMap{{"source", "c.txt"}}});
        transfer->setDestinationRoot(localDir());
        // The spies must exist before requestStart(), as a spy records only what is emitted after
        // it was made.
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        QSignalSpy finished(transfer.get(), &KestTransfer::finished);
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(finished.count(), 1);
        // Each spy entry is the argument list of one emission, so this asks whether Transferring
        // was announced at some point, not when. By now state() has moved on and can't tell.
        QVERIFY(states.contains(QVariantList{int(KestTransfer::Transferring)}));
        QCOMPARE(readAll(local("dir/a.txt")), QByteArray("alpha\n"));
        QCOMPARE(readAll(local("dir/sub/deeper/b.bin")), big);
        QCOMPARE(readAll(local("c.txt")), QByteArray("gamma"));
        QCOMPARE(transfer->progress(), 1.0f);
        // 300000 random bytes plus 6 for "alpha\n" and 5 for "gamma" make 300011.
        QCOMPARE(transfer->bytesTotal(), quint64(big.size() + 6 + 5));
        QCOMPARE(transfer->bytesRemaining(), quint64(0));

        QString text;
        // Returns the paths and also fills in text, which is compared with the destinations file
        // further down. The list is sorted first, so that the test doesn't depend on the order in
        // which files completed.
        QStringList completed = transfer->completedFiles(text);
        completed.sort();
        QCOMPARE(completed, (QStringList{QDir::cleanPath(local("c.txt")),
                                         QDir::cleanPath(local("dir/a.txt")),
                                         QDir::cleanPath(local("dir/sub/deeper/b.bin"))}));
        QVERIFY(transfer->writeDestinationsFile());
        QCOMPARE(QString::fromUtf8(readAll(transfer->destinationsFile())), text);
        // Has to come last, because it removes the work folder.
        QVERIFY(transfer->cleanup());
        QVERIFY(!QFileInfo::exists(transfer->workFolder()));
    }

    // Files follow each other on one steady link: the rate stays near the link's at every file
    // boundary instead of dropping to 0 or jumping.
    void steadyRateAcrossFiles()
    {
        constexpr int Files = 8;
        // 40000 kbit/s is 40,000,000 bit/s, or 5,000,000 bytes per second. Three tenths of that
        // make files of 1,500,000 bytes. Multiplying by 3 before dividing by 10 keeps the integer
        // arithmetic exact, and the value fits an int.
        constexpr quint64 LinkKbps = 40000;
        constexpr quint64 LinkBits = LinkKbps * 1000;
        // 0.3 s of the link each: two statistics per file.
        constexpr int FileBytes = int(LinkBits / 8 * 3 / 10);
        QVariantList paths;
        for (int i = 0; i < Files; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            QVERIFY(writeAll(remote(name), randomBytes(FileBytes)));
            paths.append(QVariantMap{{"source", name}});
        }
        qputenv("KESTXFER_STANDIN_LINK_KBPS", QByteArray::number(LinkKbps));
        // At 0.3 s per file, 150 ms gives the two statistics per file. With eight files the run
        // takes about 2.4 s, or some 16 statistics. Changing the interval, the link or the file
        // size alone shifts where samples fall against the file boundaries.
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "150");
        auto transfer = makeTransfer(0, paths);
        transfer->setDestinationRoot(localDir());
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));

        const QList<quint64> history = transfer->rateHistory();
        QStringList shown;
        for (quint64 rate : history)
            shown.append(QString::number(rate));
        const QByteArray text = shown.join(' ').toUtf8();
        // Asks for at least 4 samples, well below the expected number. Without this an empty
        // history would pass the loop below unchecked.
        QVERIFY2(history.size() >= Files / 2, text.constData());
        // Every sample must lie strictly between 20 and 60 Mbit/s around the 40 Mbit/s link. That
        // rules out a drop to 0 at a file boundary as well as a doubled rate, and leaves room for
        // timing jitter. The whole history is printed on failure.
        for (quint64 rate : history)
            QVERIFY2(rate > LinkBits / 2 && rate < LinkBits * 3 / 2, text.constData());
    }

    void uploadOfNestedFolders()
    {
        QVERIFY(writeAll(local("up/x.txt"), "ex"));
        QVERIFY(writeAll(local("up/deep/er/y.txt"), "why"));
        // The target folder is made beforehand because createPath is not set here. The row "upload
        // with every option" sets it and uploads into a folder that doesn't exist yet.
        QVERIFY(QDir().mkpath(remote("incoming")));
        auto transfer = makeTransfer(1, {QVariantMap{{"source", "up"}}});
        // The source "up" is relative to this root. The root itself does not show up at the
        // destination: up/x.txt arrives as incoming/up/x.txt.
        transfer->setSourceRoot(local());
        transfer->setDestinationRoot(QStringLiteral("incoming"));
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(readAll(remote("incoming/up/x.txt")), QByteArray("ex"));
        QCOMPARE(readAll(remote("incoming/up/deep/er/y.txt")), QByteArray("why"));
        QString text;
        QCOMPARE(transfer->completedFiles(text).size(), 2);
    }

    // Qt Test calls this before init() has run for the rows, so the folder, the port's place in
    // the text and the id can't be written out here. Rows use placeholders such as {local} and
    // {id}, which the test expands. Keys of files and arrived are paths relative to _dir.
    void commandLineAndEnvironment_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QVariantList>("paths");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QVariantMap>("files");    // made before the run
        QTest::addColumn<QVariantMap>("arrived");  // there after the run
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QStringList>("variables");

        QTest::newRow("file pairs with a token and tags")
                << 0 << QVariantList{QVariantMap{{"source", "a.txt"}, {"destination", "b.txt"}}}
                << QVariantMap{{"token", "tok"},
                               {"tags", "{ \"x\" : 1 }"},
                               {"destinationRoot", "{local}"}}
                << QVariantMap{{"remote/a.txt", "a"}} << QVariantMap{{"local/b.txt", "a"}}
                << QByteArray("u1:tok")
                << QStringList{"-P", "22", "-O", "33001", "-T", "--policy=fair", "-U", "2", "-k",
                               "2", "-M", "{port}", "-u", "{id}", "--ignore-host-key",
                               "--user=u1", "--host=127.0.0.1", "--mode=recv",
                               "--tags={ \"x\" : 1 }", "--file-manifest=text",
                               "--file-manifest-path={work}",
                               "--file-pair-list={work}/paths.utf8", "{local}"}
                << QStringList{"BRENMAR_SCP_PASS", "BRENMAR_SCP_TOKEN"};
        // Paths without a destination go through --file-list, and sourceRoot becomes
        // --source-prefix, so dir/a.txt arrives as a.txt. With autoRate off the command line
        // carries -l and -m, even for a minimum of 0; the row above leaves autoRate alone and has
        // neither.
        QTest::newRow("file list under a source prefix")
                << 0
                << QVariantList{QVariantMap{{"source", "a.txt"}}, QVariantMap{{"source", "sub"}}}
                << QVariantMap{{"logLevel", 2},        {"cipher", 0},     {"policy", 0},
                               {"autoRate", false},    {"targetRate", 8000}, {"minRate", 0},
                               {"resumeCheck", 0},     {"sourceRoot", "dir/"},
                               {"destinationRoot", "{local}"}}
                << QVariantMap{{"remote/dir/a.txt", "a"}, {"remote/dir/sub/deep/b.txt", "b"}}
                << QVariantMap{{"local/a.txt", "a"}, {"local/sub/deep/b.txt", "b"}}
                << QByteArray("u1:pw")
                << QStringList{"-DDD", "-P", "22", "-O", "33001", "-T", "--policy=fixed", "-U",
                               "2", "-l", "8000", "-m", "0", "-k", "0", "-M", "{port}", "-u",
                               "{id}", "--ignore-host-key", "--user=u1", "--host=127.0.0.1",
                               "--mode=recv", "--file-manifest=text",
                               "--file-manifest-path={work}", "--source-prefix=dir/",
                               "--file-list={work}/paths.utf8", "{local}"}
                << QStringList{"BRENMAR_SCP_PASS"};
        // Passwords, passphrase and cookie show up only as variable names; the proxy URL carries
        // the user "pu" but no password. With targetPercent the rate 50 becomes "50%", while the
        // minimum stays a plain 10. sourceRoot is given without a trailing slash and the prefix is
        // expected with one. The password "pw" is not what the users entry holds, so this run
        // depends on authMode 1, which adds -i with the key file.
        QTest::newRow("upload with every option")
                << 1 << QVariantList{QVariantMap{{"source", "up"}}}
                << QVariantMap{{"logLevel", 1},
                               {"logDir", "{logs}"},
                               {"authMode", 1},
                               {"cipher", 1},
                               {"policy", 1},
                               {"priority", 1},
                               {"autoRate", false},
                               {"targetRate", 50},
                               {"targetPercent", true},
                               {"minRate", 10},
                               {"autoMtu", false},
                               {"datagramSize", 1400},
                               {"createPath", true},
                               {"resumeCheck", 3},
                               {"httpFallback", true},
                               {"httpFallbackPort", 8443},
                               {"httpProxyHost", "proxy.local"},
                               {"httpProxyPort", 3128},
                               {"proxyType", "dnat"},
                               {"proxyUser", "pu"},
                               {"proxyHost", "10.0.0.9"},
                               {"proxyPort", 9091},
                               {"proxyPassword", "xp-secret"},
                               {"passphrase", "fp-secret"},
                               {"contentProtection", true},
                               {"httpProxyUser", "hpu"},
                               {"httpProxyPassword", "hpp-secret"},
                               {"cookie", "ck-secret"},
                               {"sourceRoot", "{local}"},
                               {"destinationRoot", "incoming/new"}}
                << QVariantMap{{"local/up/x.txt", "ex"}, {"local/up/deep/er/y.txt", "why"}}
                << QVariantMap{{"remote/incoming/new/up/x.txt", "ex"},
                               {"remote/incoming/new/up/deep/er/y.txt", "why"}}
                << QByteArray("u1:known")
                << QStringList{"-D", "-L", "{logs}", "-P", "22", "-i", "{key}", "-O", "33001",
                               "--policy=high", "-U", "1", "-l", "50%", "-m", "10", "-wf", "-Z",
                               "1400", "-d", "-k", "3", "-y", "1", "-t", "8443", "-x",
                               "proxy.local:3128", "-I", "{cert}", "-Y", "{httpkey}", "--proxy",
                               "dnat://pu@10.0.0.9:9091", "--file-crypt=encrypt", "-M", "{port}",
                               "-u", "{id}", "--ignore-host-key", "--user=u1",
                               "--host=127.0.0.1", "--mode=send", "--file-manifest=text",
                               "--file-manifest-path={work}", "--source-prefix={local}/",
                               "--file-list={work}/paths.utf8", "incoming/new"}
                << QStringList{"BRENMAR_PROXY_PASS",
                               "BRENMAR_SCP_COOKIE",
                               "BRENMAR_SCP_FILEPASS",
                               "BRENMAR_SCP_PASS",
                               "BRENMAR_SCP_PROXY_AUTH_PASSWORD",
                               "BRENMAR_SCP_PROXY_AUTH_USER"};
    }

    // The engine gets the command line and the environment of the option and variable tables,
    // and understands them well enough to move the files.
    void commandLineAndEnvironment()
    {
        QFETCH(int, direction);
        QFETCH(QVariantList, paths);
        QFETCH(QVariantMap, settings);
        QFETCH(QVariantMap, files);
        QFETCH(QVariantMap, arrived);
        QFETCH(QByteArray, users);
        QFETCH(QStringList, argv);
        QFETCH(QStringList, variables);

        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeAll(_dir->filePath(it.key()), it.value().toByteArray()));
        QVERIFY(QDir().mkpath(remote("incoming")) && QDir().mkpath(_dir->filePath("logs")));
        qputenv("KESTXFER_STANDIN_USERS", users);
        // Inherited from whoever started the agent: never the engine's.
        qputenv("BRENMAR_SCP_TOKEN", "stale-token");
        // Made before the settings are expanded, because {id} and {work} come from the transfer.
        auto transfer = makeTransfer(direction, paths);
        // Uses begin() rather than cbegin() because strings are replaced in place. Numbers and
        // booleans are skipped, since going through toString() would turn them into strings.
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                it.value() = expand(it.value().toString(), *transfer);
        }
        QVERIFY(applySettings(*transfer, settings));
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        qunsetenv("BRENMAR_SCP_TOKEN");
        // Checked before the state, so that a failed run shows the engine's error code in the test
        // output rather than just an unexpected state.
        QCOMPARE(transfer->errorCode(), 0);
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
            QCOMPARE(readAll(_dir->filePath(it.key())), it.value().toByteArray());

        QStringList expected;
        for (const QString& token : argv)
            expected.append(expand(token, *transfer));
        const QJsonObject run = lastRun();
        // Compares the complete list in order, so an added, dropped or moved option fails the row.
        // The variables below are compared the same way, by name and not by value.
        QCOMPARE(texts(run.value("argv")), expected);
        QCOMPARE(texts(run.value("variables")), variables);
        // Standard input, output and error must all be detached from the agent.
        QCOMPARE(texts(run.value("stdio")), QStringList(3, QStringLiteral("/dev/null")));
        // What the engine wrote of its own holds no secret.
        const QStringList logs = QDir(_dir->filePath("logs")).entryList(QDir::Files);
        // A log file is required only of the row that sets logDir. For the others the folder may
        // be empty, and then the loop below checks nothing.
        if (settings.contains("logDir"))
            QVERIFY2(logs.contains("kestxfer-" + transfer->userString() + ".log"),
                     qPrintable(logs.join(' ')));
        // A plain substring search, so short secrets such as "tok" and "pw" also match inside
        // longer words. An engine log line containing "token" would fail here.
        for (const QString& name : logs) {
            const QByteArray log = readAll(_dir->filePath("logs/" + name));
            for (const char* secret : SecretValues)
                QVERIFY2(!log.contains(secret), qPrintable(name));
        }
    }

    // An option the engine does not know fails the run with the engine's usage error.
    void unknownOptionIsRefused()
    {
        QVERIFY(writeAll(remote("a.txt"), "a"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(localDir());
        // A second program, whose path the build supplies through a macro. The first recorded
        // argument, checked below, is the extra option. It replaces the program set by
        // makeTransfer() and must do so before the start.
        transfer->setEngineProgram(QStringLiteral(EXTRA_OPTION_ENGINE));
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), 8);
        QCOMPARE(transfer->errorDescription(), QString("Incorrect usage of Brenmar scp command"));
        // Repeating the same command line would fail the same way, so the error must not be
        // offered for a retry.
        QVERIFY(!transfer->isRetryable());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(texts(lastRun().value("argv")).value(0), QString("--no-such-option"));
        QVERIFY(!QFileInfo::exists(local("a.txt")));
    }

    void cancelWhileTransferring()
    {
        // 4 MiB are about 33.5 million bits, which take nearly 17 s at 2000 kbit/s. That leaves
        // ample time to see the transfer running and cancel it before it can finish by itself.
        QVERIFY(writeAll(remote("big.bin"), randomBytes(4 << 20)));
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "2000");
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "big.bin"}}});
        transfer->setDestinationRoot(localDir());
        QSignalSpy cancelled(transfer.get(), &KestTransfer::cancelled);
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->requestStart();
        QVERIFY(QTest::qWaitFor([&] { return transfer->state() == KestTransfer::Transferring; },
                                RunTimeout));
        transfer->cancel();
        // No event loop runs between cancel() and this line, so the state has to change inside the
        // call. Reaching Cancelled comes later, while ended() waits.
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelling));
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
        QCOMPARE(cancelled.count(), 1);
        // A cancelled run must not be reported as an error too, even though the engine was stopped
        // before it was done.
        QCOMPARE(failed.count(), 0);
    }

    // In the rows that set fail, the number before the colon is the code the transfer must report,
    // and the part after it says when the failure strikes. The last row needs no forced failure:
    // the user entry says "right" while makeTransfer() sends "pw".
    void engineFailures_data()
    {
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("authenticationFailure");

        QTest::newRow("connection lost") << QByteArray("16:transfer") << QByteArray() << 16
                                         << "Connection lost" << true << false;
        QTest::newRow("stalled part-way") << QByteArray("40:50000") << QByteArray() << 40
                                          << "Data transfer stalled, timed out" << true << false;
        QTest::newRow("nothing to transfer at the session")
                << QByteArray("20:session") << QByteArray() << 20 << "Nothing to transfer"
                << false << false;
        QTest::newRow("wrong password") << QByteArray() << QByteArray("u1:right") << 19
                                        << "Authentication failure" << false << true;
    }

    void engineFailures()
    {
        QFETCH(QByteArray, fail);
        QFETCH(QByteArray, users);
        QFETCH(int, errorCode);
        QFETCH(QString, description);
        QFETCH(bool, retryable);
        QFETCH(bool, authenticationFailure);

        QVERIFY(writeAll(remote("a.txt"), randomBytes(200000)));
        // An empty column leaves the variable unset instead of setting it to an empty value.
        // init() has cleared what an earlier row set.
        if (!fail.isEmpty())
            qputenv("KESTXFER_STANDIN_FAIL", fail);
        if (!users.isEmpty())
            qputenv("KESTXFER_STANDIN_USERS", users);
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(localDir());
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        QSignalSpy refused(transfer.get(), &KestTransfer::authenticationFailure);
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), errorCode);
        QCOMPARE(transfer->errorDescription(), description);
        QCOMPARE(transfer->isRetryable(), retryable);
        // A refused login is announced by authenticationFailure in place of error, never by both.
        // State and error code are set either way: the refused row still ends as Failed with code
        // 19.
        QCOMPARE(refused.count(), authenticationFailure ? 1 : 0);
        QCOMPARE(failed.count(), authenticationFailure ? 0 : 1);
    }

    void initTimeout()
    {
        qputenv("KESTXFER_STANDIN_NOINIT", "1");
        QVERIFY(writeAll(remote("a.txt"), "a"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(localDir());
        // The default is as long as RunTimeout, so waiting for it would race with the test's own
        // limit. The default is checked, then cut to half a second.
        QCOMPARE(transfer->initTimeout(), 30000);
        transfer->setInitTimeout(500);
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->requestStart();
        QVERIFY(failed.wait(RunTimeout));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), int(KestTransfer::ErrorInitTimeout));
        QCOMPARE(transfer->errorDescription(), QString("KEST process failed to initialize."));
        // The engine was started and connected; it only never said INIT.
        QCOMPARE(texts(lastRun().value("argv")).constLast(), localDir());
    }

    void installPathWithQuoteAndBlank_data()
    {
        QTest::addColumn<bool>("testLogin");

        QTest::newRow("transfer") << false;
        QTest::newRow("test login") << true;
    }

    // The engine's path reaches the process as its program, never inside a command text: a quote
    // or a blank in the install path is only part of the name.
    void installPathWithQuoteAndBlank()
    {
        QFETCH(bool, testLogin);

        // Holds two quotes and two blanks. If the path were pasted into a command text and split,
        // the program would not be found or its pieces would turn up as arguments.
        const QString bin = _dir->filePath(QStringLiteral("Brenmar \"Skylet\" 2/bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString engine = bin + QStringLiteral("/kestxfer");
        QVERIFY(QFile::link(Engine, engine));
        QVERIFY(writeAll(remote("a.txt"), "alpha"));
        qputenv("KESTXFER_STANDIN_USERS", "u1:pw");
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(localDir());
        transfer->setEngineProgram(engine);
        // Has to exist before the run starts, since the command is logged at that point.
        LogRecorder log(Ux::Core::Logger::Info);
        if (testLogin) {
            QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
            QSignalSpy failed(transfer.get(), &KestTransfer::error);
            transfer->testCredentials();
            // Waits for either signal, so a failed start ends the wait at once and the next line
            // shows its error code, instead of the test sitting out the full timeout.
            QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty() || !failed.isEmpty(), RunTimeout);
            QCOMPARE(transfer->errorCode(), 0);
            QCOMPARE(result.count(), 1);
            QCOMPARE(result.first().at(0).toBool(), true);
            // The logged command is meant for reading: it shows --user="u1" with quotes, while the
            // argument the process gets is --user=u1, as testLogin_data() lists it. The quotes
            // within the path are logged unescaped.
            QVERIFY(log.contains("Info: Testing Transfer credentials (command: \"" + engine
                                 + "\"  --mode=test-login --user=\"u1\" "));
        } else {
            transfer->requestStart();
            QVERIFY(ended(*transfer));
            QCOMPARE(transfer->errorCode(), 0);
            QCOMPARE(transfer->state(), int(KestTransfer::Finished));
            QCOMPARE(readAll(local("a.txt")), QByteArray("alpha"));
            QVERIFY(log.contains("Info: Spawning KEST transfer (command: \"" + engine
                                 + "\"  -P 22 "));
        }
        // The first recorded argument must be a real option. A piece of the split path would push
        // it out of first place.
        QCOMPARE(texts(lastRun().value("argv")).value(0), testLogin ? "--mode=test-login" : "-P");
    }

    void testLogin_data()
    {
        QTest::addColumn<int>("authMode");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QStringList>("variables");

        const QStringList passwordLogin{"--mode=test-login", "--user=u1", "--host=127.0.0.1", "-P",
                                        "22", "--ignore-host-key"};
        // authMode 1 adds the key file to the same command. The token rows still expect the
        // password variable, so the token is passed in addition to the password and doesn't
        // replace it.
        const QStringList keyLogin = passwordLogin + QStringList{"-i", "{key}"};
        const QStringList withPassword{"BRENMAR_SCP_COOKIE", "BRENMAR_SCP_PASS"};
        const QStringList withToken{"BRENMAR_SCP_COOKIE", "BRENMAR_SCP_PASS",
                                    "BRENMAR_SCP_TOKEN"};
        QTest::newRow("password accepted")
                << 0 << QString() << QByteArray("u1:pw") << true << passwordLogin << withPassword;
        QTest::newRow("password refused") << 0 << QString() << QByteArray("u1:other") << false
                                          << passwordLogin << withPassword;
        QTest::newRow("token accepted")
                << 1 << "tok" << QByteArray("u1:tok") << true << keyLogin << withToken;
        QTest::newRow("token refused")
                << 1 << "tok" << QByteArray("u1:other") << false << keyLogin << withToken;
    }

    void testLogin()
    {
        QFETCH(int, authMode);
        QFETCH(QString, token);
        QFETCH(QByteArray, users);
        QFETCH(bool, accepted);
        QFETCH(QStringList, argv);
        QFETCH(QStringList, variables);

        qputenv("KESTXFER_STANDIN_USERS", users);
        // A test login moves no files, so the list of paths is empty and no roots are set.
        auto transfer = makeTransfer(0, {});
        transfer->setAuthMode(authMode);
        // Null in the password rows, and then BRENMAR_SCP_TOKEN must be missing from the variables
        // altogether.
        transfer->setToken(token);
        transfer->setCookie(QStringLiteral("ck-secret"));
        // The test login carries neither the passphrase nor the engine proxy's password.
        transfer->setFilePassphrase(QStringLiteral("fp-secret"));
        transfer->setProxyPassword(QStringLiteral("xp-secret"));
        QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
        transfer->testCredentials();
        QVERIFY(result.wait(RunTimeout));
        QCOMPARE(result.count(), 1);
        // A refused login is still a result: the signal arrives once with false. In both cases the
        // transfer stays in Authenticating, which ended() would not take for an end, so this test
        // waits for the signal instead.
        QCOMPARE(result.first().at(0).toBool(), accepted);
        QCOMPARE(transfer->state(), int(KestTransfer::Authenticating));

        QStringList expected;
        for (const QString& part : argv)
            expected.append(expand(part, *transfer));
        const QJsonObject run = lastRun();
        QCOMPARE(texts(run.value("argv")), expected);
        QCOMPARE(texts(run.value("variables")), variables);
        QCOMPARE(texts(run.value("stdio")), QStringList(3, QStringLiteral("/dev/null")));
    }
};

// The test class is declared in a .cpp file, so the generated .moc file has to be included after
// it. Without that include the Q_OBJECT members would be undefined at link time.
SKYLET_TEST_MAIN(TestKestTransferEngine)
#include "tst_kesttransfer_engine.moc"
