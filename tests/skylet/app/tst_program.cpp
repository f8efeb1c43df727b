/*
 * Starts the staged agent as a separate process and judges it from outside, by its exit status,
 * its log and the files in its home. One test takes the instance lock first and expects the agent
 * to leave at once. The other waits for a running agent's process id file, sends a signal and
 * expects an orderly end. AgentHome supplies the environment and the paths that both sides use,
 * and the program has to be staged before the tests run.
 */
#include "AgentHome.h"
#include "IsolatedEnvironment.h"
#include "TestMain.h"

#include <bm/bm_sync.h>

#include <QFileInfo>
#include <QProcess>

#include <csignal>

using SkyletTest::AgentHome;

namespace {

QString agentProgram()
{
    return SkyletTest::IsolatedEnvironment::stageDir() + "/bin/brenmarskylet";
}

} // namespace

// The staged program bin/brenmarskylet as a user starts it, each run in a home of its own.
class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSecondStartQuitsAtOnce()
    {
        AgentHome home;
        // The lock of that home's runtime folder, held here as a running agent holds it.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The variable points at the agent's home only while the lock is taken. It is put back
        // before the first check, because a failing check returns from the test at once.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path("run")));
        bm_named_mutex_t lock;
        const bool held = bm_named_local_mutex_init(&lock, "brenmarskylet") == 0
                          && bm_named_mutex_acquire_nb(&lock) == 0;
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(held);
        QProcess agent;
        agent.setProcessEnvironment(home.environment());

        agent.start(agentProgram(), QStringList());

        QVERIFY(agent.waitForFinished(30000));
        // Held until the agent has ended; released earlier, the lock could be found free and the
        // agent would go on starting.
        bm_named_mutex_release(&lock);
        bm_named_mutex_destroy(&lock);
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
        QCOMPARE(home.logLines().filter("Info: "),
                 QStringList{"Info: Another Skylet process is running.  Quitting."});
        QVERIFY(!QFileInfo::exists(home.locationFile()));
    }

    void aSignalQuitsThroughTheNormalPath_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalQuitsThroughTheNormalPath()
    {
        QFETCH(int, signalNumber);
        AgentHome home;
        const QString processIdFile = home.appDataFolder() + "/var/run/process.pid";
        QProcess agent;
        agent.setProcessEnvironment(home.environment());
        agent.start(agentProgram(), QStringList());
        QVERIFY(agent.waitForStarted(30000));
        // A started process may not be listening for signals yet, so the test waits for a file
        // that the start-up itself writes.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(processIdFile), 30000);
        QCOMPARE(SkyletTest::readAll(processIdFile), QByteArray::number(agent.processId()));

        QCOMPARE(::kill(pid_t(agent.processId()), signalNumber), 0);

        QVERIFY(agent.waitForFinished(30000));
        // A signal's default action would show as CrashExit here.
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(home.locationFile()));
        QVERIFY(!QFileInfo::exists(processIdFile));
        const QStringList lines = home.logLines();
        const QString received = QString("Info: Received signal %1.  Quitting.").arg(signalNumber);
        // With this line present once, its index below is at least 0. A missing closing line gives
        // -1 there, so the order check fails for that too.
        QCOMPARE(lines.filter("Received signal"), QStringList{received});
        // The services go after the loop has ended, the database last of what the log shows.
        QVERIFY(lines.indexOf(received) < lines.indexOf(QRegularExpression("^Info: Closing database: .*")));
    }
};

SKYLET_TEST_MAIN(TestProgram)
#include "tst_program.moc"
