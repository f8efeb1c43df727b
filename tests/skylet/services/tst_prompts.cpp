/*
 * Runs the dialogs that Utils puts before the user, with a scripted user in place of a real one. A
 * test stores its answers, or a function that works on the dialog, in _user; Utils hands its
 * prompts to that responder, which notes the parent, the texts and whether a prompt was counted as
 * open. The tests then compare the return value, the output arguments and the state left behind,
 * above all that no prompt still counts as open. One test removes the responder and drives the
 * real modal dialog with a timer.
 */
#include <app/SkyletApplication.h>
// initTestCase() casts qApp to this class, so the application object of the test has to be one.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "../SkyletTestSupport.h"
#include "ChildWidget.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/ConfirmationWindow.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/Settings.h>
#include <services/Utils.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;
using SkyletTest::ScriptedUser;
using SkyletTest::type;

class TestPrompts : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir and so destroyed before it: the folder outlives the store that lies in
    // it.
    SkyletTest::StoreFixture _store;
    // Utils holds a pointer to this object while the tests run. init() therefore assigns a new
    // value in place, and the address stays good.
    ScriptedUser _user;

    static Utils* utils() { return TheCreator::utils(); }
    static TransfersWindow* transfers() { return TheCreator::transfersWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
        QVERIFY(_store.open(_dir.path()));
    }
    void init()
    {
        // Clears answers, notes and the stored function, which may refer to local variables of a
        // test that has ended.
        _user = ScriptedUser();
        // Set again for each test because some tests install another responder: one is a local
        // object that is gone when its test returns, another is null.
        utils()->setPromptResponder(&_user);
        // The tests that check a hidden window rely on this start, whatever an earlier test left
        // visible.
        transfers()->hide();
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    // A deletion asked for while prompts are open waits for the last one to close, however
    // many event loops run meanwhile; outside prompts it is an ordinary deleteLater.
    void deletionsWaitForThePromptsToClose_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("no prompt") << 0;
        QTest::newRow("one prompt") << 1;
        QTest::newRow("a prompt within a prompt") << 2;
    }
    void deletionsWaitForThePromptsToClose()
    {
        QFETCH(int, depth);
        // The QPointer becomes null when the object is destroyed, which makes the moment of
        // deletion visible.
        QPointer<QObject> doomed = new QObject;
        QList<bool> aliveInside;
        // Each prompt runs an event loop of its own, as a modal dialog does, and asks for the
        // deletion there, where a plain deleteLater would be carried out at once.
        struct Nested : ScriptedUser
        {
            std::function<void()> inside;
            // Stands in for the answer to a message box, with a running event loop inside it.
            int answerMessageBox(QMessageBox*) override
            {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, [&] {
                    inside();
                    // Quitting is queued after inside() has returned, so the loop keeps turning
                    // once the deletion has been asked for.
                    QTimer::singleShot(0, &loop, &QEventLoop::quit);
                });
                loop.exec();
                return QMessageBox::No;
            }
        } nested;
        int level = 0;
        nested.inside = [&] {
            // With depth 2 the outer prompt makes level 1 and opens the inner one; the inner makes
            // level 2 and asks for the deletion. With depth 1 the first prompt asks at once.
            if (++level < depth) {
                utils()->confirm("inner", nullptr);
            } else {
                utils()->deleteLaterOutsidePrompts(doomed);
                // Carries out pending deferred deletions right here. An object given to a plain
                // deleteLater() would be gone at the next line.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // Noted once per prompt, the innermost first. The outer note comes after the inner
            // prompt has closed, so it shows that the closing of an inner prompt does not release
            // the object.
            aliveInside << !doomed.isNull();
        };
        utils()->setPromptResponder(&nested);
        if (depth == 0)
            utils()->deleteLaterOutsidePrompts(doomed);
        else
            utils()->confirm("outer", nullptr);
        // One true for each prompt; with depth 0 the list is empty.
        QCOMPARE(aliveInside, QList<bool>(depth, true));
        QVERIFY(!utils()->isModalDialogShowing());
        // Closing the last prompt merely schedules the deletion, which needs the event loop that
        // QTRY_VERIFY runs.
        QVERIFY(doomed);
        QTRY_VERIFY(doomed.isNull());
    }

    void chooseFolderCountsAndOpensAtTheLastFolder()
    {
        const QString last = _dir.path() + "/last";
        QVERIFY(QDir().mkpath(last));
        // The last used folder goes before the start folder passed in, as long as it exists.
        Settings::setDownloadsLastSavedDir(last);
        _user.folderAnswer = _dir.path();
        QCOMPARE(utils()->chooseFolder("/does/not/exist", nullptr), _dir.path());
        QVERIFY(_user.modalDuring);
        QVERIFY(_user.fileDuring);
        QCOMPARE(_user.seenFolder, last);
        QCOMPARE(_user.seenCaption, QString("Choose Folder - Brenmar Skylet"));
        // With no parent given, the transfers window becomes the parent, and it is not shown for
        // that.
        QCOMPARE(_user.seenParent, static_cast<QWidget*>(transfers()));
        QVERIFY(!utils()->isModalDialogShowing());
        QVERIFY(!utils()->isFileDialogShowing());
        QVERIFY(transfers()->isHidden());
    }

    void chooseFolderFallsBackToTheStartFolderThenHome()
    {
        // A remembered folder that no longer exists is passed over in favour of the start folder.
        Settings::setDownloadsLastSavedDir("/no/such/folder");
        // An empty answer stands for a cancelled dialog, and chooseFolder() returns it as an empty
        // string.
        _user.folderAnswer = QString();
        QCOMPARE(utils()->chooseFolder(_dir.path(), nullptr), QString());
        QCOMPARE(_user.seenFolder, _dir.path());
        utils()->chooseFolder("/no/such/start", nullptr);
        // The isolated home has no desktop folder.
        QCOMPARE(_user.seenFolder, QDir::homePath());
        QVERIFY(!utils()->isFileDialogShowing());
    }

    void chooseFolderBringsUpThePreferencesWindow()
    {
        PreferencesWindow* preferences = TheCreator::preferencesWindow();
        preferences->hide();
        // The preferences window is shown when it is the parent, in contrast to the transfers
        // window, which stays hidden.
        utils()->chooseFolder(_dir.path(), preferences);
        QCOMPARE(_user.seenParent, static_cast<QWidget*>(preferences));
        QVERIFY(preferences->isVisible());
        preferences->hide();
    }

    void confirm_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        // Only Yes confirms. Closing the box with Escape counts like No, although Yes is the
        // default button.
        QTest::newRow("escape") << int(QMessageBox::Escape) << false;
    }
    void confirm()
    {
        QFETCH(int, answer);
        _user.boxAnswer = answer;
        QTEST(utils()->confirm("Remove all?", nullptr), "result");
        QVERIFY(_user.modalDuring);
        QVERIFY(!_user.fileDuring);
        QCOMPARE(_user.seenCaption, QString("Confirm - Brenmar Skylet"));
        QCOMPARE(_user.seenText, QString("Remove all?"));
        QCOMPARE(_user.seenDefault, int(QMessageBox::Yes));
        QVERIFY(!utils()->isModalDialogShowing());
    }

    void passphraseEntered()
    {
        // The function runs on the dialog while the prompt is open and finds its fields by object
        // name.
        _user.work = [](QDialog* d) {
            type(d, "_passphraseFld", "open sesame");
            type(d, "_passphraseConfirmationFld", "open sesame");
            click(d, "_okBtn");
        };
        // Starts with a text that no script types, so it can be told whether the prompt wrote to
        // it.
        QString passphrase = UNTOUCHED();
        bool skip = false;
        QVERIFY(utils()->promptForPassphrase(true, &passphrase, &skip, false));
        QCOMPARE(passphrase, QString("open sesame"));
        QVERIFY(!skip);
        QVERIFY(_user.modalDuring);
        QVERIFY(!utils()->isModalDialogShowing());
        QCOMPARE(_user.seenParent, static_cast<QWidget*>(transfers()));
    }

    void passphraseSkippedCancelledOrRequired()
    {
        // False as the first argument selects the wording for decrypting. The two entries differ
        // on purpose: once skipping is ticked they no longer matter, and OK is accepted.
        _user.work = [](QDialog* d) {
            QCOMPARE(child<QLabel>(d, "_messageLbl")->text(),
                     QString("Enter a passphrase to decrypt protected files as they are "
                             "downloaded."));
            QCOMPARE(child<QCheckBox>(d, "_skipChk")->text(), QString("Keep files encrypted"));
            type(d, "_passphraseFld", "a");
            type(d, "_passphraseConfirmationFld", "b");
            click(d, "_skipChk");
            QVERIFY(!child(d, "_passphraseFld")->isEnabled());
            click(d, "_okBtn");
        };
        QString passphrase = UNTOUCHED();
        bool skip = false;
        QVERIFY(utils()->promptForPassphrase(false, &passphrase, &skip, false));
        QVERIFY(skip);
        // A skipped prompt returns true, but the caller's passphrase is not touched, so skip has
        // to be looked at first.
        QCOMPARE(passphrase, UNTOUCHED());

        // With a passphrase required, skipping is disabled and OK on empty fields does not close
        // the dialog. Cancel is the way out, with false and unchanged outputs.
        _user.work = [](QDialog* d) {
            QVERIFY(child<QLabel>(d, "_messageLbl")->text().endsWith(" A passphrase is required."));
            QVERIFY(!child(d, "_skipChk")->isEnabled());
            click(d, "_okBtn");
            click(d, "_cancelBtn");
        };
        skip = false;
        QVERIFY(!utils()->promptForPassphrase(true, &passphrase, &skip, true));
        QVERIFY(!skip);
        QCOMPARE(passphrase, UNTOUCHED());
        QVERIFY(!utils()->isModalDialogShowing());
    }

    void passphraseChecksInOrder()
    {
        _user.work = [](QDialog* d) {
            auto* error = child<QLabel>(d, "_errorLbl");
            // Both rules are broken at once, 70 characters and another confirmation, and the
            // mismatch is the one reported.
            type(d, "_passphraseFld", QString(70, 'p'));
            type(d, "_passphraseConfirmationFld", "other");
            click(d, "_okBtn");
            QVERIFY(error->isVisible());
            QCOMPARE(error->text(), QString("Passphrase confirmation does not match."));
            // Typing hides the old error. The next OK then gets as far as the length, since 70 is
            // more than 63.
            type(d, "_passphraseConfirmationFld", QString(70, 'p'));
            QVERIFY(!error->isVisible());
            click(d, "_okBtn");
            QCOMPARE(error->text(), QString("Passphrase is too long. Maximum length is 63."));
            QVERIFY(d->isVisible());
            type(d, "_passphraseFld", QString(63, 'p'));
            type(d, "_passphraseConfirmationFld", QString(63, 'p'));
            click(d, "_okBtn");
        };
        QString passphrase;
        // Null is allowed for the skip output when the caller has no use for it.
        QVERIFY(utils()->promptForPassphrase(true, &passphrase, nullptr, false));
        QCOMPARE(passphrase, QString(63, 'p'));
    }

    void authenticationAccepted()
    {
        _user.work = [](QDialog* d) {
            QCOMPARE(child<QLabel>(d, "_hostLbl")->text(), QString("files.example"));
            QCOMPARE(child<QLineEdit>(d, "_userFld")->text(), QString("bob"));
            // A click toggles the box, which starts from the caller's false. The fields are left
            // alone, so the values passed in come back.
            click(d, "_rememberChk");
            click(d, "_okBtn");
        };
        QString user = "bob";
        QString password = "prefilled";
        bool remember = false;
        QVERIFY(utils()->promptForAuthentication("files.example", &user, &password, &remember));
        QCOMPARE(user, QString("bob"));
        QCOMPARE(password, QString("prefilled"));
        QVERIFY(remember);
        QVERIFY(!utils()->isModalDialogShowing());
    }

    void authenticationRefusesLongPasswordsAndCancels()
    {
        _user.work = [](QDialog* d) {
            auto* error = child<QLabel>(d, "_errorLbl");
            // OK without a user name keeps the dialog open.
            type(d, "_userFld", "");
            click(d, "_okBtn");
            QVERIFY(d->isVisible());
            type(d, "_userFld", "eve");
            // 64 characters are one too many. The limit is the one of Password, beyond which
            // scrambling gives an empty result.
            type(d, "_passwordFld", QString(64, 'x'));
            click(d, "_okBtn");
            QVERIFY(error->isVisible());
            QCOMPARE(error->text(), QString("Password is too long. Maximum length is 63."));
            QVERIFY(d->isVisible());
            click(d, "_cancelBtn");
        };
        QString user = "bob";
        QString password;
        bool remember = true;
        // After a cancel the outputs keep the caller's values: "bob" stays, although "eve" was
        // typed.
        QVERIFY(!utils()->promptForAuthentication("h", &user, &password, &remember));
        QCOMPARE(user, QString("bob"));
        QVERIFY(password.isEmpty());
        QVERIFY(remember);
    }

    void hostAccess_data()
    {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("button");
        // 0 is allowed and 1 is denied, the values that confirmHostAccess() returns.
        QTest::addColumn<int>("denied");
        QTest::addColumn<bool>("remember");
        QTest::newRow("allow, remembered") << false << true << "_allowBtn" << 0 << true;
        QTest::newRow("deny, remembered") << false << true << "_denyBtn" << 1 << true;
        QTest::newRow("allow once") << false << false << "_allowBtn" << 0 << false;
        // No button is pressed. Closing denies this once and is not remembered, even though the
        // box was ticked.
        QTest::newRow("closed counts as denied") << false << true << "" << 1 << false;
        // The box is disabled for a restricted host. Ticked all the same, it must not count.
        QTest::newRow("restricted cannot be remembered") << true << true << "_allowBtn" << 0
                                                         << false;
    }
    void hostAccess()
    {
        QFETCH(bool, restricted);
        QFETCH(bool, tick);
        QFETCH(QString, button);
        _user.work = [&](QDialog* d) {
            auto* remember = child<QCheckBox>(d, "_rememberChk");
            QCOMPARE(remember->isEnabled(), !restricted);
            // Set directly, because a click on the disabled box would do nothing and the
            // restricted row would prove nothing.
            if (tick)
                remember->setChecked(true);
            if (button == "_allowBtn")
                // Allow waits a moment after the question appears.
                QTRY_VERIFY(child(d, "_allowBtn")->isEnabled());
            if (!button.isEmpty())
                click(d, button.toLatin1().constData());
        };
        QFETCH(bool, remember);
        // Starts opposite to the answer, so the output is seen to be written.
        bool rememberOut = !remember;
        const int denied = utils()->confirmHostAccess("files.example", restricted, &rememberOut);
        QTEST(denied, "denied");
        QCOMPARE(rememberOut, remember);
    }

    // A page names the host: markup in it must show as written, never as rich text.
    void hostTextIsShownAsPlainText_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        const QString host = "<b>bank.example</b>";
        QTest::newRow("host access")
                << "host" << "_messageLbl"
                << "An attempt is being made to connect with " + host
                           + " [RESTRICTED].\nDo you want to allow this?";
        QTest::newRow("login") << "login" << "_hostLbl" << host;
    }
    void hostTextIsShownAsPlainText()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        const QString host = "<b>bank.example</b>";
        // A failed QCOMPARE in the function returns from that function alone, and a prompt that
        // never opens compares nothing. The flag shows that the checks ran to their end.
        bool seen = false;
        _user.work = [&](QDialog* d) {
            auto* message = child<QLabel>(d, qPrintable(label));
            // The default format of a QLabel guesses from the text, and "<b>" would be taken for
            // markup.
            QCOMPARE(message->textFormat(), Qt::PlainText);
            QCOMPARE(message->text(), shown);
            seen = true;
        };
        bool remember = false;
        if (prompt == "host") {
            utils()->confirmHostAccess(host, true, &remember);
        } else {
            QString user;
            QString password;
            utils()->promptForAuthentication(host, &user, &password, &remember);
        }
        QVERIFY(seen);
    }

    void transfersWindowKeepsItsVisibility_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("hidden");
        // Gives six rows, each prompt with the window hidden and visible.
        for (const char* prompt : {"passphrase", "login", "host"}) {
            QTest::addRow("%s, hidden", prompt) << QString::fromLatin1(prompt) << true;
            QTest::addRow("%s, visible", prompt) << QString::fromLatin1(prompt) << false;
        }
    }
    void transfersWindowKeepsItsVisibility()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, hidden);
        if (hidden)
            transfers()->hide();
        else
            transfers()->Display(false);
        // The window is raised for the dialog, never shown by it.
        bool hiddenDuring = !hidden;
        _user.work = [&](QDialog*) { hiddenDuring = transfers()->isHidden(); };
        QString text;
        bool flag = false;
        if (prompt == "passphrase")
            utils()->promptForPassphrase(true, &text, &flag, false);
        else if (prompt == "login")
            utils()->promptForAuthentication("h", &text, &text, &flag);
        else
            utils()->confirmHostAccess("h", false, &flag);
        QCOMPARE(hiddenDuring, hidden);
        // Checked again after the prompt, since closing the dialog must not change the visibility
        // either.
        QCOMPARE(transfers()->isHidden(), hidden);
        transfers()->hide();
    }

    void nestedPromptsAreCounted()
    {
        // A folder prompt opened while the host prompt is open, as a web request could do.
        bool modalAfterInner = false;
        // Both flags start opposite to what is expected, so they have to be written by the inner
        // step.
        bool fileAfterInner = true;
        _user.work = [&](QDialog* d) {
            // When this inner prompt has closed, a modal dialog is still open but no file dialog
            // is. A plain on/off flag would be cleared here, so open prompts have to be counted.
            utils()->chooseFolder(_dir.path(), nullptr);
            modalAfterInner = utils()->isModalDialogShowing();
            fileAfterInner = utils()->isFileDialogShowing();
            QTRY_VERIFY(child(d, "_allowBtn")->isEnabled());
            click(d, "_allowBtn");
        };
        bool remember = false;
        QCOMPARE(utils()->confirmHostAccess("h", false, &remember), 0);
        QVERIFY(_user.modalDuring);
        QVERIFY(_user.fileDuring);
        QVERIFY(modalAfterInner);
        QVERIFY(!fileAfterInner);
        QVERIFY(!utils()->isModalDialogShowing());
        QVERIFY(!utils()->isFileDialogShowing());
    }

    void withoutResponderTheDialogRuns()
    {
        // Without a responder the call below blocks in the dialog's own event loop, and the timer
        // is what can act during that time.
        utils()->setPromptResponder(nullptr);
        // Plays the user on the real modal dialog once its loop runs.
        QTimer user;
        user.setInterval(10);
        bool seenModal = false;
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ConfirmationWindow*>(QApplication::activeModalWidget());
            // Ticks pass without effect until the dialog is up and Allow has become enabled after
            // its short wait.
            if (!dialog || !child(dialog, "_allowBtn")->isEnabled())
                return;
            seenModal = utils()->isModalDialogShowing();
            child<QCheckBox>(dialog, "_rememberChk")->setChecked(true);
            // Escape must not close this dialog. If it did, the answer would be a denial and not
            // the 0 expected below.
            QTest::keyClick(dialog, Qt::Key_Escape);
            click(dialog, "_allowBtn");
        });
        // Has to be started before the call, which does not return until the dialog is answered.
        user.start();
        bool remember = false;
        QCOMPARE(utils()->confirmHostAccess("files.example", false, &remember), 0);
        QVERIFY(remember);
        QVERIFY(seenModal);
        QVERIFY(!utils()->isModalDialogShowing());
    }

private:
    // Kept outside the slots, since Qt Test runs private slots as tests.
    static QString UNTOUCHED() { return QStringLiteral("untouched"); }
};

SKYLET_TEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
