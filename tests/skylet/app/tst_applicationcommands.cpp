/*
 * Drives the agent's application object through its user commands and checks what each one shows,
 * logs, starts or hands to the file viewer. Each test gets a fresh folder and store from init,
 * usually starts a LogRecorder just before the command, and then compares the log lines with the
 * calls that reached the stub viewer. Transfers stay queued unless a test turns queueing off, so
 * most tests put the files on disk themselves. Companion processes are steered through environment
 * variables, which they inherit at their start and which cleanup removes again. Commands can also
 * be called from inside an open passphrase prompt, where they are expected to do nothing.
 */
#include <app/SkyletApplication.h>
// Has to be defined before the includes below, since a header sees only the macros defined above
// it. The cast in application() relies on the test's main creating this class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/ScriptedUser.h"
#include "../transfers/TransferListSupport.h"
#include "LogRecorder.h"
#include "StandinEngine.h"
#include "StubViewer.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <desktop/AboutWindow.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/TransferManager.h>

#include <bren/gui/ShellHelpers.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>
#include <transfer/KestFileTransfer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <signal.h>

#include <memory>

using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::LogRecorder;

namespace {

Skylet::SkyletApplication* application()
{
    // The cast is unchecked: with a plain QApplication as qApp, every use of the result would be
    // undefined behaviour.
    return static_cast<Skylet::SkyletApplication*>(qApp);
}

// Keeps the two kinds of reveal line in the order they were logged, so one comparison checks the
// texts, their number and their order.
QStringList revealLines(const LogRecorder& log)
{
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (line.startsWith("Info: Explore Path: ") || line.startsWith("Info: Opening in file viewer: "))
            lines << line;
    }
    return lines;
}

// Variables that a test may set for the companion. Child processes inherit them, so cleanup unsets
// each one to keep it from steering the next test's companion.
const QStringList SealixSteering = {"SEALIX_STANDIN_RECORD", "SEALIX_STANDIN_DELAY_MS",
                                   "SEALIX_STANDIN_DECRYPT", "SEALIX_STANDIN_EXIT"};

// What the stand-in companion recorded of each run, oldest first.
QList<QJsonObject> sealixRecords(const QString& file)
{
    QList<QJsonObject> records;
    for (const QByteArray& line : SkyletTest::readAll(file).split('\n')) {
        // A file that ends in a line break gives an empty last piece, which is no record. A line
        // that does not parse still counts, as an empty object, so the list's size is the number
        // of non-empty lines.
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

// A value that is not an array, such as that of a missing key, gives an empty list.
QStringList texts(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// The companions started from the tray: the transfers window owns them.
QList<QProcess*> companions()
{
    return TheCreator::transfersWindow()->findChildren<QProcess*>();
}

// Finds the new process by comparing the window's children before and after the launch, because
// the slot is called without a result. Gives null when no process was added. The QPointer turns
// null once the process object is deleted, which is how the tests see that a companion has been
// cleared away.
QPointer<QProcess> launchCompanion()
{
    const QList<QProcess*> before = companions();
    application()->launchSealix();
    for (QProcess* process : companions()) {
        if (!before.contains(process))
            return process;
    }
    return nullptr;
}

// A normal end of a companion waiting out its delay is not to be had, so it is ended.
void endCompanion(QProcess* process)
{
    ::kill(pid_t(process->processId()), SIGTERM);
}

} // namespace

// The window commands of the application object and the reveal of a transfer's path, with the
// real windows offscreen and the stub viewer in place of the desktop's.
class TestApplicationCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;
    SkyletTest::StubViewer _viewer;
    ScriptedUser _user;

    // An admitted download from the remote source into root, written under the name destination
    // ("" keeps the source's name).
    QString admit(const QString& root, const QString& destination,
                  const QString& source = "/data/file.bin")
    {
        // Gives the new transfer's id, or an empty string when the request is refused. The code
        // and error text are dropped, so callers can only test for the empty string.
        const QString id = SkyletTest::newTransferId();
        Skylet::TransferPropertyMap request = SkyletTest::requestMap(id, "app", root);
        request["paths"] = QVariantList{
            QVariantMap{{"source", source}, {"destination", destination}}};
        QPointer<Transfer> transfer = new Transfer();
        quint16 code = 0;
        QString error;
        // The order matters: add() is reached only when the request could be read into the
        // transfer.
        if (!transfer->deSerialize(request, true)
            || !TheCreator::transferManager()->add(transfer, false, &code, &error))
            return QString();
        return id;
    }

    // Everything revealed so far; a sentinel revealed last shows that earlier calls are in.
    QList<QStringList> revealedUpToSentinel()
    {
        const QString sentinel = _dir->path() + "/sentinel";
        QDir().mkpath(sentinel);
        Bren::Gui::revealPath(sentinel);
        // The viewer is told the folder that holds the revealed item, so the sentinel appears as
        // _dir with a slash at its end. Waiting is needed because a call arrives some time after
        // revealPath returns. On a timeout the text entry keeps the result from looking like
        // "nothing was revealed".
        if (!QTest::qWaitFor([&] { return _viewer.calls().contains({_dir->path() + "/"}); }))
            return {{"<sentinel missing>"}};
        QList<QStringList> calls = _viewer.calls();
        // Drops every call for _dir, not just the sentinel's. A test that wants its own reveal to
        // be seen here must put the item in a deeper folder, such as downloads.
        calls.removeAll({_dir->path() + "/"});
        return calls;
    }

    // Calls the application's slot, or, while a passphrase prompt is open, from inside it.
    void callSlot(const QByteArray& slot, bool duringPrompt)
    {
        // Calling by name fails the test if the slot does not exist. QVERIFY returns only from
        // this lambda, so the calling tests look at currentTestFailed() before they go on.
        const auto call = [&] { QVERIFY(QMetaObject::invokeMethod(application(), slot.constData())); };
        if (!duringPrompt) {
            call();
            return;
        }
        // The stored lambda refers to the caller's slot name, so it must not be used after that
        // test; the fresh ScriptedUser made in init drops it.
        _user.whileShown = call;
        TheCreator::utils()->setPromptResponder(&_user);
        QString passphrase;
        bool skip = false;
        TheCreator::utils()->promptForPassphrase(false, &passphrase, &skip, false);
        // Proves that the prompt really opened, and only once. Without this, a slot that was never
        // called would look the same as one that held back.
        QCOMPARE(_user.shown, QStringList{"passphrase"});
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(application()); }

    void init()
    {
        // Replacing the pointer deletes the previous test's folder. By then cleanup has closed the
        // store that had its database there.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->path()));
        SkyletTest::holdEveryTransferQueued();
        _viewer.clear();
        _user = ScriptedUser();
    }
    void cleanup()
    {
        TheCreator::utils()->setPromptResponder(nullptr);
        // A companion may be waiting out a delay of 600000 ms, so it is killed and not waited for.
        // This comes before the store is closed, while the transfers window that owns the
        // processes is still in use.
        for (QProcess* process : companions()) {
            process->kill();
            process->waitForFinished();
        }
        SkyletTest::StoreFixture::close();
        for (const QString& name : SealixSteering)
            qunsetenv(name.toLatin1().constData());
        SkyletTest::clearStandinSteering();
    }

    void showSlots_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<bool>("duringPrompt");
        QTest::addColumn<bool>("transfers");
        QTest::addColumn<bool>("preferences");
        QTest::addColumn<bool>("about");

        // The other two raise the transfers window without showing a hidden one.
        QTest::newRow("transfers") << QByteArray("showTransfersWindow") << false << true << false << false;
        QTest::newRow("preferences") << QByteArray("showPreferencesWindow") << false << false << true << false;
        QTest::newRow("about") << QByteArray("showAboutWindow") << false << false << false << true;
        // In these three rows every expected value is false: a window command given during a
        // prompt must leave all windows hidden.
        QTest::newRow("transfers in a prompt") << QByteArray("showTransfersWindow") << true << false << false << false;
        QTest::newRow("preferences in a prompt") << QByteArray("showPreferencesWindow") << true << false << false << false;
        QTest::newRow("about in a prompt") << QByteArray("showAboutWindow") << true << false << false << false;
    }
    void showSlots()
    {
        QFETCH(QByteArray, slot);
        QFETCH(bool, duringPrompt);
        QFETCH(bool, transfers);
        QFETCH(bool, preferences);
        QFETCH(bool, about);
        callSlot(slot, duringPrompt);
        if (QTest::currentTestFailed())
            return;

        // All three windows are checked in each row, so a slot that shows the wrong window, or one
        // too many, fails as well.
        QCOMPARE(TheCreator::transfersWindow()->isVisible(), transfers);
        QCOMPARE(TheCreator::preferencesWindow()->isVisible(), preferences);
        QCOMPARE(TheCreator::aboutWindow()->isVisible(), about);
    }

    void explorePath_data()
    {
        // scheme is put before the root folder in the request, onDisk is the file that really
        // exists, and explored and opened are the names expected in the first and second log line.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("explored");
        QTest::addColumn<QString>("opened");

        QTest::newRow("file kept its name") << "" << "" << "file.bin" << "file.bin" << "file.bin";
        QTest::newRow("file URL") << "file://" << "report.txt" << "report.txt" << "report.txt"
                                  << "report.txt";
        QTest::newRow("envelope still there")
                << "" << "x.txt.brenmar-env" << "x.txt.brenmar-env" << "x.txt.brenmar-env"
                << "x.txt.brenmar-env";
        // Only x.txt exists here. The first line still names x.txt.brenmar-env, the requested
        // name, while the second names x.txt, the file left after unpacking.
        QTest::newRow("envelope unpacked")
                << "" << "x.txt.brenmar-env" << "x.txt" << "x.txt.brenmar-env" << "x.txt";
    }
    void explorePath()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, destination);
        QFETCH(QString, onDisk);
        QFETCH(QString, explored);
        QFETCH(QString, opened);
        const QString root = _dir->path() + "/downloads";
        // The download stays queued and writes nothing, so the test supplies the file it would
        // have left.
        QVERIFY(SkyletTest::writeAll(root + "/" + onDisk, "data"));
        const QString id = admit(scheme + root, destination);
        QVERIFY(!id.isEmpty());
        LogRecorder log;

        application()->explorePath(id);

        QCOMPARE(revealLines(log), (QStringList{"Info: Explore Path: " + root + "/" + explored,
                                                "Info: Opening in file viewer: " + root + "/" + opened}));
        QCOMPARE(revealedUpToSentinel(), (QList<QStringList>{{root + "/"}}));
    }

    void anUnknownTransferRevealsNothing()
    {
        // One transfer is admitted so that the lookup fails on a list with an entry in it, not
        // merely on an empty one.
        QVERIFY(!admit(_dir->path(), "").isEmpty());
        LogRecorder log;

        application()->explorePath(SkyletTest::newTransferId());

        QCOMPARE(revealLines(log), QStringList());
        QCOMPARE(revealedUpToSentinel(), QList<QStringList>());
    }

    // The companion and the log folder.

    void unlockTwiceRunsTwoCompanions()
    {
        const QString record = _dir->path() + "/sealix.jsonl";
        qputenv("SEALIX_STANDIN_RECORD", record.toUtf8());
        qputenv("SEALIX_STANDIN_DELAY_MS", "600000");
        LogRecorder log;
        const QPointer<QProcess> slow = launchCompanion();
        // The first companion keeps the environment it was started with, so this changes the delay
        // of the second only: the slow one waits 600000 ms, the quick one ends at once.
        qputenv("SEALIX_STANDIN_DELAY_MS", "0");
        const QPointer<QProcess> quick = launchCompanion();
        QVERIFY(slow && quick);

        QTRY_COMPARE(sealixRecords(record).size(), 2);
        for (const QJsonObject& run : sealixRecords(record)) {
            QCOMPARE(texts(run.value("argv")), QStringList());
            // All three standard streams of the companion must be the null device, hence the same
            // name three times.
            QCOMPARE(texts(run.value("stdio")), QStringList(3, "/dev/null"));
        }
        const QString spawn = "Info: Spawn: \"" + application()->sealixPath() + "\" ";
        QCOMPARE(log.count(spawn), 2);

        QTRY_VERIFY(quick.isNull());
        // One closing line after two launches shows that the end of the quick companion was not
        // taken for the end of the slow one.
        QCOMPARE(log.count("Debug: Brenmar Sealix from menu closed."), 1);
        QVERIFY(slow);
        QCOMPARE(slow->state(), QProcess::Running);

        endCompanion(slow);
        QTRY_VERIFY(slow.isNull());
        QCOMPARE(log.count("Debug: Brenmar Sealix from menu closed."), 2);
        QCOMPARE(log.count("Info: Decryption failed."), 1); // its end was a crash
    }

    // A companion that reports an error while it runs goes on; its end deletes it.
    void aSlowCompanionIsNotDeletedBeforeItEnds()
    {
        const QString record = _dir->path() + "/sealix.jsonl";
        qputenv("SEALIX_STANDIN_RECORD", record.toUtf8());
        qputenv("SEALIX_STANDIN_DELAY_MS", "600000");
        LogRecorder log;
        const QPointer<QProcess> process = launchCompanion();
        QVERIFY(process);
        // The record shows that the companion is really running before the error is reported.
        QTRY_COMPARE(sealixRecords(record).size(), 1);

        // The signal is emitted by hand; the process itself has no error and keeps running.
        emit process->errorOccurred(QProcess::ReadError);
        // Carries out any deletion already asked for with deleteLater(), which would otherwise
        // wait for the event loop. Had the error handler asked for one, process would be null in
        // the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(log.count("Info: Decryption failed."), 1);
        QVERIFY(process);
        QCOMPARE(process->state(), QProcess::Running);
        endCompanion(process);
        QTRY_VERIFY(process.isNull());
    }

    // Run in a copy of this test in a tree without the companion: its start fails.
    void aMissingCompanionLogsTheFailure()
    {
        // The function plays two parts. The ordinary run copies the test program to a bare folder
        // and starts it with this variable set; the copy then takes this branch.
        if (qEnvironmentVariableIsSet("SKYLET_TEST_COMPANION_MISSING")) {
            QVERIFY(!QFileInfo::exists(application()->sealixPath()));
            LogRecorder log;
            const QPointer<QProcess> process = launchCompanion();
            QVERIFY(process);
            QTRY_VERIFY(process.isNull());
            QCOMPARE(log.count("Info: Decryption failed."), 1);
            // QProcess does not emit finished() for a program that failed to start, so only the
            // failure line may appear.
            QCOMPARE(log.count("Debug: Brenmar Sealix from menu closed."), 0);
            return;
        }
        QVERIFY(QFileInfo::exists(application()->sealixPath()));
        const QString self = QCoreApplication::applicationFilePath();
        const QString copy = _dir->path() + "/bin/" + QFileInfo(self).fileName();
        QVERIFY(QDir().mkpath(_dir->path() + "/bin"));
        QVERIFY(QFile::copy(self, copy));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SKYLET_TEST_COMPANION_MISSING", "1");
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(copy, {"aMissingCompanionLogsTheFailure"});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 output.constData());
        // The exit code alone is not enough, as a skipped test also ends with 0. The PASS line
        // shows that the function ran in the copy.
        QVERIFY2(output.contains("PASS   : TestApplicationCommands::"
                                 "aMissingCompanionLogsTheFailure()"),
                 output.constData());
    }

    void openLogFolder_data()
    {
        QTest::addColumn<bool>("deleted");

        QTest::newRow("log file there") << false;
        QTest::newRow("log file deleted") << true;
    }
    void openLogFolder()
    {
        QFETCH(bool, deleted);
        const QString logFile = Skylet::ApplicationInfo::logFile();
        if (deleted)
            QFile::remove(logFile);
        else if (!QFileInfo::exists(logFile))
            QVERIFY(SkyletTest::writeAll(logFile, ""));
        // Makes sure the row's starting state was reached; both rows then expect the same log line
        // and the same folder.
        QCOMPARE(QFileInfo::exists(logFile), !deleted);
        LogRecorder log;

        application()->openLogFolder();

        QCOMPARE(revealLines(log), QStringList{"Info: Opening in file viewer: " + logFile});
        const QString folder = Skylet::ApplicationInfo::logDir() + "/";
        QCOMPARE(revealedUpToSentinel(), (QList<QStringList>{{folder}}));
    }

    void companionCommandsWhileAPromptIsOpen_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<bool>("duringPrompt");

        QTest::newRow("unlock") << QByteArray("launchSealix") << false;
        QTest::newRow("unlock in a prompt") << QByteArray("launchSealix") << true;
        QTest::newRow("log folder") << QByteArray("openLogFolder") << false;
        QTest::newRow("log folder in a prompt") << QByteArray("openLogFolder") << true;
    }
    void companionCommandsWhileAPromptIsOpen()
    {
        QFETCH(QByteArray, slot);
        QFETCH(bool, duringPrompt);
        const QString record = _dir->path() + "/sealix.jsonl";
        qputenv("SEALIX_STANDIN_RECORD", record.toUtf8());
        LogRecorder log;
        callSlot(slot, duringPrompt);
        if (QTest::currentTestFailed())
            return;

        const bool unlock = slot == "launchSealix";
        // A plain unlock expects one start and no reveal, a plain log folder no start and one
        // reveal, and either of them during a prompt expects none of both.
        const int started = unlock && !duringPrompt ? 1 : 0;
        const int revealed = !unlock && !duringPrompt ? 1 : 0;
        QCOMPARE(log.countContaining("Info: Spawn: "), started);
        // Waits for the companion to end before its records are counted. When none was started,
        // this holds at once.
        QTRY_COMPARE(companions().size(), 0);
        QCOMPARE(sealixRecords(record).size(), started);
        QCOMPARE(revealLines(log).size(), revealed);
        QCOMPARE(revealedUpToSentinel().size(), revealed);
    }

    // The stand-in companion unpacks a finished download's envelope, as the row has it do.
    void explorePathAfterTheCompanionUnpacked_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("explored");

        // Both rows download the same envelope and open report.pdf in the end; they differ only in
        // the name given by the first log line.
        QTest::newRow("source name") << "" << "report.pdf";
        QTest::newRow("envelope named") << "report.pdf.brenmar-env" << "report.pdf.brenmar-env";
    }
    void explorePathAfterTheCompanionUnpacked()
    {
        QFETCH(QString, destination);
        QFETCH(QString, explored);
        Bren::Kest::MgmtServer::ensureStarted();
        const QString remote = _dir->path() + "/remote";
        QVERIFY(SkyletTest::writeAll(remote + "/data/report.pdf.brenmar-env", "sealed"));
        qputenv("KESTXFER_STANDIN_ROOT", remote.toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        // Lifts the hold set in init, because this test needs the download to run for real. The
        // source path /data/report.pdf.brenmar-env is found below the remote folder.
        Brenmar::Transfer::TransferManager::instance()->setQueueing(false);
        QSignalSpy completed(TheCreator::transferManager(),
                             &Skylet::TransferManager::transferCompleted);
        const QString root = _dir->path() + "/downloads";
        QVERIFY(QDir().mkpath(root));
        const QString id = admit(root, destination, "/data/report.pdf.brenmar-env");
        QVERIFY(!id.isEmpty());
        // wait() counts only signals that arrive while it runs, so the event loop must not be run
        // between admit and this line.
        QVERIFY(completed.wait(30000));
        const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(id);
        QCOMPARE(transfer->state(), int(Transfer::Finished));
        const QString envelope = root + "/report.pdf.brenmar-env";
        QVERIFY(QFileInfo::exists(envelope));

        Bren::Kest::KestTransfer* engine = transfer->fileTransfer()->kesttransfer();
        QVERIFY(engine->writeDestinationsFile());
        QProcess sealix;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for this one process only, so the test's own environment stays as it was.
        environment.insert("SEALIX_STANDIN_DECRYPT", "1");
        sealix.setProcessEnvironment(environment);
        sealix.start(application()->sealixPath(), {"-file-list", engine->destinationsFile()});
        QVERIFY(sealix.waitForFinished());
        QVERIFY(!QFileInfo::exists(envelope));
        // Unpacking leaves the same content under the name without the ending, so the path the
        // transfer knows no longer exists when explorePath is called.
        QCOMPARE(SkyletTest::readAll(root + "/report.pdf"), QByteArray("sealed"));
        LogRecorder log;

        application()->explorePath(id);

        QCOMPARE(revealLines(log),
                 (QStringList{"Info: Explore Path: " + root + "/" + explored,
                              "Info: Opening in file viewer: " + root + "/report.pdf"}));
        QCOMPARE(revealedUpToSentinel(), (QList<QStringList>{{root + "/"}}));
    }
};

// Has to follow the class it names. The moc file is included after it because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same file.
SKYLET_TEST_MAIN(TestApplicationCommands)
#include "tst_applicationcommands.moc"
