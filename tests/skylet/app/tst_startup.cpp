/*
 * Runs the agent's whole start-up in probe processes and checks what it leaves behind. A test
 * first fills the database in a fresh home with prepareStore(), which closes it again, and then
 * lets runProbe() start the agent on that home. The probe prints lines of a name and a value,
 * which valuesOf() picks out, and the log and files of the home are read after it has ended. The
 * database must be closed before the probe starts, since both processes use the same file.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/TransferListSupport.h"
#include "AgentHome.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <QMessageBox>

using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::AgentHome;

namespace {

// Buttons and icon appear in the probe's box lines as decimal numbers, after the title and the
// text: title|text|icon|buttons. A critical box with an OK button ends in 3|1024.
const QString BOX_OK = QString::number(int(QMessageBox::Ok));
const QString BOX_CRITICAL = QString::number(int(QMessageBox::Critical));

// Writes the database the probe's agent then opens: the settings given and one stored transfer
// per "<id>=<status>".
bool prepareStore(const AgentHome& home, const QVariantMap& settings, const QStringList& rows)
{
    if (!TheCreator::databaseManager()->initialize(home.dataDir(), "skyletdb.data"))
        return false;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        TheCreator::settings()->setValue(it.key(), it.value());
    // The position in this list is the number stored for a status and also the one in the probe's
    // state lines: transferring is 2, stopped 4, finished 5, queued 7 and removed 8. The order
    // must therefore stay as it is. A name not listed would be stored as -1.
    static const QStringList states = {"unconnected", "initiating", "transferring", "retrying",
                                       "stopped",     "finished",   "failed",       "queued",
                                       "removed",     "stopping"};
    bool stored = true;
    for (const QString& row : rows) {
        // The row "a=transferring" splits into the id "a" and the status "transferring".
        const QString id = row.section('=', 0, 0);
        const QString status = row.section('=', 1);
        // After one failed row the others are skipped, but the loop still runs to its end, so that
        // the store is closed below before the failure is returned.
        stored = stored
                 && SkyletTest::storeRow(id, "app", status,
                                         SkyletTest::storedRecord(id, "app", states.indexOf(status)));
    }
    TheCreator::destroyAll();
    return stored;
}

// The values of the lines with this name, in the order printed: for "state", the line "state a 7"
// gives "a 7". The space is part of the match, so a longer name that merely begins the same way is
// not taken. No match gives an empty list.
QStringList valuesOf(const QStringList& printed, const QString& name)
{
    QStringList values;
    for (const QString& line : printed) {
        if (line.startsWith(name + ' '))
            values << line.mid(name.size() + 1);
    }
    return values;
}

} // namespace

// The agent's start-up by its effects, each run in a probe process of its own with a home of
// its own; the framework there keeps every transfer queued (at most 0 at once), so no engine runs.
class TestStartup : public QObject
{
    Q_OBJECT

    const QVariantMap _holdQueued{{Settings::TRANSFERS_QUEUE, true},
                                  {Settings::TRANSFERS_MAX_CONCURRENT, 0}};

private Q_SLOTS:
    // Runs once before the first test, because prepareStore() uses TheCreator in this process too
    // and the application has to be set by then.
    void initTestCase() { TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp)); }

    void restoredTransfers_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("window");
        // The number of transfers the start-up hands on. Above 0 it goes with a shown transfers
        // window and a question at the quit; at 0 the window stays hidden and nothing is asked.
        QTest::addColumn<int>("ready");
        QTest::addColumn<QStringList>("states");

        QTest::newRow("nothing stored") << QStringList() << "hidden" << 0 << QStringList();
        // Handed to the framework only after its limit of 0 is in place, so it waits queued.
        QTest::newRow("an active one")
            << QStringList{"a=transferring", "b=finished"} << "shown" << 1
            << QStringList{"a 7", "b 5"};
        QTest::newRow("stopped, finished and removed")
            << QStringList{"s=stopped", "f=finished", "r=removed"} << "hidden" << 0
            << QStringList{"s 4", "f 5", "r 8"};
        // The load hands a failed transfer to the framework again.
        QTest::newRow("a failed one") << QStringList{"x=failed"} << "shown" << 1
                                      << QStringList{"x 7"};
    }
    void restoredTransfers()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, window);
        QFETCH(int, ready);
        QFETCH(QStringList, states);
        AgentHome home;
        QVERIFY(prepareStore(home, _holdQueued, rows));
        QStringList ids;
        for (const QString& row : rows)
            ids << row.section('=', 0, 0);

        // The ids tell the probe which transfers to report; it prints one state line for each, in
        // this order.
        const QStringList printed = home.runProbe(QStringList{"startup", "--quit"} + ids);

        // With transfers active the quit asks first.
        const QStringList question = {
            "Confirm - Brenmar Skylet|You have active transfers.  Are you sure you want to "
            "quit?|0|" + QString::number(int(QMessageBox::Yes | QMessageBox::No))};
        // The 0 in the expected box is an icon of none, and Yes and No together make 16384 + 65536
        // = 81920.
        QCOMPARE(valuesOf(printed, "box"), ready > 0 ? question : QStringList());
        QCOMPARE(valuesOf(printed, "exec"), QStringList{"0"});
        QCOMPARE(valuesOf(printed, "transfers-window"), QStringList{window});
        QCOMPARE(valuesOf(printed, "state"), states);
        QCOMPARE(home.logLines().filter("Number of transfers ready to start"),
                 QStringList{QString("Info: Number of transfers ready to start: %1").arg(ready)});
    }

    void aDatabaseThatCannotOpenEndsTheRun_data()
    {
        QTest::addColumn<bool>("onDisplay");
        // Nobody could answer a box there: the error is only logged.
        QTest::newRow("offscreen") << false;
        QTest::newRow("on a display") << true;
    }
    // The start-up stops at the database: nothing is published or served, the loop ends through
    // the normal quit (at once, or once the box is closed) and the lock is freed.
    void aDatabaseThatCannotOpenEndsTheRun()
    {
        QFETCH(bool, onDisplay);
        AgentHome home;
        // A folder under the database's own file name makes opening it fail, for a root user as
        // well.
        QVERIFY(QDir().mkpath(home.dataDir() + "/skyletdb.data"));
        QStringList wrapper;
        if (onDisplay) {
            home.environment().insert("QT_QPA_PLATFORM", "xcb");
            // A display number of this process's own to start from: parallel tests' wrappers
            // would otherwise race for the first free one.
            const qint64 first = 100 + QCoreApplication::applicationPid() % 30000;
            // Process 45123 starts looking at display 100 + 15123 = 15223. The numbers begin
            // between 100 and 30099, and -a moves on to another if the first is taken.
            wrapper = QStringList{"xvfb-run", "-n", QString::number(first), "-a"};
        }

        const QStringList printed = home.runProbe({"startup"}, nullptr, wrapper);

        const QString text = "A critical error occurred and Brenmar Skylet needs to quit.";
        QCOMPARE(valuesOf(printed, "started"), QStringList{"no"});
        QCOMPARE(valuesOf(printed, "box"),
                 onDisplay ? QStringList{"Brenmar Skylet|" + text + "|" + BOX_CRITICAL + "|"
                                         + BOX_OK}
                           : QStringList());
        // The error is logged in both rows; only the box depends on the display.
        QCOMPARE(home.logLines().filter(text), QStringList{"Fatal: " + text});
        // The location is reported twice, after the start-up and after the loop has ended. A
        // normal run gives "published" and then "none", so "none" in the first place shows that
        // the start-up stopped before publishing.
        QCOMPARE(valuesOf(printed, "location"), (QStringList{"none", "none"}));
        QCOMPARE(valuesOf(printed, "exec"), QStringList{"0"});
        QCOMPARE(valuesOf(printed, "lock"), QStringList{"free"});
    }

    void quittingWithdrawsTheLocationAndFreesTheLock()
    {
        AgentHome home;
        // Without stored transfers the quit has nothing to ask about and goes straight through.
        QVERIFY(prepareStore(home, _holdQueued, {}));

        const QStringList printed = home.runProbe({"startup", "--quit"});

        QCOMPARE(valuesOf(printed, "location"), (QStringList{"published", "none"}));
        QCOMPARE(valuesOf(printed, "exec"), QStringList{"0"});
        QCOMPARE(valuesOf(printed, "lock"), QStringList{"free"});
        QVERIFY(!QFileInfo::exists(home.appDataFolder() + "/var/run/process.pid"));
    }

    // Its Quit takes the normal quit path.
    void theTrayMenu()
    {
        AgentHome home;
        QVERIFY(prepareStore(home, _holdQueued, {}));

        const QStringList printed = home.runProbe({"startup", "--tray-quit"});

        // The whole list is compared, so the order of the entries counts as well as their text.
        QCOMPARE(valuesOf(printed, "tray"),
                 (QStringList{"*&Transfers", "&Unlock encrypted files", "&Open log folder...", "-",
                             "&Preferences...", "&About...", "&Quit"}));
        QCOMPARE(valuesOf(printed, "exec"), QStringList{"0"});
        QCOMPARE(valuesOf(printed, "location"), (QStringList{"published", "none"}));
        // A missing tray is only a warning: the menu is still made, and its Quit still ends the
        // run with 0.
        QCOMPARE(home.logLines().filter("System tray"),
                 QStringList{"Warning: System tray is not available."});
    }

    void theAutostartEntry_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("names an older path") << true;
        QTest::newRow("none") << false;
    }
    // An existing entry is corrected to the path of the program now running, here the probe. Where
    // there is none the start-up does not add one, so autostart stays off for a user who has not
    // turned it on.
    void theAutostartEntry()
    {
        QFETCH(bool, existing);
        AgentHome home;
        QVERIFY(prepareStore(home, _holdQueued, {}));
        if (existing)
            QVERIFY(SkyletTest::writeAll(home.autostartEntry(),
                                         "[Desktop Entry]\nType=Application\nName=Brenmar Skylet\n"
                                         "Exec=\"/opt/old/bin/brenmarskylet\"\n"));

        home.runProbe({"startup", "--quit"});

        QCOMPARE(QFileInfo::exists(home.autostartEntry()), existing);
        if (existing) {
            const QString entry = QString::fromUtf8(SkyletTest::readAll(home.autostartEntry()));
            // The quotes and the line end are part of the match, so the path has to be the whole
            // value and not just the start of a longer one.
            QVERIFY2(entry.contains("Exec=\"" + AgentHome::probePath() + "\"\n"), qPrintable(entry));
            QVERIFY(!entry.contains("/opt/old"));
        }
    }

    // At Debug, which the stored log level sets when the preferences window is made.
    void theDiagnosticsLines()
    {
        AgentHome home;
        // A copy, because the shared settings are constant and the other tests must not run at
        // Debug.
        QVariantMap settings = _holdQueued;
        settings.insert(Settings::LOGGING_LEVEL, int(Settings::Debug));
        QVERIFY(prepareStore(home, settings, {}));

        home.runProbe({"startup", "--quit"});

        const QStringList lines = home.logLines();
        const QString bin = QCoreApplication::applicationDirPath();
        const QStringList expected = {
            "Info: Initializing Brenmar Skylet...",
            "Info: Release Version 3.3.3",
            "Info: Internal Version 3.3.3.84169",
            "Info: Number of transfers ready to start: 0",
            "Debug: Skylet path: " + AgentHome::probePath(),
            "Debug: bin folder: " + bin,
            "Debug: log folder: " + home.appDataFolder() + "/var/log",
        };
        // Keeps the expected lines in the order the log has them and drops the rest. The
        // comparison then fails for a line that is missing, repeated or out of order, while other
        // log lines may come in between.
        QStringList seen;
        for (const QString& line : lines) {
            if (expected.contains(line))
                seen << line;
        }
        QCOMPARE(seen, expected);
        QCOMPARE(lines.filter("Bin folder does not exists!"), QStringList());
    }
};

SKYLET_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
