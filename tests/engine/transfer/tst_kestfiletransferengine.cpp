#include "ManagedFileTransfer.h"
#include "TestFiles.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include <transfer/FileTransferFactory.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <kest/KestTransfer.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using namespace Brenmar::Transfer;
using Bren::Kest::KestTransfer;
using SkyletTest::randomBytes;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

const QString StandinEngine = SkyletTest::standinEngine();
constexpr int RunTimeoutMs = 20000;

} // namespace

// File transfers made by the plug-in and driven by the framework's manager through the stand-in
// engine, which copies from a folder that plays the remote server.
class TestKestFileTransferEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(StandinEngine).isExecutable(), qPrintable(StandinEngine));
    }

    void init()
    {
        _temp = std::make_unique<QTemporaryDir>();
        QVERIFY(_temp->isValid());
        QVERIFY(QDir().mkpath(localFolder()));
        QVERIFY(QDir().mkpath(_temp->filePath("log")));
        _content = randomBytes(96 * 1024);
        QVERIFY(writeAll(_temp->filePath("remote/data/file.bin"), _content));
        qputenv("KESTXFER_STANDIN_ROOT", _temp->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        qunsetenv("KESTXFER_STANDIN_FAIL");
        qunsetenv("KESTXFER_STANDIN_LINK_KBPS");

        _manager = std::make_unique<TransferManager>();
        _manager->setRetryTickInterval(20);
    }

    void cleanup()
    {
        if (_transfer) {
            _manager->remove(_transfer.get());
            // As the application does: the engine gets its moment to end, then the work goes.
            QVERIFY(_transfer->file()->kesttransfer()->cleanup());
            QVERIFY(!QFileInfo::exists(_temp->filePath("work")));
        }
        _transfer.reset();
        _manager.reset();
        _temp.reset();
    }

    void transfersAFile_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("download") << false;
        QTest::newRow("upload") << true;
    }

    void transfersAFile()
    {
        QFETCH(bool, upload);
        QString arrived;
        if (upload) {
            const QString local = localFolder() + "/outgoing.bin";
            QVERIFY(writeAll(local, _content));
            QVERIFY(QDir().mkpath(_temp->filePath("remote/incoming")));
            makeTransfer({"file://" + local}, "kest://ann:pw@127.0.0.1/incoming");
            arrived = _temp->filePath("remote/incoming/outgoing.bin");
        } else {
            makeDownload();
            arrived = localFolder() + "/file.bin";
        }
        QCOMPARE(_transfer->file()->isUpload(), upload);
        QSignalSpy done(_manager.get(), &TransferManager::doneTransfer);
        QSignalSpy progress(_transfer->file(), &KestFileTransfer::transferProgress);

        _manager->add(_transfer.get());

        QVERIFY(done.wait(RunTimeoutMs));
        QCOMPARE(done.size(), 1);
        QCOMPARE(_transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(_transfer->file()->errorCode(), 0);
        QCOMPARE(readAll(arrived), _content);
        QCOMPARE(_transfer->file()->bytesExpected(), quint64(_content.size()));
        QCOMPARE(_transfer->file()->bytesWritten(), quint64(_content.size()));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(_transfer->starts, 1);
        QVERIFY(_transfer->retries.isEmpty());
    }

    void retryableFailure_data()
    {
        QTest::addColumn<bool>("failsAgain");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("arrived");

        QTest::newRow("retry succeeds") << false << int(KestTransfer::Finished) << 0 << true;
        QTest::newRow("attempts used up") << true << int(KestTransfer::Failed) << 16 << false;
    }

    void retryableFailure()
    {
        QFETCH(bool, failsAgain);
        // "Connection lost" before the first byte.
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        _manager->setRetryEnabled(true);
        _manager->setRetryAttempts(1);
        _manager->setRetryInterval(2);
        makeDownload();
        _transfer->onWillRetry = [&] {
            QVERIFY(_manager->isRetrying(_transfer.get()));
            QCOMPARE(_transfer->file()->errorCode(), 16);
            if (!failsAgain)
                qunsetenv("KESTXFER_STANDIN_FAIL");
        };
        QSignalSpy done(_manager.get(), &TransferManager::doneTransfer);

        _manager->add(_transfer.get());

        QVERIFY(done.wait(RunTimeoutMs));
        QCOMPARE(_transfer->starts, 2);
        QCOMPARE(_transfer->retries, (QList<QPair<int, int>>{{0, 2}}));
        QCOMPARE(_transfer->ticks, (QList<int>{1, 0}));
        QTEST(_transfer->state(), "state");
        QTEST(_transfer->file()->errorCode(), "errorCode");
        QTEST(QFile::exists(localFolder() + "/file.bin"), "arrived");
        QVERIFY(!_manager->isRetrying(_transfer.get()));
        QCOMPARE(done.size(), 1);
    }

    void stopWhileTransferring()
    {
        // About 10 KB/s, so the copy is still running when the stop comes.
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "80");
        _manager->setRetryEnabled(true);
        _manager->setRetryAttempts(3);
        _manager->setRetryInterval(0);
        makeDownload();
        QSignalSpy done(_manager.get(), &TransferManager::doneTransfer);
        _manager->add(_transfer.get());
        QTRY_COMPARE_WITH_TIMEOUT(_transfer->state(), int(KestTransfer::Transferring), RunTimeoutMs);

        _transfer->stop();

        QCOMPARE(_transfer->state(), int(KestTransfer::Cancelling));
        QVERIFY(done.wait(RunTimeoutMs));
        QCOMPARE(_transfer->state(), int(KestTransfer::Cancelled));
        QCOMPARE(_transfer->starts, 1);
        QVERIFY(_transfer->retries.isEmpty());
        QVERIFY(!_manager->isRetrying(_transfer.get()));
        QVERIFY(readAll(localFolder() + "/file.bin").size() < _content.size());
    }

private:
    QString localFolder() const { return _temp->filePath("local"); }

    void makeDownload()
    {
        makeTransfer({QStringLiteral("kest://ann:pw@127.0.0.1/data/file.bin")}, localFolder());
    }

    void makeTransfer(const QStringList& sources, const QString& destination)
    {
        AbstractFileTransfer* made = createFileTransfer(sources, destination, {});
        auto* file = qobject_cast<KestFileTransfer*>(made);
        QVERIFY(file);
        KestTransfer* engine = file->kesttransfer();
        engine->setEngineProgram(StandinEngine);
        engine->setUserString(QUuid::createUuid().toString(QUuid::WithoutBraces));
        engine->setWorkFolder(_temp->filePath("work"));
        engine->setLogDir(_temp->filePath("log"));
        _transfer = std::make_unique<ManagedFileTransfer>(file);
    }

    std::unique_ptr<QTemporaryDir> _temp;
    std::unique_ptr<TransferManager> _manager;
    std::unique_ptr<ManagedFileTransfer> _transfer;
    QByteArray _content;
};

SKYLET_TEST_MAIN(TestKestFileTransferEngine)
#include "tst_kestfiletransferengine.moc"
