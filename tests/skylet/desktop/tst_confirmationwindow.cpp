#include <app/SkyletApplication.h>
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
        _user = ScriptedUser();
        utils()->setPromptResponder(&_user);
    }

    void prompt_data()
    {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("denied");
        QTest::addColumn<bool>("remember");
        QTest::newRow("Allow") << false << false << "allow" << 0 << false;
        QTest::newRow("Allow, remembered") << false << true << "allow" << 0 << true;
        QTest::newRow("Deny, remembered") << false << true << "deny" << 1 << true;
        QTest::newRow("Enter allows") << false << true << "return" << 0 << true;
        QTest::newRow("Enter on Deny denies") << false << false << "return on deny" << 1 << false;
        QTest::newRow("Esc does nothing") << false << true << "escape" << 1 << false;
        QTest::newRow("the close button") << false << true << "close" << 1 << false;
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
            if (tick)
                remember->setChecked(true);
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
        bool rememberOut = !remember;
        QTEST(utils()->confirmHostAccess("files.example", restricted, &rememberOut), "denied");
        QCOMPARE(rememberOut, remember);
        QCOMPARE(openAfterwards, how == "escape");
    }

    void hostQuestionDefaultsToAllow()
    {
        ConfirmationWindow dialog(nullptr);
        dialog.setMessage("files.example", false);
        dialog.show();
        QCOMPARE(dialog.isDenied(), 1);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.isDenied(), 0);
        QVERIFY(!dialog.rememberChoice());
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
        QCoreApplication::sendEvent(&dialog, &change);
        QTEST(label->text(), "message");
        QCOMPARE(child(&dialog, "_rememberChk")->isEnabled(), !restricted);
    }

    // The real modal loop, in which nothing has the focus set for it.
    void runModalAnswersThroughItsLoop()
    {
        utils()->setPromptResponder(nullptr);
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ConfirmationWindow*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            user.stop();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        user.start();
        bool remember = true;
        QCOMPARE(utils()->confirmHostAccess("files.example", false, &remember), 0);
        QVERIFY(!remember);
        QVERIFY(!utils()->isModalDialogShowing());
    }
};

SKYLET_TEST_MAIN(TestConfirmationWindow)
#include "tst_confirmationwindow.moc"
