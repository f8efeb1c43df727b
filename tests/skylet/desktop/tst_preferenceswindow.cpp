/*
 * Works the shared preferences window through its toolbar, buttons and shortcuts, and compares
 * what the widgets show with what Settings holds. init opens a store and resets the question
 * answerer before each test, and cleanup closes the store. Most tests call open(), make edits with
 * the page helpers, then leave by OK or some way of closing. Tests of persistence go on through
 * restart(), which reopens the stores and shows the window again, so values must come back from
 * storage. The Security page differs from the other four: its host is kept without OK.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "PrefPageSupport.h"
#include "SecurityFixture.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/PreferencesWindow.h>
#include <desktop/SecurityPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Skylet;
using SkyletTest::child;

namespace {

// Listed in the order of the stacked pages, so one index serves for both the button and the page.
// The loops over the buttons count on exactly five entries.
const char* const PAGE_ACTIONS[] = {"_actionGeneral", "_actionTransfers", "_actionNetwork",
                                    "_actionBandwidth", "_actionSecurity"};
// Compared as a whole with the recorded question, so the spaces and line breaks count too.
const QString EMPTY_KEST_PORT_QUESTION = QStringLiteral(
    "Network preferences contains errors. \nKEST Port is empty. Valid range is 0 to 65535. "
    "Value will be set to 0.\n\nDo you want to continue?");

} // namespace

// The one preferences window with its five real pages over a database file and the settings
// file, worked with mouse and keys as a new user would.
class TestPreferencesWindow : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    // Records the questions the window asks and answers them with boxAnswer.
    SkyletTest::QuestionAnswerer _user;

    // Fetched on each call instead of being kept in a field, so the helpers hold no window pointer
    // across restart().
    static PreferencesWindow* window() { return TheCreator::preferencesWindow(); }
    static QStackedWidget* stack() { return child<QStackedWidget>(window(), "_stackedWidget"); }
    // The toolbar makes the buttons for its actions itself, so a button is found through its
    // action and not by an object name.
    static QToolButton* pageButton(int index)
    {
        auto* toolBar = child<QToolBar>(window(), "toolBar");
        return qobject_cast<QToolButton*>(
            toolBar->widgetForAction(child<QAction>(window(), PAGE_ACTIONS[index])));
    }
    // The indexes of the checked page buttons.
    static QList<int> checkedButtons()
    {
        QList<int> checked;
        for (int i = 0; i < 5; ++i) {
            if (pageButton(i)->isChecked())
                checked << i;
        }
        return checked;
    }
    // Waits for the window to be active because focus and shortcuts depend on it. A failed check
    // here returns only from this helper; the calling test carries on with the failure recorded.
    void open()
    {
        TheCreator::utils()->setPromptResponder(&_user);
        window()->display();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }
    void showPage(int index) { QTest::mouseClick(pageButton(index), Qt::LeftButton); }
    void click(const char* button) { SkyletTest::click(window(), button); }

    // One edit on each of the four pages that OK saves, and one on the Security page.
    void editEveryPage()
    {
        // Each page is brought to the front before its controls are used, since the mouse clicks
        // need them visible.
        showPage(0);
        click("_openChk");
        showPage(1);
        click("_retryChk");
        showPage(2);
        click("_useKestBtn");
        SkyletTest::type(window(), "_kestPortEdt", "4040");
        showPage(3);
        click("_limitDownloadBtn");
        showPage(4);
        SkyletTest::typeKeys(child(window(), "_trustedAddressFld"), "kept.example");
        // Takes effect straight away; closingDropsEdits finds this host still trusted after the
        // window was cancelled.
        click("_trustedAddBtn");
    }
    // Whether the four pages show, and the settings hold, the edits of editEveryPage.
    static QList<bool> editsShownAndStored()
    {
        // Four pairs, each with the widget first and the stored setting second. The open and retry
        // boxes start checked, so their edit is an uncheck and the values are negated. All eight
        // are true when the edits are saved and shown, and all false when they are dropped.
        return {!child<QCheckBox>(window(), "_openChk")->isChecked(),
                !Settings::transfersOpenOnBegin(),
                !child<QCheckBox>(window(), "_retryChk")->isChecked(),
                !Settings::retryEnable(),
                child<QLineEdit>(window(), "_kestPortEdt")->text() == "4040",
                Settings::proxyKestUse() && Settings::proxyKestPort() == 4040,
                child<QAbstractButton>(window(), "_limitDownloadBtn")->isChecked(),
                Settings::connectionLimitDownloadEnable()};
    }
    // Returns false if the stores cannot be reopened, so callers wrap it in QVERIFY. On success
    // the window is open again with the responder set.
    bool restart()
    {
        if (!SkyletTest::restartStores(_store))
            return false;
        open();
        return true;
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        QVERIFY(_store.open());
        // The model is one shared instance, so it is loaded again from the store that was just
        // opened.
        ContentProtectionHostsModel::instance()->load();
        // Clears the questions recorded by the previous test; okSavesTheFourPages relies on the
        // list starting empty.
        _user = SkyletTest::QuestionAnswerer();
        // Retries are on and the KEST proxy off at first, so that each edit is a change.
        Settings::setRetryEnable(true);
    }
    void cleanup() { _store.close(); }

    void theWindow()
    {
        open();
        QCOMPARE(window()->windowTitle(), QString("Preferences - Brenmar Skylet"));
        const Qt::WindowFlags flags = window()->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(window()->styleSheet(),
                 QString("QToolBar{border-style:outset; border-width: 1px; border-color: gray; "
                         "background-color:qlineargradient(spread:pad, x1:1, y1:1, x2:1, y2:0, "
                         "stop:0 rgba(100, 100, 100, 70), stop:1 rgba(255, 255, 255, 200));}"));
        auto* toolBar = child<QToolBar>(window(), "toolBar");
        QCOMPARE(toolBar->styleSheet(), QString("QToolButton{font-size:10pt;}"));
        QVERIFY(!toolBar->isMovable());
        QVERIFY(!toolBar->isFloatable());
        QCOMPARE(toolBar->iconSize(), QSize(32, 32));
        QCOMPARE(toolBar->actions().size(), 5);
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(pageButton(i)->autoExclusive());
            // value(0) gives an invalid size for an icon without any sizes, so the comparison
            // fails instead of reading past the end of the list.
            QCOMPARE(pageButton(i)->icon().availableSizes().value(0), QSize(32, 32));
            texts << pageButton(i)->text();
        }
        QCOMPARE(texts,
                 (QStringList{"General", "Transfers", "Network", "Bandwidth", "Security"}));
        QCOMPARE(stack()->count(), 5);
        // The cast gives null for any other widget, which ties index 4 to the Security page.
        QVERIFY(qobject_cast<SecurityPrefWidget*>(stack()->widget(4)));
        QCOMPARE(stack()->currentIndex(), 0);
        QCOMPARE(checkedButtons(), QList<int>{0});
        QCOMPARE(child<QAction>(window(), "_actionNextPanel")->shortcut(),
                 QKeySequence("Ctrl+Tab"));
    }

    // OK saves the four pages without a question, closes, and the values are there when the
    // agent next starts; the Security page's host too.
    void okSavesTheFourPages()
    {
        open();
        editEveryPage();
        click("_okBtn");
        // Port 4040 is valid, so OK has nothing to ask about.
        QVERIFY(_user.questions.isEmpty());
        QVERIFY(!window()->isVisible());
        // Reading back after a restart shows that the values came from storage and not from
        // widgets still holding the edits.
        QVERIFY(restart());
        QCOMPARE(editsShownAndStored(), QList<bool>(8, true));
        QVERIFY(TheCreator::hostsModel()->isTrusted("kept.example"));
    }

    // Every way of closing drops the edits of the four pages; the Security page's stay.
    void closingDropsEdits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close button") << "close button";
        QTest::newRow("ctrl+w") << "ctrl+w";
        QTest::newRow("ctrl+f4") << "ctrl+f4";
    }
    void closingDropsEdits()
    {
        QFETCH(QString, how);
        open();
        editEveryPage();
        // The close button is imitated by closing the native window, while the two shortcuts are
        // sent as keys to the window itself.
        if (how == "cancel")
            click("_cancelBtn");
        else if (how == "close button")
            window()->windowHandle()->close();
        else if (how == "ctrl+w")
            QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        else
            QTest::keyClick(window(), Qt::Key_F4, Qt::ControlModifier);
        QTRY_VERIFY(!window()->isVisible());
        // Shown again in the same run first: the widgets must have been reset, not just left
        // unsaved. The restart below then checks the stored side.
        window()->display();
        QCOMPARE(editsShownAndStored(), QList<bool>(8, false));
        QVERIFY(restart());
        QCOMPARE(editsShownAndStored(), QList<bool>(8, false));
        // Adding a host does not wait for OK, so it outlives every way of closing.
        QVERIFY(TheCreator::hostsModel()->isTrusted("kept.example"));
    }

    // Invalid Network fields ask first: No saves nothing and keeps the window and its edits,
    // Yes saves all four pages.
    void invalidNetworkFieldsAsk_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }
    void invalidNetworkFieldsAsk()
    {
        QFETCH(int, answer);
        open();
        showPage(0);
        // A valid edit on another page, which shows whether the answer decides over all pages or
        // just the Network page.
        click("_openChk");
        showPage(2);
        click("_useKestBtn");
        SkyletTest::type(window(), "_kestPortEdt", "");
        // Must be set before OK is clicked, because the question is asked and answered during that
        // click.
        _user.boxAnswer = answer;
        click("_okBtn");
        QCOMPARE(_user.questions, QStringList{EMPTY_KEST_PORT_QUESTION});
        QCOMPARE(_user.seenParent, static_cast<QWidget*>(window()));
        // With No the window stays on page 2 with its edits, and the settings keep their start
        // values: open on begin true, KEST use false. With Yes the window closes and both values
        // are reversed.
        const bool yes = answer == QMessageBox::Yes;
        QCOMPARE(window()->isVisible(), !yes);
        if (!yes) {
            QCOMPARE(stack()->currentIndex(), 2);
            QVERIFY(child<QLineEdit>(window(), "_kestPortEdt")->text().isEmpty());
            QVERIFY(!child<QCheckBox>(window(), "_openChk")->isChecked());
        }
        QCOMPARE(Settings::transfersOpenOnBegin(), !yes);
        QCOMPARE(Settings::proxyKestUse(), yes);
        // The same expectations again from the stored state, so a No must not have left a partial
        // save behind.
        QVERIFY(restart());
        QCOMPARE(Settings::transfersOpenOnBegin(), !yes);
        QCOMPARE(Settings::proxyKestUse(), yes);
    }

    // The page keys wrap around, also with the focus inside the Security page's tabs, and check
    // only the button of the page shown.
    void pageKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        // The flags are stored as int columns and cast back to Qt types in the test.
        const int ctrl = int(Qt::ControlModifier);
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        // Forward from the last page, 4, wraps to 0; the next row goes backward from 0 to 4.
        QTest::newRow("security, ctrl+tab") << 4 << int(Qt::Key_Tab) << ctrl << 0;
        QTest::newRow("general, ctrl+shift+tab") << 0 << int(Qt::Key_Tab) << ctrlShift << 4;
        // Shift with Tab can arrive as the separate key Backtab, so both forms must lead to the
        // same page.
        QTest::newRow("general, ctrl+shift+backtab") << 0 << int(Qt::Key_Backtab) << ctrlShift
                                                     << 4;
        QTest::newRow("network, ctrl+tab") << 2 << int(Qt::Key_Tab) << ctrl << 3;
        QTest::newRow("transfers, ctrl+shift+tab") << 1 << int(Qt::Key_Tab) << ctrlShift << 0;
    }
    void pageKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        open();
        showPage(from);
        // On the Security page the focus goes inside a tab widget, which has its own use for
        // Ctrl+Tab; the key must still turn the window's page and not the inner tab.
        QWidget* focus = child(window(), from == 4 ? "_trustedAddressFld" : "_okBtn");
        focus->setFocus();
        // Focus may arrive only after some events, so it is waited for before the key is sent.
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(stack()->currentIndex(), to);
        QCOMPARE(checkedButtons(), QList<int>{to});
    }

    // A press of any mouse button on a page button switches the page before the release.
    void aPressSwitchesThePage_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void aPressSwitchesThePage()
    {
        QFETCH(int, button);
        open();
        QTest::mousePress(pageButton(3), Qt::MouseButton(button));
        // Checked between press and release, since a plain button would act only on the release.
        QCOMPARE(stack()->currentIndex(), 3);
        QTest::mouseRelease(pageButton(3), Qt::MouseButton(button));
        QCOMPARE(stack()->currentIndex(), 3);
        // A button checks itself only for the left mouse button, so in the right and middle rows
        // the checked state has to follow from the page switch.
        QCOMPARE(checkedButtons(), QList<int>{3});
    }

    // The window is closed and opened again without a restart, so the page is remembered by the
    // running window.
    void theWindowReopensOnItsLastPage()
    {
        open();
        showPage(2);
        click("_cancelBtn");
        QVERIFY(!window()->isVisible());
        open();
        QCOMPARE(stack()->currentIndex(), 2);
        QCOMPARE(checkedButtons(), QList<int>{2});
    }

    void aRightClickOnTheToolbarOpensNoMenu()
    {
        open();
        auto* toolBar = child<QToolBar>(window(), "toolBar");
        // A menu would run its own loop; this closes it again and notes that it was there.
        bool menuSeen = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&menuSeen] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuSeen = true;
                popup->close();
            }
        });
        closer.start(10);
        // A point 5 pixels inside the right edge at half height, meant to lie beyond the last
        // button. A bar of 600 by 50 gives (595, 25).
        const QPoint free(toolBar->width() - 5, toolBar->height() / 2);
        QTest::mouseClick(toolBar, Qt::RightButton, Qt::NoModifier, free);
        // The simulated click delivers only mouse events, so the context menu request is sent
        // separately, with both the local and the global position.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, free, toolBar->mapToGlobal(free));
        QCoreApplication::sendEvent(toolBar, &menuEvent);
        // Lets anything the two events have queued run before the check for a menu.
        QCoreApplication::processEvents();
        QVERIFY(!menuSeen);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A language change shows the window and its pages in German and reloads the pages, so that
    // unsaved edits and half-typed addresses are gone.
    void aLanguageChangeReloadsThePages()
    {
        open();
        showPage(0);
        // An unsaved edit; the box must be checked again after the reload, as the stored setting
        // was never changed.
        click("_openChk");
        showPage(4);
        SkyletTest::typeKeys(child(window(), "_restrictedAddressFld"), "half");
        SkyletTest::German german;
        QVERIFY(german.loaded());
        // Retried because language change events are posted to the widgets and arrive only when
        // events are processed. The checks below rely on this wait.
        QTRY_COMPARE(window()->windowTitle(), QString("Einstellungen - Brenmar Skylet"));
        QCOMPARE(pageButton(4)->text(), QString("Sicherheit"));
        QCOMPARE(child<QPushButton>(window(), "_cancelBtn")->text(), QString("Abbrechen"));
        QVERIFY(child<QCheckBox>(window(), "_openChk")->isChecked());
        // Decoded from UTF-8 because of the umlauts; the ampersand marks the shortcut letter and
        // is part of the text.
        QCOMPARE(child<QCheckBox>(window(), "_openChk")->text(),
                 QString::fromUtf8("Übertragungsfenster ö&ffnen, wenn eine Übertragung "
                                   "hinzugefügt wird"));
        QVERIFY(child<QLineEdit>(window(), "_restrictedAddressFld")->text().isEmpty());
        // The reload resets the contents of the pages but not which page is shown.
        QCOMPARE(stack()->currentIndex(), 4);
    }
};

SKYLET_TEST_MAIN(TestPreferencesWindow)
#include "tst_preferenceswindow.moc"
