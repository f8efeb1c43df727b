#include "TestMain.h"

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace Bren::Kest;

namespace {

const QString Engine = QStringLiteral(SKYLET_STAGE_DIR "/bin/kestxfer");
constexpr int RunTimeout = 30000;

const char* const SteeringVariables[] = {
        "KESTXFER_STANDIN_ROOT",       "KESTXFER_STANDIN_USERS",
        "KESTXFER_STANDIN_FAIL",       "KESTXFER_STANDIN_LINK_KBPS",
        "KESTXFER_STANDIN_NOINIT",     "KESTXFER_STANDIN_RECORD",
        "KESTXFER_STANDIN_STATS_INTERVAL_MS", "KESTXFER_STANDIN_CLOSE_TIMEOUT_MS"};

bool writeFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// One engine transfer through the real stand-in engine: command line, environment, work files,
// management session, progress, end, cancellation and the test login.
class TestKestTransferEngine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _dir;
    int _runs = 0;

    QString remote(const QString& path = QString()) const
    {
        return _dir->filePath(QStringLiteral("remote/") + path);
    }
    QString local(const QString& path = QString()) const
    {
        return _dir->filePath(QStringLiteral("local/") + path);
    }
    QString record() const { return _dir->filePath(QStringLiteral("runs.jsonl")); }

    std::unique_ptr<KestTransfer> makeTransfer(int direction, const QVariantList& paths)
    {
        KestRequest request;
        request.setHost(QStringLiteral("127.0.0.1"));
        request.setUser(QStringLiteral("u1"));
        request.setPassword(QStringLiteral("pw"));
        request.setDirection(direction);
        request.setPaths(paths);
        std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
        transfer->setUserString(QStringLiteral("e2e-%1").arg(++_runs));
        transfer->setWorkFolder(_dir->filePath(QStringLiteral("work/") + transfer->userString()));
        transfer->setEngineProgram(Engine);
        return transfer;
    }

    // Waits for the end of the run: cancelled, finished or failed.
    static bool ended(const KestTransfer& transfer)
    {
        return QTest::qWaitFor([&] { return transfer.state() >= KestTransfer::Cancelled; },
                               RunTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(Engine), qPrintable(Engine));
        MgmtServer::ensureStarted();
    }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(remote()) && QDir().mkpath(local()));
        for (const char* name : SteeringVariables)
            qunsetenv(name);
        qputenv("KESTXFER_STANDIN_ROOT", remote().toLocal8Bit());
        qputenv("KESTXFER_STANDIN_RECORD", record().toLocal8Bit());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
    }

    void cleanup()
    {
        for (const char* name : SteeringVariables)
            qunsetenv(name);
    }

    void downloadOfNestedFolders()
    {
        const QByteArray big = randomBytes(300000);
        QVERIFY(writeFile(remote("dir/a.txt"), "alpha\n"));
        QVERIFY(writeFile(remote("dir/sub/deeper/b.bin"), big));
        QVERIFY(writeFile(remote("c.txt"), "gamma"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "dir"}}, QVariantMap{{"source", "c.txt"}}});
        transfer->setDestinationRoot(local());
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        QSignalSpy finished(transfer.get(), &KestTransfer::finished);
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(finished.count(), 1);
        QVERIFY(states.contains(QVariantList{int(KestTransfer::Transferring)}));
        QCOMPARE(readFile(local("dir/a.txt")), QByteArray("alpha\n"));
        QCOMPARE(readFile(local("dir/sub/deeper/b.bin")), big);
        QCOMPARE(readFile(local("c.txt")), QByteArray("gamma"));
        QCOMPARE(transfer->progress(), 1.0f);
        QCOMPARE(transfer->bytesTotal(), quint64(big.size() + 6 + 5));
        QCOMPARE(transfer->bytesRemaining(), quint64(0));

        QString text;
        QStringList completed = transfer->completedFiles(text);
        completed.sort();
        QCOMPARE(completed, (QStringList{QDir::cleanPath(local("c.txt")),
                                         QDir::cleanPath(local("dir/a.txt")),
                                         QDir::cleanPath(local("dir/sub/deeper/b.bin"))}));
        QVERIFY(transfer->writeDestinationsFile());
        QCOMPARE(QString::fromUtf8(readFile(transfer->destinationsFile())), text);
        QVERIFY(transfer->cleanup());
        QVERIFY(!QFileInfo::exists(transfer->workFolder()));
    }

    void uploadOfNestedFolders()
    {
        QVERIFY(writeFile(local("up/x.txt"), "ex"));
        QVERIFY(writeFile(local("up/deep/er/y.txt"), "why"));
        QVERIFY(QDir().mkpath(remote("incoming")));
        auto transfer = makeTransfer(1, {QVariantMap{{"source", "up"}}});
        transfer->setSourceRoot(local());
        transfer->setDestinationRoot(QStringLiteral("incoming"));
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(readFile(remote("incoming/up/x.txt")), QByteArray("ex"));
        QCOMPARE(readFile(remote("incoming/up/deep/er/y.txt")), QByteArray("why"));
        QString text;
        QCOMPARE(transfer->completedFiles(text).size(), 2);
    }

    void commandLineAndEnvironment()
    {
        QVERIFY(writeFile(remote("a.txt"), "a"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}, {"destination", "b.txt"}}});
        transfer->setDestinationRoot(local());
        transfer->setToken(QStringLiteral("tok"));
        transfer->setTags(QStringLiteral("{ \"x\" : 1 }"));
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(readFile(local("b.txt")), QByteArray("a"));

        const QJsonObject run = QJsonDocument::fromJson(readFile(record()).trimmed()).object();
        QStringList argv;
        for (const QJsonValue& value : run.value("argv").toArray())
            argv.append(value.toString());
        const QString work = transfer->workFolder();
        const QStringList expected{
                "-P", "22", "-O", "33001", "-T", "--policy=fair", "-U", "2", "-k", "2", "-M",
                QString::number(MgmtServer::instance()->serverPort()), "-u", transfer->userString(),
                "--ignore-host-key", "--user=u1", "--host=127.0.0.1", "--mode=recv",
                "--tags={ \"x\" : 1 }", "--file-manifest=text", "--file-manifest-path=" + work,
                "--file-pair-list=" + work + "/paths.utf8", local()};
        // The stand-in may record its program name first.
        if (argv.size() == expected.size() + 1)
            argv.removeFirst();
        QCOMPARE(argv, expected);
        QCOMPARE(run.value("variables").toArray(),
                 (QJsonArray{"BRENMAR_SCP_PASS", "BRENMAR_SCP_TOKEN"}));
        for (const QJsonValue& stream : run.value("stdio").toArray())
            QCOMPARE(stream.toString(), QString("/dev/null"));
    }

    void cancelWhileTransferring()
    {
        QVERIFY(writeFile(remote("big.bin"), randomBytes(4 << 20)));
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "2000");
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "big.bin"}}});
        transfer->setDestinationRoot(local());
        QSignalSpy cancelled(transfer.get(), &KestTransfer::cancelled);
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->requestStart();
        QVERIFY(QTest::qWaitFor([&] { return transfer->state() == KestTransfer::Transferring; },
                                RunTimeout));
        transfer->cancel();
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelling));
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(failed.count(), 0);
    }

    void engineFailures_data()
    {
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("authenticationFailure");

        QTest::newRow("connection lost") << QByteArray("16:transfer") << QByteArray() << 16 << true
                                         << false;
        QTest::newRow("nothing to transfer at the session")
                << QByteArray("20:session") << QByteArray() << 20 << false << false;
        QTest::newRow("wrong password") << QByteArray() << QByteArray("u1:right") << 19 << false
                                        << true;
    }

    void engineFailures()
    {
        QFETCH(QByteArray, fail);
        QFETCH(QByteArray, users);
        QFETCH(int, errorCode);
        QFETCH(bool, retryable);
        QFETCH(bool, authenticationFailure);

        QVERIFY(writeFile(remote("a.txt"), randomBytes(200000)));
        if (!fail.isEmpty())
            qputenv("KESTXFER_STANDIN_FAIL", fail);
        if (!users.isEmpty())
            qputenv("KESTXFER_STANDIN_USERS", users);
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(local());
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        QSignalSpy refused(transfer.get(), &KestTransfer::authenticationFailure);
        transfer->requestStart();
        QVERIFY(ended(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), errorCode);
        QVERIFY(!transfer->errorDescription().isEmpty());
        QCOMPARE(transfer->isRetryable(), retryable);
        QCOMPARE(refused.count(), authenticationFailure ? 1 : 0);
        QCOMPARE(failed.count(), authenticationFailure ? 0 : 1);
    }

    void initTimeout()
    {
        qputenv("KESTXFER_STANDIN_NOINIT", "1");
        QVERIFY(writeFile(remote("a.txt"), "a"));
        auto transfer = makeTransfer(0, {QVariantMap{{"source", "a.txt"}}});
        transfer->setDestinationRoot(local());
        transfer->setInitTimeout(500);
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->requestStart();
        QVERIFY(failed.wait(RunTimeout));
        QCOMPARE(transfer->errorCode(), int(KestTransfer::ErrorInitTimeout));
        QCOMPARE(transfer->errorDescription(), QString("KEST process failed to initialize."));
    }

    void testLogin_data()
    {
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("accepted") << QByteArray("u1:pw") << true;
        QTest::newRow("refused") << QByteArray("u1:other") << false;
    }

    void testLogin()
    {
        QFETCH(QByteArray, users);
        QFETCH(bool, accepted);

        qputenv("KESTXFER_STANDIN_USERS", users);
        auto transfer = makeTransfer(0, {});
        QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
        transfer->testCredentials();
        QVERIFY(result.wait(RunTimeout));
        QCOMPARE(result.first().at(0).toBool(), accepted);
        QCOMPARE(transfer->state(), int(KestTransfer::Authenticating));
    }
};

SKYLET_TEST_MAIN(TestKestTransferEngine)
#include "tst_kesttransfer_engine.moc"
