/*
 * Drives the General preferences page with clicks and keys and checks the outcome in the page
 * itself, the stored settings, the autostart file and the number of transfers the framework
 * starts. init() opens a store for each test; a test that needs stored values puts them in first
 * and only then builds the page, which shows what is stored at that time. Edits count only after
 * save(), while reset(), retranslate() or a new page goes back to the stored values. cleanup()
 * destroys the page before it closes the store.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "LogRecorder.h"
#include "ManagedTestTransfer.h"
#include "PrefPageSupport.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/GeneralPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;
using SkyletTest::ManagedTestTransfer;

namespace {

// The variable is read at each call. If it were unset, the path would start at the root directory,
// so the tests need it to point to a folder they may write to.
QString autostartEntry()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/BrenmarSkylet.desktop";
}

} // namespace

// The General page over the settings in a real database file, with the real transfer framework
// behind it.
class TestGeneralPrefWidget : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    // Owns the page under test. It is empty until newPage() runs, so the accessors below are of
    // use only after that call.
    std::unique_ptr<GeneralPrefWidget> _page;

    QWidget* page() const { return _page.get(); }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(page(), name); }
    QComboBox* removeBox() const { return child<QComboBox>(page(), "_removeCmb"); }
    QLineEdit* limitField() const { return child<QLineEdit>(page(), "_maxConcurrentFld"); }
    // The new page is complete before the assignment deletes the old one. A test that needs the
    // old page gone first resets _page itself.
    void newPage() { _page = SkyletTest::shownPage<GeneralPrefWidget>(); }

    // How many of three new transfers the framework starts at once.
    static int startedOfThree()
    {
        // The start counters are read straight after the add() calls, with no event loop in
        // between, so only starts made inside add() are counted. With a limit of 2 the sum is 2,
        // with queueing off it is 3.
        std::array<ManagedTestTransfer, 3> transfers;
        for (ManagedTestTransfer& transfer : transfers)
            Brenmar::Transfer::TransferManager::instance()->add(&transfer);
        int started = 0;
        for (const ManagedTestTransfer& transfer : transfers)
            started += transfer.starts;
        return started;
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        QVERIFY(_store.open());
        // The entry is a file outside the database, so a newly opened store does not clear it. One
        // left by an earlier test would make the launch box start out checked.
        QFile::remove(autostartEntry());
    }
    void cleanup()
    {
        // The page works on the settings, so it goes before the store that holds them.
        _page.reset();
        _store.close();
    }

    void theForm()
    {
        newPage();
        QCOMPARE(box("_launchChk")->text(),
                 QString("&Automatically launch Brenmar Skylet when Windows starts"));
        QCOMPARE(removeBox()->count(), 2);
        QCOMPARE(removeBox()->itemText(1), QString("Upon Successful Transfer"));
        // The buddy is the field that gets the focus when the label's mnemonic is pressed.
        QCOMPARE(child<QLabel>(page(), "_removeLbl")->buddy(), removeBox());
        QCOMPARE(child<QLabel>(page(), "_concurrentLbl")->buddy(), limitField());
        QCOMPARE(page()->windowTitle(), QString("Form"));
    }

    // What the user enters and saves is what a new page shows after the next start; what is entered
    // and not saved is gone.
    void savedEditsSurviveARestart()
    {
        newPage();
        click(page(), "_launchChk");
        click(page(), "_openChk");
        // One step down moves the selection from index 0 to index 1, which is stored as "complete"
        // below.
        QTest::keyClick(removeBox(), Qt::Key_Down);
        SkyletTest::type(page(), "_maxConcurrentFld", "7");
        _page->save();

        QVERIFY(QFileInfo::exists(autostartEntry()));
        // The entry has to start this very program, so the path of the running test binary is
        // looked for in it.
        QVERIFY(SkyletTest::readAll(autostartEntry())
                    .contains(QCoreApplication::applicationFilePath().toUtf8()));
        QCOMPARE(_store.stored(Settings::TRANSFERS_OPEN_ON_BEGIN), QVariant(false));
        QCOMPARE(_store.stored(Settings::TRANSFERS_REMOVE_MODE), QVariant("complete"));
        QCOMPARE(_store.stored(Settings::TRANSFERS_MAX_CONCURRENT).toInt(), 7);

        // Edits that are never saved.
        click(page(), "_enableQueueChk");
        SkyletTest::type(page(), "_maxConcurrentFld", "9");

        // The old page goes before the restart, so that nothing it holds can reach the new page
        // and the values below come from storage.
        _page.reset();
        QVERIFY(_store.restart());
        newPage();
        QVERIFY(box("_launchChk")->isChecked());
        QVERIFY(!box("_openChk")->isChecked());
        QVERIFY(!box("_closeChk")->isChecked());
        // Open was saved as off, and the close box can be used only while open is on.
        QVERIFY(!box("_closeChk")->isEnabled());
        QCOMPARE(removeBox()->currentIndex(), 1);
        QVERIFY(box("_enableQueueChk")->isChecked());
        // 7 was saved and the later 9 was not. The queue box above is checked for the same reason:
        // its click came after the save.
        QCOMPARE(limitField()->text(), QString("7"));

        click(page(), "_launchChk");
        _page->save();
        // Saving with the box cleared removes the file, it does not merely leave it unused.
        QVERIFY(!QFileInfo::exists(autostartEntry()));
        QVERIFY(!box("_launchChk")->isChecked());
    }

    void editsAreDropped_data()
    {
        QTest::addColumn<bool>("languageChange");
        QTest::newRow("reset") << false;
        QTest::newRow("language change") << true;
    }
    void editsAreDropped()
    {
        QFETCH(bool, languageChange);
        newPage();
        click(page(), "_openChk");
        click(page(), "_enableQueueChk");
        QTest::keyClick(removeBox(), Qt::Key_Down);
        // Declared outside the branch so that German stays in force until the texts at the end
        // have been compared. In the reset row it stays null.
        std::unique_ptr<SkyletTest::German> german;
        if (languageChange) {
            german = std::make_unique<SkyletTest::German>();
            QVERIFY(german->loaded());
            _page->retranslate();
        } else {
            _page->reset();
        }
        // The store is empty here, so dropping the edits brings back the defaults: open on,
        // queueing on and the first remove mode.
        QVERIFY(box("_openChk")->isChecked());
        QVERIFY(box("_closeChk")->isEnabled());
        QVERIFY(box("_enableQueueChk")->isChecked());
        QVERIFY(limitField()->isEnabled());
        QCOMPARE(removeBox()->currentIndex(), 0);
        // Refilling the box for the new language must replace its entries; adding to them would
        // give 4.
        QCOMPARE(removeBox()->count(), 2);
        if (languageChange) {
            QCOMPARE(box("_launchChk")->text(),
                     QString("Brenmar Skylet &automatisch starten, wenn Windows startet"));
            QCOMPARE(removeBox()->itemText(0), QString("Manuell"));
            QCOMPARE(child<QLabel>(page(), "_concurrentLbl")->text(),
                     QString("&Maximale Anzahl gleichzeitiger Übertragungen:"));
        }
    }

    void closeFollowsOpen()
    {
        newPage();
        click(page(), "_closeChk");
        QVERIFY(box("_closeChk")->isChecked());
        click(page(), "_openChk");
        QVERIFY(!box("_closeChk")->isChecked());
        QVERIFY(!box("_closeChk")->isEnabled());
        click(page(), "_openChk");
        QVERIFY(box("_closeChk")->isEnabled());
        // Turning open back on only enables the close box. The check it lost two steps earlier
        // does not return.
        QVERIFY(!box("_closeChk")->isChecked());
    }

    void queueBoxSwitchesTheLimitAtOnce()
    {
        newPage();
        click(page(), "_enableQueueChk");
        // No save() comes in between: the click alone switches the field and its label.
        QVERIFY(!limitField()->isEnabled());
        QVERIFY(!child(page(), "_concurrentLbl")->isEnabled());
        click(page(), "_enableQueueChk");
        QVERIFY(limitField()->isEnabled());
        QVERIFY(child(page(), "_concurrentLbl")->isEnabled());
    }

    // Stored values that the page cannot show as they are, and what one OK makes of them.
    void storedValues_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("openShown");
        QTest::addColumn<bool>("closeShown");
        QTest::addColumn<int>("removeShown");
        QTest::addColumn<QString>("limitShown");
        QTest::addColumn<QVariantMap>("afterSave");
        QTest::newRow("close without open")
            << QVariantMap{{"transfers.openOnBegin", false}, {"transfers.closeOnComplete", true}}
            << false << false << 0 << "3" << QVariantMap{{"transfers.closeOnComplete", false}};
        // The box has no entry for "quit", so the first one is shown, and saving writes "manual"
        // over the stored text.
        QTest::newRow("quit is replaced")
            << QVariantMap{{"transfers.removeMode", "quit"}} << true << false << 0 << "3"
            << QVariantMap{{"transfers.removeMode", "manual"}};
        QTest::newRow("complete") << QVariantMap{{"transfers.removeMode", "complete"}} << true
                                  << false << 1 << "3"
                                  << QVariantMap{{"transfers.removeMode", "complete"}};
        // The field holds five digits, so 250000 is shown as 99999, and saving stores that lower
        // limit.
        QTest::newRow("limit above the field")
            << QVariantMap{{"transfers.maxConcurrent", 250000}} << true << false << 0 << "99999"
            << QVariantMap{{"transfers.maxConcurrent", 99999u}};
        QTest::newRow("negative limit")
            << QVariantMap{{"transfers.maxConcurrent", -5}} << true << false << 0 << "0"
            << QVariantMap{{"transfers.maxConcurrent", 0u}};
        // Texts are expected: the accessor gives its default, which its setter does not write.
        QTest::newRow("remove mode of the wrong type")
            << QVariantMap{{"transfers.removeMode", 1}} << true << false << 0 << "3"
            << QVariantMap{{"transfers.removeMode", 1}};
    }
    void storedValues()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, openShown);
        QFETCH(bool, closeShown);
        QFETCH(int, removeShown);
        QFETCH(QString, limitShown);
        QFETCH(QVariantMap, afterSave);
        // The values must be in the store before the page is built, because the page reads them
        // then.
        _store.put(stored);
        newPage();
        QCOMPARE(box("_openChk")->isChecked(), openShown);
        QCOMPARE(box("_closeChk")->isChecked(), closeShown);
        QCOMPARE(removeBox()->currentIndex(), removeShown);
        QCOMPARE(limitField()->text(), limitShown);
        _page->save();
        // Only the keys named in the row are compared; whatever else save() writes is not checked
        // here.
        for (auto it = afterSave.begin(); it != afterSave.end(); ++it)
            QCOMPARE(_store.stored(it.key()), it.value());
    }

    void theLimitFieldTakesFiveDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("saved");
        QTest::newRow("0") << "0"
                           << "0" << 0;
        QTest::newRow("007") << "007"
                             << "007" << 7;
        QTest::newRow("99999") << "99999"
                               << "99999" << 99999;
        // The sixth digit is refused as it is typed: 123456 leaves 12345, not the upper limit of
        // 99999.
        QTest::newRow("a sixth digit") << "123456"
                                       << "12345" << 12345;
        QTest::newRow("letters") << "1a2b"
                                 << "12" << 12;
        // An Arabic-Indic three is a digit in Unicode, but the field refuses it and stays empty.
        // The saved 3 is the default limit, which an empty field leaves in place.
        QTest::newRow("other digits") << QString::fromUtf8("\u0663") << "" << 3;
        QTest::newRow("a sign") << "-1"
                                << "1" << 1;
    }
    void theLimitFieldTakesFiveDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, saved);
        newPage();
        SkyletTest::type(page(), "_maxConcurrentFld", typed);
        // Compared before save(), because saving rewrites the field from the stored number.
        QCOMPARE(limitField()->text(), shown);
        _page->save();
        QCOMPARE(Settings::transfersMaxConcurrent(), saved);
    }

    // Every OK hands queueing and the limit to the framework, changed or not.
    void theFrameworkGetsQueueingAndTheLimit_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("queueOff");
        // A null text leaves the field alone.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("started");
        QTest::addColumn<int>("limitStored");
        QTest::newRow("limit 1") << QVariantMap{} << false << "1" << 1 << 1;
        // With queueing off all three start, yet the typed limit of 1 is still stored for later
        // use.
        QTest::newRow("queueing off") << QVariantMap{} << true << "1" << 3 << 1;
        QTest::newRow("untouched page")
            << QVariantMap{{"transfers.maxConcurrent", 2}} << false << QString() << 2 << 2;
        // The text is empty but not null, so the field is really cleared. Saving keeps the 2 and
        // puts it back into the field.
        QTest::newRow("emptied field keeps the limit")
            << QVariantMap{{"transfers.maxConcurrent", 2}} << false << "" << 2 << 2;
        // A limit of 0 means that nothing starts, not that there is no limit.
        QTest::newRow("typed 0") << QVariantMap{} << false << "0" << 0 << 0;
        QTest::newRow("stored above the field") << QVariantMap{{"transfers.maxConcurrent", 1000000}}
                                                << false << QString() << 3 << 99999;
    }
    void theFrameworkGetsQueueingAndTheLimit()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, queueOff);
        QFETCH(QString, typed);
        QFETCH(int, started);
        QFETCH(int, limitStored);
        _store.put(stored);
        newPage();
        // Typing comes before the queue click, since turning queueing off disables the field.
        if (!typed.isNull())
            SkyletTest::type(page(), "_maxConcurrentFld", typed);
        if (queueOff)
            click(page(), "_enableQueueChk");
        _page->save();
        QCOMPARE(Settings::transfersMaxConcurrent(), limitStored);
        QCOMPARE(limitField()->text(), QString::number(limitStored));
        QCOMPARE(startedOfThree(), started);
    }

    void anAutostartEntryThatCannotBeWritten()
    {
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
        // A plain file takes the place of the folder, so creating the entry below it fails
        // whatever rights the user has.
        QDir(folder).removeRecursively();
        QVERIFY(SkyletTest::writeAll(folder, "not a folder"));
        newPage();
        // Created after the page, so that only lines from the click and the save are counted.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Warning);
        click(page(), "_launchChk");
        _page->save();
        // Removed before the checks: a failing check returns at once and would leave the file in
        // the way of later tests.
        QFile::remove(folder);
        // After the failed write the box shows what is true on disk, where there is no entry, and
        // not what the user clicked.
        QVERIFY(!box("_launchChk")->isChecked());
        QVERIFY2(log.countContaining("Warning: ") == 1 && log.contains(autostartEntry()),
                 qPrintable(log.lines().join('\n')));
    }
};

SKYLET_TEST_MAIN(TestGeneralPrefWidget)
#include "tst_generalprefwidget.moc"
