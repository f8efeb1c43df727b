/*
 * Sends messages through the shared logger and reads the log file back to check the line format,
 * the level threshold and that the first chosen file stays in use. The tests run in the order
 * declared and build on each other: the last one needs the appender and path set up by the one
 * before.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/LogAppender.h>
#include <ux/Logger.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using Bren::Core::LogAppender;
using Ux::Core::Logger;

class TestLogAppender : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the log file is still there for the later test.
    QTemporaryDir _dir;

    QString logPath() const { return _dir.path() + "/brenmar-skylet.log"; }

    static QString readLog(const QString& path)
    {
        return QString::fromUtf8(SkyletTest::readAll(path));
    }

private Q_SLOTS:
    void namesItsClassToTheMetaObjectSystem()
    {
        QCOMPARE(QByteArray(LogAppender::staticMetaObject.className()), QByteArray("Bren::Core::LogAppender"));
        QCOMPARE(QByteArray(LogAppender::staticMetaObject.superClass()->className()), QByteArray("Ux::Core::Appender"));
    }

    void linesReachTheLogFile()
    {
        LogAppender::init(logPath());
        Logger::instance()->setAppender(new LogAppender);
        Logger::instance()->setLevel(Logger::Info);
        Logger::instance()->info(QString::fromUtf8("gr\u00fc\u00dfe from the agent"));
        Logger::instance()->debug("below the threshold");

        const QString text = readLog(logPath());
        // Lines carry the level name as a prefix and end in CR LF.
        QVERIFY2(text.contains(QString::fromUtf8("Info: gr\u00fc\u00dfe from the agent\r\n")),
                 qPrintable(text));
        QVERIFY(!text.contains("below the threshold"));
    }

    void secondInitKeepsTheFirstFile()
    {
        const QString other = _dir.path() + "/other/other.log";
        // With its folder in place, the other file can be absent only because the second init was
        // ignored.
        QDir().mkpath(_dir.path() + "/other");
        LogAppender::init(other);
        Logger::instance()->warning("still the first file");
        QVERIFY(readLog(logPath()).contains("Warning: still the first file"));
        QVERIFY(!QFile::exists(other));
    }
};

SKYLET_TEST_MAIN(TestLogAppender)
#include "tst_logappender.moc"
