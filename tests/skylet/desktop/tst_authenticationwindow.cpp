/*
 * Drives the login dialog in two ways. The table-driven prompt() test goes through
 * Utils::promptForAuthentication(), where a ScriptedUser installed as prompt responder fills in
 * and ends the dialog; other tests build an AuthenticationWindow directly and read its widgets and
 * result code. init() installs a fresh responder before each test, and the modal-loop test takes
 * it out again to run the real loop. The tests pin down the password length limit, which inputs
 * end the dialog, and that a refused prompt leaves the caller's values alone.
 */
#include <app/SkyletApplication.h>
// Defined before TestMain.h is included so that the header can see it. initTestCase() relies on
// qApp being an object of this class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "ChildWidget.h"
#include "LogRecorder.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/AuthenticationWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;
using SkyletTest::LogRecorder;
using SkyletTest::ScriptedUser;
using SkyletTest::type;

namespace {

// How the scripted user ends the dialog after filling it in.
void finish(QDialog* dialog, const QString& how)
{
    // An unknown word does nothing and leaves the dialog open. The prefix "return in " is 10
    // characters long, so "return in _userFld" yields "_userFld", the object name of the widget
    // that receives the key.
    if (how == "ok")
        click(dialog, "_okBtn");
    else if (how == "cancel")
        click(dialog, "_cancelBtn");
    else if (how == "close")
        dialog->close();
    else if (how.startsWith("return in "))
        QTest::keyClick(child(dialog, qPrintable(how.mid(10))), Qt::Key_Return);
    else if (how == "escape")
        QTest::keyClick(child(dialog, "_passwordFld"), Qt::Key_Escape);
}

} // namespace

// The login dialog as the authentication prompt of Skylet::Utils runs it.
class TestAuthenticationWindow : public QObject
{
    Q_OBJECT

    ScriptedUser _user;

    static Utils* utils() { return TheCreator::utils(); }

private Q_SLOTS:
    // The cast is unchecked, so it holds only while the test application really is a
    // SkyletApplication.
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        // Replacing the object drops the work function of the previous row, which captured locals
        // of a prompt() call that has already returned.
        _user = ScriptedUser();
        // Needed before each test, because runModalStartsInTheUserNameField() sets the responder
        // to null.
        utils()->setPromptResponder(&_user);
    }

    void prompt_data()
    {
        QTest::addColumn<QString>("savedUser");
        QTest::addColumn<QString>("savedPassword");
        // Null: the field is left as the prompt filled it.
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accepted");
        // The red message under the password, "" when none shows.
        QTest::addColumn<QString>("message");
        // A default-constructed QString is null, while "" is empty but not null. The test tells
        // them apart with isNull(): null skips the typing, "" is typed and so empties the field.
        const QString none;
        const QString tooLong = "Password is too long. Maximum length is 63.";
        // 63 characters are the longest password taken; the next row, one longer, is refused with
        // the message.
        QTest::newRow("63 characters") << none << none << "bob" << QString(63, 'x') << false
                                       << "ok" << true << "";
        QTest::newRow("64 characters") << none << none << "bob" << QString(64, 'x') << false
                                       << "ok" << false << tooLong;
        // One character is replaced by one other, so the length stays 63. In UTF-8 this text would
        // take 62 * 2 + 3 = 127 bytes, so the row shows that the limit counts characters and not
        // bytes.
        QTest::newRow("63 characters beyond Latin-1")
            << none << none << "bob" << QString(63, QChar(0x00e9)).replace(0, 1, QChar(0x4e2d))
            << false << "ok" << true << "";
        // A missing user name or password is refused silently: the dialog stays open and no
        // message shows.
        QTest::newRow("empty user name") << none << none << "" << "pw" << false << "ok" << false
                                         << "";
        QTest::newRow("empty password") << none << none << "bob" << "" << false << "ok" << false
                                        << "";
        // The user name is not trimmed before the check for emptiness, and the three blanks come
        // back unchanged.
        QTest::newRow("blanks are a user name") << none << none << "   " << "pw" << false << "ok"
                                                << true << "";
        QTest::newRow("remembered") << none << none << "bob" << "pw" << true << "ok" << true << "";
        QTest::newRow("saved values accepted unchanged")
            << "bob" << "saved" << none << none << false << "ok" << true << "";
        QTest::newRow("Enter in the user name field")
            << "bob" << "saved" << none << none << false << "return in _userFld" << true << "";
        QTest::newRow("Enter in the password field")
            << none << none << "bob" << "pw" << true << "return in _passwordFld" << true << "";
        // Esc leaves the dialog open, yet the prompt still has to return once the scripted user is
        // done; it then reports a refusal.
        QTest::newRow("Esc does nothing") << none << none << "bob" << "pw" << true << "escape"
                                          << false << "";
        QTest::newRow("the close button") << none << none << "bob" << "pw" << true << "close"
                                          << false << "";
        // The box is ticked before Cancel, so this row also shows that a changed tick is not
        // passed on.
        QTest::newRow("Cancel") << "bob" << "saved" << none << none << true << "cancel" << false
                                << "";
    }
    void prompt()
    {
        QFETCH(QString, savedUser);
        QFETCH(QString, savedPassword);
        QFETCH(QString, typedUser);
        QFETCH(QString, typedPassword);
        QFETCH(bool, tick);
        QFETCH(QString, how);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        // What the fields hold when the dialog ends: the typed text, or the saved value where
        // nothing was typed.
        const QString enteredUser = typedUser.isNull() ? savedUser : typedUser;
        const QString enteredPassword = typedPassword.isNull() ? savedPassword : typedPassword;
        // Records whether the dialog was still showing after the user's last action. "ok" with 64
        // characters gives true, "cancel" gives false and "escape" gives true.
        bool openAfterwards = false;
        // Runs inside promptForAuthentication(), so capturing locals by reference is fine here. A
        // failed check returns from the lambda only, and the prompt then carries on.
        _user.work = [&](QDialog* d) {
            if (!typedUser.isNull())
                type(d, "_userFld", typedUser);
            if (!typedPassword.isNull())
                type(d, "_passwordFld", typedPassword);
            // displayText() is what the field paints, whereas text() would return the real
            // password even when it is masked.
            auto* password = child<QLineEdit>(d, "_passwordFld");
            // Masked, whether typed or saved.
            for (const QChar c : enteredPassword)
                QVERIFY(!password->displayText().contains(c));
            if (tick)
                click(d, "_rememberChk");
            finish(d, how);
            openAfterwards = d->isVisible();
            // A child of a hidden dialog is never visible, so this comparison says most for the
            // rows where the dialog stays open.
            auto* error = child<QLabel>(d, "_errorLbl");
            QCOMPARE(error->isVisible(), !message.isEmpty());
            if (!message.isEmpty())
                QCOMPARE(error->text(), message);
        };
        // Created before the prompt runs, so that the check at the end covers what was logged
        // meanwhile.
        LogRecorder log;
        QString user = savedUser;
        QString password = savedPassword;
        // The opposite of what an accepted dialog would give, so a write is seen.
        bool remember = !tick;
        QCOMPARE(utils()->promptForAuthentication("files.example", &user, &password, &remember),
                 accepted);
        // Only the buttons and the close button end the dialog.
        QCOMPARE(openAfterwards, how == "ok" ? !accepted : how == "escape");
        // The three values are both input and output. They change together on acceptance, and a
        // refusal leaves each as it was passed in.
        QCOMPARE(user, accepted ? enteredUser : savedUser);
        QCOMPARE(password, accepted ? enteredPassword : savedPassword);
        QCOMPARE(remember, accepted ? tick : !tick);
        // Searching the log for an empty text would tell nothing about a leaked password.
        if (!enteredPassword.isEmpty())
            QVERIFY(!log.contains(enteredPassword));
    }

    // Once the message shows, OK with a field emptied leaves it as it is.
    void emptyFieldsDoNothingWhileTheMessageShows_data()
    {
        QTest::addColumn<QString>("emptied");
        QTest::newRow("user name") << "_userFld";
        QTest::newRow("password") << "_passwordFld";
    }
    void emptyFieldsDoNothingWhileTheMessageShows()
    {
        QFETCH(QString, emptied);
        AuthenticationWindow dialog(nullptr);
        dialog.show();
        type(&dialog, "_userFld", "bob");
        type(&dialog, "_passwordFld", QString(64, 'x'));
        // The 64-character password is refused here, which brings up the message the rest of the
        // test depends on.
        click(&dialog, "_okBtn");
        auto* error = child<QLabel>(&dialog, "_errorLbl");
        QVERIFY(error->isVisible());
        // Emptied without an edit, which would hide the message.
        child<QLineEdit>(&dialog, qPrintable(emptied))->setText(QString());
        click(&dialog, "_okBtn");
        QVERIFY(dialog.isVisible());
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QString("Password is too long. Maximum length is 63."));
        // The result code is 1 as long as the dialog has not been accepted, and 0 afterwards.
        QCOMPARE(dialog.resultCode(), 1);
    }

    void enterAcceptsAndEscapeIsIgnored()
    {
        AuthenticationWindow dialog(nullptr);
        dialog.show();
        type(&dialog, "_userFld", "bob");
        type(&dialog, "_passwordFld", "pw");
        // Esc goes first, on the same dialog that Return accepts below, so it must neither close
        // the window nor lose the input.
        QTest::keyClick(child(&dialog, "_passwordFld"), Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.resultCode(), 1);
        QTest::keyClick(child(&dialog, "_passwordFld"), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.resultCode(), 0);
        QCOMPARE(dialog.userName(), QString("bob"));
        QCOMPARE(dialog.password(), QString("pw"));
        QVERIFY(!dialog.rememberPassword());
    }

    void onlyPasswordEditsHideTheLengthMessage()
    {
        AuthenticationWindow dialog(nullptr);
        dialog.show();
        dialog.setUserName("bob");
        dialog.setPassword(QString(64, 'x'));
        QTest::mouseClick(child<QPushButton>(&dialog, "_okBtn"), Qt::LeftButton);
        auto* error = child<QLabel>(&dialog, "_errorLbl");
        QVERIFY(error->isVisible());
        QTest::keyClicks(child(&dialog, "_userFld"), "b");
        // The password is now short enough, but it was set by code and not typed, so the message
        // has to stay. The key typed into the user name field above must not hide it either.
        dialog.setPassword("short");
        QVERIFY(error->isVisible());
        QTest::keyClicks(child(&dialog, "_passwordFld"), "y");
        QVERIFY(!error->isVisible());
    }

    void closingTheLoginDialogCancels()
    {
        AuthenticationWindow dialog(nullptr);
        // The spy has to exist before close(), as it counts only signals emitted after its
        // creation.
        QSignalSpy closed(&dialog, &AuthenticationWindow::closed);
        dialog.show();
        dialog.setUserName("bob");
        dialog.setPassword("pw");
        dialog.close();
        QCOMPARE(closed.count(), 1);
        // Closing counts as a refusal even though both fields are filled in.
        QCOMPARE(dialog.resultCode(), 1);
    }

    // The real modal loop, answered by a user who starts typing where the focus is.
    void runModalStartsInTheUserNameField()
    {
        // Without a responder the prompt runs its own modal loop. init() puts the responder back
        // for the next test.
        utils()->setPromptResponder(nullptr);
        QTimer user;
        user.setInterval(10);
        QString focusAtStart;
        connect(&user, &QTimer::timeout, this, [&] {
            // The first ticks may come before the dialog is up; the timer then keeps running and
            // tries again.
            auto* dialog = qobject_cast<AuthenticationWindow*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before any key is sent, so that a later tick cannot type a second time.
            user.stop();
            focusAtStart = dialog->focusWidget()->objectName();
            // Tab has to move from the user name to the password field. If it went elsewhere,
            // "secret" would not come back as the password below.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(dialog->focusWidget(), "secret");
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        // Has to start before the prompt, which blocks until the dialog ends.
        user.start();
        QString name = "bob";
        QString password;
        bool remember = false;
        QVERIFY(utils()->promptForAuthentication("files.example", &name, &password, &remember));
        QCOMPARE(focusAtStart, QString("_userFld"));
        QCOMPARE(name, QString("bob"));
        QCOMPARE(password, QString("secret"));
        QVERIFY(!utils()->isModalDialogShowing());
    }

    // A language change applies the form's texts again and leaves what the user entered.
    void languageChangeKeepsTheInput()
    {
        AuthenticationWindow dialog(nullptr);
        dialog.setHost("files.example");
        type(&dialog, "_userFld", "bob");
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers the event before it returns, so the texts can be compared right
        // away.
        QCoreApplication::sendEvent(&dialog, &change);
        QCOMPARE(dialog.windowTitle(), QString("Authenticate - Brenmar Skylet"));
        QCOMPARE(child<QLabel>(&dialog, "_hostLbl")->text(), QString("files.example"));
        QCOMPARE(child<QLineEdit>(&dialog, "_userFld")->text(), QString("bob"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
SKYLET_TEST_MAIN(TestAuthenticationWindow)
#include "tst_authenticationwindow.moc"
