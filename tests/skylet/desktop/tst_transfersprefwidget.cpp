/*
 * Drives the Transfers preference page as a user would, with key presses and clicks, and checks
 * three places where the values end up: the fields, the settings store, and the running transfer
 * framework and logger. Each test opens a fresh store in init, puts values into it if it needs
 * them, and then calls newPage, which shows the stored state. Edits stay on the page until save()
 * is called; reset() and retranslate() drop them. In cleanup the page goes before the store is
 * closed.
 */
#include <app/SkyletApplication.h>
// initTestCase casts qApp to this class, so the application of this test has to be one. The define
// stands ahead of the include of TestMain.h.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "ChildWidget.h"
#include "LogRecorder.h"
#include "ManagedTestTransfer.h"
#include "PrefPageSupport.h"
#include "TestMain.h"
#include "UserInput.h"

#include <bren/PathHelpers.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Skylet;
using Framework = Brenmar::Transfer::TransferManager;
using SkyletTest::child;
using SkyletTest::click;
using SkyletTest::ManagedTestTransfer;
using SkyletTest::ScriptedUser;

// The Transfers page over the settings in a real database file, with the real transfer framework
// and logger behind it; the folder chooser is answered by a scripted user.
class TestTransfersPrefWidget : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    // The prompt responder keeps the address of this member. init() assigns a new value to it
    // instead of replacing the object, so the address stays good from test to test.
    ScriptedUser _user;
    std::unique_ptr<TransfersPrefWidget> _page;

    QWidget* page() const { return _page.get(); }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(page(), name); }
    QComboBox* combo(const char* name) const { return child<QComboBox>(page(), name); }
    // Called a second time after _page.reset(), it gives a page that has nothing left of the
    // earlier edits.
    void newPage()
    {
        TheCreator::utils()->setPromptResponder(&_user);
        _page = SkyletTest::shownPage<TransfersPrefWidget>();
    }
    // Picks the entry with the keyboard, as a user would.
    static void pick(QComboBox* box, int index)
    {
        // Home moves to entry 0 wherever the box stood, and each Down moves one on: index 2 is
        // Home, Down, Down. A failed compare returns from this helper alone; the test is marked as
        // failed but runs on.
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), index);
    }
    static QString folderIn(const QString& name)
    {
        const QString folder = QDir::homePath() + "/" + name;
        // An existing folder is no error for mkpath, so a test can ask for the same name again.
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
        // A short tick keeps retriesEndAfterTheSavedAttempts quick, as it waits through two real
        // retries.
        Framework::instance()->setRetryTickInterval(1);
    }
    void init()
    {
        _user = ScriptedUser();
        QVERIFY(_store.open());
    }
    void cleanup()
    {
        // The page works on settings that live in the store, so it has to go first.
        _page.reset();
        _store.close();
    }

    void theForm()
    {
        newPage();
        QVERIFY(field("_folderFld")->isReadOnly());
        QCOMPARE(child<QLabel>(page(), "_attemptsUnitLbl")->buddy(), combo("_intervalUnitCmb"));
        QCOMPARE(child<QLabel>(page(), "_logLevelLbl")->buddy(), combo("_logLevelCmb"));
        QCOMPARE(combo("_logLevelCmb")->itemText(2), QString("Trace"));
        // The names are listed in the order in which the Tab key should reach them.
        QVERIFY(SkyletTest::inTabOrder(page(), {"_autoSaveBtn", "_folderFld", "_folderBrowseBtn",
                                                "_promptSaveBtn", "_retryChk", "_attemptsFld",
                                                "_intervalFld", "_intervalUnitCmb"}));
    }

    // A folder with blanks, accents and a backslash is stored and shown as chosen.
    void savedEditsSurviveARestart()
    {
        const QString chosen = folderIn(QString::fromUtf8("Mes Téléchargements\\2024"));
        _user.folderAnswer = chosen;
        newPage();
        click(page(), "_folderBrowseBtn");
        QCOMPARE(field("_folderFld")->text(), chosen);
        SkyletTest::type(page(), "_attemptsFld", "5");
        SkyletTest::type(page(), "_intervalFld", "45");
        pick(combo("_intervalUnitCmb"), 1);
        pick(combo("_logLevelCmb"), 1);
        _page->save();
        QCOMPARE(_store.stored(Settings::DOWNLOADS_DEFAULT_DIR), QVariant(chosen));
        // The unit is stored as a word and not as the index of the entry, so entry 1 becomes
        // "minutes".
        QCOMPARE(_store.stored(Settings::RETRY_UNIT), QVariant("minutes"));

        // Never saved.
        click(page(), "_promptSaveBtn");
        click(page(), "_retryChk");
        SkyletTest::type(page(), "_attemptsFld", "8");

        // With the old page gone and the store opened anew, the next page can take its values from
        // nowhere but the database.
        _page.reset();
        QVERIFY(_store.restart());
        newPage();
        QCOMPARE(field("_folderFld")->text(), chosen);
        QVERIFY(child<QRadioButton>(page(), "_autoSaveBtn")->isChecked());
        QVERIFY(child<QCheckBox>(page(), "_retryChk")->isChecked());
        // 5 was typed before save() and 8 after it. An 8 here would mean that typing alone writes
        // to the store.
        QCOMPARE(field("_attemptsFld")->text(), QString("5"));
        QCOMPARE(field("_intervalFld")->text(), QString("45"));
        QCOMPARE(combo("_intervalUnitCmb")->currentIndex(), 1);
        QCOMPARE(combo("_logLevelCmb")->currentIndex(), 1);
        // Restoring the box is not enough: the stored level must also be in force in the logger,
        // where entry 1 is Debug.
        QCOMPARE(Ux::Core::Logger::instance()->level(), int(Ux::Core::Logger::Debug));
    }

    // The chooser starts at the stored folder, not at the one shown; cancelling keeps the field.
    void theChooser()
    {
        const QString stored = folderIn("stored");
        const QString other = folderIn("other");
        Settings::setDownloadsDefaultDir(stored);
        newPage();
        _user.folderAnswer = other;
        click(page(), "_folderBrowseBtn");
        QCOMPARE(field("_folderFld")->text(), other);
        // An empty answer is how the scripted user cancels the chooser.
        _user.folderAnswer.clear();
        click(page(), "_folderBrowseBtn");
        // At this second click the field shows the other folder while the store still holds the
        // first. The two differ, so the check tells which of them the chooser was given.
        QCOMPARE(_user.seenFolder, stored);
        QCOMPARE(_user.seenParent, static_cast<QWidget*>(TheCreator::preferencesWindow()));
        QCOMPARE(field("_folderFld")->text(), other);
        QVERIFY(_user.fileDuring);
        // Choosing a folder changes the field and nothing else; the setting waits for save().
        QCOMPARE(Settings::downloadsDefaultDir(), stored);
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
        // Both settings belong to entry 1 of their boxes, and the edits below move the boxes to
        // entries 2 and 0. An edit that survived would therefore show in either box.
        Settings::setRetryUnit(Settings::Minutes);
        Settings::setLoggingLevel(Settings::Debug);
        newPage();
        SkyletTest::type(page(), "_intervalFld", "12");
        pick(combo("_intervalUnitCmb"), 2);
        pick(combo("_logLevelCmb"), 0);
        click(page(), "_promptSaveBtn");
        click(page(), "_retryChk");
        // Declared outside the branch so that the German texts are still loaded when the last
        // checks read them.
        std::unique_ptr<SkyletTest::German> german;
        if (languageChange) {
            german = std::make_unique<SkyletTest::German>();
            QVERIFY(german->loaded());
            _page->retranslate();
        } else {
            _page->reset();
        }
        QVERIFY(child<QRadioButton>(page(), "_autoSaveBtn")->isChecked());
        QVERIFY(field("_folderFld")->isEnabled());
        QVERIFY(field("_attemptsFld")->isEnabled());
        // No interval was stored in this test, so the typed 12 gives way to the default of 30.
        QCOMPARE(field("_intervalFld")->text(), QString("30"));
        QCOMPARE(combo("_intervalUnitCmb")->currentIndex(), 1);
        QCOMPARE(combo("_logLevelCmb")->currentIndex(), 1);
        // The box holds three units. Adding the translated texts without first emptying it would
        // leave six.
        QCOMPARE(combo("_intervalUnitCmb")->count(), 3);
        if (languageChange) {
            QCOMPARE(combo("_intervalUnitCmb")->currentText(), QString("Minuten"));
            QCOMPARE(child<QCheckBox>(page(), "_retryChk")->text(),
                     QString("Fehlgeschlagene Übertragungen automatisch &wiederholen"));
        }
    }

    void theNumberFieldsTakeOneToNinetyNine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Both fields follow the same rule, which works on each key: a first digit of 0 is
        // refused, so "05" leaves 5 and "0" leaves nothing. A third digit is refused, so "100"
        // leaves 10, and letters are skipped, so "x7y" leaves 7.
        for (const char* name : {"_attemptsFld", "_intervalFld"}) {
            const QString f = QString::fromLatin1(name);
            QTest::addRow("%s 0", name) << f << "0"
                                        << "";
            QTest::addRow("%s 05", name) << f << "05"
                                         << "5";
            QTest::addRow("%s 100", name) << f << "100"
                                          << "10";
            QTest::addRow("%s 1", name) << f << "1"
                                        << "1";
            QTest::addRow("%s 99", name) << f << "99"
                                         << "99";
            QTest::addRow("%s letters", name) << f << "x7y"
                                              << "7";
        }
    }
    void theNumberFieldsTakeOneToNinetyNine()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        newPage();
        // The pointer from qPrintable lives until the end of the statement, so it is made anew for
        // each call and not kept in a variable.
        SkyletTest::type(page(), qPrintable(name), typed);
        QCOMPARE(field(qPrintable(name))->text(), shown);
    }

    void emptiedNumbersKeepTheStoredOnes()
    {
        Settings::setRetryAttempts(4);
        Settings::setRetryInterval(20);
        newPage();
        SkyletTest::type(page(), "_attemptsFld", "");
        SkyletTest::type(page(), "_intervalFld", "");
        // An empty field has no number to store. save() keeps the stored 4 and 20 and also writes
        // them back into the fields, so the page does not go on showing blanks.
        _page->save();
        QCOMPARE(_store.stored(Settings::RETRY_ATTEMPTS).toUInt(), 4u);
        QCOMPARE(_store.stored(Settings::RETRY_INTERVAL).toUInt(), 20u);
        QCOMPARE(field("_attemptsFld")->text(), QString("4"));
        QCOMPARE(field("_intervalFld")->text(), QString("20"));
    }

    // The desktop stands in for an unset folder, and OK does not pin it.
    void theDesktopIsNotStored()
    {
        newPage();
        QCOMPARE(field("_folderFld")->text(), Bren::Core::desktopFolder());
        _page->save();
        // The check is for the key being absent, not for an empty value. Once stored, the desktop
        // path would count as the user's own choice from then on.
        QVERIFY(!_store.storedHas(Settings::DOWNLOADS_DEFAULT_DIR));
    }

    void askingStillStoresTheFolder()
    {
        _user.folderAnswer = folderIn("downloads");
        newPage();
        // The folder has to be chosen first, because the next click disables the browse button.
        click(page(), "_folderBrowseBtn");
        click(page(), "_promptSaveBtn");
        QVERIFY(!field("_folderFld")->isEnabled());
        QVERIFY(!child(page(), "_folderBrowseBtn")->isEnabled());
        _page->save();
        QCOMPARE(_store.stored(Settings::DOWNLOADS_PROMPT_FOR_DIR), QVariant(true));
        // A disabled field still takes part in save(), so the folder is there when the user goes
        // back to saving without being asked.
        QCOMPARE(_store.stored(Settings::DOWNLOADS_DEFAULT_DIR), QVariant(_user.folderAnswer));
        click(page(), "_autoSaveBtn");
        QVERIFY(field("_folderFld")->isEnabled());
        QVERIFY(child(page(), "_folderBrowseBtn")->isEnabled());
    }

    // The values go into the store as they are, past the setters, as an old or edited database
    // might hold them. 250 attempts are shown as 99, level 7 falls back to entry 0, and so does a
    // unit stored as the number 2, although 2 is the index of hours.
    void storedValues_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("attempts");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("level");
        QTest::newRow("defaults") << QVariantMap{} << "3" << 0 << 0;
        QTest::newRow("capped attempts") << QVariantMap{{"retry.attempts", 250u}} << "99" << 0 << 0;
        QTest::newRow("unit of the wrong type") << QVariantMap{{"retry.unit", 2}} << "3" << 0 << 0;
        QTest::newRow("unknown level") << QVariantMap{{"logging.level", 7}} << "3" << 0 << 0;
        QTest::newRow("hours, trace")
            << QVariantMap{{"retry.unit", "hours"}, {"logging.level", 2}} << "3" << 2 << 2;
    }
    void storedValues()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, attempts);
        QFETCH(int, unit);
        QFETCH(int, level);
        // The values must be in place before the page is built, since it is never told to reload
        // here.
        _store.put(stored);
        newPage();
        QCOMPARE(field("_attemptsFld")->text(), attempts);
        QCOMPARE(combo("_intervalUnitCmb")->currentIndex(), unit);
        QCOMPARE(combo("_logLevelCmb")->currentIndex(), level);
    }

    // The framework's next retry waits the saved interval in seconds.
    void aFailureIsRetriedAsSaved_data()
    {
        QTest::addColumn<QString>("attempts");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("seconds");
        // The expected seconds are the interval times the length of the unit: 99 x 3600 = 356400,
        // 3 x 60 = 180, and 7 x 1 = 7. The first row is the longest wait the page can save.
        QTest::newRow("99 hours") << "1"
                                  << "99" << 2 << 356400;
        QTest::newRow("3 minutes") << "2"
                                   << "3" << 1 << 180;
        QTest::newRow("7 seconds") << "5"
                                   << "7" << 0 << 7;
    }
    void aFailureIsRetriedAsSaved()
    {
        QFETCH(QString, attempts);
        QFETCH(QString, interval);
        QFETCH(int, unit);
        QFETCH(int, seconds);
        newPage();
        SkyletTest::type(page(), "_attemptsFld", attempts);
        SkyletTest::type(page(), "_intervalFld", interval);
        pick(combo("_intervalUnitCmb"), unit);
        _page->save();
        ManagedTestTransfer transfer;
        Framework::instance()->add(&transfer);
        QCOMPARE(transfer.starts, 1);
        transfer.fail();
        // The first number is what is left after the coming retry: 5 saved attempts give 4 with a
        // wait of 7 seconds, and 1 saved attempt gives 0.
        QCOMPARE(transfer.retries, (QList<QPair<int, int>>{{attempts.toInt() - 1, seconds}}));
        QVERIFY(Framework::instance()->isRetrying(&transfer));
        // The framework is still waiting to retry a transfer that lives on this stack, so the wait
        // is ended before the object goes.
        transfer.stop();
    }

    // Two attempts mean two retries on top of the first run, so there are three starts in all. The
    // recorded pairs count down from 1 to 0, each with a wait of one second, and the third failure
    // ends the transfer.
    void retriesEndAfterTheSavedAttempts()
    {
        newPage();
        SkyletTest::type(page(), "_attemptsFld", "2");
        SkyletTest::type(page(), "_intervalFld", "1");
        pick(combo("_intervalUnitCmb"), 0);
        _page->save();
        ManagedTestTransfer transfer;
        QSignalSpy done(Framework::instance(), &Framework::doneTransfer);
        Framework::instance()->add(&transfer);
        transfer.fail();
        QTRY_COMPARE(transfer.starts, 2);
        transfer.fail();
        QTRY_COMPARE(transfer.starts, 3);
        // The framework must not report the transfer as done while it has a retry left.
        QCOMPARE(done.count(), 0);
        transfer.fail();
        QCOMPARE(done.count(), 1);
        QCOMPARE(transfer.retries, (QList<QPair<int, int>>{{1, 1}, {0, 1}}));
    }

    // Switched off, the retry values are still stored, and the framework retries nothing.
    void retryOff()
    {
        newPage();
        // The unit is picked while retrying is still on, because clearing the check box disables
        // the unit box along with the rest.
        pick(combo("_intervalUnitCmb"), 2);
        click(page(), "_retryChk");
        for (const char* name : {"_attemptsLbl", "_attemptsFld", "_attemptsUnitLbl", "_intervalLbl",
                                 "_intervalDescriptionLbl", "_intervalFld", "_intervalUnitCmb"})
            QVERIFY2(!child(page(), name)->isEnabled(), name);
        _page->save();
        QCOMPARE(_store.stored(Settings::RETRY_ENABLE), QVariant(false));
        QCOMPARE(_store.stored(Settings::RETRY_UNIT), QVariant("hours"));
        ManagedTestTransfer transfer;
        QSignalSpy done(Framework::instance(), &Framework::doneTransfer);
        Framework::instance()->add(&transfer);
        transfer.fail();
        // There is no waiting here: with retrying off, the failure ends the transfer within the
        // call to fail().
        QCOMPARE(done.count(), 1);
        QVERIFY(transfer.retries.isEmpty());
    }

    void traceLinesReachTheLogRightAfterOk()
    {
        // The recorder starts at Info, a level that leaves out trace lines. The first line, sent
        // after the pick, must be dropped, and the second must be logged as soon as save() has
        // returned.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);
        newPage();
        pick(combo("_logLevelCmb"), 2);
        Ux::Core::trace("picked, not saved");
        _page->save();
        Ux::Core::trace("saved");
        QCOMPARE(log.lines().filter("Trace: picked").size(), 0);
        QCOMPARE(log.count("Trace: saved"), 1);
    }
};

SKYLET_TEST_MAIN(TestTransfersPrefWidget)
#include "tst_transfersprefwidget.moc"
