/*
 * Tests the agent's application object: its names, paths, versions, key, icon, file log and its
 * search for another instance. Most tests use the one object that this test program itself runs
 * on, so they share its log file and its instance lock, and a test that changes HOME puts it back.
 * Where a fresh process matters, a probe is started with its own runtime folder and its printed
 * lines are compared. Tests that open the database close it again with destroyAll().
 */
#include <app/SkyletApplication.h>
// Defined ahead of TestMain.h, so that the test's main can construct this class instead of a plain
// application.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "AgentHome.h"
#include "LogRecorder.h"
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
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using Skylet::ApplicationInfo;
using SkyletTest::AgentHome;
using SkyletTest::inode;
using SkyletTest::LogRecorder;
using SkyletTest::readAll;
using SkyletTest::writeAll;
using Ux::Core::Logger;

// The application object as the start-up constructs it: its log goes to the rotating file.
class TestSkyletApplication : public QObject
{
    Q_OBJECT

    static Skylet::SkyletApplication* application()
    {
        // Relies on the class named in SKYLET_TEST_APP_CLASS; for any other application class the
        // cast gives null.
        return qobject_cast<Skylet::SkyletApplication*>(qApp);
    }

    // The permission bits of a path without its file type: a folder whose st_mode is 040700 gives
    // 0700. A failed stat gives 0, so a missing folder cannot pass for a private one.
    static unsigned mode(const QString& path)
    {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private Q_SLOTS:
    // The names select the settings store and the application-data folder.
    void constructionSetsTheNames()
    {
        QCOMPARE(QCoreApplication::organizationDomain(), QString("brenmar.com"));
        QCOMPARE(QCoreApplication::organizationName(), QString("Brenmar"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Brenmar Skylet"));
        // The lock this object holds itself does not count as another agent.
        QVERIFY(!application()->isRunning());
    }

    // The paths are compared as text, so the ".." in the localization folder has to stay as it is
    // and is not resolved.
    void thePathsOfTheInstallTree()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        QCOMPARE(application()->sealixPath(), bin + "/brenmarsealix");
        QCOMPARE(application()->localizationDir("de_DE"), bin + "/../localization/de_DE");
        QCOMPARE(application()->logFile(), ApplicationInfo::logFile());
        QCOMPARE(application()->appDataDir(), QDir::homePath() + "/.brenmar/skylet");
        QCOMPARE(mode(application()->appDataDir()), 0700u);
    }

    // Where the data folder cannot be made, the database goes into the home folder itself.
    void appDataDirFallsBackToTheHome_data()
    {
        QTest::addColumn<bool>("homeIsAFile");
        QTest::newRow("read-only home") << false;
        // The same for a root user, whom permissions do not stop.
        QTest::newRow("home is a file") << true;
    }
    void appDataDirFallsBackToTheHome()
    {
        QFETCH(bool, homeIsAFile);
        if (!homeIsAFile && ::geteuid() == 0)
            QSKIP("permissions do not stop root");
        QTemporaryDir folder;
        const QString home = folder.filePath("home");
        // Read and execute permission let the folder be entered, but nothing can be made in it. A
        // plain file in its place cannot hold a folder for any user.
        if (homeIsAFile)
            QVERIFY(writeAll(home, "not a folder"));
        else
            QVERIFY(QDir().mkdir(home) && QFile::setPermissions(home, QFileDevice::ReadOwner
                                                                         | QFileDevice::ExeOwner));
        const QByteArray previous = qgetenv("HOME");
        // appDataDir() follows HOME at the time of the call, not at construction, so changing it
        // around this one call is enough.
        qputenv("HOME", QFile::encodeName(home));

        const QString dataDir = application()->appDataDir();

        // Restored before the comparison, since a failing QCOMPARE returns and the later tests
        // need the real home.
        qputenv("HOME", previous);
        // Gives the owner write permission back, so that the temporary folder can be cleared
        // whatever was put inside.
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
        QCOMPARE(dataDir, home);
    }

    // Another agent is found by its lock, or by an answer on the port an earlier run published;
    // only the lock stops the construction short.
    void anotherInstance_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("printed");
        // What the probe prints when the construction runs to its end. With the lock held the
        // versions have not been read, so that row expects the same two lines with nothing after
        // the name.
        const QStringList goesOn = {"internal 3.3.3.84169", "release 3.3.3"};
        QTest::newRow("none") << "none" << QStringList{"running no"} + goesOn;
        QTest::newRow("lock held") << "lock held"
                                   << QStringList{"running yes", "internal ", "release "};
        QTest::newRow("published port answers")
            << "port answers" << QStringList{"running yes"} + goesOn;
        QTest::newRow("published port closed") << "port closed" << QStringList{"running no"} + goesOn;
        QTest::newRow("location without a port") << "no port" << QStringList{"running no"} + goesOn;
    }
    void anotherInstance()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, printed);
        AgentHome home;
        QTcpServer server;
        // The system picks a free port, and the server listens in every row, though only some rows
        // publish its number.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray location =
            "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "\nkey";
        if (situation == "lock held")
            // This test's own application object holds the lock of the test's runtime folder.
            home.environment().insert("XDG_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
        if (situation == "port answers" || situation == "port closed")
            QVERIFY(writeAll(home.locationFile(), location));
        // Closed only after the number has been read and written, which leaves a well-formed
        // location where nobody answers.
        if (situation == "port closed")
            server.close();
        if (situation == "no port")
            QVERIFY(writeAll(home.locationFile(), "http://127.0.0.1\nkey"));

        QCOMPARE(home.runProbe({"instance"}), printed);
    }

    // This folder follows XDG_DATA_HOME and the organization and application names, while
    // appDataDir() lies under the home folder. Changing either name therefore moves the log.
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
        // Equal inodes show that the plain name and the numbered name lead to one file. The check
        // against 0 that follows keeps two failed lookups from counting as equal.
        QCOMPARE(inode(ApplicationInfo::logFile()), inode(folder + "/brenmar-skylet.0.log"));
        QVERIFY(inode(ApplicationInfo::logFile()) != 0);

        Logger::instance()->info(QStringLiteral("the agent started"));
        Logger::instance()->debug(QStringLiteral("below the threshold"));
        // Read while the logger is still in use, so a line has to reach the file when it is logged
        // and not only at exit. As the debug call came last, the text ending in the info line also
        // shows that nothing was added after it.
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
        const QIcon icon = application()->icon();
        // The image comes in a single size, so the 32 pixel pixmap asked for next has to be scaled
        // down from 256.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
        QVERIFY(!icon.pixmap(32, 32).isNull());
    }

    // The test programs' folder stands where bin/ does, with the product's own file beside it.
    void constructionReadsTheVersionsAndMakesTheKey()
    {
        QCOMPARE(application()->internalVersion(), QString("3.3.3.84169"));
        QCOMPARE(application()->releaseVersion(), QString("3.3.3"));
        const QString key = application()->authorizationKey();
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                     .match(key)
                     .hasMatch(),
                 qPrintable(key));
        // The key is made once and kept: a UUID in lower case without braces, the same at each
        // call.
        QCOMPARE(application()->authorizationKey(), key);
    }

    void readReleaseVersion_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("version");
        // The %1 in an expected line is filled with the file's path inside the test, because the
        // temporary folder does not exist yet when the rows are made.
        QTest::addColumn<QString>("errorLine");
        const QString none;
        QTest::newRow("lower case") << QByteArray("<product><version>1.2</version></product>")
                                    << "1.2" << none;
        QTest::newRow("capitals") << QByteArray("<product><VERSION>2.0</VERSION></product>")
                                  << "2.0" << none;
        QTest::newRow("mixed case") << QByteArray("<p><Version>2.1</Version></p>") << "2.1" << none;
        QTest::newRow("the first, however deep")
            << QByteArray("<p><a><b><version>3</version></b></a><version>4</version></p>") << "3"
            << none;
        QTest::newRow("text after it is not read")
            << QByteArray("<p><version>5</version><broken") << "5" << none;
        QTest::newRow("no such element") << QByteArray("<p><name>x</name></p>") << "" << none;
        // The second line starts with <name>x</nam>, which is 6 + 1 + 6 characters, so the wrong
        // closing tag ends at column 13. The version element behind it is no longer reached and
        // the result stays empty.
        QTest::newRow("broken before it")
            << QByteArray("<p>\n<name>x</nam><version>6</version></p>") << ""
            << "Error: Error: Opening and ending tag mismatch. in file %1 at line 2, column 13.\n";
        QTest::newRow("missing") << QByteArray() << ""
                                 << "Error: Could not read release version. %1 does not exist.";
        // Has no contents, like the missing file, and is told apart by its row name: the test then
        // makes a folder at the path. It exists, so the error is about reading.
        QTest::newRow("a folder") << QByteArray() << "" << "Error: Error reading %1";
    }
    void readReleaseVersion()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, version);
        QFETCH(QString, errorLine);
        QTemporaryDir folder;
        const QString path = folder.filePath("product-info.mf");
        // Empty contents mean that no file is written at all, not that an empty one is.
        if (!contents.isEmpty())
            QVERIFY(writeAll(path, contents));
        if (QByteArray(QTest::currentDataTag()) == "a folder")
            QVERIFY(QDir().mkdir(path));
        LogRecorder log(Logger::Error);

        QCOMPARE(Skylet::SkyletApplication::readReleaseVersion(path), version);

        const QStringList expected =
            errorLine.isEmpty() ? QStringList() : QStringList{errorLine.arg(path)};
        QCOMPARE(log.lines(), expected);
    }

    // Start-up may ask to quit before the event loop runs (a database that cannot be opened);
    // the loop then ends as soon as it starts.
    void aQuitAskedBeforeTheLoopRunsIsKept()
    {
        QTemporaryDir folder;
        QVERIFY(Skylet::TheCreator::databaseManager()->initialize(folder.path(),
                                                                   QStringLiteral("skyletdb.data")));
        QVERIFY(application()->quitTriggered());
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        // Qt itself forgets an exit asked for before exec(), so the application has to remember
        // the request and repeat it once the loop runs. A forgotten one would let the guard end
        // the loop after 10 seconds with 2 instead of 0.
        QCOMPARE(QCoreApplication::exec(), 0);
        // Closes the database while its temporary folder still exists; the folder is removed when
        // the test returns.
        Skylet::TheCreator::destroyAll();
    }

    // A stored password list decodes only when its user type is known before the store is first
    // read; a new process has made no password value that would have made it known.
    void aNewProcessReadsTheSavedPasswords_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("printed");
        // Two equal lines, one for each of the two hosts saved in the test.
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
        // The passwords have to be in the file, and this process done with it, before the probe
        // opens the same database.
        Skylet::TheCreator::destroyAll();

        // This test's own application object holds the instance lock of its runtime folder.
        QTemporaryDir runtime;
        // The probe gets a runtime folder of its own; in the shared one it would find the lock
        // taken and its construction would stop short.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationDirPath() + "/storedpasswordsprobe",
                    QStringList{folder.path()} + arguments);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n');
        // Only the entry lines count, so other output of the probe does not matter. A map that
        // fails to decode leaves none of them.
        QCOMPARE(lines.filter(QRegularExpression("^entry ")), printed);
    }
};

SKYLET_TEST_MAIN(TestSkyletApplication)
#include "tst_skyletapplication.moc"
