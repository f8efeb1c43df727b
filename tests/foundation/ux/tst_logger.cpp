/*
 * Checks the logger singleton through the text that reaches its sink. The first test redirects
 * standard output to a file to see what the default sink writes; most of the others put a
 * LogRecorder in place with a threshold, log, and compare the recorded lines. Sink, threshold and
 * category levels belong to the one Logger instance, so state can leak between tests and both the
 * order of the slots and the cleanup matter.
 */
#include "LogRecorder.h"
#include "RecordingAppender.h"
#include "TestMain.h"

#include <ux/Appender.h>
#include <ux/Logger.h>
#include <ux/TerminalAppender.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace Ux::Core;
using SkyletTest::LogRecorder;
using SkyletTest::RecordingAppender;

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row. Without it the Error level that
    // categoryThresholds() sets for "ux.net.http" would still apply in
    // isEnabledFollowsTheThresholds(), which expects Info to be enabled there.
    void cleanup() { Logger::instance()->clearCategoryLevels(); }

    // Qt Test runs the slots in declaration order, so this one has to stay the first test in the
    // class.
    void firstSinkIsStandardOutput()
    {
        // Must run first: the singleton and its terminal appender are created here.
        QTemporaryFile file;
        QVERIFY(file.open());
        // Empties the stdio buffer while descriptor 1 still points to the real output; otherwise
        // earlier text would end up in the file and break the comparison.
        std::fflush(stdout);
        const int savedStdout = ::dup(STDOUT_FILENO);
        QVERIFY(savedStdout >= 0);
        QVERIFY(::dup2(file.handle(), STDOUT_FILENO) >= 0);
        Logger::instance()->warning(QString::fromUtf8("caf\u00e9"));
        Logger::instance()->info("below the threshold");
        // Read before anything else flushes: the appender must have flushed each line itself.
        QFile written(file.fileName());
        // A second open of the same file has its own read position, independent of the offset that
        // standard output writes at.
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray first = written.readAll();
        // From here on messages go to the recorder, and the file must not grow.
        LogRecorder log(Logger::Warning);
        Logger::instance()->warning("to the new sink");
        // Done while still redirected, so that anything left in the buffer lands in the file and
        // is caught by the second read.
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        QCOMPARE(first, QByteArray("Warning: caf\xc3\xa9\n"));
        // Reading continues where the first readAll() stopped, so only bytes added after the sink
        // was replaced would show up.
        QCOMPARE(written.readAll(), QByteArray());
        QCOMPARE(log.lines(), QStringList{"Warning: to the new sink"});
    }

    void terminalAppenderIsAMetaObjectClass()
    {
        TerminalAppender appender;
        // A subclass lacking its own Q_OBJECT would report the name of its base class here.
        QCOMPARE(appender.metaObject()->className(), "Ux::Core::TerminalAppender");
        QCOMPARE(appender.metaObject()->superClass()->className(), "Ux::Core::Appender");
    }

    void startsWithTerminalAppenderAtWarning()
    {
        QCOMPARE(Logger::instance()->level(), int(Logger::Warning));
        // QPointer turns null when its object is deleted, which shows that setAppender() deletes
        // the appender it replaces: the logger owns its sink.
        QPointer<Appender> first = new TerminalAppender;
        Logger::instance()->setAppender(first);
        QPointer<Appender> second = new TerminalAppender;
        Logger::instance()->setAppender(second);
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
    }

    void settingTheSameAppenderKeepsIt()
    {
        // Declared before the recorder and so destroyed after it: the appender holds a pointer to
        // this list.
        QStringList lines;
        // Only for the threshold, and for the sink it leaves behind.
        LogRecorder recorder(Logger::Info);
        auto* appender = new RecordingAppender(&lines);
        QPointer<Appender> guard = appender;
        Logger::instance()->setAppender(appender);
        // Replacing deletes the old sink, so passing the current one again must be a no-op or the
        // logger would keep a deleted object.
        Logger::instance()->setAppender(appender);
        QVERIFY(!guard.isNull());
        Logger::instance()->info("still here");
        QCOMPARE(lines, QStringList{"Info: still here"});
    }

    void levelShortcuts_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QStringList>("expected");
        // A message passes when its level is at or above the threshold: 3 drops trace and debug, 1
        // lets all six through, 5 leaves error and fatal.
        QTest::newRow("info") << 3 << QStringList{"Info: i", "Warning: w", "Error: e", "Fatal: f"};
        QTest::newRow("trace") << 1 << QStringList{"Trace: t", "Debug: d", "Info: i", "Warning: w",
                                                   "Error: e", "Fatal: f"};
        QTest::newRow("error") << 5 << QStringList{"Error: e", "Fatal: f"};
    }

    void levelShortcuts()
    {
        QFETCH(int, threshold);
        QFETCH(QStringList, expected);
        LogRecorder log(threshold);
        Logger* logger = Logger::instance();
        logger->trace("t");
        logger->debug("d");
        logger->info("i");
        logger->warning("w");
        logger->error("e");
        logger->fatal("f");
        QCOMPARE(log.lines(), expected);
    }

    void freeShortcutsAndCategoryHelpers()
    {
        LogRecorder log(Logger::Trace);
        trace("a");
        debug("b");
        info("c");
        error("d");
        // The category takes part in filtering only; the recorded line does not contain it.
        logTrace("brenmar.transfer", "e");
        logInfo("brenmar.transfer", "f");
        logWarning("ux.net.http", "g");
        logError("ux.net.http", "h");
        QCOMPARE(log.lines(), (QStringList{"Trace: a", "Debug: b", "Info: c", "Error: d",
                                           "Trace: e", "Info: f", "Warning: g", "Error: h"}));
    }

    void categoryThresholds()
    {
        LogRecorder log(Logger::Warning);
        logWarning("brenmar.transfer", "default decides");
        // A category's own level replaces the logger's threshold for that category alone, so the
        // same warning that passed under the default is now dropped for "ux.net.http".
        Logger::instance()->setCategoryLevel("ux.net.http", Logger::Error);
        Logger::instance()->warning("empty category passes");
        logWarning("ux.net.http", "dropped");
        logError("ux.net.http", "kept");
        QCOMPARE(log.lines(), (QStringList{"Warning: default decides",
                                           "Warning: empty category passes", "Error: kept"}));
    }

    void isEnabledFollowsTheThresholds()
    {
        LogRecorder recorder(Logger::Info);
        Logger* logger = Logger::instance();
        QVERIFY(!logger->isEnabled(Logger::Trace, "ux.net.http"));
        QVERIFY(logger->isEnabled(Logger::Info, "ux.net.http"));
        // A category level can also be lower than the general threshold: Trace opens up here while
        // the empty category stays at Info.
        logger->setCategoryLevel("ux.net.http", Logger::Trace);
        QVERIFY(logger->isEnabled(Logger::Trace, "ux.net.http"));
        QVERIFY(!logger->isEnabled(Logger::Trace, QString()));
    }

    void messageIsPassedUnchanged()
    {
        LogRecorder log(Logger::Trace);
        // The shortcuts put "Info: " and the like in front of the text; log() itself does not.
        Logger::instance()->log(Logger::Info, QString(), "no prefix added");
        QCOMPARE(log.lines(), QStringList{"no prefix added"});
    }

    void concurrentWritersLoseNothing()
    {
        LogRecorder log(Logger::Info);
        constexpr int threads = 8;
        constexpr int perThread = 2000;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // The lambda needs no capture because perThread is a compile-time constant.
            workers.append(QThread::create([] {
                for (int i = 0; i < perThread; ++i)
                    info(QStringLiteral("line %1").arg(i));
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            QVERIFY(worker->wait(60000));
            delete worker;
        }
        // Lines from different threads may interleave in any order, so only the total is compared:
        // 8 * 2000 = 16000.
        QCOMPARE(log.lines().size(), threads * perThread);
    }
};

SKYLET_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
