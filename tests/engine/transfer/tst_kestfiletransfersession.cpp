#include "../kest/RemovingPrompt.h"
#include "../kest/ScriptedEngine.h"
#include "ManagedFileTransfer.h"
#include "TestMain.h"

#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using namespace Brenmar::Transfer;
using Bren::Kest::KestTransfer;
using Bren::Kest::MgmtServer;

namespace {

// An engine over a one-file download whose process only idles.
KestTransfer* idleEngine(const QTemporaryDir& temp)
{
    Bren::Kest::KestRequest request;
    request.setHost("h.example");
    request.setUser("ann");
    request.setPassword("pw");
    request.addPath("data/a.bin", QString());
    request.setDestinationRoot(temp.filePath("local"));
    KestTransfer* engine = Bren::Kest::createKestTransfer(request);
    engine->setEngineProgram(QStringLiteral(IDLE_ENGINE));
    engine->setUserString(QUuid::createUuid().toString(QUuid::WithoutBraces));
    engine->setWorkFolder(temp.filePath("work"));
    return engine;
}

// A file transfer on its own over an idle engine, the engine's end of its session played by
// the test.
struct StartedFileTransfer
{
    QTemporaryDir temp;
    KestTransfer* engine = idleEngine(temp);
    KestFileTransfer file{engine};
    ScriptedEngine session;

    // Starts the transfer and takes its session over; false if the engine never registers.
    bool start()
    {
        if (!temp.isValid())
            return false;
        file.start();
        return QTest::qWaitFor(
                   [this] { return MgmtServer::instance()->isRegistered(engine->userString()); })
               && session.attach(*engine);
    }
};

} // namespace

// A file transfer under the framework's manager whose engine's management session is played by
// the test: the engine process itself only idles.
class TestKestFileTransferSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MgmtServer::ensureStarted(); }

    // The engine may answer a cancel with any error; after a stop even a retryable one is final.
    void retryableErrorAfterStop_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("done");

        QTest::newRow("stopped by the user") << true << 1 << 0 << 1;
        QTest::newRow("not stopped") << false << 2 << 1 << 0;
    }

    void retryableErrorAfterStop()
    {
        QFETCH(bool, stopFirst);
        QFETCH(int, starts);
        QFETCH(int, retries);
        QFETCH(int, done);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        KestTransfer* engine = idleEngine(temp);
        ManagedFileTransfer transfer(new KestFileTransfer(engine));
        TransferManager manager;
        manager.setRetryTickInterval(10);
        manager.setRetryEnabled(true);
        manager.setRetryAttempts(1);
        manager.setRetryInterval(0);
        QSignalSpy doneSpy(&manager, &TransferManager::doneTransfer);

        manager.add(&transfer);
        QTRY_VERIFY(MgmtServer::instance()->isRegistered(engine->userString()));
        ScriptedEngine session;
        QVERIFY(session.attach(*engine));
        QVERIFY(session.say(*engine, "STATS|File=data/a.bin|Size=1000|Written=100|Elapsedusec=5000"));
        QCOMPARE(transfer.state(), int(KestTransfer::Transferring));
        if (stopFirst) {
            transfer.stop();
            QTRY_VERIFY(session.heard().contains(QStringLiteral("CANCEL")));
        }

        QVERIFY(session.say(*engine, "ERROR|Code=16|Description=Connection lost"));

        QTRY_COMPARE(transfer.starts, starts);
        QCOMPARE(int(transfer.retries.size()), retries);
        QCOMPARE(int(doneSpy.size()), done);
        if (stopFirst) {
            QCOMPARE(transfer.state(), int(KestTransfer::Failed));
            QVERIFY(!manager.isRetrying(&transfer));
        }
        manager.remove(&transfer);
    }

    // The engine reports bytes and microseconds; the file transfer gives bytes, bits per second
    // and whole seconds.
    void progressFigures_data()
    {
        QTest::addColumn<QStringList>("stats");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<quint64>("expected");
        QTest::addColumn<quint64>("elapsed");
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<quint64>("remaining");
        QTest::addColumn<QList<quint64>>("samples");

        const QString stats = "STATS|File=data/a.bin|Size=1000000|Written=%1|TransferBytes=%1|Elapsedusec=%2";
        // 250,000 bytes in 2.5 s is 800,000 bit/s; the 750,000 bytes left take 7.5 s.
        QTest::newRow("two samples") << QStringList{stats.arg(0).arg(0), stats.arg(250000).arg(2500000)}
                                     << 250000ull << 1000000ull << 2ull << 800000ull << 7ull
                                     << QList<quint64>{800000};
        QTest::newRow("no rate yet") << QStringList{stats.arg(250000).arg(2999999)}
                                     << 250000ull << 1000000ull << 2ull << 0ull << 0ull
                                     << QList<quint64>{};
    }

    void progressFigures()
    {
        QFETCH(QStringList, stats);
        StartedFileTransfer run;
        QVERIFY(run.start());
        for (const QString& message : stats)
            QVERIFY(run.session.say(*run.engine, message));

        QTEST(run.file.bytesWritten(), "written");
        QTEST(run.file.bytesExpected(), "expected");
        QTEST(run.file.elapsedUsec(), "elapsed");
        QTEST(run.file.calculatedRate(), "rate");
        QTEST(run.file.remainingUsec(), "remaining");
        QTEST(run.file.rateSamples(), "samples");
        run.file.stop();
    }

    // sendRate hands the rates in force to the running engine.
    void sendRateReachesTheEngine()
    {
        StartedFileTransfer run;
        QVERIFY(run.start());
        run.file.setPolicy("fixed");
        run.file.setMinimumRate(1500999);
        run.file.setTargetRate(7000000);
        const auto rateMessages = [&] {
            return run.session.heard().filter(QRegularExpression(QStringLiteral("^RATE\\|")));
        };
        QVERIFY(rateMessages().isEmpty());

        run.file.sendRate();

        QTRY_COMPARE(rateMessages().size(), 1);
        const QStringList fields = rateMessages().first().split(QLatin1Char('|'));
        for (const char* field : {"Rate=7000", "MinRate=1500", "Adaptive=Fixed"})
            QVERIFY2(fields.contains(QLatin1String(field)), qPrintable(fields.join('|')));
        run.file.stop();
    }

    // A prompt shown for the refused login may remove the file transfer, and its engine with it,
    // while the engine's report is still on its way up.
    void promptOnRefusedLoginMayRemoveTheTransfer()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        KestTransfer* engine = idleEngine(temp);
        auto* file = new KestFileTransfer(engine);
        const QPointer<KestFileTransfer> fileAlive(file);
        const QPointer<KestTransfer> engineAlive(engine);
        file->start();
        QTRY_VERIFY(MgmtServer::instance()->isRegistered(engine->userString()));
        ScriptedEngine session;
        QVERIFY(session.attach(*engine));
        RemovingPrompt removing(file);
        connect(file, &KestFileTransfer::authenticationFailure, &removing, &RemovingPrompt::prompt);

        session.send(wireMessage("ERROR|Code=19|Description=Authentication failure"));

        QTRY_VERIFY(fileAlive.isNull());
        QVERIFY(engineAlive.isNull());
        QCOMPARE(removing.prompts, 1);
    }
};

SKYLET_TEST_MAIN(TestKestFileTransferSession)
#include "tst_kestfiletransfersession.moc"
