#include "LogRecorder.h"
#include "TestMain.h"

#include <app/QuitSignalNotifier.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

using SkyletTest::LogRecorder;

// SIGTERM, SIGINT and SIGHUP end the event loop through the normal quit, with a log line.
class TestQuitSignalNotifier : public QObject
{
    Q_OBJECT

    // The loop's result; 2 when it did not end within the guard's time.
    static int runLoop()
    {
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        return QCoreApplication::exec();
    }

private Q_SLOTS:
    void aSignalQuitsTheLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("beforeListening");
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            const QByteArray name = QByteArray::number(signalNumber);
            QTest::newRow(name + " in the loop") << signalNumber << false;
            // As during start-up, while a modal box may run a loop of its own.
            QTest::newRow(name + " before the loop") << signalNumber << true;
        }
    }
    void aSignalQuitsTheLoop()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, beforeListening);
        Skylet::QuitSignalNotifier notifier;
        QSignalSpy received(&notifier, &Skylet::QuitSignalNotifier::signalReceived);
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        LogRecorder log(Ux::Core::Logger::Info);
        if (beforeListening) {
            QCOMPARE(::raise(signalNumber), 0);
            // A loop before listening leaves the signal for the main loop.
            QCoreApplication::processEvents();
            QCOMPARE(received.count(), 0);
        } else {
            QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
        }
        notifier.listen();

        QCOMPARE(runLoop(), 0);

        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
        QCOMPARE(aboutToQuit.count(), 1);
        QCOMPARE(log.lines(),
                 QStringList{QString("Info: Received signal %1.  Quitting.").arg(signalNumber)});
    }

    // Without the notifier the signals end the process again; checked in a child so that the
    // default action does not end this test.
    void theDefaultActionComesBack()
    {
        if (qEnvironmentVariableIsSet("QUIT_SIGNAL_CHILD")) {
            { Skylet::QuitSignalNotifier notifier; }
            ::raise(SIGTERM);
            QFAIL("SIGTERM did not end the process");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUIT_SIGNAL_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"theDefaultActionComesBack"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }
};

SKYLET_TEST_MAIN(TestQuitSignalNotifier)
#include "tst_quitsignalnotifier.moc"
