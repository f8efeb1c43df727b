/*
 * Drives one initialised SkyletApplication through its tray icon, menu entries, shortcuts, quit
 * requests and transfer signals, and judges the outcome by window visibility, logged messages and
 * recorded prompts. initTestCase() sets the application up once, and the cases all work on that
 * same object and its windows. init() and cleanup() therefore reset the scripted user, windows,
 * transfers and settings around each data row. The quit cases end in loopResult(), which runs the
 * event loop and so tells a pending quit from none.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/ScriptedUser.h"
#include "../transfers/TransferListSupport.h"
#include "LogRecorder.h"
#include "StubViewer.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <desktop/AboutWindow.h>
#include <desktop/KestTransferInspectorWindow.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/TransferManager.h>

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

#include <memory>

using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::LogRecorder;

namespace {

// The cast is unchecked and relies on qApp being of the class named in SKYLET_TEST_APP_CLASS.
Skylet::SkyletApplication* application()
{
    return static_cast<Skylet::SkyletApplication*>(qApp);
}

QSystemTrayIcon* trayIcon()
{
    return application()->findChild<QSystemTrayIcon*>();
}

// Other windows (a transfer row's context menu) have top-level menus of their own.
QMenu* trayMenu()
{
    return trayIcon()->contextMenu();
}

// The match is exact and includes the mnemonic's ampersand: "&Quit" finds the entry, "Quit" gives
// null. The texts are the untranslated English ones.
QAction* entry(const QString& text)
{
    for (QAction* action : trayMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}


// Notes whether the application was asked to quit.
class QuitWatch : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Quit)
            seen = true;
        // False lets the event go on to the application, which still has to end the loop; the
        // watch just takes note.
        return false;
    }
};

// Runs the event loop: a quit asked for before ends it with 0; otherwise a marker posted behind
// everything asked so far ends it with 5.
int loopResult()
{
    // Posted events arrive in order, so a quit asked for earlier reaches the watch before the
    // marker runs. The marker then does nothing and exec() returns 0. Without the test of seen,
    // the marker could run in the same round of events and replace that 0 with 5. With no quit
    // pending, the marker is what keeps exec() from waiting forever.
    QuitWatch watch;
    qApp->installEventFilter(&watch);
    QMetaObject::invokeMethod(
        qApp, [&watch] { if (!watch.seen) QCoreApplication::exit(5); }, Qt::QueuedConnection);
    const int code = QApplication::exec();
    qApp->removeEventFilter(&watch);
    return code;
}

// Hidden windows count too, since topLevelWidgets() lists widgets whether or not they are shown.
// That includes the test's own _monitor, so callers compare with an earlier count and not with a
// fixed number.
QList<Skylet::KestTransferInspectorWindow*> monitorWindows()
{
    QList<Skylet::KestTransferInspectorWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Skylet::KestTransferInspectorWindow*>(widget))
            windows << window;
    }
    return windows;
}

} // namespace

// The tray icon, its menu, the shortcuts and the application's reactions to quit requests and to
// the transfer list, on the agent as its start-up leaves it (offscreen, so without a tray).
class TestApplicationTray : public QObject
{
    Q_OBJECT

    SkyletTest::StubViewer _viewer;
    // Answers the prompts and records in shown which ones appeared. Its whileShown callback runs
    // while a prompt is open, which lets a case act from inside it.
    ScriptedUser _user;
    // Owned here because a data row of theWindowsCarryTheShortcuts() holds a bare pointer to it,
    // which must stay valid after the data function has returned.
    std::unique_ptr<Skylet::KestTransferInspectorWindow> _monitor;

    // A transfer admitted as a page adds it; held queued, so it stays active.
    QString admit(bool allowDialogs)
    {
        // Gives an empty string if the request cannot be read or the manager refuses it; add() is
        // not tried after a failed deSerialize(). The code and error text are dropped, so a caller
        // has to check the id or the manager's counts.
        const QString id = SkyletTest::newTransferId();
        Skylet::TransferPropertyMap request = SkyletTest::requestMap(id, "app");
        request["allow_dialogs"] = allowDialogs;
        QPointer<Transfer> transfer = new Transfer();
        quint16 code = 0;
        QString error;
        if (!transfer->deSerialize(request, true)
            || !TheCreator::transferManager()->add(transfer, false, &code, &error))
            return QString();
        return id;
    }

    // Cases compare the visibility of these windows directly, so one left open by an earlier row
    // would give a wrong result.
    void hideWindows()
    {
        TheCreator::transfersWindow()->hide();
        TheCreator::preferencesWindow()->hide();
        TheCreator::aboutWindow()->hide();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: the application is registered before initialize() runs, and transfers
        // are held only once initialize() has returned.
        TheCreator::setApplication(application());
        // Start-up installs the agent's message handler; this test's own stays in place.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        // qInstallMessageHandler() returns the previous handler, so installing null is a way to
        // read the current one. It is put back at once to keep receiving messages during start-up,
        // and again after initialize() has replaced it.
        qInstallMessageHandler(testHandler);
        application()->initialize();
        qInstallMessageHandler(testHandler);
        // With nothing leaving the queue, the counts of active transfers stay predictable and no
        // transfer finishes in the middle of a case.
        SkyletTest::holdEveryTransferQueued();
        QVERIFY(trayMenu());
        QVERIFY(trayIcon());
    }

    void init()
    {
        // A fresh value drops the recorded prompts, the answer and whileShown, whose lambda refers
        // to local variables of a case that has already returned. The object's address stays the
        // same, so the responder set next is the same member each time.
        _user = ScriptedUser();
        TheCreator::utils()->setPromptResponder(&_user);
        _viewer.clear();
        hideWindows();
    }
    void cleanup()
    {
        TheCreator::utils()->setPromptResponder(nullptr);
        // Triggering an entry can start a program. Killing it and waiting for its end keeps it
        // from running on into the next case.
        for (QProcess* process : TheCreator::transfersWindow()->findChildren<QProcess*>()) {
            process->kill();
            process->waitForFinished();
        }
        Skylet::TransferManager* transfers = TheCreator::transferManager();
        // "app" is the same value that admit() puts into its requests, so this finds the transfers
        // the cases have added.
        for (const QPointer<Transfer>& transfer : transfers->transfersFor("app", 0))
            transfers->remove(transfer);
        // aNewTransfer() and closeOnComplete() change these two settings; the other cases count on
        // the values set here.
        Settings::setTransfersOpenOnBegin(true);
        Settings::setTransfersCloseOnComplete(false);
        hideWindows();
    }

    // "*" marks the default entry, "-" a separator; behind "|" the shortcut.
    void theMenu()
    {
        QStringList entries;
        for (QAction* action : trayMenu()->actions()) {
            if (action->isSeparator()) {
                entries << "-";
                continue;
            }
            const QString mark = action == trayMenu()->defaultAction() ? "*" : "";
            entries << mark + action->text() + "|" + action->shortcut().toString();
            QVERIFY(action->icon().isNull());
            // An application-wide context lets the shortcut fire whichever of the application's
            // windows is active, not just the one that owns the action.
            if (!action->shortcut().isEmpty())
                QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
        }
        // Comparing one list checks the texts, the shortcuts, the order and the place of the
        // separator together. Quit ends in a bare "|" because it has no shortcut.
        QCOMPARE(entries, (QStringList{"*&Transfers|Ctrl+T", "&Unlock encrypted files|Ctrl+R",
                                       "&Open log folder...|Ctrl+L", "-",
                                       "&Preferences...|Ctrl+P", "&About...|Shift+F1",
                                       "&Quit|"}));
        QCOMPARE(trayIcon()->contextMenu(), trayMenu());
        QCOMPARE(trayIcon()->toolTip(), QString("Brenmar Skylet"));
        QVERIFY(!trayIcon()->icon().isNull());
    }

    // Everything but Quit, so that the shortcuts work while either window is active.
    void theWindowsCarryTheShortcuts_data()
    {
        QTest::addColumn<QWidget*>("window");
        QTest::newRow("preferences") << static_cast<QWidget*>(TheCreator::preferencesWindow());
        QTest::newRow("transfers") << static_cast<QWidget*>(TheCreator::transfersWindow());
        // A null transfer is enough here, as just the window's list of actions is looked at.
        _monitor = std::make_unique<Skylet::KestTransferInspectorWindow>(QPointer<Transfer>());
        QTest::newRow("transfer monitor") << static_cast<QWidget*>(_monitor.get());
    }
    void theWindowsCarryTheShortcuts()
    {
        QFETCH(QWidget*, window);
        QList<QAction*> expected;
        for (const char* text : {"&Unlock encrypted files", "&Open log folder...", "&Transfers",
                                 "&Preferences...", "&About..."})
            expected << entry(text);
        QList<QAction*> carried = window->actions();
        // A window may have actions of its own, so those are dropped before comparing. The order
        // of the rest still counts, and it differs from the menu's: Transfers comes third here but
        // first in the menu.
        carried.removeIf([&](QAction* action) { return !expected.contains(action); });
        QCOMPARE(carried, expected);
        QVERIFY(!window->actions().contains(entry("&Quit")));
    }

    void eachEntry_data()
    {
        // The column shown names the window that must open, or is empty if all three must stay
        // hidden. An empty logged means that the log is not checked.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");

        QTest::newRow("transfers") << "&Transfers" << "transfers" << "";
        QTest::newRow("unlock") << "&Unlock encrypted files" << ""
                                << "Info: Spawn: \"" + application()->sealixPath() + "\" ";
        QTest::newRow("log folder") << "&Open log folder..." << ""
                                    << "Info: Opening in file viewer: "
                                           + Skylet::ApplicationInfo::logFile();
        QTest::newRow("preferences") << "&Preferences..." << "preferences" << "";
        QTest::newRow("about") << "&About..." << "about" << "";
    }
    void eachEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        LogRecorder log;

        entry(text)->trigger();

        // All three windows are checked in each row, so an entry that opens a second window fails
        // as well. For "about", the first two comparisons expect false and the third true.
        QCOMPARE(TheCreator::transfersWindow()->isVisible(), shown == "transfers");
        QCOMPARE(TheCreator::preferencesWindow()->isVisible(), shown == "preferences");
        QCOMPARE(TheCreator::aboutWindow()->isVisible(), shown == "about");
        if (!logged.isEmpty())
            QCOMPARE(log.count(logged), 1);
    }

    void ctrlPInTheTransfersWindow()
    {
        Skylet::TransfersWindow* window = TheCreator::transfersWindow();
        window->Display(false);
        // Shortcuts are matched against the active window, so a key sent before activation could
        // go unanswered.
        QVERIFY(QTest::qWaitForWindowActive(window));

        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);

        QVERIFY(window->isVisible());
        QVERIFY(TheCreator::preferencesWindow()->isVisible());
    }

    void trayActivation_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("shown");

        QTest::newRow("click") << QSystemTrayIcon::Trigger << true;
        QTest::newRow("context menu") << QSystemTrayIcon::Context << false;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << false;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
    }
    void trayActivation()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, shown);

        // The signal is emitted by hand because there is no tray offscreen to click on. A plain
        // click must show the transfers window; the other reasons must leave it hidden.
        emit trayIcon()->activated(reason);

        QCOMPARE(TheCreator::transfersWindow()->isVisible(), shown);
    }

    void quit_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("inPrompt");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<QStringList>("shown");

        // NoButton stands for rows in which no message box is expected, so the answer plays no
        // part.
        const int none = QMessageBox::NoButton;
        QTest::newRow("nothing active") << false << none << false << true << QStringList();
        QTest::newRow("one running, No")
            << true << int(QMessageBox::No) << false << false << QStringList{"message"};
        QTest::newRow("one running, Yes")
            << true << int(QMessageBox::Yes) << false << true << QStringList{"message"};
        QTest::newRow("in a login prompt")
            << false << none << true << false << QStringList{"login"};
    }
    void quit()
    {
        QFETCH(bool, running);
        QFETCH(int, answer);
        QFETCH(bool, inPrompt);
        QFETCH(bool, quits);
        QFETCH(QStringList, shown);
        const QString id = running ? admit(false) : QString();
        QCOMPARE(TheCreator::transferManager()->numActive(), running ? 1 : 0);
        _user.messageAnswer = answer;
        // Starting from the opposite of the expected value makes the case fail if whileShown is
        // never called and result is never set.
        bool result = !quits;

        if (inPrompt) {
            // The quit is asked for while the login prompt is still open. It must be refused
            // without a message box, so shown holds "login" alone.
            _user.whileShown = [&] { result = application()->quitTriggered(); };
            QString user;
            QString password;
            bool remember = false;
            TheCreator::utils()->promptForAuthentication("127.0.0.1", &user, &password, &remember);
        } else {
            result = application()->quitTriggered();
        }

        QCOMPARE(result, quits);
        QCOMPARE(_user.shown, shown);
        // The return value alone does not prove a quit, so the loop has to agree. For "one
        // running, Yes", quitTriggered() gives true and the loop 0; for "one running, No", they
        // give false and 5.
        QCOMPARE(loopResult(), quits ? 0 : 5);
        // Even after a Yes the transfer is still queued: agreeing to quit does not by itself
        // change its state.
        if (running)
            QCOMPARE(TheCreator::transferManager()->transfer(id)->state(), int(Transfer::Queued));
    }

    // As the tray's Quit: refused while a prompt is open.
    void aCloseEventAsksToQuit_data()
    {
        QTest::addColumn<bool>("inPrompt");
        QTest::newRow("no prompt") << false;
        QTest::newRow("in a prompt") << true;
    }
    void aCloseEventAsksToQuit()
    {
        QFETCH(bool, inPrompt);
        // A new QCloseEvent starts out accepted, so finding it not accepted below shows that the
        // application turned it down. Any quit then comes through the event loop, which gives 0
        // without a prompt and 5 within one.
        QCloseEvent close;
        bool handled = false;
        const auto send = [&] { handled = QCoreApplication::sendEvent(application(), &close); };

        if (inPrompt) {
            _user.whileShown = send;
            QString passphrase;
            bool skip = false;
            TheCreator::utils()->promptForPassphrase(false, &passphrase, &skip, false);
        } else {
            send();
        }

        QVERIFY(handled);
        QVERIFY(!close.isAccepted());
        QCOMPARE(loopResult(), inPrompt ? 5 : 0);
    }

    void aLocaleChangeLoadsTheTranslations()
    {
        LogRecorder log;
        QEvent change(QEvent::LocaleChange);

        QCoreApplication::sendEvent(application(), &change);

        // What follows "locale: " depends on the machine, so the search stops there.
        QCOMPARE(log.countContaining("Info: SkyletApplication::retranslate() locale: "), 1);
        QCOMPARE(entry("&Quit")->text(), QString("&Quit"));
    }

    void aNewTransfer_data()
    {
        QTest::addColumn<bool>("allowDialogs");
        QTest::addColumn<bool>("openOnBegin");
        QTest::addColumn<bool>("shown");

        // The window opens if both the request and the setting allow it; each of the other two
        // rows switches one of them off.
        QTest::newRow("opens the window") << true << true << true;
        QTest::newRow("no dialogs") << false << true << false;
        QTest::newRow("open-on-begin off") << true << false << false;
    }
    void aNewTransfer()
    {
        QFETCH(bool, allowDialogs);
        QFETCH(bool, openOnBegin);
        QFETCH(bool, shown);
        Settings::setTransfersOpenOnBegin(openOnBegin);
        const int monitors = monitorWindows().size();
        LogRecorder log;

        QVERIFY(!admit(allowDialogs).isEmpty());

        QCOMPARE(_user.shown, QStringList());
        QCOMPARE(log.count("Debug: Application: onTransferCreated"), 1);
        QCOMPARE(TheCreator::transfersWindow()->isVisible(), shown);
        // One monitor window is added per transfer in all three rows, including those in which the
        // transfers window stays hidden.
        QCOMPARE(monitorWindows().size(), monitors + 1);
    }

    // A stopped transfer keeps the window open on completion; once it is gone, the next
    // completion hides it.
    void closeOnComplete_data()
    {
        QTest::addColumn<bool>("closeOnComplete");
        QTest::newRow("close on complete") << true;
        QTest::newRow("keep open") << false;
    }
    void closeOnComplete()
    {
        QFETCH(bool, closeOnComplete);
        Settings::setTransfersCloseOnComplete(closeOnComplete);
        Skylet::TransferManager* transfers = TheCreator::transferManager();
        const QString stopped = admit(false);
        QVERIFY(transfers->stop(stopped));
        // The stop may take effect only after more events have run, so the count is polled and not
        // read once.
        QTRY_COMPARE(transfers->numStopped(), 1);
        QCOMPARE(transfers->numActive(), 0);
        Skylet::TransfersWindow* window = TheCreator::transfersWindow();
        window->Display(false);

        // The signal is emitted with a new id that belongs to no transfer, which tests the
        // reaction without completing one. With one transfer stopped, the window must stay open in
        // both rows. After the removal below, the setting alone decides.
        emit transfers->transferCompleted(Skylet::TransferManager::createTransferId());
        QVERIFY(window->isVisible());

        QVERIFY(transfers->remove(stopped));
        emit transfers->transferCompleted(Skylet::TransferManager::createTransferId());
        QCOMPARE(window->isVisible(), !closeOnComplete);
    }
};

SKYLET_TEST_MAIN(TestApplicationTray)
#include "tst_applicationtray.moc"
