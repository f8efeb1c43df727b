#include "../kest/ScriptedEngine.h"
#include "ManagedFileTransfer.h"
#include "TestMain.h"

#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using namespace Brenmar::Transfer;
using Bren::Kest::KestTransfer;

// A file transfer under the framework's manager whose engine's management session is played by
// the test: the engine process itself only idles.
class TestKestFileTransferSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Bren::Kest::MgmtServer::ensureStarted(); }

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
        ManagedFileTransfer transfer(new KestFileTransfer(engine));
        TransferManager manager;
        manager.setRetryTickInterval(10);
        manager.setRetryEnabled(true);
        manager.setRetryAttempts(1);
        manager.setRetryInterval(0);
        QSignalSpy doneSpy(&manager, &TransferManager::doneTransfer);

        manager.add(&transfer);
        QTRY_VERIFY(Bren::Kest::MgmtServer::instance()->isRegistered(engine->userString()));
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
};

SKYLET_TEST_MAIN(TestKestFileTransferSession)
#include "tst_kestfiletransfersession.moc"
