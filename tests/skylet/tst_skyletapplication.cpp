/*
 * Checks where the application object puts its log, the rights on that folder, and the form and
 * threshold of the lines written. The tests work on the application that the test program has
 * already constructed, and they share its one log file, so their checks look at the end of the
 * file rather than at its whole content.
 */
#include <SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "TestFiles.h"
#include "TestMain.h"

#include <ApplicationInfo.h>
#include <ux/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using Skylet::ApplicationInfo;
using SkyletTest::inode;
using SkyletTest::readAll;
using Ux::Core::Logger;

// The application object as the start-up constructs it: its log goes to the rotating file.
class TestSkyletApplication : public QObject
{
    Q_OBJECT

    static unsigned mode(const QString& path)
    {
        // Returns 0 when the path can't be read, which never equals the expected 0700. The mask
        // keeps the special bits too, so a set-group-ID folder would not pass as 0700.
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private Q_SLOTS:
    void theLogFolderIsInTheApplicationData()
    {
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/Brenmar/Brenmar Skylet/var/log";
        QCOMPARE(ApplicationInfo::logDir(), folder);
        QCOMPARE(ApplicationInfo::logFile(), folder + "/brenmar-skylet.log");
    }

    void constructionSendsTheLogToTheFile()
    {
        const QString folder = ApplicationInfo::logDir();
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(mode(folder), 0700u);
        QCOMPARE(Logger::instance()->level(), int(Logger::Info));
        // The plain name and the numbered one lead to the same file. Two failed lookups could also
        // compare equal, hence the check for a non-zero inode that follows.
        QCOMPARE(inode(ApplicationInfo::logFile()), inode(folder + "/brenmar-skylet.0.log"));
        QVERIFY(inode(ApplicationInfo::logFile()) != 0);

        Logger::instance()->info(QStringLiteral("the agent started"));
        Logger::instance()->debug(QStringLiteral("below the threshold"));
        const QByteArray text = readAll(ApplicationInfo::logFile());
        // The line starts with a varying part that closes with "]", so only its end is compared,
        // including the CR LF.
        QVERIFY2(text.endsWith("] LOG Info: the agent started\r\n"), text.constData());
        QVERIFY(!text.contains("below the threshold"));
    }

    // A second install keeps the writer on the file it started with.
    void installingAgainKeepsTheFile()
    {
        // Had the second call moved the writer to another file, the warning would be missing from
        // the end of this one.
        ApplicationInfo::installFileLog();
        Logger::instance()->warning(QStringLiteral("still there"));
        QVERIFY(readAll(ApplicationInfo::logFile()).endsWith("] LOG Warning: still there\r\n"));
    }
};

SKYLET_TEST_MAIN(TestSkyletApplication)
#include "tst_skyletapplication.moc"
