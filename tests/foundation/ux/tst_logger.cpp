#include "RecordingAppender.h"
#include "TestMain.h"

#include <ux/Appender.h>
#include <ux/Logger.h>
#include <ux/TerminalAppender.h>

#include <QPointer>
#include <QThread>

using namespace Ux::Core;
using SkyletTest::RecordingAppender;

class TestLogger : public QObject
{
    Q_OBJECT

private:
    QStringList _lines;

    void install(int level)
    {
        _lines.clear();
        Logger::instance()->setAppender(new RecordingAppender(&_lines));
        Logger::instance()->clearCategoryLevels();
        Logger::instance()->setLevel(level);
    }

private Q_SLOTS:
    void startsWithTerminalAppenderAtWarning()
    {
        // Must run first: the singleton is created here.
        QCOMPARE(Logger::instance()->level(), int(Logger::Warning));
        QPointer<Appender> first = new RecordingAppender(&_lines);
        Logger::instance()->setAppender(first);
        QPointer<Appender> second = new RecordingAppender(&_lines);
        Logger::instance()->setAppender(second);
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
    }

    void settingTheSameAppenderKeepsIt()
    {
        install(Logger::Info);
        auto* appender = new RecordingAppender(&_lines);
        QPointer<Appender> guard = appender;
        Logger::instance()->setAppender(appender);
        Logger::instance()->setAppender(appender);
        QVERIFY(!guard.isNull());
        Logger::instance()->info("still here");
        QCOMPARE(_lines, QStringList{"Info: still here"});
    }

    void levelShortcuts_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("info") << 3 << QStringList{"Info: i", "Warning: w", "Error: e", "Fatal: f"};
        QTest::newRow("trace") << 1 << QStringList{"Trace: t", "Debug: d", "Info: i", "Warning: w",
                                                   "Error: e", "Fatal: f"};
        QTest::newRow("error") << 5 << QStringList{"Error: e", "Fatal: f"};
    }

    void levelShortcuts()
    {
        QFETCH(int, threshold);
        QFETCH(QStringList, expected);
        install(threshold);
        Logger* logger = Logger::instance();
        logger->trace("t");
        logger->debug("d");
        logger->info("i");
        logger->warning("w");
        logger->error("e");
        logger->fatal("f");
        QCOMPARE(_lines, expected);
    }

    void freeShortcutsAndCategoryHelpers()
    {
        install(Logger::Trace);
        trace("a");
        debug("b");
        info("c");
        error("d");
        logTrace("brenmar.transfer", "e");
        logInfo("brenmar.transfer", "f");
        logWarning("ux.net.http", "g");
        logError("ux.net.http", "h");
        QCOMPARE(_lines, (QStringList{"Trace: a", "Debug: b", "Info: c", "Error: d", "Trace: e",
                                      "Info: f", "Warning: g", "Error: h"}));
    }

    void categoryThresholds()
    {
        install(Logger::Warning);
        logWarning("brenmar.transfer", "default decides");
        Logger::instance()->setCategoryLevel("ux.net.http", Logger::Error);
        Logger::instance()->warning("empty category passes");
        logWarning("ux.net.http", "dropped");
        logError("ux.net.http", "kept");
        QCOMPARE(_lines, (QStringList{"Warning: default decides", "Warning: empty category passes",
                                      "Error: kept"}));
    }

    void isEnabledFollowsTheThresholds()
    {
        install(Logger::Info);
        Logger* logger = Logger::instance();
        QVERIFY(!logger->isEnabled(Logger::Trace, "ux.net.http"));
        QVERIFY(logger->isEnabled(Logger::Info, "ux.net.http"));
        logger->setCategoryLevel("ux.net.http", Logger::Trace);
        QVERIFY(logger->isEnabled(Logger::Trace, "ux.net.http"));
        QVERIFY(!logger->isEnabled(Logger::Trace, QString()));
    }

    void messageIsPassedUnchanged()
    {
        install(Logger::Trace);
        Logger::instance()->log(Logger::Info, QString(), "no prefix added");
        QCOMPARE(_lines, QStringList{"no prefix added"});
    }

    void concurrentWritersLoseNothing()
    {
        install(Logger::Info);
        constexpr int threads = 8;
        constexpr int perThread = 2000;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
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
        QCOMPARE(_lines.size(), threads * perThread);
    }
};

SKYLET_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
