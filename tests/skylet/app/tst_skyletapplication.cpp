#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "TestFiles.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/DatabaseManager.h>
#include <services/Password.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <ux/Logger.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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
        QCOMPARE(inode(ApplicationInfo::logFile()), inode(folder + "/brenmar-skylet.0.log"));
        QVERIFY(inode(ApplicationInfo::logFile()) != 0);

        Logger::instance()->info(QStringLiteral("the agent started"));
        Logger::instance()->debug(QStringLiteral("below the threshold"));
        const QByteArray text = readAll(ApplicationInfo::logFile());
        QVERIFY2(text.endsWith("] LOG Info: the agent started\r\n"), text.constData());
        QVERIFY(!text.contains("below the threshold"));
    }

    // A second install keeps the writer on the file it started with.
    void installingAgainKeepsTheFile()
    {
        ApplicationInfo::installFileLog();
        Logger::instance()->warning(QStringLiteral("still there"));
        QVERIFY(readAll(ApplicationInfo::logFile()).endsWith("] LOG Warning: still there\r\n"));
    }

    // The windows take their icon from here, so the image has to be linked into the program.
    void theIconIsTheApplicationImage()
    {
        const QIcon icon = qobject_cast<Skylet::SkyletApplication*>(qApp)->icon();
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
        QVERIFY(!icon.pixmap(32, 32).isNull());
    }

    // A stored password list decodes only when its user type is known before the store is first
    // read; a new process has made no password value that would have made it known.
    void aNewProcessReadsTheSavedPasswords_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("agent") << QStringList() << QStringList(2, "entry Skylet::Password");
        // Without the type, the whole stored map fails to decode.
        QTest::newRow("without the application object") << QStringList{"--plain"} << QStringList();
    }
    void aNewProcessReadsTheSavedPasswords()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, printed);
        QTemporaryDir folder;
        QVERIFY(Skylet::TheCreator::databaseManager()->initialize(folder.path(),
                                                                   QStringLiteral("skyletdb.data")));
        QVariantList saved;
        for (const char* host : {"a.example", "b.example"}) {
            Skylet::Password password;
            password.setHost(QString::fromLatin1(host));
            saved.append(QVariant::fromValue(password));
        }
        Skylet::TheCreator::settings()->setValue(QStringLiteral("passwords"), saved);
        Skylet::TheCreator::destroyAll();

        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + "/storedpasswordsprobe",
                    QStringList{folder.path()} + arguments);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.filter(QRegularExpression("^entry ")), printed);
    }
};

SKYLET_TEST_MAIN(TestSkyletApplication)
#include "tst_skyletapplication.moc"
