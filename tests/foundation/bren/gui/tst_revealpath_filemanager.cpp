/*
 * Starts a private session bus, makes the process connect to it, and checks which file manager
 * calls and which folder openings a reveal leads to. The stub file manager runs in two ways: as a
 * child of the test, writing to callsFile(), or started by the bus, writing to
 * activatedCallsFile(), so the file tells which one answered. QtTest runs the tests in the order
 * of their declaration, and the last two depend on it, as they change who owns the name on the
 * shared bus.
 */
#include "PrivateBus.h"
#include "RevealCases.h"
#include "TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <signal.h>

using SkyletTest::LogRecorder;
using SkyletTest::recordedCalls;

namespace {

const QString FILE_MANAGER = QStringLiteral("org.freedesktop.FileManager1");

QDBusConnectionInterface* bus()
{
    return QDBusConnection::sessionBus().interface();
}

bool fileManagerRegistered()
{
    // If the bus gives an error instead of an answer, value() is false.
    return bus()->isServiceRegistered(FILE_MANAGER).value();
}

} // namespace

// A session bus of the test's own, where a stub owns the file manager's name or the bus starts
// it on demand. The process connects to its session bus once, so this runs apart from the test
// without a bus.
class TestRevealPathFileManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _root = RevealCases::makeFixture(QDir::homePath() + "/reveal");
        QVERIFY(!_root.isEmpty());
        // Registered before the bus starts, with a calls file of its own to tell this stub from
        // the one the test runs.
        QVERIFY(_bus.addService(FILE_MANAGER, stubProgram(), {activatedCallsFile()}));
        const QString address = _bus.start();
        QVERIFY(!address.isEmpty());
        // Has to be set before the first use of sessionBus(), which connects once and keeps that
        // connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // Runs before each row, so that the counts awaited below begin at zero.
    void init()
    {
        _viewer.clear();
        QFile::remove(callsFile());
    }

    void showsThroughTheFileManager_data() { RevealCases::addColumnsAndRows(_root); }
    void showsThroughTheFileManager()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, item);
        QVERIFY(runFileManager({}));
        LogRecorder log;

        revealWithSentinel(path);

        QList<QStringList> expected;
        QStringList lines;
        // An empty method marks a path for which no call may go out; then the sentinel's call is
        // the only one.
        if (!method.isEmpty()) {
            expected.append(RevealCases::fileManagerCall(method, item));
            lines.append(RevealCases::fileManagerLine(method, item));
        }
        // Sent last over the same connection, so once this call is recorded an unwanted earlier
        // one would be in the list too.
        expected.append(RevealCases::fileManagerCall("ShowItems", sentinel()));
        lines.append(RevealCases::fileManagerLine("ShowItems", sentinel()));
        // The stub records in another process, so the test waits for the count before it compares
        // the contents.
        QTRY_COMPARE(fileManagerCalls().size(), expected.size());
        QCOMPARE(fileManagerCalls(), expected);
        QCOMPARE(RevealCases::revealLines(log), lines);
        QCOMPARE(_viewer.calls(), QList<QStringList>());
    }

    void opensTheFolderWhenTheFileManagerFails_data() { RevealCases::addColumnsAndRows(_root); }
    void opensTheFolderWhenTheFileManagerFails()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, item);
        QFETCH(QString, folder);
        // With --fail the calls are still recorded, but each is expected to be followed by opening
        // the folder in the viewer.
        QVERIFY(runFileManager({"--fail"}));
        LogRecorder log;

        revealWithSentinel(path);

        QList<QStringList> expectedCalls;
        QList<QStringList> expectedOpened;
        // Two lists, because the log is not grouped by path: it has the file manager line of the
        // path, that of the sentinel, then the viewer line of the path and that of the sentinel.
        QStringList shown;
        QStringList opened;
        if (!method.isEmpty()) {
            expectedCalls.append(RevealCases::fileManagerCall(method, item));
            shown.append(RevealCases::fileManagerLine(method, item));
        }
        if (!folder.isEmpty() && !method.isEmpty()) {
            expectedOpened.append({folder});
            opened.append(RevealCases::viewerLine(folder));
        }
        expectedCalls.append(RevealCases::fileManagerCall("ShowItems", sentinel()));
        shown.append(RevealCases::fileManagerLine("ShowItems", sentinel()));
        expectedOpened.append({_root + "/sentinel/"});
        opened.append(RevealCases::viewerLine(_root + "/sentinel/"));

        QTRY_COMPARE(fileManagerCalls().size(), expectedCalls.size());
        QCOMPARE(fileManagerCalls(), expectedCalls);
        QTRY_COMPARE(_viewer.calls().size(), expectedOpened.size());
        QCOMPARE(RevealCases::sorted(_viewer.calls()), RevealCases::sorted(expectedOpened));
        // The answers come in the order of the calls, each after both calls went out.
        QCOMPARE(RevealCases::revealLines(log), shown + opened);
    }

    void startsTheFileManagerOnDemand()
    {
        // Frees the name, so that the next reveal leaves the bus to start a stub. This stops only
        // the test's own child: a test placed after this one that calls runFileManager would wait
        // for a name the bus's stub may still hold.
        stopFileManager();
        QTRY_VERIFY(!fileManagerRegistered());
        QVERIFY(bus()->activatableServiceNames().value().contains(FILE_MANAGER));

        Bren::Gui::revealPath(sentinel());

        const QList<QStringList> expected{RevealCases::fileManagerCall("ShowItems", sentinel())};
        // The calls file for activation proves that the bus started the stub that answered.
        QTRY_COMPARE(recordedCalls(activatedCallsFile()), expected);
        QVERIFY(fileManagerRegistered());
        QCOMPARE(_viewer.calls(), QList<QStringList>());
    }

    // Runs last: it takes the file manager off the bus for good.
    void opensTheFolderWhenTheBusHasNoFileManager()
    {
        QVERIFY(_bus.removeService(FILE_MANAGER));
        // Makes the bus read its services again; until then it could still start the one just
        // removed.
        QVERIFY(bus()->call("ReloadConfig").type() != QDBusMessage::ErrorMessage);
        // The stub the bus started in the test before.
        const uint started = bus()->servicePid(FILE_MANAGER).value();
        // Without an owner the value is 0, and kill() with 0 would signal the test's whole process
        // group.
        if (started > 0)
            ::kill(pid_t(started), SIGTERM);
        QTRY_VERIFY(!fileManagerRegistered());
        QVERIFY(!bus()->activatableServiceNames().value().contains(FILE_MANAGER));
        LogRecorder log;

        Bren::Gui::revealPath(sentinel());

        const QList<QStringList> expected{{_root + "/sentinel/"}};
        QTRY_COMPARE(_viewer.calls(), expected);
        QCOMPARE(RevealCases::revealLines(log),
                 QStringList{RevealCases::viewerLine(_root + "/sentinel/")});
    }

    void cleanupTestCase() { stopFileManager(); }

private:
    static QString stubProgram()
    {
        return QCoreApplication::applicationDirPath() + "/filemanagerstub";
    }
    // Beside the home folder, not in it, like the two calls files.
    static QString busFolder() { return QFileInfo(QDir::homePath()).path() + "/bus"; }
    static QString callsFile() { return QFileInfo(QDir::homePath()).path() + "/fm-calls.jsonl"; }
    static QString activatedCallsFile()
    {
        return QFileInfo(QDir::homePath()).path() + "/fm-activated-calls.jsonl";
    }
    QString sentinel() const { return RevealCases::sentinel(_root); }
    QList<QStringList> fileManagerCalls() const { return recordedCalls(callsFile()); }

    // The stub with these arguments owns the name.
    bool runFileManager(const QStringList& options)
    {
        const QStringList arguments = QStringList{callsFile()} + options;
        // Rows that want the same options share one running stub; other options need a restart.
        if (_fileManager.state() == QProcess::Running && _fileManager.arguments() == arguments)
            return true;
        stopFileManager();
        // The bus must have dropped the old owner first, or the wait at the end would see its name
        // and return before the new stub is ready.
        if (!QTest::qWaitFor([] { return !fileManagerRegistered(); }, 30000))
            return false;
        endWithTest(_fileManager);
        _fileManager.start(stubProgram(), arguments);
        // A reveal sent before the name is taken could make the bus start its own stub, whose
        // calls go to the other file.
        return QTest::qWaitFor([] { return fileManagerRegistered(); }, 30000);
    }

    // Does nothing when no child is running, so it can be called at any point.
    void stopFileManager()
    {
        _fileManager.terminate();
        _fileManager.waitForFinished(30000);
    }

    void revealWithSentinel(const QString& path)
    {
        Bren::Gui::revealPath(path);
        Bren::Gui::revealPath(sentinel());
    }

    // Declared before the process and therefore destroyed after it, so the bus outlives the stub
    // connected to it.
    PrivateBus _bus{busFolder()};
    QProcess _fileManager;
    SkyletTest::StubViewer _viewer;
    QString _root;
};

SKYLET_TEST_MAIN(TestRevealPathFileManager)
#include "tst_revealpath_filemanager.moc"
