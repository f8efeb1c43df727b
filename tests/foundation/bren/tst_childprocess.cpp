/*
 * Runs the childprobe helper from the test's own folder to check that a prepared child has its
 * three standard streams on the null device, and that a child dies with its parent. The helper
 * reports through a file in a temporary folder.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/ChildProcess.h>

#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

namespace {

QString probe()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/childprobe");
}

// Gone, or a zombie waiting for whoever adopted it.
bool hasEnded(qint64 pid)
{
    const QByteArray stat = SkyletTest::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name stands in parentheses and may hold a bracket itself, so the last one is
    // sought; the state letter follows one blank later.
    const qsizetype state = stat.lastIndexOf(')') + 2;
    return stat.isEmpty() || stat.mid(state, 1) == "Z";
}

// Kills a child that outlived the test, so that a failure leaves no process behind.
struct KillAtEnd
{
    qint64 pid;
    ~KillAtEnd()
    {
        if (!hasEnded(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
};

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamsLeadToTheNullDevice()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("streams"));
        QProcess process;
        Bren::ChildProcess::prepare(process);
        process.start(probe(), {QStringLiteral("streams"), file});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(SkyletTest::readAll(file), QByteArray("/dev/null\n/dev/null\n/dev/null\n"));
    }

    void theChildEndsWithItsParent()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pid"));
        QProcess parent;
        parent.start(probe(), {QStringLiteral("parent"), file});
        QTRY_VERIFY(!SkyletTest::readAll(file).isEmpty());
        const qint64 child = SkyletTest::readAll(file).toLongLong();
        QVERIFY(child > 0);
        // The check for a positive pid must come first, since kill treats zero and negative
        // numbers as process groups.
        const KillAtEnd guard{child};
        QVERIFY(!hasEnded(child));

        ::kill(pid_t(parent.processId()), SIGKILL);
        QVERIFY(parent.waitForFinished());

        // The child ends some time after its parent, so the state is polled.
        QTRY_VERIFY(hasEnded(child));
    }
};

SKYLET_TEST_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
