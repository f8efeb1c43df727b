#include "AgentHome.h"
#include "LogRecorder.h"
#include "TestMain.h"

#include <app/MessageHandler.h>

using SkyletTest::AgentHome;
using SkyletTest::LogRecorder;

// Qt's messages in the agent's log, by their type.
class TestMessageHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachTypeAtItsLevel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug: a message";
        QTest::newRow("info") << int(QtInfoMsg) << "Info: a message";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning: a message";
        // Qt's libraries report conditions they recover from this way; the process goes on.
        QTest::newRow("critical") << int(QtCriticalMsg) << "Fatal: a message";
    }
    void eachTypeAtItsLevel()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        LogRecorder log;

        Skylet::messageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("a message"));

        QCOMPARE(log.lines(), QStringList{line});
    }

    // Installed, it also takes Qt's own calls, with the text as Qt formatted it.
    void installedItTakesQtsMessages()
    {
        LogRecorder log;
        const QtMessageHandler previous = qInstallMessageHandler(Skylet::messageHandler);
        qWarning("%d files: %s", 3, "é");
        qCritical() << "broken";
        qInstallMessageHandler(previous);

        QCOMPARE(log.lines(), (QStringList{"Warning: 3 files: é", "Fatal: broken"}));
    }

    void aFatalMessageEndsTheProcessAfterTheLine()
    {
        AgentHome home;
        QProcess::ExitStatus status = QProcess::NormalExit;

        home.runProbe({"fatal"}, &status);

        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(home.logLines().filter("the probe gives up"),
                 QStringList{"Fatal: the probe gives up"});
    }
};

SKYLET_TEST_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
