#include "TestMain.h"

#include "LogRecorder.h"

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Bren::Kest;
using SkyletTest::LogRecorder;

namespace {

// The process-wide server starts while every descriptor the process may open is taken, so its
// listener gets no socket.
bool ensureStartedWithoutDescriptors()
{
    rlimit saved{};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return false;
    rlimit low = saved;
    low.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return false;
    QList<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.append(fd);
    MgmtServer::ensureStarted();
    for (int fd : std::as_const(taken))
        ::close(fd);
    return ::setrlimit(RLIMIT_NOFILE, &saved) == 0;
}

} // namespace

// Engine transfers in an agent whose management server could not listen: no engine could ever
// report, so a start fails at once rather than on its INIT time-out.
class TestKestTransferNoListener : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;

    std::unique_ptr<KestTransfer> makeTransfer(int run)
    {
        KestRequest request;
        request.setHost(QStringLiteral("10.0.0.5"));
        request.setUser(QStringLiteral("u1"));
        request.setPassword(QStringLiteral("pw"));
        request.addPath(QStringLiteral("remote/a.txt"), QString());
        request.setDestinationRoot(_dir.filePath(QStringLiteral("dl")));
        std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
        transfer->setUserString(QStringLiteral("run-%1").arg(run));
        transfer->setWorkFolder(_dir.filePath(transfer->userString()));
        transfer->setEngineProgram(QStringLiteral(IDLE_ENGINE));
        return transfer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        LogRecorder log(Ux::Core::Logger::Warning);
        QVERIFY(ensureStartedWithoutDescriptors());
        QCOMPARE(MgmtServer::instance()->serverPort(), quint16(0));
        // Said once for the whole process, when the server starts.
        QCOMPARE(log.lines(),
                 (QStringList{"Warning: KEST management server failed to listen on socket.",
                              "Error: KEST management server is not listening: engines cannot "
                              "report to the agent."}));
    }

    void startsFailAtOnce()
    {
        const QString pidFile = _dir.filePath(QStringLiteral("engine.pid"));
        qputenv("IDLE_ENGINE_PIDFILE", pidFile.toLocal8Bit());
        LogRecorder log(Ux::Core::Logger::Warning);
        for (int run = 1; run <= 2; ++run) {
            auto transfer = makeTransfer(run);
            QCOMPARE(transfer->initTimeout(), KestTransfer::InitTimeoutMsecs);
            QSignalSpy failed(transfer.get(), &KestTransfer::error);
            transfer->requestStart();
            QVERIFY(failed.wait(5000));
            QCOMPARE(transfer->state(), int(KestTransfer::Failed));
            QCOMPARE(transfer->errorCode(), KestTransfer::ErrorInitTimeout);
            QCOMPARE(transfer->errorDescription(), QString("KEST process failed to initialize."));
            QCOMPARE(failed.count(), 1);
            QVERIFY(!MgmtServer::instance()->isRegistered(transfer->userString()));
        }
        qunsetenv("IDLE_ENGINE_PIDFILE");
        // No engine was started, and nothing more was said.
        QVERIFY(!QFile::exists(pidFile));
        QCOMPARE(log.lines(), QStringList());
    }
};

SKYLET_TEST_MAIN(TestKestTransferNoListener)
#include "tst_kesttransfer_nolistener.moc"
