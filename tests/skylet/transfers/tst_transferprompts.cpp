/*
 * Raises an admitted transfer's signals by hand and checks what the transfer list does in reply:
 * which windows it opens, whether the engine is asked to start, which error it leaves and how many
 * login attempts remain. admit() puts the transfer into a framework queue with no slots, so a
 * start request is not the framework's doing. A ScriptedUser answers a window while it is open,
 * from inside the slot. The tests take their cases from tables, and Qt Test runs init() and
 * cleanup() around each row, so rows share no transfer, saved password or script.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "AdmissionSupport.h"
#include "ScriptedUser.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QAuthenticator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::Password;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using Skylet::TransferPropertyMap;

using AdmissionSupport::Host;
using AdmissionSupport::list;
using AdmissionSupport::saveCredential;

namespace {

// Turns a table's word into the scripted answer. An empty word gives an answer that does nothing
// to the dialog; the rows that use it expect no window, so it merely fills the script.
ScriptedUser::Answer answerFor(const QString& word)
{
    if (word == "accept")
        return Answers::login("bob", "typed");
    if (word == "cancel")
        return Answers::cancel();
    return [](QDialog*) {};
}

} // namespace

// The list's prompt slots, each reached through the admitted transfer's signal as its engine
// raises it. Admitted transfers wait in a framework queue that starts nothing, and the engine
// is only asked to start, never run: a start request is what "proceeds" means here.
class TestTransferPrompts : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    std::unique_ptr<QTemporaryDir> _dir;
    ScriptedUser _user;
    QPointer<Transfer> _transfer;

    // Usable only after admit() has made the transfer, as neither accessor checks for null.
    KestFileTransfer* file() const { return _transfer->fileTransfer(); }
    KestTransfer* engine() const { return file()->kesttransfer(); }

    // Admits a download that asks for nothing, then gives it the case's settings. The HTTP
    // fallback keeps the queued transfer from testing its login on its own.
    void admit(bool dialogs, const QString& urlAuth, bool token, const QString& own)
    {
        // The request carries a password and forbids dialogs, so admission itself opens no window
        // and uses up no scripted answer. The setters after add() then replace these values with
        // the ones the case is about.
        const TransferPropertyMap map{
            {"transfer_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"app_id", "app"},
            {"api_version", "4"},
            {"operation", "pull"},
            {"host", Host},
            {"host_user", "ann"},
            {"host_password", "pw"},
            {"allow_dialogs", false},
            {"http_fallback", true},
            {"use_absolute_destination_path", true},
            {"destination_root", _dir->path()},
            {"paths", QVariantList{QVariantMap{{"source", "data/file.bin"}}}}};
        _transfer = new Transfer;
        _transfer->deSerialize(map, false);
        engine()->setEngineProgram(SkyletTest::standinEngine());
        quint16 code = 0;
        QString error;
        QVERIFY2(list()->add(_transfer, false, &code, &error), qPrintable(error));
        QCOMPARE(_transfer->state(), int(Transfer::Queued));
        _transfer->setAllowDialogs(dialogs);
        _transfer->setUrlAuthParam(urlAuth);
        _transfer->setAuthenticationMethod(token ? "public_key" : "password");
        Password credentials;
        credentials.setHost(Host);
        // The user is the part before the first colon and the password is everything after it:
        // "ann:pw" gives ann and pw, while "ann:" gives ann and an empty password. A colon inside
        // a password would be kept.
        credentials.setUser(own.section(':', 0, 0));
        _transfer->setCredentials(credentials, own.section(':', 1));
    }

    void useAttempts(int attempts)
    {
        for (int i = 0; i < attempts; ++i)
            _transfer->incrementCredAttempt();
    }
    // Counts the attempts left by using them up.
    int attemptsLeft()
    {
        // Counting changes the transfer: afterwards no attempt is left. Call it as the last check
        // on the attempts. From a fresh count it returns 3, and after useAttempts(2) it returns 1.
        int left = 0;
        while (_transfer->canRetryCredAttempt()) {
            _transfer->incrementCredAttempt();
            ++left;
        }
        return left;
    }
    // "proceed user:password" after one start request, "fail <description>" when the engine
    // failed with 19, "nothing" when neither happened.
    QString outcome(const QSignalSpy& starts) const
    {
        // Failure is looked at first, so a start request followed by a failure is reported as the
        // failure. The credentials are read from the engine now and not from the signal, so they
        // are the ones the engine holds when the slot is done.
        if (engine()->state() == KestTransfer::Failed) {
            return file()->errorCode() == Transfer::AUTHENTICATION_ERROR
                     ? "fail " + file()->errorDescription()
                     : QString("failed with %1").arg(file()->errorCode());
        }
        if (starts.size() == 1)
            return "proceed " + engine()->user() + ":" + engine()->password();
        return starts.isEmpty() ? "nothing" : QString("%1 starts").arg(starts.size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Brenmar::Transfer::TransferManager::instance()->setQueueing(true);
        // A limit of zero leaves admitted transfers queued for the whole run. The framework is
        // shared by the process, so setting this once is enough.
        Brenmar::Transfer::TransferManager::instance()->setConcurrencyLimit(0);
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // A fresh script drops unused answers and also the whileShown callback, which captures
        // locals of the test that set it and must not outlive that test.
        _user = ScriptedUser();
        TheCreator::utils()->setPromptResponder(&_user);
        TheCreator::passwordsModel()->removeAll();
        SkyletTest::clearStandinSteering();
    }
    void cleanup()
    {
        if (_transfer)
            list()->remove(_transfer);
        // Removed transfers are trimmed from the list first, and then the pending deferred deletes
        // are delivered by hand, because no event loop runs between tests to do it. The transfer
        // is thus gone before init() replaces its folder.
        list()->trimRemoved(1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // "own" is the transfer's user and password, "saved" a password stored for ann, and "askedFor"
    // the user the engine names. "used" attempts are spent before the request and "left" are
    // counted after it, so the two together show whether the slot charged an attempt or started
    // the count afresh.
    void onAuthenticationRequired_data()
    {
        QTest::addColumn<bool>("dialogs");
        QTest::addColumn<QString>("urlAuth");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("askedFor");
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("left");

        const QStringList none;
        const QStringList login{"login"};
        // The accepted window costs one attempt: 3 - 0 - 1 leaves 2.
        QTest::newRow("prompt accepted") << true << "" << false << "ann:" << "" << "ann" << 0
                                         << "accept" << login << "proceed bob:typed" << 2;
        // One attempt was used, yet 3 are left: the failure starts the count afresh.
        QTest::newRow("prompt refused")
            << true << "" << false << "ann:" << "" << "ann" << 1 << "cancel" << login
            << "fail User canceled authentication stage." << 3;
        // The answer stays unused, because with all three attempts spent the slot fails before it
        // opens a window.
        QTest::newRow("after three accepted prompts")
            << true << "" << false << "ann:" << "" << "ann" << 3 << "accept" << none
            << "fail Max authentication attempts reached." << 3;
        // A password saved for the asked user makes the window unnecessary, but the transfer's own
        // password goes first: the start uses pw and not the saved one. No attempt is charged.
        QTest::newRow("saved and not needed") << true << "" << false << "ann:pw" << "saved"
                                              << "ann" << 0 << "" << none << "proceed ann:pw"
                                              << 3;
        // The lookup goes by the user the engine names. Ann's saved password does not count for
        // eve, so the window opens, still filled with the transfer's own ann:pw.
        QTest::newRow("nothing saved for the asked user")
            << true << "" << false << "ann:pw" << "saved" << "eve" << 0 << "accept" << login
            << "proceed bob:typed" << 2;
        QTest::newRow("token, saved") << true << "" << true << "ann:" << "saved" << "ann" << 0
                                      << "" << none << "proceed ann:saved" << 3;
        QTest::newRow("token, own") << true << "" << true << "ann:pw" << "" << "ann" << 0 << ""
                                    << none << "proceed ann:pw" << 3;
        // With a token no window opens even though dialogs are allowed, so having neither a saved
        // nor an own password ends in failure.
        QTest::newRow("token, nothing") << true << "" << true << "ann:" << "" << "ann" << 0
                                        << "" << none << "fail Authentication failure." << 3;
        // An "auth" value of "no" rules out the window just as forbidden dialogs do. Proceeding
        // without a window is charged here, which leaves 2, whereas the token rows above are not
        // charged.
        QTest::newRow("auth no, saved") << true << "no" << false << "ann:" << "saved" << "ann"
                                        << 0 << "" << none << "proceed ann:saved" << 2;
        QTest::newRow("no dialogs, own") << false << "" << false << "ann:pw" << "" << "ann" << 0
                                         << "" << none << "proceed ann:pw" << 2;
        QTest::newRow("no dialogs, nothing") << false << "" << false << "ann:" << "" << "ann"
                                             << 0 << "" << none
                                             << "fail Authentication failure." << 3;
        // Nothing changes between attempts without a window: a wrong saved password must not
        // be offered for ever.
        QTest::newRow("no dialogs, attempts used")
            << false << "" << false << "ann:" << "saved" << "ann" << 3 << "" << none
            << "fail Max authentication attempts reached." << 3;
    }
    void onAuthenticationRequired()
    {
        QFETCH(bool, dialogs);
        QFETCH(QString, urlAuth);
        QFETCH(bool, token);
        QFETCH(QString, own);
        QFETCH(QString, saved);
        QFETCH(QString, askedFor);
        QFETCH(int, used);
        QFETCH(QString, answer);
        if (!saved.isEmpty())
            saveCredential("ann", saved);
        admit(dialogs, urlAuth, token, own);
        useAttempts(used);
        _user.answers << answerFor(answer);
        // The engine never runs, so its move to Initiating is announced by hand. The spy and the
        // log recorder are made after it and see only what the request below causes.
        emit file()->stateChanged(KestTransfer::Initiating);
        QSignalSpy starts(engine(), &KestTransfer::startRequested);
        QAuthenticator authenticator;
        authenticator.setUser(askedFor);
        SkyletTest::LogRecorder log(Ux::Core::Logger::Debug);

        // The checks follow without any event loop, so the slot, with its window and answer, has
        // to be done by the time this emit returns.
        emit file()->authenticationRequired(Host, 22, &authenticator);

        QTEST(_user.shown, "shown");
        if (!_user.shown.isEmpty())
            QCOMPARE(_user.prefills, QStringList{own});
        QTEST(this->outcome(starts), "outcome");
        // Comes after outcome(), since it uses up the attempts that remain.
        QTEST(attemptsLeft(), "left");
        QFETCH(QString, outcome);
        QCOMPARE(log.count("Error: Credentials not set."),
                 outcome == "fail Authentication failure." ? 1 : 0);
    }

    void onAuthenticationFailure_data()
    {
        QTest::addColumn<bool>("dialogs");
        QTest::addColumn<QString>("urlAuth");
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("outcome");
        // With dialogs, a refused login drops the password and starts the engine again: "ann:pw"
        // goes in and "ann:" comes out. The engine then finds no password and asks, and that
        // request is what opens the window. With all three attempts used, as in the next row, the
        // slot neither restarts nor fails the transfer.
        QTest::newRow("dialogs") << true << "" << false << 2 << "proceed ann:";
        QTest::newRow("dialogs, attempts used") << true << "" << false << 3 << "nothing";
        QTest::newRow("no dialogs") << false << "" << false << 0 << "fail Authentication failure.";
        QTest::newRow("auth no") << true << "no" << false << 0 << "fail Authentication failure.";
        QTest::newRow("token") << true << "" << true << 0 << "fail Authentication failure.";
    }
    void onAuthenticationFailure()
    {
        QFETCH(bool, dialogs);
        QFETCH(QString, urlAuth);
        QFETCH(bool, token);
        QFETCH(int, used);
        admit(dialogs, urlAuth, token, "ann:pw");
        useAttempts(used);
        emit file()->stateChanged(KestTransfer::Initiating);
        QSignalSpy starts(engine(), &KestTransfer::startRequested);

        emit file()->authenticationFailure();

        QTEST(outcome(starts), "outcome");
        // This slot opens no window of its own.
        QVERIFY(_user.shown.isEmpty());
    }

    // The engine declares its passphrase request but never makes it; the transfer's signal is
    // what reaches the list.
    void onPassphraseRequired_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("dialogs");
        QTest::addColumn<int>("starts");
        QTest::addColumn<QString>("passphrase");
        QTest::newRow("upload") << "push" << true << 1 << "secret";
        // A download starts with the passphrase emptied, while an upload keeps it. Without dialogs
        // there is no start, and "secret" is still there because nothing touched it.
        QTest::newRow("download") << "pull" << true << 1 << "";
        QTest::newRow("no dialogs") << "push" << false << 0 << "secret";
    }
    void onPassphraseRequired()
    {
        QFETCH(QString, operation);
        QFETCH(bool, dialogs);
        admit(dialogs, "", false, "ann:pw");
        _transfer->setOperation(operation);
        _transfer->setPassphrase("secret");
        QSignalSpy starts(engine(), &KestTransfer::startRequested);

        emit file()->passphraseRequired(true);

        QTEST(int(starts.size()), "starts");
        QTEST(engine()->filePassphrase(), "passphrase");
        QVERIFY(_user.shown.isEmpty());
    }

    void onTestCredentialsfinished_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::addColumn<bool>("dialogs");
        QTest::addColumn<QString>("urlAuth");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("testedAgain");
        QTest::addColumn<QString>("line");

        const QStringList login{"login"};
        // "state" is Transfer's number for the state after the result. "testedAgain" tells whether
        // the engine went back to a test login, and "line" has to be logged exactly once.
        QTest::newRow("passed") << true << true << "" << "" << QStringList() << 7 << false
                                << "Debug: TransferManager::onTestCredentialsfinished(true)";
        QTest::newRow("refused, no dialogs")
            << false << false << "" << "" << QStringList() << 6 << false
            << "Debug: TransferManager::onTestCredentialsfinished() - testing credentials for "
               "queued transfer failed to athenticate.";
        QTest::newRow("refused, auth no")
            << false << true << "no" << "" << QStringList() << 6 << false
            << "Debug: TransferManager::onTestCredentialsfinished() - testing credentials for "
               "queued transfer failed to athenticate.";
        // An accepted window leads to a second test login and not to a start, as the transfer is
        // still waiting for its slot.
        QTest::newRow("refused, prompt accepted")
            << false << true << "" << "accept" << login << 1 << true
            << "Debug: TransferManager::onTestCredentialsfinished()";
        QTest::newRow("refused, prompt cancelled")
            << false << true << "" << "cancel" << login << 6 << false
            << "Error: TransferManager::onTestCredentialsfinished() - User canceled "
               "authentication stage.";
    }
    void onTestCredentialsfinished()
    {
        QFETCH(bool, passed);
        QFETCH(bool, dialogs);
        QFETCH(QString, urlAuth);
        QFETCH(QString, answer);
        QFETCH(bool, testedAgain);
        QFETCH(QString, line);
        admit(dialogs, urlAuth, false, "ann:pw");
        // Two of three attempts are spent beforehand, so finding 3 after a passed test shows that
        // passing starts the count afresh; otherwise 1 would be left.
        useAttempts(2);
        _user.answers << answerFor(answer);
        // The window opens on a transfer that has failed already.
        QString failedBefore;
        _user.whileShown = [&] {
            failedBefore = _transfer->stateString() + " " + _transfer->errorDescription();
        };
        // As the engine's test login reports.
        emit file()->stateChanged(KestTransfer::Authenticating);
        // Made after the announcement above, so a passed test has to account for exactly one state
        // change.
        QSignalSpy states(_transfer.data(), &Transfer::stateChanged);
        SkyletTest::LogRecorder log(Ux::Core::Logger::Debug);

        emit engine()->testCredentialsResult(passed);

        QTEST(_user.shown, "shown");
        QTEST(_transfer->state(), "state");
        QCOMPARE(engine()->state() == KestTransfer::Authenticating, testedAgain);
        QVERIFY2(log.count(line) == 1, qPrintable(line));
        if (passed) {
            QCOMPARE(states.size(), 1);
            QCOMPARE(attemptsLeft(), 3);
            return;
        }
        // A new test login clears the error of the refused one; in the other refused cases the
        // error code stays.
        QCOMPARE(file()->errorCode() == Transfer::AUTHENTICATION_ERROR, !testedAgain);
        if (!_user.shown.isEmpty())
            QCOMPARE(failedBefore, QString("failed Authentication failed."));
    }

    // The page stops or removes the transfer while its login window is open; once answered,
    // the transfer is left alone: no engine start, no failure, no new test.
    void aLoginWindowOvertakenByThePage_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("state");
        QTest::newRow("engine asks, stopped") << "required" << "stop" << 4;
        QTest::newRow("engine asks, removed") << "required" << "remove" << 8;
        QTest::newRow("test refused, removed") << "test" << "remove" << 8;
    }
    void aLoginWindowOvertakenByThePage()
    {
        QFETCH(QString, slot);
        QFETCH(QString, meanwhile);
        admit(true, "", false, "ann:");
        _user.answers << answerFor("accept");
        // Removal cuts the engine's connections, a spy's too: the spy is made afterwards.
        std::unique_ptr<QSignalSpy> startsAfter;
        // Runs while the window is open, inside the slot that opened it, so the slot finds the
        // transfer changed when the window returns.
        _user.whileShown = [&] {
            if (meanwhile == "stop")
                list()->stop(_transfer->transferId());
            else
                list()->remove(_transfer);
            startsAfter = std::make_unique<QSignalSpy>(engine(), &KestTransfer::startRequested);
        };

        // The first way goes through the engine and needs the event loop, so the window is polled
        // for. The second emits the result directly, and the window has come and gone when the
        // emit returns.
        if (slot == "required") {
            // As the engine asks: it starts, finds no password and wants credentials.
            file()->proceedWithCredentials("ann", QString());
            QTRY_COMPARE(_user.shown, QStringList{"login"});
        } else {
            emit file()->stateChanged(KestTransfer::Authenticating);
            emit engine()->testCredentialsResult(false);
            QCOMPARE(_user.shown, QStringList{"login"});
        }

        QTEST(_transfer->state(), "state");
        // A spy exists only if the callback ran, so this guards against counting zero starts
        // because no window opened.
        QVERIFY(startsAfter);
        QCOMPARE(startsAfter->size(), 0);
        QVERIFY(engine()->state() != KestTransfer::Authenticating);
        // A refused test sets its error before the window opens, and that error stays. In the
        // other case nothing had failed, and the accepted answer must not add an error.
        QCOMPARE(file()->errorCode(), slot == "required" ? 0 : Transfer::AUTHENTICATION_ERROR);
    }
};

SKYLET_TEST_MAIN(TestTransferPrompts)
#include "tst_transferprompts.moc"
