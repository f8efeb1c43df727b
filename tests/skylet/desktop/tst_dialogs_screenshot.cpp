/*
 * Puts windows into prepared states, waits until each is on screen and saves a picture of it under
 * a fixed name. The static helpers build and fill one dialog each and pass it to shoot(), while
 * the slots choose the states. A passing run proves that the pictures were taken, not that they
 * look right. initTestCase() has to run first, since it registers the application with TheCreator.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "IsolatedEnvironment.h"
#include "Screenshot.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/AboutWindow.h>
#include <desktop/AuthenticationWindow.h>
#include <desktop/ConfirmationWindow.h>
#include <desktop/PassphraseWindow.h>
#include <services/TheCreator.h>

#include <QTranslator>

using namespace Skylet;
using SkyletTest::child;

// The dialogs and the about window on a real X display, for a person to look at.
class TestDialogsScreenshot : public QObject
{
    Q_OBJECT

    static bool shoot(QWidget* window, const QString& name)
    {
        // The wait gives up after a timeout, and the && then saves no picture of a window that
        // never appeared.
        window->show();
        return QTest::qWaitForWindowExposed(window) && SkyletTest::saveScreenshot(window, name);
    }

    // Pre-filled as a prompt fills it, with the message of a password that is too long.
    static bool shootLogin(const QString& name)
    {
        AuthenticationWindow dialog(nullptr);
        dialog.setHost("files.example.com");
        dialog.setUserName("bob");
        dialog.setPassword(QString(64, 'x'));
        dialog.show();
        SkyletTest::click(&dialog, "_okBtn");
        return shoot(&dialog, name);
    }

    static bool shootHost(const QString& host, bool restricted, const QString& name)
    {
        ConfirmationWindow dialog(nullptr);
        dialog.setAllowDelay(0);
        dialog.setMessage(host, restricted);
        dialog.show();
        // Even with a delay of 0 the button is waited for, not assumed to be enabled, which keeps
        // a greyed button out of the picture.
        return QTest::qWaitFor([&] { return child(&dialog, "_allowBtn")->isEnabled(); })
               && shoot(&dialog, name);
    }

    static bool shootPassphrase(bool upload, bool required, const QString& name)
    {
        PassphraseWindow dialog(nullptr);
        dialog.setMode(upload, required);
        return shoot(&dialog, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // On another platform plugin this fails, and QtTest then skips the remaining tests.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
    }

    void login() { QVERIFY(shootLogin("login")); }
    void hostConfirmation() { QVERIFY(shootHost("files.example.com", false, "host")); }
    void restrictedHostWithMarkup()
    {
        QVERIFY(shootHost("<b>bank.example</b><br>trusted", true, "host-restricted-markup"));
    }
    void passphraseUpload() { QVERIFY(shootPassphrase(true, false, "passphrase-upload")); }
    void passphraseDownloadRequired()
    {
        QVERIFY(shootPassphrase(false, true, "passphrase-download-required"));
    }
    void about() { QVERIFY(shoot(TheCreator::aboutWindow(), "about")); }

    void loginInGerman()
    {
        const QString folder = SkyletTest::IsolatedEnvironment::stageDir() + "/localization/de_DE/";
        QTranslator agent;
        QTranslator qt;
        QVERIFY(agent.load(folder + "brenmarskylet_de.qm"));
        QVERIFY(qt.load(folder + "qt_de.qm"));
        // Both are installed before shootLogin() builds its dialog, so the dialog is created with
        // the German texts.
        QCoreApplication::installTranslator(&agent);
        QCoreApplication::installTranslator(&qt);
        QVERIFY(shootLogin("login-de"));
        // QTranslator's destructor also removes it, so a QVERIFY that returns early leaves no
        // German behind.
        QCoreApplication::removeTranslator(&qt);
        QCoreApplication::removeTranslator(&agent);
    }
};

SKYLET_TEST_MAIN(TestDialogsScreenshot)
#include "tst_dialogs_screenshot.moc"
