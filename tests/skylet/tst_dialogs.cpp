/*
 * Drives the login, passphrase and host question windows with simulated keys and clicks and checks
 * their result codes, field states and texts. Each test builds its own dialog and uses show()
 * rather than a modal loop, so control returns at once and the test can act on the open window.
 * Child widgets are looked up by object name, which ties these tests to the names used in the
 * dialogs.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "TestMain.h"

#include <desktop/AuthenticationWindow.h>
#include <desktop/ConfirmationWindow.h>
#include <desktop/PassphraseWindow.h>
#include <services/TheCreator.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Skylet;
using SkyletTest::child;

namespace {

// Sends real key events, so the text is added to what the field holds and the dialog sees it as
// typing. The dialog's own setters do not count as that, a difference the length message test
// depends on.
void type(QWidget* dialog, const char* field, const QString& text)
{
    QTest::keyClicks(child<QLineEdit>(dialog, field), text);
}

} // namespace

// The dialogs on their own, shown without their modal loop.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }

    void enterAcceptsAndEscapeIsIgnored()
    {
        AuthenticationWindow dialog(nullptr);
        dialog.show();
        type(&dialog, "_userFld", "bob");
        type(&dialog, "_passwordFld", "pw");
        QTest::keyClick(child(&dialog, "_passwordFld"), Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // The code is already 1, cancelled, while the dialog is open; only accepting turns it into
        // 0.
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
        // 64 characters are too many for the password, so OK keeps the dialog open and shows the
        // message.
        dialog.setPassword(QString(64, 'x'));
        QTest::mouseClick(child<QPushButton>(&dialog, "_okBtn"), Qt::LeftButton);
        auto* error = child<QLabel>(&dialog, "_errorLbl");
        QVERIFY(error->isVisible());
        // Neither typing in the user field nor setting a short password from code hides the
        // message. It goes only when the user edits the password field.
        type(&dialog, "_userFld", "b");
        dialog.setPassword("short");
        QVERIFY(error->isVisible());
        type(&dialog, "_passwordFld", "y");
        QVERIFY(!error->isVisible());
    }

    void closingTheLoginDialogCancels()
    {
        AuthenticationWindow dialog(nullptr);
        QSignalSpy closed(&dialog, &AuthenticationWindow::closed);
        dialog.show();
        dialog.setUserName("bob");
        dialog.setPassword("pw");
        dialog.close();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(dialog.resultCode(), 1);
    }

    void passphraseSkipBoxSwitchesTheFields()
    {
        PassphraseWindow dialog(nullptr);
        // The first argument picks the upload wording, the second makes the passphrase compulsory.
        // With (true, false) the skip box can be used; with (false, true) it is disabled.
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

    void emptyPassphraseDoesNothing()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        dialog.show();
        // Only the confirmation is filled. An empty passphrase stops OK before the two fields are
        // compared, so no mismatch message appears.
        type(&dialog, "_passphraseConfirmationFld", "x");
        QTest::mouseClick(child<QPushButton>(&dialog, "_okBtn"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(!child(&dialog, "_errorLbl")->isVisible());
        dialog.close();
        // Cancelling gives 2 here, not 1 as in the login dialog.
        QCOMPARE(dialog.resultCode(), 2);
    }

    void languageChangeKeepsTheMode()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(false, true);
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers at once, so the texts can be read on the next line. They have to be
        // built again from the mode given to setMode, not from the default wording.
        QCoreApplication::sendEvent(&dialog, &change);
        QCOMPARE(child<QLabel>(&dialog, "_messageLbl")->text(),
                 QString("Enter a passphrase to decrypt protected files as they are downloaded. "
                         "A passphrase is required."));
        QCOMPARE(child<QCheckBox>(&dialog, "_skipChk")->text(), QString("Keep files encrypted"));
        QVERIFY(!child(&dialog, "_skipChk")->isEnabled());
    }

    void uploadWording()
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(true, false);
        QCOMPARE(child<QLabel>(&dialog, "_messageLbl")->text(),
                 QString("Enter a passphrase to store files in an encrypted format on the server."));
        QCOMPARE(child<QCheckBox>(&dialog, "_skipChk")->text(), QString("Keep files unencrypted"));
        QVERIFY(child(&dialog, "_skipChk")->isEnabled());
    }

    void hostQuestionDefaultsToAllow()
    {
        ConfirmationWindow dialog(nullptr);
        dialog.setMessage("files.example", false);
        dialog.show();
        // The question counts as denied until it is answered, so a window closed without an answer
        // allows nothing.
        QCOMPARE(dialog.isDenied(), 1);
        // The key goes to the dialog itself and not to a button, so it triggers the default
        // button, which is Allow.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.isDenied(), 0);
        QVERIFY(!dialog.rememberChoice());
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    }
};

SKYLET_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
