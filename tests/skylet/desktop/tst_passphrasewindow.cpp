/*
 * Checks the passphrase dialog mostly through the prompt in Utils, where a ScriptedUser stands in
 * for the person: a test stores a lambda in its work member, calls promptForPassphrase, and the
 * lambda receives the dialog, works its fields and buttons and checks what it shows. The return
 * value, the passphrase and the skip flag are then compared after the call. Other tests build a
 * PassphraseWindow directly, call setMode and inspect its widgets. The last test takes the
 * scripted user away and types into the real modal loop from a timer.
 */
#include <app/SkyletApplication.h>
// Defined ahead of the include of TestMain.h. It names the same class that initTestCase casts qApp
// to, and the two must agree because a static_cast is not checked at run time.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "ChildWidget.h"
#include "LogRecorder.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/PassphraseWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QCheckBox>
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

const QString MISMATCH = QStringLiteral("Passphrase confirmation does not match.");
const QString TOO_LONG = QStringLiteral("Passphrase is too long. Maximum length is 63.");
const QString UPLOAD_TEXT =
    QStringLiteral("Enter a passphrase to store files in an encrypted format on the server.");
const QString DOWNLOAD_TEXT =
    QStringLiteral("Enter a passphrase to decrypt protected files as they are downloaded.");
const QString REQUIRED_TEXT = QStringLiteral(" A passphrase is required.");

} // namespace

// The passphrase dialog as the passphrase prompt of Skylet::Utils runs it.
class TestPassphraseWindow : public QObject
{
    Q_OBJECT

    ScriptedUser _user;

    static Utils* utils() { return TheCreator::utils(); }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        // A fresh object drops the work lambda of the previous test, which captured that test's
        // locals by reference and must not run once they are gone.
        _user = ScriptedUser();
        // Set before each test rather than once, because runModalStartsInThePassphraseField
        // removes the responder.
        utils()->setPromptResponder(&_user);
    }

    // Each row is one complete visit to the dialog: the mode, what is typed, whether the skip box
    // is clicked, and how the dialog is answered. An empty message means that the error label must
    // not be visible.
    void prompt_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("skipBox");
        QTest::addColumn<QString>("how");
        // true with the passphrase, "skip" with the skip flag, false: the prompt failed.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        // The two lengths sit on either side of the limit: 63 characters are accepted and 64 are
        // refused with TOO_LONG.
        const QString p63(63, 'p');
        const QString p64(64, 'p');
        QTest::newRow("63 characters") << true << false << p63 << p63 << false << "ok" << "entered"
                                       << "";
        QTest::newRow("64 characters") << true << false << p64 << p64 << false << "ok" << "failed"
                                       << TOO_LONG;
        // This input breaks both rules, 70 characters and a different confirmation, so the row
        // fixes which message wins: the mismatch is reported, not the length.
        QTest::newRow("mismatch before length") << true << false << QString(70, 'p') << "other"
                                                << false << "ok" << "failed" << MISMATCH;
        QTest::newRow("case counts") << true << false << "Secret" << "secret" << false << "ok"
                                     << "failed" << MISMATCH;
        // An empty passphrase is refused without a message, even though the differing confirmation
        // would otherwise count as a mismatch.
        QTest::newRow("empty with a confirmation") << true << false << "" << "x" << false << "ok"
                                                   << "failed" << "";
        QTest::newRow("blanks kept") << false << false << " a b " << " a b " << false
                                     << "return" << "entered" << "";
        // With the skip box checked the fields are not compared, so "alpha" against "beta" gives
        // neither an error nor a passphrase.
        QTest::newRow("skip with differing fields") << false << false << "alpha" << "beta" << true
                                                    << "ok" << "skipped" << "";
        QTest::newRow("skip with empty fields") << true << false << "" << "" << true << "ok"
                                                << "skipped" << "";
        // The row tries to click the skip box although a required passphrase disables it. OK then
        // finds empty fields and the dialog stays open without a message.
        QTest::newRow("required cannot be skipped") << true << true << "" << "" << true << "ok"
                                                    << "failed" << "";
        QTest::newRow("required and entered") << true << true << "pw" << "pw" << false << "ok"
                                              << "entered" << "";
        QTest::newRow("Esc does nothing") << true << false << "pw" << "pw" << false << "escape"
                                          << "failed" << "";
        QTest::newRow("the close button") << true << false << "pw" << "pw" << false << "close"
                                          << "failed" << "";
        // The skip box is checked here and the dialog then cancelled, so the caller's skip flag
        // has to stay false.
        QTest::newRow("Cancel") << false << false << "pw" << "pw" << true << "cancel"
                                << "failed" << "";
    }
    void prompt()
    {
        QFETCH(bool, upload);
        QFETCH(bool, required);
        QFETCH(QString, passphrase);
        QFETCH(QString, confirmation);
        QFETCH(bool, skipBox);
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        // Set inside the lambda and compared after the prompt returns. A failing check in the
        // lambda leaves only the lambda, so the rest of this function still runs.
        bool openAfterwards = false;
        _user.work = [&](QDialog* d) {
            type(d, "_passphraseFld", passphrase);
            type(d, "_passphraseConfirmationFld", confirmation);
            for (const char* field : {"_passphraseFld", "_passphraseConfirmationFld"}) {
                auto* edit = child<QLineEdit>(d, field);
                // No typed character may appear in the displayed text, which shows that both
                // fields mask their input. An empty field passes because the loop has nothing to
                // go through.
                for (const QChar c : edit->text())
                    QVERIFY(!edit->displayText().contains(c));
            }
            // The box is clicked only after the typing, because checking it disables both
            // passphrase fields.
            if (skipBox)
                click(d, "_skipChk");
            // Any value of how that is not named here falls through to the Cancel button.
            if (how == "ok")
                click(d, "_okBtn");
            else if (how == "return")
                QTest::keyClick(child(d, "_passphraseConfirmationFld"), Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(child(d, "_passphraseFld"), Qt::Key_Escape);
            else if (how == "close")
                d->close();
            else
                click(d, "_cancelBtn");
            // Read while the lambda still has the dialog, straight after the answer, to tell a
            // refused answer from one that closed the window.
            openAfterwards = d->isVisible();
            auto* error = child<QLabel>(d, "_errorLbl");
            // A child of a hidden window is never visible, so for answers that close the dialog
            // this holds whatever state the label is in. It is a real test of the label only while
            // the dialog stays open.
            QCOMPARE(error->isVisible(), !message.isEmpty());
            if (!message.isEmpty())
                QCOMPARE(error->text(), message);
        };
        // Created before the prompt so that the whole exchange is recorded.
        LogRecorder log;
        // A marker value rather than an empty string, so that a write to the result on failure or
        // skip would be noticed.
        QString result = "untouched";
        bool skip = false;
        // Both an entered passphrase and a skip count as success; only the "failed" rows expect
        // false.
        QCOMPARE(utils()->promptForPassphrase(upload, &result, &skip, required),
                 outcome != "failed");
        QCOMPARE(result, outcome == "entered" ? passphrase : QString("untouched"));
        QCOMPARE(skip, outcome == "skipped");
        // The dialog stays open only after a refused OK or after Esc. For example, "64 characters"
        // expects true, while "Cancel" also fails but expects false.
        QCOMPARE(openAfterwards,
                 (how == "ok" && outcome == "failed") || how == "escape");
        // The passphrase must not reach the log. Rows with an empty one are left out, as there is
        // no text to look for.
        if (!passphrase.isEmpty())
            QVERIFY(!log.contains(passphrase));
    }

    // The four combinations of the two flags. Being required only adds a sentence to the message;
    // the label of the skip box depends on upload alone.
    void modeTexts_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("skipLabel");
        QTest::newRow("upload") << true << false << UPLOAD_TEXT << "Keep files unencrypted";
        QTest::newRow("download") << false << false << DOWNLOAD_TEXT << "Keep files encrypted";
        QTest::newRow("upload, required") << true << true << UPLOAD_TEXT + REQUIRED_TEXT
                                          << "Keep files unencrypted";
        QTest::newRow("download, required") << false << true << DOWNLOAD_TEXT + REQUIRED_TEXT
                                            << "Keep files encrypted";
    }
    void modeTexts()
    {
        QFETCH(bool, upload);
        QFETCH(bool, required);
        bool seen = false;
        // QTEST compares with the column of that name in the current row, so message and skipLabel
        // need no fetch.
        _user.work = [&](QDialog* d) {
            QTEST(child<QLabel>(d, "_messageLbl")->text(), "message");
            QTEST(child<QCheckBox>(d, "_skipChk")->text(), "skipLabel");
            QCOMPARE(child(d, "_skipChk")->isEnabled(), !required);
            // A language change keeps the mode.
            QEvent change(QEvent::LanguageChange);
            // sendEvent delivers the event before it returns, so the texts can be compared at
            // once. They must come out the same for the row's mode.
            QCoreApplication::sendEvent(d, &change);
            QTEST(child<QLabel>(d, "_messageLbl")->text(), "message");
            QTEST(child<QCheckBox>(d, "_skipChk")->text(), "skipLabel");
            QCOMPARE(child(d, "_skipChk")->isEnabled(), !required);
            seen = true;
        };
        QString passphrase;
        bool skip = false;
        // The return value is ignored because the lambda only looks at the dialog and gives no
        // answer.
        utils()->promptForPassphrase(upload, &passphrase, &skip, required);
        // Stays false if the lambda was not run or one of its checks returned early, so the test
        // cannot pass without having looked at the dialog.
        QVERIFY(seen);
    }

    void typingHidesTheMessage_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("passphrase") << "_passphraseFld";
        QTest::newRow("confirmation") << "_passphraseConfirmationFld";
    }
    // Any typing in either field clears the error, even if the fields still differ: after "a" and
    // "b", the added "c" gives "ac" against "b" or "a" against "bc".
    void typingHidesTheMessage()
    {
        QFETCH(QString, field);
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        dialog.show();
        type(&dialog, "_passphraseFld", "a");
        type(&dialog, "_passphraseConfirmationFld", "b");
        click(&dialog, "_okBtn");
        auto* error = child<QLabel>(&dialog, "_errorLbl");
        // Makes sure that the message was there first; otherwise the last check would prove
        // nothing.
        QVERIFY(error->isVisible());
        QTest::keyClicks(child(&dialog, qPrintable(field)), "c");
        QVERIFY(!error->isVisible());
    }

    // Setting the state in code instead of clicking shows that the fields follow the box's state
    // and not just the mouse.
    void passphraseSkipBoxSwitchesTheFields()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        dialog.show();
        auto* skip = child<QCheckBox>(&dialog, "_skipChk");
        skip->setChecked(true);
        QVERIFY(!child(&dialog, "_passphraseFld")->isEnabled());
        QVERIFY(!child(&dialog, "_passphraseConfirmationFld")->isEnabled());
        skip->setChecked(false);
        QVERIFY(child(&dialog, "_passphraseFld")->isEnabled());
        QVERIFY(child(&dialog, "_passphraseConfirmationFld")->isEnabled());
    }

    // Pressing OK with only a confirmation typed must neither close the dialog nor show an error.
    void emptyPassphraseDoesNothing()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        dialog.show();
        QTest::keyClicks(child(&dialog, "_passphraseConfirmationFld"), "x");
        QTest::mouseClick(child<QPushButton>(&dialog, "_okBtn"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(!child(&dialog, "_errorLbl")->isVisible());
        dialog.close();
        // The earlier press of OK must have left no result of its own behind; the code after
        // close() is 2.
        QCOMPARE(dialog.resultCode(), 2);
    }

    // Rebuilding the texts must use the mode last set. The dialog is never shown here, so this
    // cannot depend on a show event.
    void languageChangeKeepsTheMode()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(false, true);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&dialog, &change);
        QCOMPARE(child<QLabel>(&dialog, "_messageLbl")->text(), DOWNLOAD_TEXT + REQUIRED_TEXT);
        QCOMPARE(child<QCheckBox>(&dialog, "_skipChk")->text(), QString("Keep files encrypted"));
        QVERIFY(!child(&dialog, "_skipChk")->isEnabled());
    }

    void uploadWording()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        QCOMPARE(child<QLabel>(&dialog, "_messageLbl")->text(), UPLOAD_TEXT);
        QCOMPARE(child<QCheckBox>(&dialog, "_skipChk")->text(), QString("Keep files unencrypted"));
        QVERIFY(child(&dialog, "_skipChk")->isEnabled());
    }

    // The real modal loop, answered by a user who starts typing where the focus is.
    void runModalStartsInThePassphraseField()
    {
        // Without a responder the prompt runs its own event loop, and the timer below is what
        // answers it. init puts the responder back for later tests.
        utils()->setPromptResponder(nullptr);
        QTimer user;
        user.setInterval(10);
        QString focusAtStart;
        // Fires inside the prompt's nested loop. Ticks before the dialog has become the active
        // modal widget do nothing and leave the timer running for another try.
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<PassphraseWindow*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before any key is sent, so that the answer is typed only once.
            user.stop();
            focusAtStart = dialog->focusWidget()->objectName();
            QTest::keyClicks(dialog->focusWidget(), "open sesame");
            // Tab moves the focus to the confirmation field, which is why focusWidget() is asked
            // again for each step instead of being kept in a variable.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(dialog->focusWidget(), "open sesame");
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        user.start();
        QString passphrase;
        bool skip = false;
        // Blocks until the timer's lambda has pressed Return in the dialog.
        QVERIFY(utils()->promptForPassphrase(false, &passphrase, &skip, true));
        QCOMPARE(focusAtStart, QString("_passphraseFld"));
        QCOMPARE(passphrase, QString("open sesame"));
        QVERIFY(!skip);
        QVERIFY(!utils()->isModalDialogShowing());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// it.
SKYLET_TEST_MAIN(TestPassphraseWindow)
#include "tst_passphrasewindow.moc"
