/*
 * Drives TransferManager::add() and approveHost() on the shared transfer list and checks what each
 * leaves behind: return code, message, windows shown, stored rows and the state of the transfer's
 * engine. Most tests are tables: a _data slot gives changes to a default request and the expected
 * outcome, make() builds the transfer, and words such as "accept" are turned into dialog actions
 * queued on the scripted user before the call. The store is opened once for the whole class, so
 * init() empties the settings and models before each row and cleanup() disposes of the transfers
 * made. Concurrency is set to zero before the first add(), so an admitted transfer's engine can be
 * inspected while it stands still.
 */
#include <app/SkyletApplication.h>
// A macro is visible only to headers included after it, so this definition has to stay above the
// test support headers.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "AdmissionSupport.h"
#include "ScriptedUser.h"
#include "TestMain.h"

#include <services/ContentProtectionHostsModel.h>
#include <services/HostsModel.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using Bren::Kest::KestTransfer;
using Skylet::Password;
using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using Skylet::TransferPropertyMap;

using AdmissionSupport::Host;
using AdmissionSupport::list;
using AdmissionSupport::saveCredential;

namespace {

// Mask of the permission bits that a private folder must not have. ANDed with a folder's
// permissions it gives zero for mode 0700, while 0755 would leave the read and execute bits of
// group and others and fail the comparison.
constexpr QFileDevice::Permissions OthersAndGroup =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Turns a word from a test table into the action performed on the open dialog. A word that matches
// none, such as the empty string or "folder", gives an action that leaves the dialog untouched, so
// rows that expect no such dialog can still queue it without harm.
ScriptedUser::Answer answerFor(const QString& word)
{
    if (word == "accept")
        return Answers::login("bob", "typed");
    if (word == "cancel")
        return Answers::cancel();
    if (word == "enter")
        return Answers::passphrase("secret");
    if (word == "skip")
        return Answers::skipPassphrase();
    return [](QDialog*) {};
}

} // namespace

// Admission of new transfers into the list over a real settings store and database file, with
// the real dialogs answered by a scripted user; and the host check. Admitted transfers wait in
// a framework queue that starts nothing, so no engine runs.
class TestTransferAdmission : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    // Declared after _storeDir, so it is destroyed first and the directory outlives the fixture
    // that works inside it.
    SkyletTest::StoreFixture _store;
    // Held by pointer so that init() can swap in a fresh directory for each row. The replaced
    // QTemporaryDir removes its folder and contents when it is destroyed.
    std::unique_ptr<QTemporaryDir> _dir;
    // Reset by assignment in init(), which keeps its address, so the pointer handed to
    // setPromptResponder() stays valid for the whole run.
    ScriptedUser _user;
    // Every transfer that make() built in the current row. Some tests see their transfer deleted
    // before cleanup(); a QPointer turns null then, where a raw pointer would dangle.
    QList<QPointer<Transfer>> _made;

    // A download as the request handlers hand it over: secrets in clear, no flags. The HTTP
    // fallback keeps a queued transfer from testing its login.
    QPointer<Transfer> make(const QVariantMap& changes = {})
    {
        // The defaults describe a request that is admitted without any question: user and password
        // are given, dialogs are off and the destination is absolute. A row therefore names just
        // what it varies. Each call draws a new id, so the database lookups of one test cannot
        // match a transfer of another.
        TransferPropertyMap map{{"transfer_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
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
        // Inserting under an existing key replaces its value and no key is ever removed. A row can
        // thus only blank a field: {"host_password", ""} leaves the key present with an empty
        // value in place of "pw".
        for (auto it = changes.begin(); it != changes.end(); ++it)
            map.insert(it.key(), it.value());
        QPointer<Transfer> transfer = new Transfer;
        transfer->deSerialize(map, false);
        _made << transfer;
        return transfer;
    }

    // Reaches the engine object below the transfer, where the tests read the user, password,
    // destination and protection that add() settled on. The transfer must still be alive, as the
    // guarded pointer is dereferenced without a check.
    static KestTransfer* engineOf(const QPointer<Transfer>& transfer)
    {
        return transfer->fileTransfer()->kesttransfer();
    }
    // Counts through an SqlFile of its own on the store's path, so the result tells what reached
    // the database file and not what the list holds in memory.
    int storedRows(const QString& id) const
    {
        SkyletTest::SqlFile file(_store.path());
        return file.scalar("select count(*) from transfer where id = ?", {id}).toInt();
    }
    // Puts the current row's directory in place of "$T". The tables need the token because Qt Test
    // runs a _data slot before init() has made the directory for its first row, and each row gets
    // a different one. The text is taken by value, so the caller's string is not changed.
    QString placed(QString text) const { return text.replace("$T", _dir->path()); }

    // Fills the list with active transfers as the load would restore them.
    void fillTheList(int count)
    {
        for (int i = 0; i < count; ++i) {
            QPointer<Transfer> other = make({{"status", "queued"}});
            quint16 code = 0;
            QString error;
            // A failing QVERIFY returns from this helper alone. The failure is recorded, but the
            // calling test goes on.
            QVERIFY(list()->add(other, true, &code, &error));
        }
    }

private Q_SLOTS:
    // Runs once, and its settings hold for every test after it. The application is registered
    // before the store is opened, and the static_cast relies on the test main having created the
    // class named by SKYLET_TEST_APP_CLASS.
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Brenmar::Transfer::TransferManager::instance()->setQueueing(true);
        // Both settings live on a singleton, so they have to be in place before the first add().
        // With a limit of zero an admitted transfer stays queued, and no login attempt or state
        // change can interfere with the checks.
        Brenmar::Transfer::TransferManager::instance()->setConcurrencyLimit(0);
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _user = ScriptedUser();
        TheCreator::utils()->setPromptResponder(&_user);
        // The store stays open between rows, so anything left in it would change the next outcome.
        // A password still saved for "ann", for example, would turn the row that expects 203 for
        // missing credentials into an admitted one.
        TheCreator::settings()->clear();
        TheCreator::passwordsModel()->removeAll();
        TheCreator::hostsModel()->removeAll();
        Skylet::ContentProtectionHostsModel::instance()->removeAll();
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed row as well, so transfers are disposed of even
        // when a check returned early. This matters most after the rows that add 100 active
        // transfers: if those stayed listed, the next row would start with the list already at its
        // limit.
        AdmissionSupport::disposeOf(&_made);
    }

    // In each row "saved" is a password stored for "ann" beforehand, "answer" the word for the
    // scripted user, "credentials" the user:password pair expected on the engine, and "line" a log
    // line that must appear exactly once. "$ID" in a line stands for the transfer id, which does
    // not exist until the row runs.
    void credentials_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<QString>("line");

        const QVariantMap token{{"authentication_method", "public_key"}, {"token", "tok"}};
        const QVariantMap noPassword{{"host_password", ""}};
        const QVariantMap dialogs{{"allow_dialogs", true}};
        const QStringList none;
        const QStringList login{"login"};
        // Merges two request maps, the second winning on shared keys. The base is a copy, so the
        // constants above can be reused by other rows.
        auto with = [](QVariantMap base, const QVariantMap& more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                base.insert(it.key(), it.value());
            return base;
        };

        QTest::newRow("token without user")
            << with(token, {{"host_user", ""}}) << "" << "" << 203
            << "No user specified for token authentication." << none << ":pw"
            << "Error: No user provided for token auth. Transfer will not proceed.";
        QTest::newRow("token without token")
            << with(token, {{"token", ""}}) << "" << "" << 203
            << "No token specified for authentication=token request." << none << "ann:pw"
            << "Error: No token provided for token auth. Transfer will not proceed.";
        // A saved password is present here, yet the engine keeps "ann:pw": with token
        // authentication the stored credentials do not replace those of the request.
        QTest::newRow("token") << token << "saved" << "" << 200 << "" << none << "ann:pw"
                               << "Debug: Transfer is token auth.";
        QTest::newRow("no dialogs, saved")
            << noPassword << "saved" << "" << 200 << "" << none << "ann:saved"
            << "Debug: No password given, but we have cached credentials, using cached "
               "credentials.";
        QTest::newRow("no dialogs, nothing saved")
            << noPassword << "" << "" << 203 << "No credentials provided." << none << "ann:"
            << "Error: User or password is empty. Transfer will not proceed.";
        QTest::newRow("no dialogs, no user")
            << QVariantMap{{"host_user", ""}} << "" << "" << 203 << "No credentials provided."
            << none << ":pw" << "Debug: allow dialogs = false, auth = password";
        QTest::newRow("no dialogs, given") << QVariantMap() << "saved" << "" << 200 << "" << none
                                           << "ann:pw"
                                           << "Debug: Proceeding with given credentials.";
        // For an API request the given password wins: "pw" is used although "saved" is stored. The
        // saved one steps in when the request leaves the password empty, and the login window
        // opens when neither exists.
        QTest::newRow("dialogs, given beats saved")
            << dialogs << "saved" << "" << 200 << "" << none << "ann:pw"
            << "Debug: Allow dialogs = true.";
        QTest::newRow("dialogs, saved") << with(dialogs, noPassword) << "saved" << "" << 200 << ""
                                        << none << "ann:saved" << "Debug: Allow dialogs = true.";
        QTest::newRow("dialogs, prompt accepted")
            << with(dialogs, noPassword) << "" << "accept" << 200 << "" << login << "bob:typed"
            << "Debug: No user provided.  Will prompt.";
        QTest::newRow("dialogs, prompt cancelled")
            << with(dialogs, noPassword) << "" << "cancel" << 203
            << "User cancelled authentication prompt." << login << "ann:"
            << "Info: User cancelled authentication prompt.  Transfer file.bin, will not "
               "proceed.";

        // An empty version marks the request as coming from a URL, which changes the precedence.
        // With url_auth_param "yes" the stored password replaces the given "pw"; with the
        // parameter absent the given one wins again. These rows keep allow_dialogs at false, and
        // the login window still opens when no usable password is found.
        const QVariantMap url{{"api_version", ""}};
        QTest::newRow("url auth yes, saved beats given")
            << with(url, {{"url_auth_param", "yes"}}) << "saved" << "" << 200 << "" << none
            << "ann:saved"
            << "Debug: Cached credentials found, and password auth.  Proceeding with cached.";
        QTest::newRow("url auth yes, token")
            << with(with(url, token), {{"url_auth_param", "yes"}, {"host_password", ""}}) << ""
            << "" << 200 << "" << none << "ann:"
            << "Debug: No api version given.  Assume request from Kest URL.";
        QTest::newRow("url auth yes, prompt with the given")
            << with(url, {{"url_auth_param", "yes"}}) << "" << "accept" << 200 << "" << login
            << "bob:typed"
            << "Debug: Cached credentials not found, and password auth.  Will Prompt with passed "
               "in credentials.";
        QTest::newRow("url auth not given, saved")
            << with(url, noPassword) << "saved" << "" << 200 << "" << none << "ann:saved"
            << "Debug: Cached credentials found, and password auth.  Proceeding with cached.";
        QTest::newRow("url auth not given, given beats saved")
            << url << "saved" << "" << 200 << "" << none << "ann:pw"
            << "Debug: No api version given.  Assume request from Kest URL.";
        QTest::newRow("url auth not given, prompt cancelled")
            << with(url, noPassword) << "" << "cancel" << 203
            << "User cancelled authentication prompt." << login << "ann:"
            << "Debug: Cached credentials not found, and password auth.  Will Prompt with passed "
               "in credentials.";
        // With "no", an empty password is accepted as it is. The stored one is ignored, no window
        // opens, and the engine ends up with "ann:".
        QTest::newRow("url auth no")
            << with(with(url, noPassword), {{"url_auth_param", "no"}}) << "saved" << "" << 200
            << "" << none << "ann:"
            << "Debug: No api version given.  Assume request from Kest URL.";
        // Dialogs are not consulted for an engine URL's request.
        QTest::newRow("api version 1 is an engine url")
            << with(noPassword, {{"api_version", "1"}}) << "" << "cancel" << 203
            << "User cancelled authentication prompt." << login << "ann:"
            << "Debug: TransferManager::add(): title: file.bin, id: $ID, apiVer: 1";
        // Text that is no number is logged as version 0 and so falls on the same side as version
        // 1, where the user is prompted. The next row sends the same empty password with version 2
        // and is refused without a window, which places the boundary between 1 and 2.
        QTest::newRow("unreadable api version is an engine url")
            << with(noPassword, {{"api_version", "four"}}) << "" << "accept" << 200 << ""
            << login << "bob:typed"
            << "Debug: TransferManager::add(): title: file.bin, id: $ID, apiVer: 0";
        QTest::newRow("api version 2 is the api")
            << with(noPassword, {{"api_version", "2"}}) << "" << "" << 203
            << "No credentials provided." << none << "ann:"
            << "Debug: TransferManager::add(): title: file.bin, id: $ID, apiVer: 2";
    }
    void credentials()
    {
        QFETCH(QVariantMap, request);
        QFETCH(QString, saved);
        QFETCH(QString, answer);
        QFETCH(QString, credentials);
        QFETCH(QString, line);
        // An empty column means that nothing is stored at all, not that an empty password is.
        if (!saved.isEmpty())
            saveCredential("ann", saved);
        if (!answer.isEmpty())
            _user.answers << answerFor(answer);
        QPointer<Transfer> transfer = make(request);
        const QString id = transfer->transferId();
        // Created before add() so that it can record the lines written during the call, and at
        // Debug level because most of the expected lines are debug messages.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Debug);
        quint16 code = 0;
        // The starting text shows whether add() writes the message on success too. Admitted rows
        // expect an empty string, so leaving "untouched" in place would fail them.
        QString error = "untouched";

        const bool admitted = list()->add(transfer, false, &code, &error);

        QTEST(int(code), "code");
        QTEST(error, "message");
        QCOMPARE(admitted, code == 200);
        QTEST(_user.shown, "shown");
        QVERIFY2(log.count(line.replace("$ID", id)) == 1, qPrintable(line));
        // The login window opens with the credentials the request gave.
        if (_user.shown.contains("login"))
            QCOMPARE(_user.prefills,
                     QStringList{"ann:" + request.value("host_password", "pw").toString()});
        // A refused row ends here, after its code, message, windows and log line were compared.
        // The credentials and the lookup in the list apply to admitted transfers.
        if (!admitted)
            return;
        QCOMPARE(engineOf(transfer)->user() + ":" + engineOf(transfer)->password(), credentials);
        QCOMPARE(list()->transfer(id), transfer);
    }

    void aPromptAnsweredWithRememberSavesOnlyOnceProved()
    {
        _user.answers << Answers::login("bob", "typed", true);
        QPointer<Transfer> transfer = make({{"allow_dialogs", true}, {"host_password", ""}});
        quint16 code = 0;
        QString error;
        QVERIFY(list()->add(transfer, false, &code, &error));
        // Accepting the login window with the remember option set is not enough to store the
        // password: find() has to come back with an empty user while the login is still unproved.
        QVERIFY(TheCreator::passwordsModel()->find(Host, "bob").user().isEmpty());
        // No engine runs, so the progress signal is emitted by hand. Progress means that the host
        // accepted the login, and that is the moment when "typed" has to appear in the password
        // store.
        emit transfer->fileTransfer()->transferProgress(0.5f);
        QCOMPARE(TheCreator::passwordsModel()->find(Host, "bob").password(true), QString("typed"));
    }

    void aNewTransferIsStampedAndStored()
    {
        QPointer<Transfer> transfer = make();
        quint16 code = 0;
        QString error;
        // The clock is read on both sides of the call, so the added time can be checked without
        // knowing its exact value. The row count is taken without returning to the event loop, so
        // the transfer must be stored by the time add() returns.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(list()->add(transfer, false, &code, &error));
        QVERIFY(transfer->addedTime() >= before);
        QVERIFY(transfer->addedTime() <= QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(storedRows(transfer->transferId()), 1);
    }

    // "root" is the destination expected on the engine and "lastSaved" the remembered folder after
    // the call. "chosen" is the folder the user picks; left empty, no folder is queued, which the
    // cancelled row uses as the user backing out.
    void downloadFolder_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<QString>("defaultDir");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("lastSaved");

        const QVariantMap relative{{"use_absolute_destination_path", false},
                                   {"destination_root", "files/in"}};
        QTest::newRow("default folder")
            << relative << false << "$T/dl" << "" << 200 << "$T/dl/files/in" << "$T/last";
        // The default folder and the relative root are joined by exactly one slash. "$T/dl/" with
        // "files/in" gives the same "$T/dl/files/in" as "$T/dl" does, and so does "$T/dl" with
        // "/files/in". With an empty root the joining slash remains, giving "$T/dl/".
        QTest::newRow("default folder with a slash")
            << relative << false << "$T/dl/" << "" << 200 << "$T/dl/files/in" << "$T/last";
        QTest::newRow("a root with a leading slash")
            << QVariantMap{{"use_absolute_destination_path", false},
                           {"destination_root", "/files/in"}}
            << false << "$T/dl" << "" << 200 << "$T/dl/files/in" << "$T/last";
        QTest::newRow("no root")
            << QVariantMap{{"use_absolute_destination_path", false}, {"destination_root", ""}}
            << false << "$T/dl" << "" << 200 << "$T/dl/" << "$T/last";
        QTest::newRow("the desktop") << relative << false << "" << "" << 200
                                     << "$HOME/Desktop/files/in" << "$T/last";
        // The chosen folder takes the place of the default one and becomes the last saved folder.
        // In the cancelled row after it the last saved folder keeps its old value and add()
        // reports 417.
        QTest::newRow("chosen") << relative << true << "$T/dl" << "$T/chosen" << 200
                                << "$T/chosen/files/in" << "$T/chosen";
        QTest::newRow("cancelled") << relative << true << "$T/dl" << "" << 417 << "" << "$T/last";
        // The prompt setting is on, but an upload neither asks for a folder nor gets a local one
        // put in front: "files/in" reaches the engine unchanged.
        QTest::newRow("upload")
            << QVariantMap{{"operation", "push"},
                           {"use_absolute_destination_path", false},
                           {"destination_root", "files/in"}}
            << true << "$T/dl" << "" << 200 << "files/in" << "$T/last";
        QTest::newRow("absolute download") << QVariantMap{{"destination_root", "$T/abs"}} << true
                                           << "$T/dl" << "" << 200 << "$T/abs" << "$T/last";
    }
    void downloadFolder()
    {
        QFETCH(QVariantMap, request);
        QFETCH(bool, prompt);
        QFETCH(QString, defaultDir);
        QFETCH(QString, chosen);
        QFETCH(QString, root);
        QFETCH(QString, lastSaved);
        // The desktop folder must be absent at the start, or the row with an empty default folder
        // could not show that add() creates it. Removing a folder that does not exist counts as
        // success, so the other rows pass here too.
        QVERIFY(QDir(QDir::homePath() + "/Desktop").removeRecursively());
        // Paths are filled in now that the row's directory exists. Going through toString() also
        // turns booleans into text, so the request then carries "false" as a string.
        for (auto it = request.begin(); it != request.end(); ++it)
            it.value() = placed(it.value().toString());
        QVERIFY(QDir().mkpath(placed("$T/last")));
        Settings::setDownloadsLastSavedDir(placed("$T/last"));
        Settings::setDownloadsDefaultDir(placed(defaultDir));
        Settings::setDownloadsPromptForDir(prompt);
        if (!chosen.isEmpty())
            _user.folders << placed(chosen);
        QPointer<Transfer> transfer = make(request);
        quint16 code = 0;
        QString error;

        const bool admitted = list()->add(transfer, false, &code, &error);

        QTEST(int(code), "code");
        QCOMPARE(admitted, code == 200);
        // The folder question is expected when three things hold together: the setting is on, the
        // transfer is not an upload and the destination is not absolute. The upload and absolute
        // rows both have the setting on and must still show no window.
        const bool asked = prompt && request.value("operation") != "push"
                        && request.value("use_absolute_destination_path") == false;
        QCOMPARE(_user.shown, asked ? QStringList{"folder"} : QStringList());
        // The window has to open at the last saved folder, "$T/last", and not at the default
        // download folder "$T/dl".
        if (asked)
            QCOMPARE(_user.seenStartFolder, placed("$T/last"));
        // Compared before the early return for refusals, so the cancelled row also proves that
        // backing out leaves the remembered folder alone.
        QCOMPARE(Settings::downloadsLastSavedDir(), placed(lastSaved));
        if (!admitted) {
            QCOMPARE(error, QString("User cancelled choose folder dialog."));
            return;
        }
        QCOMPARE(engineOf(transfer)->destinationRoot(),
                 placed(root).replace("$HOME", QDir::homePath()));
        // A fresh account has no desktop folder: the default one is made, private.
        if (defaultDir.isEmpty()) {
            const QFileInfo desktop(QDir::homePath() + "/Desktop");
            QVERIFY(desktop.isDir());
            QCOMPARE(desktop.permissions() & OthersAndGroup, QFileDevice::Permissions());
        }
    }

    // "skippable" holds one entry for each passphrase window, telling whether its skip box was
    // enabled, so an empty list means that no window opened. "protection" is the engine's content
    // protection flag after admission; it can differ from what the request asked for.
    void passphrase_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<bool>("protectedHost");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<bool>>("skippable");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("protection");

        const QVariantMap upload{{"operation", "push"}, {"allow_dialogs", true}};
        const QVariantMap download{{"allow_dialogs", true}};
        auto with = [](QVariantMap base, const QVariantMap& more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                base.insert(it.key(), it.value());
            return base;
        };
        const QVariantMap asked{{"content_protection", true}};
        const QVariantMap noDialogs{{"allow_dialogs", false}};
        const QList<bool> none;
        const QList<bool> skippable{true};
        const QList<bool> required{false};

        // A protected host makes an upload ask for a passphrase although the request did not.
        // Entering one turns protection on, skipping sends the file unprotected, and without
        // dialogs the upload is refused with 900 because nobody can be asked.
        QTest::newRow("protected host, entered") << upload << true << "enter" << 200 << ""
                                                 << skippable << "secret" << true;
        QTest::newRow("protected host, skipped")
            << upload << true << "skip" << 200 << "" << skippable << "" << false;
        QTest::newRow("protected host, cancelled")
            << upload << true << "cancel" << 900 << "User cancelled Passphrase stage."
            << skippable << "" << false;
        QTest::newRow("protected host, no dialogs")
            << with(upload, noDialogs) << true << "" << 900
            << "Passphrase is required for this host." << none << "" << false;
        // A given passphrase already turned protection on.
        QTest::newRow("protected host, passphrase given")
            << with(upload, {{"passphrase", "given"}}) << true << "" << 200 << "" << none
            << "given" << true;
        // When the upload itself asks for protection the skip box is disabled, so the choice is
        // between entering a passphrase and giving up.
        QTest::newRow("upload asking, entered")
            << with(upload, asked) << false << "enter" << 200 << "" << required << "secret"
            << true;
        QTest::newRow("upload asking, no dialogs")
            << with(with(upload, asked), noDialogs) << false << "" << 900
            << "Passphrase is required for this host." << none << "" << true;
        QTest::newRow("upload") << upload << false << "" << 200 << "" << none << "" << false;
        // A download may go ahead without a passphrase. Skipping, or having dialogs turned off,
        // still admits it with 200, and the protection flag stays on with an empty passphrase.
        // Only an explicit cancel refuses it.
        QTest::newRow("download asking, entered")
            << with(download, asked) << false << "enter" << 200 << "" << skippable << "secret"
            << true;
        QTest::newRow("download asking, skipped")
            << with(download, asked) << false << "skip" << 200 << "" << skippable << "" << true;
        QTest::newRow("download asking, cancelled")
            << with(download, asked) << false << "cancel" << 900
            << "User cancelled Passphrase stage." << skippable << "" << true;
        QTest::newRow("download asking, no dialogs")
            << with(with(download, asked), noDialogs) << false << "" << 200 << "" << none << ""
            << true;
        // The list of protected hosts matters for uploads; a plain download from such a host
        // raises no question and leaves protection off.
        QTest::newRow("download from a protected host")
            << download << true << "" << 200 << "" << none << "" << false;
    }
    void passphrase()
    {
        QFETCH(QVariantMap, request);
        QFETCH(bool, protectedHost);
        QFETCH(QString, answer);
        QFETCH(QString, passphrase);
        QFETCH(bool, protection);
        if (protectedHost)
            QVERIFY(Skylet::ContentProtectionHostsModel::instance()->add(Host));
        QList<bool> skippableSeen;
        if (!answer.isEmpty()) {
            const ScriptedUser::Answer work = answerFor(answer);
            // Wraps the scripted answer so that the skip box is read first, before the answer can
            // change or close the dialog. The vector of results is captured by reference, which is
            // sound because the answer is used while add() runs inside this function.
            _user.answers << [&skippableSeen, work](QDialog* dialog) {
                skippableSeen << SkyletTest::child<QCheckBox>(dialog, "_skipChk")->isEnabled();
                work(dialog);
            };
        }
        QPointer<Transfer> transfer = make(request);
        quint16 code = 0;
        QString error;

        const bool admitted = list()->add(transfer, false, &code, &error);

        QTEST(int(code), "code");
        QTEST(error, "message");
        QCOMPARE(admitted, code == 200);
        QTEST(skippableSeen, "skippable");
        // Ties the number of windows shown to the number of skip boxes seen, so an additional
        // window of another kind would be noticed.
        QCOMPARE(_user.shown.size(), skippableSeen.size());
        if (!admitted)
            return;
        QCOMPARE(transfer->passphrase(), passphrase);
        QCOMPARE(engineOf(transfer)->contentProtection(), protection);
    }

    // Whatever refuses a new transfer gives it up: stopped, cut off, deleted later, never
    // stored; the list does not know it.
    void aGivenUpTransferLeavesNothing_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<QString>("answer");
        QTest::newRow("folder cancelled")
            << QVariantMap{{"use_absolute_destination_path", false}} << "folder";
        QTest::newRow("no credentials") << QVariantMap{{"host_password", ""}} << "";
        QTest::newRow("login cancelled")
            << QVariantMap{{"host_password", ""}, {"allow_dialogs", true}} << "cancel";
        QTest::newRow("passphrase cancelled")
            << QVariantMap{{"content_protection", true}, {"allow_dialogs", true}} << "cancel";
    }
    void aGivenUpTransferLeavesNothing()
    {
        QFETCH(QVariantMap, request);
        QFETCH(QString, answer);
        // Turned on for all rows, but only the folder row has a relative destination, so the
        // others never reach the folder window. That row queues no folder, which makes the user
        // cancel.
        Settings::setDownloadsPromptForDir(true);
        if (answer != "folder")
            _user.answers << answerFor(answer);
        QPointer<Transfer> transfer = make(request);
        const QString id = transfer->transferId();
        QObject watcher;
        // The empty slot exists to be disconnected. Once add() has given the transfer up, the
        // disconnect() below must return false, which shows that the connection was already cut.
        connect(transfer, &Transfer::stateChanged, &watcher, [] {});
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);
        quint16 code = 0;
        QString error;

        QVERIFY(!list()->add(transfer, false, &code, &error));

        // Directly after the call the object must still exist, since deletion is deferred. The
        // closing QTRY_VERIFY runs the event loop until the deletion has taken place and the
        // guarded pointer is null.
        QVERIFY(transfer);
        QCOMPARE(log.count("Info: Transfer stop requested."), 1);
        QVERIFY(!QObject::disconnect(transfer, &Transfer::stateChanged, &watcher, nullptr));
        QVERIFY(!list()->contains(id));
        QCOMPARE(storedRows(id), 0);
        QTRY_VERIFY(transfer.isNull());
    }

    // A prompt's nested event loop lets the page and other requests go on; what they did is
    // looked at once the prompt returns.
    void aPromptOvertakenMeanwhile_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("code");

        const QVariantMap folder{{"use_absolute_destination_path", false}};
        const QVariantMap login{{"allow_dialogs", true}, {"host_password", ""}};
        const QVariantMap passphrase{{"allow_dialogs", true}, {"content_protection", true}};
        // Crosses three kinds of prompt with two events, giving six rows. A transfer deleted
        // during the prompt must end in 500, and a list filled up during the prompt in 406.
        for (const char* word : {"delete", "fill"}) {
            const QString meanwhile = QString::fromLatin1(word);
            const int code = meanwhile == "delete" ? 500 : 406;
            QTest::addRow("folder, %s", qPrintable(meanwhile))
                << folder << "folder" << meanwhile << code;
            QTest::addRow("login, %s", qPrintable(meanwhile))
                << login << "accept" << meanwhile << code;
            QTest::addRow("passphrase, %s", qPrintable(meanwhile))
                << passphrase << "enter" << meanwhile << code;
        }
    }
    void aPromptOvertakenMeanwhile()
    {
        QFETCH(QVariantMap, request);
        QFETCH(QString, answer);
        QFETCH(QString, meanwhile);
        Settings::setDownloadsPromptForDir(true);
        // Folder and answer are both queued whatever the row asks for. The check that exactly one
        // window was shown confirms that just the intended prompt came up.
        _user.folders << _dir->path();
        _user.answers << answerFor(answer);
        QPointer<Transfer> transfer = make(request);
        const QString id = transfer->transferId();
        // Runs while the dialog is open, and so in the middle of add(). Deleting the transfer here
        // means that add() must find out it is gone before touching it again. The id was copied
        // beforehand because the transfer can no longer be asked for it.
        _user.whileShown = [&] {
            if (meanwhile == "delete")
                delete transfer.data();
            else
                fillTheList(100);
        };
        quint16 code = 0;
        QString error;

        QVERIFY(!list()->add(transfer, false, &code, &error));

        QTEST(int(code), "code");
        QCOMPARE(_user.shown.size(), 1);
        QVERIFY(!list()->contains(id));
        QCOMPARE(storedRows(id), 0);
        if (meanwhile == "delete") {
            QCOMPARE(error, QString("Internal transfer error."));
            return;
        }
        // The list had room when add() was called, and the 100 transfers arrived during the
        // prompt. The limit therefore has to be checked again afterwards, with the waiting
        // transfer refused as number 101.
        QCOMPARE(error, QString("Max active transfers reached: 100. Transfer %1 rejected.").arg(id));
        // Left to the caller as it is: not stopped, not deleted, never started.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Pending deferred deletions were flushed just before, so a transfer that add() had
        // scheduled for deletion would be null by now. This is the opposite of a cancelled or
        // unauthenticated transfer, which add() stops and deletes.
        QVERIFY(transfer);
        QCOMPARE(transfer->state(), int(Transfer::Unconnected));
        QCOMPARE(engineOf(transfer)->state(), int(KestTransfer::Idle));
    }

    // "trusted" and "restricted" name a host stored before the call, and the two "After" columns
    // the host expected under each heading afterwards. "rememberable" has one entry per window,
    // telling whether the remember box was enabled.
    void approveHost_data()
    {
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("restricted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<bool>>("rememberable");
        QTest::addColumn<QString>("trustedAfter");
        QTest::addColumn<QString>("restrictedAfter");

        const QStringList window{"host"};
        const QString denied = "User denied transfers from this host.";
        QTest::newRow("blank host") << "" << "" << "   " << "" << 400 << "Host is empty."
                                    << QStringList() << QList<bool>() << "" << "";
        QTest::newRow("empty host") << "" << "" << "" << "" << 400 << "Host is empty."
                                    << QStringList() << QList<bool>() << "" << "";
        QTest::newRow("trusted") << "h.example" << "" << "h.example" << "" << 200 << "untouched"
                                 << QStringList() << QList<bool>() << "h.example" << "";
        QTest::newRow("allowed and remembered")
            << "" << "" << "h.example" << "allow remember" << 200 << "untouched" << window
            << QList<bool>{true} << "h.example" << "";
        QTest::newRow("allowed once") << "" << "" << "h.example" << "allow" << 200 << "untouched"
                                      << window << QList<bool>{true} << "" << "";
        QTest::newRow("denied and remembered")
            << "" << "" << "h.example" << "deny remember" << 401 << denied << window
            << QList<bool>{true} << "" << "h.example";
        // A restricted host still brings up the window and can be allowed this once, but the
        // remember box is disabled. The answer asks to remember and the host stays restricted all
        // the same.
        QTest::newRow("restricted cannot be remembered")
            << "" << "h.example" << "h.example" << "allow remember" << 200 << "untouched"
            << window << QList<bool>{false} << "" << "h.example";
        QTest::newRow("restricted and denied")
            << "" << "h.example" << "h.example" << "deny remember" << 401 << denied << window
            << QList<bool>{false} << "" << "h.example";
        // Closing the window without an answer counts as a denial with 401, and nothing is
        // remembered.
        QTest::newRow("closed") << "" << "" << "h.example" << "" << 401 << denied << window
                                << QList<bool>{true} << "" << "";
        QTest::newRow("the match is case-sensitive")
            << "H.example" << "" << "h.example" << "allow" << 200 << "untouched" << window
            << QList<bool>{true} << "H.example" << "";
    }
    void approveHost()
    {
        QFETCH(QString, trusted);
        QFETCH(QString, restricted);
        QFETCH(QString, host);
        QFETCH(QString, answer);
        QFETCH(QString, trustedAfter);
        QFETCH(QString, restrictedAfter);
        Skylet::HostsModel* hosts = TheCreator::hostsModel();
        // The second argument decides the heading under which the host is stored: 1 for trusted, 0
        // for restricted.
        if (!trusted.isEmpty())
            hosts->add(trusted, 1);
        if (!restricted.isEmpty())
            hosts->add(restricted, 0);
        QList<bool> rememberable;
        if (!answer.isEmpty()) {
            // The word is split into two choices: "allow remember" gives true and true, "deny
            // remember" false and true, and a plain "allow" true and false.
            const ScriptedUser::Answer work =
                Answers::hostAnswer(answer.startsWith("allow"), answer.endsWith("remember"));
            _user.answers << [&rememberable, work](QDialog* dialog) {
                rememberable << SkyletTest::child<QCheckBox>(dialog, "_rememberChk")->isEnabled();
                work(dialog);
            };
        } else {
            // Records the state of the remember box and then leaves the dialog unanswered. Rows
            // that expect no window queue it as well; it is never called there, so the list stays
            // empty as their column demands.
            _user.answers << [&rememberable](QDialog* dialog) {
                rememberable << SkyletTest::child<QCheckBox>(dialog, "_rememberChk")->isEnabled();
            };
        }
        quint16 code = 0;
        // Unlike add(), approveHost() leaves the message alone when it approves, so the approved
        // rows expect to find "untouched" here. The code is still set to 200.
        QString error = "untouched";

        const bool approved = list()->approveHost(host, &code, &error);

        QTEST(int(code), "code");
        QTEST(error, "message");
        QCOMPARE(approved, code == 200);
        QTEST(_user.shown, "shown");
        QTEST(rememberable, "rememberable");
        // The stored host has to equal the asked one exactly. In the case-sensitive row
        // "H.example" is stored and "h.example" asked for, so the asked host must not be trusted,
        // and the last check confirms that the stored spelling still is.
        QCOMPARE(hosts->isTrusted(host), !trustedAfter.isEmpty() && trustedAfter == host);
        QCOMPARE(hosts->isRestricted(host), !restrictedAfter.isEmpty() && restrictedAfter == host);
        if (!trustedAfter.isEmpty())
            QVERIFY(hosts->isTrusted(trustedAfter));
    }

    // A remembered answer stands for the next request; one given once does not.
    void aRememberedAllowAsksNoMore_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("remembered") << true << QStringList{"host"};
        QTest::newRow("once") << false << QStringList{"host", "host"};
    }
    void aRememberedAllowAsksNoMore()
    {
        QFETCH(bool, remember);
        // Two answers are queued in both rows. With a remembered allow the second call finds the
        // host trusted and leaves its answer unused, so one window is listed; with an allow given
        // once the second call consumes it and two are listed.
        _user.answers << Answers::hostAnswer(true, remember) << Answers::hostAnswer(true, false);
        quint16 code = 0;
        QString error;
        QVERIFY(list()->approveHost("h.example", &code, &error));
        QVERIFY(list()->approveHost("h.example", &code, &error));
        QCOMPARE(code, quint16(200));
        QTEST(_user.shown, "shown");
    }
};

// The test class carries Q_OBJECT in a source file and not in a header, so the generated .moc has
// to be included here, after the class definition.
SKYLET_TEST_MAIN(TestTransferAdmission)
#include "tst_transferadmission.moc"
