/*
 * Checks the HTTP handler base in two ways: by calling its methods directly and watching the
 * sendResponse signal, and by sending requests to the running server. The direct tests use a fresh
 * handler for each answer, because a handler answers once. The exit tests run the real main event
 * loop and tell from its exit code whether the handler asked for a quit. The store is opened and
 * the scripted user installed before the server starts; at the end the server goes first and the
 * store after it.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "ApiClient.h"
#include "LogRecorder.h"
#include "ScriptedUser.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpHandler.h>
#include <webapi/HttpServer.h>

#include <kest/EnginePaths.h>
#include <transfer/TransferManager.h>
#include <ux/AbstractHttpRequest.h>
#include <ux/HandlerFactory.h>
#include <ux/HttpServer.h>
#include <ux/Logger.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>


using Skylet::HttpHandler;
using Skylet::HttpServer;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;
using SkyletTest::LogRecorder;
using SkyletTest::ScriptedUser;
using Ux::Core::Logger;

namespace {

// Yields null if the test program runs with an application object of another class.
Skylet::SkyletApplication* application()
{
    return qobject_cast<Skylet::SkyletApplication*>(qApp);
}

// What one direct call of respond sent.
struct Sent
{
    // Stays 0 when respond sent nothing, and code and body then keep their defaults. Tests of
    // ignored answers look at this count alone.
    int count = 0;
    int code = 0;
    QString body;
};

// The map is passed by reference because respond edits it in place, and callers compare it
// afterwards. The spy is new on each call, so the count covers this call only, even when the
// handler is used twice.
Sent respondOnce(HttpHandler& handler, QVariantMap& data, quint16 code, const QString& message,
                 bool log)
{
    // Connected before the call, as a signal emitted inside respond would otherwise be missed.
    QSignalSpy sent(&handler, &Ux::Net::Http::IHandler::sendResponse);
    handler.respond(data, code, message, log);
    Sent result;
    result.count = int(sent.size());
    if (!sent.isEmpty()) {
        result.code = sent.first().at(0).toInt();
        result.body = sent.first().at(1).toString();
    }
    return result;
}

// What the event loop did while a request was answered.
enum LoopEnd { QuitRequested = 0, GuardExpired = 2, AnsweredWithoutQuit = 3 };

// Returns the timer so that the caller can start it in the same expression. The connection ends
// with the timer, so a timer that goes out of scope can no longer end a later loop.
QTimer* exitTimer(QTimer* timer, int code)
{
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [code] { QCoreApplication::exit(code); });
    return timer;
}

// Runs the main event loop, as the agent does, while the request is answered. A quit that the
// handler asks for ends it before the client has its answer: the answer ends the loop only one
// pass after it arrived, so that a quit handled in the same pass is not overridden.
int exchangeInMainLoop(ApiClient& client, const QByteArray& method, const QString& path,
                       ApiReply* reply)
{
    QTimer guard;
    QTimer answered;
    // Ends the loop after 30 seconds if neither a quit nor an answer comes, so that a hanging
    // request fails the test instead of blocking the run.
    exitTimer(&guard, GuardExpired)->start(30000);
    exitTimer(&answered, AnsweredWithoutQuit);
    // The request is only queued here. Nothing is sent or received until an event loop runs, so
    // the connection below cannot come too late for the finished signal.
    QNetworkReply* pending = client.start(method, path);
    const QMetaObject::Connection finished =
        QObject::connect(pending, &QNetworkReply::finished, [&answered] { answered.start(0); });
    const int end = QCoreApplication::exec();
    // After a quit the answer may still be on its way and finish inside the wait below. Left
    // connected, it would start the timer and call exit on a loop that no longer belongs to this
    // measurement.
    QObject::disconnect(finished);
    *reply = ApiClient::wait(pending);
    return end;
}

// A handler of another route, as the other handlers of the API derive from the base.
class OverridingHandler : public HttpHandler
{
protected:
    // Echoes its three arguments in one string, so that the client can see what the base class
    // passed on.
    void processPath(QString method, QString path, QString requestString) override
    {
        QVariantMap data{{"seen", QString(method + ' ' + path + ' ' + requestString)}};
        respond(data, 200, QString(), false);
    }
};

class OverridingFactory : public Ux::Net::Http::HandlerFactory
{
public:
    Ux::Net::Http::IHandler* create() override { return new OverridingHandler; }
};

} // namespace

// The handler base: its answers, their error object and what reaches the log; and the agent
// commands over a real loopback connection.
class TestHttpHandler : public QObject
{
    Q_OBJECT

    static ApiClient client() { return ApiClient(HttpServer::instance()->embeddedServer().serverPort()); }

    // A transfer that the framework keeps queued, so that it counts as active.
    static QPointer<Skylet::Transfer> addQueuedTransfer()
    {
        // Queueing with a limit of 0 means that no transfer gets a slot, so the new one can
        // neither start nor finish during the test. exitRoutes turns queueing off again.
        Brenmar::Transfer::TransferManager::instance()->setQueueing(true);
        Brenmar::Transfer::TransferManager::instance()->setConcurrencyLimit(0);
        // Becomes null by itself if the transfer is deleted elsewhere, which lets the caller test
        // it before removing it.
        QPointer<Skylet::Transfer> transfer = new Skylet::Transfer;
        transfer->setTransferId(Skylet::TransferManager::createTransferId());
        // A token login is not tested while queued, so the transfer stays where it is.
        transfer->setAuthenticationMethod(QStringLiteral("public_key"));
        quint16 code = 0;
        QString error;
        // The outcome is not examined here; exitRoutes checks that the number of active transfers
        // is 1.
        Skylet::TheCreator::transferManager()->add(transfer, true, &code, &error);
        return transfer;
    }

    // Declared ahead of the store, so it is destroyed after it, and the directory is still there
    // for as long as the store object exists.
    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    ScriptedUser _user;

private Q_SLOTS:
    void initTestCase()
    {
        Skylet::TheCreator::setApplication(application());
        // The store has to be open before the server accepts requests. A failure here makes Qt
        // Test skip the test functions.
        QVERIFY(_store.open(_storeDir.path()));
        Skylet::TheCreator::utils()->setPromptResponder(&_user);
        HttpServer::instance()->start();
    }
    void cleanupTestCase()
    {
        // Stopped first, so that no request can arrive once the store is closed.
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    // Assigning in place keeps the address given to the prompt responder. It also drops the
    // whileAsked callback of an earlier row, which refers to local variables of a call that has
    // ended.
    void init() { _user = ScriptedUser(); }

    void respondAddsTheErrorObject_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("log");
        QTest::addColumn<QString>("body");
        // An empty value means that nothing may be logged. The rows show that error codes are
        // logged even with log false, while 200 and 202 are logged only on request.
        QTest::addColumn<QString>("logLine");
        const QVariantMap some{{"a", "1"}};
        QTest::newRow("404 without a message")
            << QVariantMap() << 404 << "" << false
            << R"({ "error" : { "code" : 404, "internal_message" : "Not Found" } })"
            << "Error: Sent response data: Code: 404, Response: ";
        // A message given by the caller becomes user_message; without one that key is missing
        // instead of empty.
        QTest::newRow("406 with a message")
            << QVariantMap() << 406 << "Authentication Failed" << false
            << R"({ "error" : { "code" : 406, "internal_message" : "Not Acceptable", )"
               R"("user_message" : "Authentication Failed" } })"
            << "Error: Sent response data: Code: 406, Response: ";
        // The caller's own "error" value is overwritten and not merged, while the other keys stay
        // beside the new object.
        QTest::newRow("an error key is replaced")
            << QVariantMap{{"error", "mine"}, {"a", "1"}} << 500 << "" << false
            << R"({ "a" : "1", "error" : { "code" : 500, "internal_message" : "Internal Server Error" } })"
            << "Error: Sent response data: Code: 500, Response: ";
        // Being in the 2xx range is not enough: 203 gets an error object, unlike 200 and 202.
        QTest::newRow("203 is an error answer")
            << QVariantMap() << 203 << "" << false
            << R"({ "error" : { "code" : 203, "internal_message" : "Non-Authoritative Information" } })"
            << "Error: ";
        // Not an HTTP status, so its text cannot come from the standard reason phrases and has to
        // be known to the handler.
        QTest::newRow("900") << QVariantMap() << 900 << "" << false
                             << R"({ "error" : { "code" : 900, "internal_message" : )"
                                R"("Encryption At Rest Passphrase Required" } })"
                             << "Error: ";
        // On success the message is dropped: it shows up neither in the body nor as an error
        // object.
        QTest::newRow("200 logged") << some << 200 << "ignored" << true << R"({ "a" : "1" })"
                                    << "Debug: Sent response data: Code: 200, Response: ";
        QTest::newRow("200 silent") << some << 200 << "" << false << R"({ "a" : "1" })" << "";
        QTest::newRow("202 silent") << some << 202 << "" << false << R"({ "a" : "1" })" << "";
        QTest::newRow("200 empty") << QVariantMap() << 200 << "" << false << "{  }" << "";
    }
    void respondAddsTheErrorObject()
    {
        QFETCH(QVariantMap, data);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, log);
        QFETCH(QString, body);
        QFETCH(QString, logLine);
        LogRecorder recorder;
        HttpHandler handler;

        const Sent sent = respondOnce(handler, data, quint16(code), message, log);

        QCOMPARE(sent.count, 1);
        QCOMPARE(sent.code, code);
        QCOMPARE(sent.body, body);
        // The caller's map must have changed along with the body, so code that reads it after
        // respond sees the error object too.
        QCOMPARE(QString::fromUtf8(Bren::Json::encode(data)), body);
        const QStringList lines = recorder.lines().filter("Sent response data");
        // Exactly one line is required, which also catches an answer logged twice.
        QCOMPARE(lines.size(), logLine.isEmpty() ? 0 : 1);
        if (!logLine.isEmpty()) {
            QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
            QVERIFY(lines.first().endsWith("\n "));
        }
    }

    // Only the password inside "system" inside "remote_location" is removed. The rows pin down
    // both that path and what must pass through untouched.
    void respondDropsTheSystemPassword_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QVariantMap>("sent");
        const QVariantMap system{{"user", "u"}, {"password", "pw"}};
        const QVariantMap withoutPassword{{"user", "u"}};
        QTest::newRow("password of the system")
            << QVariantMap{{"remote_location", QVariantMap{{"system", system}, {"host", "h"}}}}
            << QVariantMap{{"remote_location", QVariantMap{{"system", withoutPassword}, {"host", "h"}}}};
        // One level higher the same key stays, so the removal goes by its full path and not by the
        // name "password".
        QTest::newRow("password elsewhere stays")
            << QVariantMap{{"remote_location", QVariantMap{{"password", "pw"}}}}
            << QVariantMap{{"remote_location", QVariantMap{{"password", "pw"}}}};
        // A plain text has no "system" to look into. It must come through unchanged and not be
        // turned into an empty map.
        QTest::newRow("location not a map")
            << QVariantMap{{"remote_location", "text"}} << QVariantMap{{"remote_location", "text"}};
    }
    void respondDropsTheSystemPassword()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QVariantMap, sent);
        HttpHandler handler;
        const Sent answer = respondOnce(handler, data, 200, QString(), false);
        QCOMPARE(answer.body, QString::fromUtf8(Bren::Json::encode(sent)));
        // The password is gone from the caller's map as well, not just from a copy made for
        // sending.
        QCOMPARE(data, sent);
    }

    // The unparsed body of a refused start may hold passwords: it goes back to the page, never
    // into the log. A parsed one is logged with its secrets masked.
    void respondKeepsAnUnparsedBodyOutOfTheLog()
    {
        LogRecorder recorder;
        HttpHandler handler;
        // Here transfer_spec is one string and not a map, so its secrets cannot be found by key.
        // The whole entry has to stay out of the log, while "kept" shows that the rest is still
        // written.
        QVariantMap data{{"transfer_spec", R"({"remote_password":"Hidden-4711"})"}, {"kept", "k"}};

        const Sent sent = respondOnce(handler, data, 406, "bad", false);

        QVERIFY(sent.body.contains("Hidden-4711"));
        QVERIFY(!recorder.lines().join('\n').contains("Hidden-4711"));
        QVERIFY(!recorder.lines().join('\n').contains("transfer_spec"));
        QVERIFY(recorder.lines().join('\n').contains("kept"));

        // The first handler has already answered and would ignore another respond.
        HttpHandler second;
        QVariantMap parsed{{"transfer_spec", QVariantMap{{"remote_password", "Hidden-4712"}}}};
        respondOnce(second, parsed, 406, "bad", false);
        // The recorder still holds the lines of the first answer, but those were just shown to
        // lack this key, so finding it now proves that the parsed form was logged.
        QVERIFY(recorder.lines().join('\n').contains("transfer_spec"));
        QVERIFY(!recorder.lines().join('\n').contains("Hidden-4712"));
    }

    void aSecondRespondIsIgnored()
    {
        LogRecorder recorder(Logger::Warning);
        HttpHandler handler;
        QVariantMap first{{"n", "1"}};
        QCOMPARE(respondOnce(handler, first, 200, QString(), false).count, 1);
        QVariantMap second{{"n", "2"}};
        QCOMPARE(respondOnce(handler, second, 404, QString(), false).count, 0);
        // The complete list is compared: the warning is all that was recorded, and the refused 404
        // left no error line.
        QCOMPARE(recorder.lines(),
                 QStringList{"Warning: HttpHandler::respond() - a response was already sent; ignored."});
        // The second call returns before it touches the data, so a dropped answer does not alter
        // the caller's map.
        QVERIFY(!second.contains("error"));
    }

    void nothingIsSentAfterCancel()
    {
        LogRecorder recorder;
        HttpHandler handler;
        // After a cancel, respond stays silent. Unlike a second answer it gives no warning, and
        // the 500 is not logged as sent, since it was not.
        handler.cancel();
        QVariantMap data;
        QCOMPARE(respondOnce(handler, data, 500, "late", false).count, 0);
        QVERIFY(recorder.lines().isEmpty());
    }

    void stripPasswordsLooksAtTheTopLevelOnly()
    {
        // Uses two of the names that are removed one level up, so a recursive removal would change
        // this map and fail the comparison.
        const QVariantMap nested{{"token", "t"}, {"remote_password", "p"}};
        const QVariantMap map{{"remote_password", "p"},
                              {"content_protection_passphrase", "c"},
                              {"authorization_key", "k"},
                              {"token", "t"},
                              {"cookie", "o"},
                              {"remote_user", "u"},
                              {"nested", nested}};
        HttpHandler handler;
        // Five of the seven entries go. The nested map remains with its token and password, so the
        // result is not fit for logging when maps are nested.
        QCOMPARE(handler.stripPasswords(map),
                 (QVariantMap{{"remote_user", "u"}, {"nested", nested}}));
        QCOMPARE(handler.apiVersion(), QString("1"));
    }

    void parseAuthentication_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("error");
        // This entry is present in every accepted result, even for an empty request, and missing
        // from every refused one.
        const QVariantMap unscrambled{{"host_password_is_scrambled", false}};
        // Works on a copy, so that one row's additions do not leak into the expected values of the
        // next.
        auto with = [&](const QVariantMap& more) {
            QVariantMap map = unscrambled;
            map.insert(more);
            return map;
        };
        QTest::newRow("nothing") << QVariantMap() << unscrambled << "";
        // Shows the renaming: remote_user becomes host_user and remote_password becomes
        // host_password. Surrounding blanks are cut from the values, the password included, and
        // the authentication word is put in lower case.
        QTest::newRow("everything")
            << QVariantMap{{"token", " Tok-3391 "},
                           {"cookie", "Cook-2218"},
                           {"remote_user", " ann "},
                           {"authentication", " Password "},
                           {"remote_password", " Pass-5520 "},
                           {"content_protection_passphrase", "Phrase-7719"},
                           {"remote_host", "not mapped here"}}
            << with({{"token", "Tok-3391"},
                     {"cookie", "Cook-2218"},
                     {"host_user", "ann"},
                     {"authentication_method", "password"},
                     {"host_password", "Pass-5520"},
                     {"passphrase", "Phrase-7719"}})
            << "";
        // The word is compared without regard to case, and "token" is stored under the name
        // public_key.
        QTest::newRow("token in capitals") << QVariantMap{{"authentication", "TOKEN"}}
                                           << with({{"authentication_method", "public_key"}}) << "";
        // The message quotes the word with its blanks removed but its capitals kept, so it comes
        // from the text before lower-casing.
        QTest::newRow("another word")
            << QVariantMap{{"authentication", " Kerberos "}} << QVariantMap()
            << "\"authentication\" contains invalid values.  Accepts \"password\" or \"token\". "
               "Given :Kerberos";
        // A map has no text form and converts to an empty string, hence nothing after the colon in
        // the message.
        QTest::newRow("a map for the word")
            << QVariantMap{{"authentication", QVariantMap{{"password", "x"}}}} << QVariantMap()
            << "\"authentication\" contains invalid values.  Accepts \"password\" or \"token\". "
               "Given :";
        // The longest password that is taken. One more character, as in the next row, is refused
        // with both the limit and the given length.
        QTest::newRow("password of 63") << QVariantMap{{"remote_password", QString(63, 'p')}}
                                        << with({{"host_password", QString(63, 'p')}}) << "";
        QTest::newRow("password of 64")
            << QVariantMap{{"remote_password", QString(64, 'p')}} << QVariantMap()
            << "Value for key \"remote_password\" is greater than max length: 63.  Given length: 64";
        // Keys are copied as they are checked, so the user name is already in the result when the
        // passphrase fails. A caller must not use the properties after a refusal.
        QTest::newRow("passphrase of 64")
            << QVariantMap{{"remote_user", "ann"}, {"content_protection_passphrase", QString(64, 'c')}}
            << QVariantMap{{"host_user", "ann"}}
            << "Value for key \"content_protection_passphrase\" is greater than max length: 63.  "
               "Given length: 64";
    }
    void parseAuthentication()
    {
        QFETCH(QVariantMap, request);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, error);
        LogRecorder recorder;
        HttpHandler handler;
        QVariantMap mapped;
        quint16 code = 0;
        QString message;

        const bool accepted = handler.parseAuthentication(request, &mapped, &code, &message);

        QCOMPARE(accepted, error.isEmpty());
        // On success the code stays at the 0 it was given, so callers have to go by the return
        // value and not expect 200.
        QCOMPARE(code, quint16(error.isEmpty() ? 0 : 406));
        QCOMPARE(message, error);
        QCOMPARE(mapped, properties);
        const QString log = recorder.lines().join('\n');
        // The last two entries stand for the long values built from a single letter: three in a
        // row would show that even a part of one was logged.
        for (const char* secret : {"Tok-3391", "Cook-2218", "Pass-5520", "Phrase-7719", "ppp", "ccc"})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
        // The user name is not treated as a secret and appears in the log in full.
        if (request.contains("remote_user"))
            QVERIFY(log.contains("Valid String key \"remote_user\". Inserting \"host_user\" -> ann"));
        // Left out for refused requests, since the line is written only once the word has been
        // accepted.
        if (request.contains("authentication") && error.isEmpty())
            QVERIFY(log.contains("Debug: Valid key \"authentication\" -> "));
    }

    void versionRoutes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        QTest::newRow("GET") << QByteArray("GET") << "/version" << 200 << QByteArray();
        QTest::newRow("trailing slash") << QByteArray("GET") << "/version/" << 200 << QByteArray();
        QTest::newRow("capitals") << QByteArray("GET") << "/VERSION" << 200 << QByteArray();
        QTest::newRow("method in lower case") << QByteArray("get") << "/version" << 200 << QByteArray();
        // Only a 405 carries the Allow field, naming the one method that the route takes.
        QTest::newRow("POST") << QByteArray("POST") << "/version" << 405 << QByteArray("GET");
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/version/" << 405 << QByteArray("GET");
        QTest::newRow("below") << QByteArray("GET") << "/version/extra" << 404 << QByteArray();
        // Repeated slashes at the end are tolerated, while a further path segment, as in the row
        // before, is not.
        QTest::newRow("two slashes") << QByteArray("GET") << "/version//" << 200 << QByteArray();
        QTest::newRow("prefix") << QByteArray("GET") << "/versions" << 404 << QByteArray();
        QTest::newRow("unknown") << QByteArray("GET") << "/status" << 404 << QByteArray();
        // An unknown path gives 404 even with a wrong method, so the path is judged before the
        // method is.
        QTest::newRow("nothing") << QByteArray("POST") << "/" << 404 << QByteArray();
    }
    void versionRoutes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);

        const ApiReply reply = client().send(method, "/v4/skylet" + path);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.allow, allow);
        if (status == 200) {
            QCOMPARE(reply.body, QByteArray(R"({ "internal_version" : "3.3.3.84169", )"
                                            R"("release_version" : "3.3.3" })"));
        } else {
            QCOMPARE(reply.error().value("code").toInt(), status);
            // The route passes no text of its own, so the error object holds just the code and the
            // standard phrase.
            QVERIFY(!reply.error().contains("user_message"));
        }
    }

    void versionIsLogged()
    {
        LogRecorder recorder(Logger::Info);
        QCOMPARE(client().send("GET", "/v4/skylet/Version/", "line\nbreak").status, 200);
        // The path is logged in lower case with its slash kept. The line break of the body is
        // written as a backslash and an n, so a request cannot spread over several log lines or
        // imitate another entry.
        QCOMPARE(recorder.lines().filter("/version:"),
                 QStringList{"Info: /version: GET /version/ line\\nbreak"});
    }

    void exitRoutes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // Empty means no active transfer and no open question; "prompt" has another question open;
        // "confirm" and "decline" queue a transfer and set the user's answer.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("asked");
        QTest::newRow("PUT") << QByteArray("PUT") << "/exit" << "" << 405 << false << false;
        QTest::newRow("GET") << QByteArray("GET") << "/exit/" << "" << 405 << false << false;
        QTest::newRow("nothing active") << QByteArray("POST") << "/exit" << "" << 200 << true
                                        << false;
        QTest::newRow("capitals and slash") << QByteArray("post") << "/EXIT/" << "" << 200 << true
                                            << false;
        // Refused without asking: a second question on top of the open one must not appear, and
        // the agent must not quit beneath it.
        QTest::newRow("under a prompt") << QByteArray("POST") << "/exit" << "prompt" << 403
                                        << false << false;
        QTest::newRow("active, confirmed") << QByteArray("POST") << "/exit" << "confirm" << 200
                                           << true << true;
        QTest::newRow("active, declined") << QByteArray("POST") << "/exit" << "decline" << 403
                                          << false << true;
    }
    void exitRoutes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, situation);
        QFETCH(int, status);
        QFETCH(bool, quits);
        QFETCH(bool, asked);
        QPointer<Skylet::Transfer> active;
        if (situation == "confirm" || situation == "decline") {
            active = addQueuedTransfer();
            // Without an active transfer the handler would quit without a question, and the two
            // rows would not test what they claim to.
            QCOMPARE(Skylet::TheCreator::transferManager()->numActive(), 1);
            _user.answer = situation == "confirm" ? QMessageBox::Yes : QMessageBox::No;
        }
        ApiClient api = client();
        ApiReply reply;
        // A value that the loop never returns, so a callback that was not run shows up in the
        // comparison below.
        int end = -1;
        if (situation == "prompt") {
            // The user leaves another question open while a page asks the agent to quit.
            _user.whileAsked = [&] {
                end = exchangeInMainLoop(api, method, "/v4/skylet" + path, &reply);
            };
            Skylet::TheCreator::utils()->confirm(QStringLiteral("Another question"), nullptr);
            // Takes out the question that the test itself raised, leaving only those asked by the
            // exit route.
            _user.questions.removeFirst();
        } else {
            end = exchangeInMainLoop(api, method, "/v4/skylet" + path, &reply);
        }
        // Done ahead of the comparisons because a failing QCOMPARE leaves the function at once,
        // and the queued transfer would then count as active in the next row.
        if (active) {
            QVERIFY(Skylet::TheCreator::transferManager()->remove(active));
            Brenmar::Transfer::TransferManager::instance()->setQueueing(false);
        }

        QCOMPARE(reply.status, status);
        // A quit gives 0 and a mere answer 3. The guard's 2 matches neither, so a timeout fails in
        // every row.
        QCOMPARE(end, int(quits ? QuitRequested : AnsweredWithoutQuit));
        QCOMPARE(reply.allow, QByteArray(status == 405 ? "POST" : ""));
        // Only the 200 body is fixed. For other codes the body is compared with itself, and the
        // error code is checked next instead.
        QCOMPARE(reply.body, QByteArray(status == 200 ? "{  }" : reply.body));
        if (status != 200)
            QCOMPARE(reply.error().value("code").toInt(), status);
        QCOMPARE(_user.questions,
                 asked ? QStringList{"You have active transfers.  Are you sure you want to quit?"}
                       : QStringList());
    }

    // Refusals before any transfer exists, in the order they are checked; no secret of the
    // request reaches the log.
    void authenticateRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString parse = QStringLiteral("An error occurred parsing json request.");
        const QString noHost = QStringLiteral("\"remote_host\" is empty or doesn't exist.");
        const QByteArray secrets = R"("remote_password" : "Pass-9031", "token" : "Tok-9032", )"
                                   R"("cookie" : "Cook-9033", "content_protection_passphrase" : "Phr-9034")";
        // Puts the four secrets into every body built with it, so each refusal also tests that
        // none of them is logged.
        auto object = [&](const QByteArray& members) { return "{ " + members + ", " + secrets + " }"; };
        QTest::newRow("no body") << QByteArray() << parse;
        QTest::newRow("not JSON") << QByteArray("{ \"remote_host\" : ") << parse;
        QTest::newRow("an array") << QByteArray(R"([ { "remote_host" : "h" } ])") << parse;
        QTest::newRow("a string") << QByteArray(R"("remote_host")") << parse;
        // Valid JSON, but an object without members is answered in the same way as text that
        // cannot be parsed.
        QTest::newRow("an empty object") << QByteArray("{ }") << parse;
        QTest::newRow("no host") << object(R"("remote_user" : "ann")") << noHost;
        // The host is trimmed before the check, so blanks count as empty. An object or a list, as
        // in the next rows, has no text form and ends the same way.
        QTest::newRow("blank host") << object(R"("remote_host" : "  ")") << noHost;
        QTest::newRow("host an object") << object(R"("remote_host" : { "name" : "h" })") << noHost;
        QTest::newRow("host a list") << object(R"("remote_host" : [ "h" ])") << noHost;
        // A number that converts but is too large gets the range message; text that does not
        // convert to an unsigned number gets the other one.
        QTest::newRow("port above 65535")
            << object(R"("remote_host" : "h", "ssh_port" : 70000)")
            << "Key: ssh_port, Value: 70000 is not in range 0 to 65535";
        // 4294967318 is 2 to the power of 32 plus 22. Cut to 32 bits it would pass as port 22, so
        // the conversion has to notice the overflow.
        QTest::newRow("port wrapping to 22")
            << object(R"("remote_host" : "h", "ssh_port" : "4294967318")")
            << "\"ssh_port\" is invalid. Could not convert to unsigned int: 4294967318";
        QTest::newRow("negative port") << object(R"("remote_host" : "h", "ssh_port" : -1)")
                                       << "\"ssh_port\" is invalid. Could not convert to unsigned int: -1";
        // The exponent form would be 1000 as a floating-point value. The port is read from its
        // written text, which must be digits only.
        QTest::newRow("port with exponent")
            << object(R"("remote_host" : "h", "ssh_port" : 1e3)")
            << "\"ssh_port\" is invalid. Could not convert to unsigned int: 1e3";
        QTest::newRow("port a word") << object(R"("remote_host" : "h", "ssh_port" : "ssh")")
                                     << "\"ssh_port\" is invalid. Could not convert to unsigned int: ssh";
        QTest::newRow("another authentication")
            << object(R"("remote_host" : "h", "authentication" : "Kerberos")")
            << "\"authentication\" contains invalid values.  Accepts \"password\" or \"token\". "
               "Given :Kerberos";
        // Written out without the shared secrets, since those bring a remote_password of their own
        // and the key would occur twice.
        QTest::newRow("password of 64")
            << "{ \"remote_host\" : \"h\", \"remote_password\" : \"" + QByteArray(64, 'p') + "\" }"
            << "Value for key \"remote_password\" is greater than max length: 63.  Given length: 64";
        QTest::newRow("passphrase of 64")
            << "{ \"remote_host\" : \"h\", \"content_protection_passphrase\" : \""
                   + QByteArray(64, 'c') + "\" }"
            << "Value for key \"content_protection_passphrase\" is greater than max length: 63.  "
               "Given length: 64";
    }
    void authenticateRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LogRecorder recorder;

        const ApiReply reply = client().send("POST", "/v4/skylet/authenticate", body);

        QCOMPARE(reply.status, 406);
        QCOMPARE(reply.error().value("internal_message").toString(), QString("Not Acceptable"));
        QCOMPARE(reply.userMessage(), message);
        const QString log = recorder.lines().join('\n');
        for (const char* secret : {"Pass-9031", "Tok-9032", "Cook-9033", "Phr-9034", "ppp", "ccc"})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
        // One refusal, one error line: neither the parser nor the port check may log an answer of
        // its own in addition.
        QCOMPARE(recorder.lines().filter("Error: Sent response data: Code: 406").size(), 1);
        // Text that cannot be parsed is reported by a fixed sentence. A parsed request is logged,
        // but only after its secrets have been taken out.
        if (message.startsWith("An error"))
            QCOMPARE(recorder.count("Error: An error occurred parsing json request."), 1);
        else
            QVERIFY(log.contains("Info: Request (passwords removed): "));
    }

    // Any method reaches the test, and the path takes a trailing slash.
    void authenticateTakesAnyMethod_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("GET") << QByteArray("GET") << "/authenticate";
        QTest::newRow("PUT, slash") << QByteArray("PUT") << "/authenticate/";
        QTest::newRow("capitals") << QByteArray("POST") << "/Authenticate";
    }
    void authenticateTakesAnyMethod()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Leaves out the host on purpose: the complaint about it proves that the method and the
        // path were accepted and the body was examined.
        const ApiReply reply = client().send(method, "/v4/skylet" + path, "{ \"remote_user\" : \"u\" }");
        QCOMPARE(reply.status, 406);
        QCOMPARE(reply.userMessage(), QString("\"remote_host\" is empty or doesn't exist."));
    }

    // No engine stands beside this test program, so the test login cannot start; the failure of
    // the temporary transfer answers, as no result ever comes.
    void aTestLoginThatCannotStartIsAnswered()
    {
        // The test relies on a failing start. With an engine in place a real login would be
        // attempted, so this is made certain first.
        QVERIFY(!QFileInfo::exists(Bren::Kest::enginePath()));
        Skylet::TheCreator::hostsModel()->add(QStringLiteral("127.0.0.1"), 1);
        const ApiReply reply = client().send(
            "POST", "/v4/skylet/authenticate",
            R"({ "remote_host" : "127.0.0.1", "remote_user" : "ann", "remote_password" : "p" })");
        // Reported as a server error and not as 406, because the request was valid and the login
        // was never tried.
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.userMessage(), QString("KEST process failed to start."));
    }

    // The request reaches the override of a derived handler, whether its body was in before
    // the handler existed or came after.
    void processPathReachesTheOverride_data()
    {
        QTest::addColumn<bool>("bodyLater");
        QTest::newRow("body at once") << false;
        QTest::newRow("body later") << true;
    }
    void processPathReachesTheOverride()
    {
        QFETCH(bool, bodyLater);
        // A server of its own, apart from the shared instance, so that the extra route and the
        // counter do not affect other tests. Port 0 lets the system choose a free one.
        Ux::Net::Http::HttpServer server;
        // The prefix is removed before the handler sees the path: /derived/Some/Path arrives as
        // /Some/Path, with its capitals kept.
        server.registerHandler("/derived", new OverridingFactory);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int created = 0;
        connect(&server, &Ux::Net::Http::AbstractHttpServer::handlerCreated, [&] { ++created; });
        QTcpSocket page;
        QByteArray answer;
        connect(&page, &QIODevice::readyRead, [&] { answer += page.readAll(); });
        page.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The head announces four bytes that are written separately. Data written before the
        // connection stands is buffered by the socket, so no wait is needed here.
        page.write("POST /derived/Some/Path HTTP/1.0\r\nContent-Length: 4\r\n\r\n");
        // Waits until the handler exists before the body is sent. In the other row both parts are
        // written without running the event loop in between.
        if (bodyLater)
            QTRY_COMPARE(created, 1);
        page.write("body");
        // The answer may arrive in pieces; the closing brace marks the end of the JSON object, so
        // the comparison starts only then.
        QTRY_VERIFY(answer.endsWith("}"));
        QVERIFY2(answer.endsWith(R"({ "seen" : "POST /Some/Path body" })"), answer.constData());
    }

    // A result that no transfer sent is not a credential test's.
    void aResultFromElsewhereIs500()
    {
        HttpHandler handler;
        QSignalSpy sent(&handler, &Ux::Net::Http::IHandler::sendResponse);
        // Called by name from outside any signal, so the slot has no sender. The call is direct,
        // within one thread, and the answer is already in the spy when it returns.
        QVERIFY(QMetaObject::invokeMethod(&handler, "onTestCredentialsResult", Q_ARG(bool, true)));
        QCOMPARE(sent.size(), 1);
        // The result passed in is true, yet the answer is an error: success is not reported for a
        // test that this handler cannot trace to a transfer.
        QCOMPARE(sent.first().at(0).toInt(), 500);
        QCOMPARE(sent.first().at(1).toString(),
                 QString(R"({ "error" : { "code" : 500, "internal_message" : "Internal Server Error" } })"));
    }

    // Requests no page sends: refused as the server refuses them, and the agent serves on.
    void badRequestsLeaveTheAgentUp_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // The connection comes from the loopback, but the Host field names another machine, as
        // happens when a foreign name is made to resolve to this address. That field alone leads
        // to the 403.
        QTest::newRow("foreign host") << QByteArray("GET /v4/skylet/version HTTP/1.1\r\n"
                                                    "Host: rebound.example:80\r\n\r\n")
                                      << QByteArray("HTTP/1.1 403 Forbidden\r\n");
        QTest::newRow("garbage") << QByteArray("\x01\x02 garbage\r\n\r\n")
                                 << QByteArray("HTTP/1.0 400 Bad Request\r\n");
        // A path of over 4000 characters is still read as a normal request and ends as an unknown
        // route, not as a broken one.
        QTest::newRow("endless path")
            << "GET /v4/skylet/" + QByteArray(4000, 'v') + " HTTP/1.0\r\n\r\n"
            << QByteArray("HTTP/1.0 404 Not Found\r\n");
    }
    void badRequestsLeaveTheAgentUp()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        const QByteArray answer = client().exchangeRaw(request);
        QVERIFY2(answer.startsWith(statusLine), answer.constData());
        // A separate request afterwards shows that the server still accepts connections and that
        // the bad one left nothing behind that blocks it.
        QCOMPARE(client().send("GET", "/v4/skylet/version").status, 200);
    }
};

SKYLET_TEST_MAIN(TestHttpHandler)
#include "tst_httphandler.moc"
