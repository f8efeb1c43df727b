/*
 * Checks the question whether a host may be connected to, both through Utils::confirmHostAccess()
 * with a scripted answer and on a ConfirmationWindow built directly. Two rules run through the
 * tests: the answer counts as denied until Allow is taken, and Allow stays disabled for a while
 * after each appearance. The scripted steps therefore wait for the button before they use it,
 * except where the early input itself is under test. A further test removes the responder and
 * answers from a timer inside the real modal loop.
 */
#include <app/SkyletApplication.h>
// Has to precede TestMain.h, so that the header can see which application class to use.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "ChildWidget.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/ConfirmationWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;
using SkyletTest::ScriptedUser;

// The host question as the host confirmation prompt of Skylet::Utils runs it.
class TestConfirmationWindow : public QObject
{
    Q_OBJECT

    ScriptedUser _user;

    static Utils* utils() { return TheCreator::utils(); }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        // Drops the work function of the previous row, whose captured locals no longer exist. The
        // responder is set again because runModalAnswersThroughItsLoop() removes it.
        _user = ScriptedUser();
        utils()->setPromptResponder(&_user);
    }

    void prompt_data()
    {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("tick");
        // Waits until Allow can be pressed, then ends the question this way.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("denied");
        QTest::addColumn<bool>("remember");
        // A result of 0 means allowed and 1 means denied.
        QTest::newRow("Allow") << false << false << "allow" << 0 << false;
        QTest::newRow("Allow, remembered") << false << true << "allow" << 0 << true;
        QTest::newRow("Deny, remembered") << false << true << "deny" << 1 << true;
        // The key goes to the dialog itself and so reaches the default button. In the next row it
        // goes straight to Deny, which must then win over the default.
        QTest::newRow("Enter allows") << false << true << "return" << 0 << true;
        QTest::newRow("Enter on Deny denies") << false << false << "return on deny" << 1 << false;
        // With Esc the question stays open and with the close button it ends, but both count as
        // denied, and the tick is not reported.
        QTest::newRow("Esc does nothing") << false << true << "escape" << 1 << false;
        QTest::newRow("the close button") << false << true << "close" << 1 << false;
        // For a restricted host the choice holds just once: the tick is ignored whether the user
        // allows or denies.
        QTest::newRow("restricted, allowed once") << true << true << "allow" << 0 << false;
        QTest::newRow("restricted, denied") << true << true << "deny" << 1 << false;
    }
    void prompt()
    {
        QFETCH(bool, restricted);
        QFETCH(bool, tick);
        QFETCH(QString, how);
        bool openAfterwards = false;
        _user.work = [&](QDialog* d) {
            auto* remember = child<QCheckBox>(d, "_rememberChk");
            QCOMPARE(remember->isEnabled(), !restricted);
            // setChecked() also works on a disabled box, where a click would not. The restricted
            // rows thus show that a checked box is still not reported.
            if (tick)
                remember->setChecked(true);
            // Processes events while it waits, which lets the delay run out. Without the wait, a
            // click on the disabled button would do nothing.
            QTRY_VERIFY(child(d, "_allowBtn")->isEnabled());
            if (how == "allow")
                click(d, "_allowBtn");
            else if (how == "deny")
                click(d, "_denyBtn");
            else if (how == "return")
                QTest::keyClick(d, Qt::Key_Return);
            else if (how == "return on deny")
                QTest::keyClick(child(d, "_denyBtn"), Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
            openAfterwards = d->isVisible();
        };
        QFETCH(bool, remember);
        // Starts as the opposite of the expected value, so the prompt has to write it in every
        // row, including those that end in a denial or without an answer.
        bool rememberOut = !remember;
        // QTEST compares the result with the "denied" column of the current row.
        QTEST(utils()->confirmHostAccess("files.example", restricted, &rememberOut), "denied");
        QCOMPARE(rememberOut, remember);
        QCOMPARE(openAfterwards, how == "escape");
    }

    // A page can raise the question while the user types into another window: for a moment
    // after it appears, neither a click nor Enter allows, while Deny and closing work at once.
    void allowWaitsAfterTheQuestionAppears_data()
    {
        QTest::addColumn<QString>("early");
        QTest::addColumn<int>("denied");
        QTest::addColumn<bool>("answered");
        QTest::newRow("a click on Allow") << "click allow" << 0 << false;
        QTest::newRow("Enter") << "return" << 0 << false;
        QTest::newRow("Deny") << "click deny" << 1 << true;
        QTest::newRow("the close button") << "close" << 1 << true;
    }
    void allowWaitsAfterTheQuestionAppears()
    {
        QFETCH(QString, early);
        bool answeredEarly = false;
        // Not a possible answer, so the comparison with 1 at the end fails if the scripted user
        // never ran.
        int deniedEarly = -1;
        _user.work = [&](QDialog* d) {
            // Straight after it appears, before any event could end the delay.
            if (early == "click allow")
                click(d, "_allowBtn");
            else if (early == "return")
                QTest::keyClick(d, Qt::Key_Return);
            else if (early == "click deny")
                click(d, "_denyBtn");
            else
                d->close();
            answeredEarly = !d->isVisible();
            // Denied in all rows: Deny and the close button have just made it so, and an early
            // Allow or Enter must not have changed it.
            deniedEarly = static_cast<ConfirmationWindow*>(d)->isDenied();
            // The question has ended, so there is no button left to wait for.
            if (answeredEarly)
                return;
            // Once the delay is over, Allow takes the same input.
            QTRY_VERIFY(child(d, "_allowBtn")->isEnabled());
            if (early == "click allow")
                click(d, "_allowBtn");
            else
                QTest::keyClick(d, Qt::Key_Return);
        };
        bool remember = false;
        QTEST(utils()->confirmHostAccess("files.example", false, &remember), "denied");
        QTEST(answeredEarly, "answered");
        QCOMPARE(deniedEarly, 1);
    }

    // Each appearance starts the delay again, from the interval the dialog was given.
    void theDelayStartsAgainWhenShownAgain()
    {
        ConfirmationWindow dialog(nullptr);
        // Set once for both appearances below; hiding the dialog must not lose it.
        dialog.setAllowDelay(20);
        dialog.setMessage("files.example", false);
        auto* allow = child<QPushButton>(&dialog, "_allowBtn");
        dialog.show();
        // Checked directly after show(), before any event is processed that could end the delay.
        QVERIFY(!allow->isEnabled());
        QTRY_VERIFY(allow->isEnabled());
        dialog.hide();
        dialog.show();
        QVERIFY(!allow->isEnabled());
        QTRY_VERIFY(allow->isEnabled());
        // Being disabled for a while must not cost the button its default role, or Enter would no
        // longer allow.
        QVERIFY(allow->isDefault());
    }

    void hostQuestionDefaultsToAllow()
    {
        ConfirmationWindow dialog(nullptr);
        dialog.setMessage("files.example", false);
        dialog.show();
        // Nobody has answered yet, and that already counts as denied.
        QCOMPARE(dialog.isDenied(), 1);
        QTRY_VERIFY(child(&dialog, "_allowBtn")->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.isDenied(), 0);
        QVERIFY(!dialog.rememberChoice());
        // The dialog blocks the whole application even when it is opened with show() and not
        // through the prompt.
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    }

    void theMessage_data()
    {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither list") << false
                                      << "An attempt is being made to connect with files.example."
                                         "\nDo you want to allow this?";
        QTest::newRow("restricted") << true
                                    << "An attempt is being made to connect with files.example "
                                       "[RESTRICTED].\nDo you want to allow this?";
    }
    // A language change applies the form's texts again; the message keeps what setMessage built.
    void theMessage()
    {
        QFETCH(bool, restricted);
        ConfirmationWindow dialog(nullptr);
        dialog.setMessage("files.example", restricted);
        auto* label = child<QLabel>(&dialog, "_messageLbl");
        QTEST(label->text(), "message");
        QVERIFY(label->wordWrap());
        QEvent change(QEvent::LanguageChange);
        // The event is handled before sendEvent() returns. The same text is compared again because
        // applying the form's texts could overwrite the host name.
        QCoreApplication::sendEvent(&dialog, &change);
        QTEST(label->text(), "message");
        // The box must stay disabled for a restricted host after the language change too.
        QCOMPARE(child(&dialog, "_rememberChk")->isEnabled(), !restricted);
    }

    // The real modal loop: nothing has the focus set for it, and Allow waits out its delay.
    void runModalAnswersThroughItsLoop()
    {
        // Without a responder the call below blocks in its own modal loop, so the answer has to
        // come from a timer started beforehand.
        utils()->setPromptResponder(nullptr);
        QTimer user;
        user.setInterval(10);
        bool sawAllowDisabled = false;
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ConfirmationWindow*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Return is sent on each tick while Allow is disabled and must not end the question.
            // The flag proves that at least one such early key was tried.
            if (!child(dialog, "_allowBtn")->isEnabled()) {
                sawAllowDisabled = true;
                QTest::keyClick(dialog, Qt::Key_Return);
                return;
            }
            // Stopped before the answering key, so that no further tick sends another one.
            user.stop();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        user.start();
        // Starts true while the box is never ticked, so the check below shows that false was
        // written.
        bool remember = true;
        QCOMPARE(utils()->confirmHostAccess("files.example", false, &remember), 0);
        QVERIFY(sawAllowDisabled);
        QVERIFY(!remember);
        QVERIFY(!utils()->isModalDialogShowing());
    }
};

// Followed by the moc output, which the Q_OBJECT class in this source file needs.
SKYLET_TEST_MAIN(TestConfirmationWindow)
#include "tst_confirmationwindow.moc"
