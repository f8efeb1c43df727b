/*
 * Drives the JSON transfers API over HTTP the way a page would and checks both the answers and the
 * state left behind in the application. Requests go through ApiClient to the embedded server,
 * while the same transfers are looked at directly through list(), so each reply can be compared
 * with the real record. initTestCase sets up the database, server and engine once, and init gives
 * every case a fresh directory and a queue that admits nothing. prepare then brings a transfer
 * into a named state, raising the framework's concurrency limit for a moment when it has to run.
 * Cases are mostly table driven, and cleanup removes the transfers recorded in _started before the
 * directory goes away.
 */
#include <app/SkyletApplication.h>
// Defined ahead of the support headers so that they can see it. initTestCase casts qApp to this
// same class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "../transfers/ScriptedUser.h"
#include "ApiClient.h"
#include "LogRecorder.h"
#include "StandinEngine.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpServer.h>

#include <bren/Json.h>
#include <kest/EnginePaths.h>
#include <kest/MgmtServer.h>
#include <transfer/TransferManager.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using Skylet::HttpServer;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;
using SkyletTest::LogRecorder;

namespace {

// Milliseconds, the upper bound of a single wait and not of a whole case.
constexpr int RunTimeout = 30000;
const QString RemoteHost = QStringLiteral("files.example");
// Slow enough that a run of the remote file outlasts every case.
constexpr char SlowLinkKbps[] = "80";
// 512 KiB is 4,194,304 bits, about 52 seconds at 80 kbit/s and so longer than one RunTimeout wait.
// With a smaller file or a faster link, transfers meant to stay running could finish in the middle
// of a case.
constexpr int FileBytes = 512 * 1024;
constexpr int InjectedError = 20;
const QString NoId = QStringLiteral("<none>");

TransferManager* list()
{
    return TheCreator::transferManager();
}

// A different class from the one list() returns, despite the shared name. This one holds the
// queueing, concurrency and retry settings; list() holds the records that the API reports.
Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

QByteArray startBody(const QString& appId, const QString& password)
{
    const QVariantMap spec{{"direction", "receive"},
                           {"remote_host", RemoteHost},
                           {"remote_user", "ann"},
                           {"remote_password", password},
                           {"paths", QVariantList{QVariantMap{{"source", "data/file.bin"}}}}};
    // allow_dialogs is sent as the text "false", not as a JSON boolean.
    const QVariantMap item{
        {"brenmar_skylet_settings", QVariantMap{{"app_id", appId}, {"allow_dialogs", "false"}}},
        {"transfer_spec", spec}};
    return Bren::Json::encode(QVariantMap{{"transfer_specs", QVariantList{item}}});
}

// Waits until the transfer is in the state; false when it is gone or did not get there.
bool reaches(const QPointer<Transfer>& transfer, int state)
{
    // The wait also ends when the QPointer turns null, so a deleted transfer fails at once and not
    // after the full timeout; the last operand turns that case into false. The state is only
    // sampled while waiting, so wait for states that last, since a brief one can be missed.
    return QTest::qWaitFor([&] { return !transfer || transfer->state() == state; }, RunTimeout)
           && transfer;
}

// The token is pasted in unquoted, which lets a case send any JSON value: -5 goes out as a number,
// "\"abc\"" as a text and {} as an object. appId is not escaped, so it must not contain quotes or
// backslashes.
QByteArray pollBody(const QByteArray& token, const QString& appId = "app")
{
    return "{\"brenmar_skylet_settings\":{\"app_id\":\"" + appId.toUtf8()
           + "\"},\"iteration_token\":" + token + "}";
}

} // namespace

// Following and steering transfers through the JSON transfers API as a page does: activity
// polls with their token, info, and stop, resume, modify and remove, over the loopback server,
// with a real database file and the stand-in engine running the admitted transfers.
class TestTransfers4Control : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    // Declared after _storeDir, so it is destroyed before the directory that its database lives
    // in.
    SkyletTest::StoreFixture _store;
    // Replaced for each case; holds the served files under remote and the received ones under
    // downloads.
    std::unique_ptr<QTemporaryDir> _dir;
    // Registered by address in initTestCase, so init resets it by assignment and the pointer stays
    // valid.
    ScriptedUser _user;
    // Ids of the transfers accepted through start(), which cleanup uses to remove them whatever
    // the outcome of the case.
    QStringList _started;
    // The transfers of a case by the names its table gives them.
    QMap<QString, QString> _named;

    // Asks for the port on each call, so it must not be used before initTestCase has started the
    // server.
    ApiClient client() { return ApiClient(HttpServer::instance()->embeddedServer().serverPort()); }

    // Starts a transfer through the API and returns its uuid, or an empty string when the answer
    // lists no transfer. Whether it then waits or runs depends on the concurrency limit at that
    // moment.
    QString start(const QString& appId = "app", const QString& password = "pw")
    {
        const ApiReply reply = client().send("POST", "/v4/transfers/start", startBody(appId, password));
        const QVariantList specs = reply.json().value("transfer_specs").toList();
        const QString id = specs.isEmpty() ? QString() : specs.first().toMap().value("uuid").toString();
        if (reply.status == 200)
            _started << id;
        return id;
    }

    // A transfer that the framework lets run at once, waited for until it is in state.
    QString run(int state, const QString& password = "pw")
    {
        // The limit is open only while this transfer is being started. Setting it back to 0 does
        // not halt the one already admitted, but keeps those started later in the queue, which is
        // how a case gets one running and one queued transfer.
        framework()->setConcurrencyLimit(100);
        const QString id = start("app", password);
        framework()->setConcurrencyLimit(0);
        return reaches(list()->transfer(id), state) ? id : QString();
    }

    // A transfer in the state that a table names: queued, running, stopped, finished, failed
    // or removed.
    QString prepare(const QString& state)
    {
        // A queued transfer's early credential test passes through initiating.
        if (state == "queued") {
            const QString id = start();
            return reaches(list()->transfer(id), Transfer::Queued) ? id : QString();
        }
        if (state == "running" || state == "stopped") {
            // Stays set until run() has seen Transferring, then is removed so that transfers
            // started later in the case are not slowed down.
            qputenv("KESTXFER_STANDIN_LINK_KBPS", SlowLinkKbps);
            const QString id = run(Transfer::Transferring);
            qunsetenv("KESTXFER_STANDIN_LINK_KBPS");
            // An empty id means that the run never got going; it is passed on without trying to
            // stop anything.
            if (state != "stopped" || id.isEmpty())
                return id;
            list()->stop(id);
            return reaches(list()->transfer(id), Transfer::Stopped) ? id : QString();
        }
        if (state == "finished")
            return run(Transfer::Finished);
        if (state == "failed") {
            // As with the link speed, the setting covers this one run only, so other transfers of
            // the same case do not fail.
            qputenv("KESTXFER_STANDIN_FAIL", QByteArray::number(InjectedError));
            const QString id = run(Transfer::Failed);
            qunsetenv("KESTXFER_STANDIN_FAIL");
            return id;
        }
        if (state == "removed") {
            // Returns without waiting, so callers rely on the removal having taken effect when
            // remove() returns. The id still finds the record afterwards, as commands() checks.
            const QString id = start();
            list()->remove(id);
            return id;
        }
        // An unknown state name ends here. tokenProtocol and commands treat the empty id as a
        // failure, so a mistyped word in their tables does not pass unnoticed.
        return QString();
    }

    ApiReply poll(const QByteArray& token, const QString& appId = "app")
    {
        return client().send("POST", "/v4/transfers/activity", pollBody(token, appId));
    }

    // The transfer's record, or what is left to compare of a running one, whose counters move.
    QVariantMap snapshot(const QString& id)
    {
        // Compared before and after a refused command. A transfer that enters or leaves
        // Transferring in between yields a map of another shape, so that change makes the
        // comparison fail too.
        const QPointer<Transfer> transfer = list()->transfer(id);
        if (!transfer)
            return {};
        if (transfer->state() == Transfer::Transferring)
            return {{"state", transfer->state()}, {"target", transfer->fileTransfer()->targetRate()}};
        return transfer->propertyMap();
    }

    // One listed item against what a page relies on in every answer.
    static void verifyItem(const QVariantMap& item, const QString& status)
    {
        // A failing check marks the test as failed but returns only from this function, so the
        // caller's loop goes on to the next item.
        QCOMPARE(item.value("status").toString(), status);
        // A removed transfer keeps its error details if it had failed before. With status
        // "removed" and previous_status "failed" both error keys must be there; with
        // previous_status "queued" neither may be.
        const bool failed = status == "failed" || (status == "removed"
                                                   && item.value("previous_status").toString() == "failed");
        QCOMPARE(item.contains("error_code"), failed);
        QCOMPARE(item.contains("error_desc"), failed);
        if (failed) {
            QCOMPARE(item.value("error_code").toString(), QString::number(InjectedError));
            QVERIFY(!item.value("error_desc").toString().isEmpty());
        }
        // Given in microseconds but expected in whole seconds: 3000000 passes, 3500000 does not.
        QCOMPARE(item.value("elapsed_usec").toString().toULongLong() % 1000000, 0ULL);
        QVERIFY(item.value("transfer_spec").toMap().contains("remote_host"));
        // The spec is returned to the page, but the password that came in with it must not be.
        QVERIFY(!item.value("transfer_spec").toMap().contains("remote_password"));
        QCOMPARE(item.value("brenmar_skylet_settings").toMap().value("app_id").toString(),
                 QString("app"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a runnable engine no transfer could leave the queue. Failing here makes Qt Test
        // skip the cases, and the message shows the path that was tried.
        QVERIFY2(QFileInfo(Bren::Kest::enginePath()).isExecutable(),
                 qPrintable(Bren::Kest::enginePath()));
        // The cast yields null unless the test runs under the class named in
        // SKYLET_TEST_APP_CLASS.
        TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        // A failed transfer has to stay failed, because prepare("failed") and
        // resumeWithNewCredentials wait for that state and then act on it.
        framework()->setRetryEnabled(false);
        TheCreator::utils()->setPromptResponder(&_user);
        // Started last, once the store, the engine's management server and the prompt responder
        // are in place for the requests it will serve.
        HttpServer::instance()->start();
    }
    void cleanupTestCase()
    {
        // The server goes first, so that no request can arrive after the store is closed.
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // The path below remote is the source that startBody asks for, seen from the engine's root
        // set below. Random content makes the comparison of the received file meaningful.
        QVERIFY(SkyletTest::writeAll(_dir->filePath("remote/data/file.bin"),
                                     SkyletTest::randomBytes(FileBytes)));
        // Has to come before the qputenv calls, so that the clearing cannot undo them.
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        // Matches the user in startBody and the default password of start(). Any other password,
        // such as "wrong", leads to an authentication error.
        qputenv("KESTXFER_STANDIN_USERS", "ann:pw");
        // Admitted transfers wait in the queue unless a case lets them run.
        framework()->setQueueing(true);
        framework()->setConcurrencyLimit(0);
        _user = ScriptedUser();
        TheCreator::hostsModel()->removeAll();
        TheCreator::hostsModel()->add(RemoteHost, 1);
        // With no prompt for a folder, files land in the downloads folder of the case, where
        // resumeWithNewCredentials reads the result.
        Skylet::Settings::setDownloadsPromptForDir(false);
        Skylet::Settings::setDownloadsDefaultDir(_dir->filePath("downloads"));
    }
    void cleanup()
    {
        // Qt Test calls cleanup after a failed case as well, so nothing carries over into the next
        // one. Transfers that the case removed itself are simply removed again.
        for (const QString& id : std::as_const(_started))
            list()->remove(id);
        _started.clear();
        _named.clear();
        list()->trimRemoved(1000);
        // The directory must outlive every active transfer, since a running engine still reads
        // from it and writes to it.
        QTRY_COMPARE_WITH_TIMEOUT(list()->numActive(), 0, RunTimeout);
        // Carries out pending deleteLater() calls now, so that those objects do not live on into
        // the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _dir.reset();
    }

    // The token protocol as pages use it. Each step is "<state> <name>" to make a transfer,
    // "stop <name>", "remove <name>" or "unconnect <name>" to change one, or
    // "poll <0|last> <name>=<status>,..." for the transfers that a poll lists, "-" for none.
    // "last" sends the token of the previous answer.
    void tokenProtocol_data()
    {
        // A row is a small script. Its steps share the names and the last token, so their order
        // matters.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("token 0 right after a start")
            << QStringList{"queued a", "poll 0 a=queued"};
        QTest::newRow("nothing changed, nothing running: the same token back")
            << QStringList{"queued a", "poll 0 a=queued", "poll last -", "poll last -"};
        // The running transfer keeps changing and is therefore listed in every poll, whereas b is
        // listed once and then left out because its own record stays the same.
        QTest::newRow("nothing changed: only the transferring one")
            << QStringList{"running a", "queued b", "poll 0 a=running,b=queued",
                           "poll last a=running", "poll last a=running"};
        // x is started under the app_id "other" while the polls ask for "app", so it must be
        // missing even from the complete list that token 0 gives.
        QTest::newRow("another application never")
            << QStringList{"other x", "queued a", "poll 0 a=queued", "poll last -"};
        QTest::newRow("state 0 never, not even with token 0")
            << QStringList{"queued a", "queued b", "unconnect b", "poll 0 a=queued",
                           "poll last -"};
        // A removal is news only to a page whose token is older than it. Token 0 lists what exists
        // now, so the last poll shows b alone.
        QTest::newRow("a removal once")
            << QStringList{"queued a", "queued b", "poll 0 a=queued,b=queued", "remove a",
                           "poll last a=removed", "poll last -", "poll 0 b=queued"};
        // verifyItem also checks here that the removed item still carries its error code and
        // description.
        QTest::newRow("failed, also after removal")
            << QStringList{"failed a", "poll 0 a=failed", "remove a", "poll last a=removed",
                           "poll 0 -"};
        // The Stopped state is reported to pages under the status "cancelled".
        QTest::newRow("cancelled")
            << QStringList{"running a", "poll 0 a=running", "stop a", "poll last a=cancelled",
                           "poll last -"};
    }
    void tokenProtocol()
    {
        QFETCH(QStringList, steps);
        QByteArray token = "0";
        for (const QString& step : steps) {
            // "poll last a=running" splits into the verb "poll" and the rest "last a=running",
            // which the poll branch splits once more. For the other verbs the rest is the
            // transfer's name.
            const QString verb = step.section(' ', 0, 0);
            const QString rest = step.section(' ', 1);
            if (verb == "other") {
                _named[rest] = start("other");
            } else if (verb == "stop") {
                QCOMPARE(client().send("POST", "/v4/transfers/stop/" + _named[rest]).status, 200);
                // A 200 alone is not taken to mean that the transfer has stopped. Polling too
                // early could still list it as running and break the next step.
                QTRY_COMPARE_WITH_TIMEOUT(list()->transfer(_named[rest])->state(),
                                          int(Transfer::Stopped), RunTimeout);
            } else if (verb == "remove") {
                QCOMPARE(client().send("POST", "/v4/transfers/remove/" + _named[rest]).status, 200);
            } else if (verb == "unconnect") {
                list()->transfer(_named[rest])->setState(Transfer::Unconnected, true);
            } else if (verb == "poll") {
                // Before the first poll of a row, "last" also sends 0.
                const QByteArray sent = rest.section(' ', 0, 0) == "last" ? token : "0";
                const ApiReply reply = poll(sent);
                QCOMPARE(reply.status, 200);
                const QVariantMap answer = reply.json();
                QStringList listed;
                const QVariantList items = answer.value("transfers").toList();
                for (const QVariant& entry : items) {
                    const QVariantMap item = entry.toMap();
                    // Looks the name up by its uuid, the reverse of how _named is filled.
                    const QString name = _named.key(item.value("uuid").toString(), NoId);
                    verifyItem(item, item.value("status").toString());
                    listed << name + "=" + item.value("status").toString();
                }
                const QString expected = rest.section(' ', 1);
                // Compares a joined text, so the order of the items counts as well:
                // "a=queued,b=queued" does not match the same two the other way round.
                QCOMPARE(listed.join(','), expected == "-" ? QString() : expected);
                QCOMPARE(answer.value("result_count").toInt(), int(items.size()));
                const QByteArray next = answer.value("iteration_token").toString().toUtf8();
                // Holds only if no transfer changed since the answer was made, so do not put
                // anything between the poll and this check that runs the event loop.
                QCOMPARE(next, QByteArray::number(list()->nextIterationToken()));
                // An empty answer must not move the page's token. Token 0 is left out because its
                // answer brings a real token even when nothing is listed, as in the last step of
                // the failed row.
                if (sent != "0" && items.isEmpty())
                    QCOMPARE(next, sent);
                token = next;
            } else {
                // Every other verb is taken as a state name for prepare, which returns an empty id
                // for words it does not know.
                _named[rest] = prepare(verb);
                QVERIFY2(!_named[rest].isEmpty(), qPrintable(step));
            }
        }
    }

    // What a poll's request may hold, and what the page is told when it is wrong.
    void activityRequest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // %1 is replaced by the request body, which the message repeats as it was sent. Messages
        // are compared character for character, blanks and line breaks included.
        const QString settings =
            "\"brenmar_skylet_settings\" not found or is empty in json request: \n %1";
        const QString appId = "\"brenmar_skylet_settings.app_id\" not found in json request: \n %1";
        // A body that cannot be parsed gives 406. One that parses but lacks the settings gives
        // 404, as the array and the empty object below show.
        QTest::newRow("no body") << QByteArray() << 406
                                 << "An error occured parsing json request: \n .";
        QTest::newRow("not JSON") << QByteArray("{app") << 406
                                  << "An error occured parsing json request: \n {app.";
        QTest::newRow("array") << QByteArray("[1]") << 404 << settings.arg("[1]");
        QTest::newRow("empty object") << QByteArray("{}") << 404 << settings.arg("{}");
        QTest::newRow("settings a text")
            << QByteArray(R"({"brenmar_skylet_settings":"app"})") << 404
            << settings.arg(R"({"brenmar_skylet_settings":"app"})");
        // Blanks alone count as no app_id. The last row is the counterpart: " app " is trimmed and
        // finds the transfers of "app".
        QTest::newRow("app_id of blanks")
            << QByteArray(R"({"brenmar_skylet_settings":{"app_id":"  "}})") << 404
            << appId.arg(R"({"brenmar_skylet_settings":{"app_id":"  "}})");
        // None of these is an error; each is read as token 0 and so lists everything.
        // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit number
        // can hold.
        for (const char* token : {"\"abc\"", "-5", "\"1e3\"", "1e3", "18446744073709551616",
                                  "true", "\"\"", "{}"})
            QTest::addRow("token %s reads as 0", token) << pollBody(token) << 200 << "";
        QTest::newRow("token absent")
            << QByteArray(R"({"brenmar_skylet_settings":{"app_id":" app "}})") << 200 << "";
    }
    void activityRequest()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        _named["a"] = prepare("queued");
        // Created after the transfer is queued, so that only the poll's own lines are recorded.
        LogRecorder log;

        const ApiReply reply = client().send("POST", "/v4/transfers/activity", body);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        if (status != 200) {
            QCOMPARE(reply.json().keys(), QStringList{"error"});
            QVERIFY(log.contains("Error: "));
            return;
        }
        // Read as 0: the queued transfer, which no token above its own would list.
        const QVariantList items = reply.json().value("transfers").toList();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().toMap().value("uuid").toString(), _named["a"]);
        // A successful poll must leave no request or reply lines at these levels in the log.
        // filter() keeps the lines that match, so an empty result means there were none.
        QVERIFY(log.lines().filter(QRegularExpression("^(Info|Debug): (/V4|Sent)")).isEmpty());
    }

    // A finished transfer's item in full: every key, the progress as a double.
    void activityItemOfAFinishedTransfer()
    {
        const QString id = prepare("finished");
        const ApiReply reply = poll("0");
        // Checked in the raw text, because once parsed 1.0 and 1 can no longer be told apart.
        QVERIFY(reply.body.contains("\"percentage\" : 1.0"));
        const QVariantMap item = reply.json().value("transfers").toList().value(0).toMap();
        // QVariantMap returns its keys sorted, so a new key has to be added here in alphabetical
        // position. The error keys are missing because the transfer did not fail.
        QCOMPARE(item.keys(),
                 (QStringList{"add_time", "brenmar_skylet_settings", "bytes_expected",
                              "bytes_written", "calculated_rate_kbps", "current_file",
                              "elapsed_usec", "end_time", "lock_min_rate", "lock_rate_policy",
                              "lock_target_rate", "min_rate_kbps", "modify_time", "percentage",
                              "previous_status", "rate_policy", "remaining_usec", "start_time",
                              "status", "target_rate_cap_kbps", "target_rate_kbps", "title",
                              "transfer_iteration_token", "transfer_spec", "uuid"}));
        QCOMPARE(item.value("uuid").toString(), id);
        QCOMPARE(item.value("status").toString(), QString("completed"));
        QCOMPARE(item.value("bytes_written").toString(), QString::number(FileBytes));
        const QPointer<Transfer> transfer = list()->transfer(id);
        QCOMPARE(item.value("transfer_iteration_token").toString(),
                 QString::number(transfer->iterationToken()));
        QCOMPARE(item.value("end_time").toString(), transfer->endTimeString());
        QVERIFY(!item.value("end_time").toString().isEmpty());
    }

    void info_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // %1 becomes the id of a transfer that exists, so "%1x" is a well-formed path to one that
        // does not.
        QTest::newRow("known") << "/v4/transfers/info/%1" << 200;
        QTest::newRow("known, in capitals") << "/v4/transfers/INFO/%1" << 200;
        QTest::newRow("unknown") << "/v4/transfers/info/%1x" << 404;
        QTest::newRow("empty id") << "/v4/transfers/info/" << 404;
        QTest::newRow("id as a folder") << "/v4/transfers/info/%1/" << 404;
    }
    void info()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        const QString id = start();
        // Every secret present in the record, so that leaving them out shows.
        const QPointer<Transfer> transfer = list()->transfer(id);
        transfer->setPassphrase("sealed");
        QVERIFY(transfer->propertyMap().contains("host_password"));

        const ApiReply reply = client().send("POST", path.arg(id));

        QCOMPARE(reply.status, status);
        // Holds for the 404 rows too: an unknown id is answered without any message for the user.
        QCOMPARE(reply.userMessage(), QString());
        if (status != 200)
            return;
        const QVariantMap record = reply.json().value("transfer_info").toMap();
        QCOMPARE(record.value("transfer_id").toString(), id);
        QVERIFY(record.contains("host_user"));
        for (const char* key : {"host_password", "passphrase", "token", "cookie"})
            QVERIFY2(!record.contains(key), key);
    }

    // The four commands by the state of their transfer and the body a page sends. A refused
    // command leaves the transfer as it was.
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("state");
        // A template: %1 becomes the prepared transfer's id, and a leading "UPPER:" has the rest
        // sent in capitals.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The state expected afterwards, or -1 to leave it unchecked. commands() also uses it to
        // tell which of the two log lines a refused removal must write.
        QTest::addColumn<int>("after");

        const QString own = "%1";
        const QString unknown = "00000000-0000-4000-8000-000000000000";
        const QString started = "Transfer has already started.";
        for (const char* command : {"stop", "resume", "modify", "remove"}) {
            // modify checks its body before it looks for the id, so without a valid body these
            // rows would get 406 and not the 404 they are about.
            const QByteArray body = QByteArray(command) == "modify" ? R"({"rate_policy":"fair"})" : "";
            QTest::addRow("%s unknown id", command)
                << command << "queued" << unknown << body << 404 << "" << -1;
            QTest::addRow("%s empty id", command) << command << "queued" << "" << body << 404 << ""
                                                  << -1;
            QTest::addRow("%s id with a slash", command)
                << command << "queued" << own + "/x" << body << 404 << "" << -1;
            QTest::addRow("%s id with a percent sign", command)
                << command << "queued" << own + "%25" << body << 404 << "" << -1;
            QTest::addRow("%s id of 10,000 characters", command)
                << command << "queued" << QString(10000, 'a') << body << 404 << "" << -1;
            // Paths are taken in lower case, the form in which ids are made.
            QTest::addRow("%s id in capitals", command)
                << command << "queued" << "UPPER:" + own << body << 200 << "" << -1;
        }
        // stop does not read its body, so text that is not JSON does no harm. "remove queued"
        // shows the same with an unfinished array.
        QTest::newRow("stop queued") << "stop" << "queued" << own << QByteArray("not json") << 200
                                     << "" << int(Transfer::Stopped);
        QTest::newRow("stop running") << "stop" << "running" << own << QByteArray() << 200 << ""
                                      << int(Transfer::Stopped);
        // Stopping a transfer that is already over is accepted and changes nothing. The same goes
        // for a removed one, whereas removing twice gives 404.
        QTest::newRow("stop finished") << "stop" << "finished" << own << QByteArray() << 200 << ""
                                       << int(Transfer::Finished);
        QTest::newRow("stop removed") << "stop" << "removed" << own << QByteArray() << 200 << ""
                                      << int(Transfer::Removed);
        QTest::newRow("remove queued") << "remove" << "queued" << own << QByteArray("[")
                                       << 200 << "" << int(Transfer::Removed);
        QTest::newRow("remove running") << "remove" << "running" << own << QByteArray() << 200
                                        << "" << int(Transfer::Removed);
        QTest::newRow("remove removed") << "remove" << "removed" << own << QByteArray() << 404
                                        << "" << int(Transfer::Removed);
        // No place is free: a resumed transfer waits in the queue like any other.
        QTest::newRow("resume stopped, no body") << "resume" << "stopped" << own << QByteArray()
                                                 << 200 << "" << int(Transfer::Queued);
        QTest::newRow("resume queued, empty object") << "resume" << "queued" << own
                                                     << QByteArray("{}") << 200 << ""
                                                     << int(Transfer::Queued);
        QTest::newRow("resume running") << "resume" << "running" << own << QByteArray() << 406
                                        << started << int(Transfer::Transferring);
        QTest::newRow("resume finished") << "resume" << "finished" << own << QByteArray() << 406
                                         << "Transfer has already finished."
                                         << int(Transfer::Finished);
        QTest::newRow("resume removed") << "resume" << "removed" << own << QByteArray() << 406
                                        << "Transfer has already been removed."
                                        << int(Transfer::Removed);
        // The body is parsed before the id is looked up, so a broken one gives 406 even when the
        // transfer does not exist.
        QTest::newRow("resume, body not JSON, unknown id")
            << "resume" << "queued" << unknown << QByteArray("{user") << 406
            << "An error occurred parsing json request." << -1;
        QTest::newRow("resume, body not JSON") << "resume" << "stopped" << own
                                               << QByteArray("{user") << 406
                                               << "An error occurred parsing json request."
                                               << int(Transfer::Stopped);
        // 64 characters, one more than the longest password accepted. The transfer must stay
        // stopped and not resume with its old credentials.
        QTest::newRow("resume, password of 64")
            << "resume" << "stopped" << own
            << QByteArray(R"({"remote_user":"ann","remote_password":")") + QByteArray(64, 'p') + "\"}"
            << 406
            << "Value for key \"remote_password\" is greater than max length: 63.  Given length: 64"
            << int(Transfer::Stopped);
        QTest::newRow("resume, unknown authentication")
            << "resume" << "stopped" << own << QByteArray(R"({"authentication":"key"})") << 406
            << "\"authentication\" contains invalid values.  Accepts \"password\" or \"token\". Given :key"
            << int(Transfer::Stopped);
        QTest::newRow("modify, empty object") << "modify" << "queued" << own << QByteArray("{}")
                                              << 406 << "Error parsing JSON input"
                                              << int(Transfer::Queued);
        QTest::newRow("modify, array") << "modify" << "queued" << own << QByteArray("[1]") << 406
                                       << "Error parsing JSON input" << int(Transfer::Queued);
        QTest::newRow("modify, no body") << "modify" << "queued" << own << QByteArray() << 406
                                         << "Error parsing JSON input" << int(Transfer::Queued);
        QTest::newRow("modify, no body, unknown id")
            << "modify" << "queued" << unknown << QByteArray() << 406
            << "Error parsing JSON input" << -1;
        QTest::newRow("modify, unknown policy")
            << "modify" << "queued" << own << QByteArray(R"({"rate_policy":"turbo"})") << 406
            << "\"rate_policy\" contains invalid values.  Accepts \"fixed\",\"fair\",\"high\",\"low\". Given :turbo"
            << int(Transfer::Queued);
        QTest::newRow("modify, negative rate")
            << "modify" << "queued" << own << QByteArray(R"({"target_rate_kbps":"-5"})") << 406
            << "\"target_rate_kbps\" is invalid. Could not convert to unsigned int64: -5"
            << int(Transfer::Queued);
        // One above the upper limit of 100000000000.
        QTest::newRow("modify, rate out of range")
            << "modify" << "queued" << own
            << QByteArray(R"({"target_rate_kbps":"100000000001"})") << 406
            << "Key: target_rate_kbps, Value: 100000000001 is not in range 0 to 100000000000 Kbps"
            << int(Transfer::Queued);
        QTest::newRow("modify, bad lock") << "modify" << "queued" << own
                                          << QByteArray(R"({"lock_min_rate":"maybe"})") << 406
                                          << "\"lock_min_rate\" is invalid. Acceptable values are true or false.  Given: maybe"
                                          << int(Transfer::Queued);
        QTest::newRow("modify queued") << "modify" << "queued" << own
                                       << QByteArray(R"({"rate_policy":"fixed","target_rate_kbps":"300"})")
                                       << 200 << "" << int(Transfer::Queued);
    }
    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, state);
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, after);
        const QString own = prepare(state);
        QVERIFY(!own.isEmpty());
        // arg() fills only the lowest numbered marker. In "%1%25" the %1 becomes the id and %25
        // stays, which in a URL is an encoded percent sign. Ids without a marker pass through
        // unchanged.
        QString path = id.arg(own);
        if (path.startsWith("UPPER:"))
            path = path.mid(6).toUpper();
        // Record and token are taken after prepare and right before the request, so that a
        // difference found later comes from the command.
        const QVariantMap before = snapshot(own);
        const quint64 token = list()->nextIterationToken();
        LogRecorder log;

        const ApiReply reply = client().send("POST", "/v4/transfers/" + command + "/" + path, body);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        // A second request shows that the server still answers after the odd ones, such as the
        // path of 10,000 characters.
        QVERIFY(client().send("GET", "/v4/skylet/version").status == 200);
        const QVariantMap answer = reply.json();
        // resume returns the spec on success and also when it refuses because of the state or a
        // value in the body. It is absent for an unknown id and for a body that could not be
        // parsed: "Transfer has already started." comes with a spec, "An error occurred parsing
        // json request." does not.
        const bool specBack = command == "resume" && status != 404
                              && !message.startsWith("An error");
        QCOMPARE(answer.contains("transfer_spec"), specBack);
        if (specBack)
            QCOMPARE(answer.value("transfer_spec").toMap().value("uuid").toString(), own);
        if (status == 200 && command != "resume")
            QCOMPARE(answer.keys(), QStringList());
        const QPointer<Transfer> transfer = list()->transfer(own);
        // Applies to the removed rows too: a removed transfer stays in the list in the Removed
        // state.
        QVERIFY(transfer);
        if (after >= 0)
            QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), after, RunTimeout);
        if (status != 200) {
            QVERIFY(reply.json().contains("error"));
            QCOMPARE(snapshot(own), before);
            // A refused command must not make polls list the transfer again. A running one is
            // exempt because its progress moves the token anyway.
            if (after != int(Transfer::Transferring))
                QCOMPARE(list()->nextIterationToken(), token);
        }
        // A refused removal answers 404 in both cases, so only the log tells them apart: the
        // transfer exists but is already removed, or the id is unknown.
        if (command == "remove" && status == 404 && after >= 0)
            QVERIFY(log.contains("Error: Error: Couldn't remove transfer."));
        if (command == "remove" && status == 404 && after < 0)
            QVERIFY(log.contains("Error: Error: Transfer id not found."));
    }

    // The second removal of one transfer is refused.
    void removeTwice()
    {
        const QString id = start();
        QCOMPARE(client().send("POST", "/v4/transfers/remove/" + id).status, 200);
        // Starts recording after the first removal, so the line checked below can only come from
        // the second.
        LogRecorder log;
        const ApiReply again = client().send("POST", "/v4/transfers/remove/" + id);
        QCOMPARE(again.status, 404);
        QCOMPARE(again.userMessage(), QString());
        QVERIFY(log.contains("Error: Error: Couldn't remove transfer."));
    }

    // A transfer that failed its login runs again with the credentials the page sends.
    void resumeWithNewCredentials()
    {
        framework()->setConcurrencyLimit(100);
        const QString id = start("app", "wrong");
        // Closed again while the login fails, then reopened before the resume. With the limit at 0
        // the resumed transfer would only wait in the queue, as the "resume stopped" row shows.
        framework()->setConcurrencyLimit(0);
        const QPointer<Transfer> transfer = list()->transfer(id);
        QVERIFY(transfer);
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Failed), RunTimeout);
        // Makes sure that the failure is the refused login and nothing else, since only then do
        // new credentials explain the later success.
        QCOMPARE(transfer->fileTransfer()->errorCode(), Transfer::AUTHENTICATION_ERROR);
        framework()->setConcurrencyLimit(100);

        const ApiReply reply = client().send("POST", "/v4/transfers/resume/" + id,
                                             R"({"remote_user":"ann","remote_password":"pw"})");

        QCOMPARE(reply.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Finished), RunTimeout);
        // The state alone would not show that the data arrived, so the received file is compared
        // byte for byte with the served one.
        QCOMPARE(SkyletTest::readAll(_dir->filePath("downloads/file.bin")),
                 SkyletTest::readAll(_dir->filePath("remote/data/file.bin")));
        // The answer contains the transfer's spec, which must not repeat the password just sent.
        QVERIFY(!reply.body.contains("\"pw\""));
    }

    // A rate change of a running transfer goes to the engine, whose report the next poll shows.
    void modifyRunning_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<uint>("kbps");
        // Empty when the row does not change the policy; it is then not checked.
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("warned");
        QTest::newRow("fixed 40") << QByteArray(R"({"rate_policy":"fixed","target_rate_kbps":"40"})")
                                  << 40u << "fixed" << false;
        // The blank is trimmed and the "p" for percent is dropped with a warning, so " 50p" sets
        // 50 kbps and not half of some rate.
        QTest::newRow("50p is 50 kbps") << QByteArray(R"({"target_rate_kbps":" 50p"})") << 50u
                                        << "" << true;
    }
    void modifyRunning()
    {
        QFETCH(QByteArray, body);
        QFETCH(uint, kbps);
        QFETCH(QString, policy);
        QFETCH(bool, warned);
        const QString id = prepare("running");
        const QPointer<Transfer> transfer = list()->transfer(id);
        // Waits for the engine's first report of the slow link, 80 kbps or 80000 bits per second.
        // Otherwise that report could be mistaken for the answer to the change below.
        QTRY_COMPARE_WITH_TIMEOUT(transfer->fileTransfer()->targetRate(), quint64(80000), RunTimeout);
        // Created before the request is sent, as a signal emitted earlier than the spy is not
        // recorded.
        QSignalSpy reported(transfer.data(), &Transfer::ratesChanged);
        LogRecorder log;

        const ApiReply reply = client().send("POST", "/v4/transfers/modify/" + id, body);

        QCOMPARE(reply.status, 200);
        // The engine's report may come while the client still waits for the answer.
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), RunTimeout);
        QCOMPARE(log.contains("Warning: Transfers modify: percentage of \"target_rate_kbps\" is "
                              "not applied; the value is taken as kbps."),
                 warned);
        // Token 0 lists everything, and the case has only this one transfer, so the first item is
        // the right one.
        const QVariantMap item = poll("0").json().value("transfers").toList().value(0).toMap();
        QCOMPARE(item.value("target_rate_kbps").toString(), QString::number(kbps));
        if (!policy.isEmpty())
            QCOMPARE(item.value("rate_policy").toString(), policy);
        // The new rate has to take effect within the same run, without stopping the transfer or
        // sending it back to the queue.
        QCOMPARE(transfer->state(), int(Transfer::Transferring));
    }
};

SKYLET_TEST_MAIN(TestTransfers4Control)
#include "tst_transfers4control.moc"
