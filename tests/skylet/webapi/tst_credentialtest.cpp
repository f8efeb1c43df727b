#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "ApiClient.h"
#include "ChildWidget.h"
#include "LogRecorder.h"
#include "ScriptedUser.h"
#include "StandinEngine.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <webapi/HttpHandler.h>
#include <webapi/HttpServer.h>

#include <kest/EnginePaths.h>
#include <ux/AbstractHttpRequest.h>
#include <ux/Logger.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using Skylet::HttpServer;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;
using SkyletTest::LogRecorder;
using SkyletTest::ScriptedUser;

namespace {

// Well below the 120 seconds of a login that never answers, so a case that wrongly waits for such
// a login fails instead of passing late.
constexpr int AnswerTimeoutMs = 30000;
// Long enough that a test login told to take it never answers while a case runs.
constexpr char NeverAnswersMs[] = "120000";

// init() stores this host as allowed, so requests for it raise no question about the server.
const QString TrustedHost = QStringLiteral("127.0.0.1");
// The values that the request bodies carry as password, token, cookie and passphrase. They are
// unusual enough that finding one in the log can only mean it was written there.
const QStringList Secrets = {"Pass-6120", "Tok-6121", "Cook-6122", "Phr-6123"};

// The test logins that run now: children of this process started as the engine.
int runningTestLogins()
{
    // The line breaks on both sides make the match exact: for process 42 the text "PPid: 42" must
    // end there, so a child of 421 is not counted.
    const QByteArray parent = "\nPPid:\t" + QByteArray::number(QCoreApplication::applicationPid()) + "\n";
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/" + pid + "/status");
        // /proc also holds folders that are no processes, and a process may end between the
        // listing and this open; both are skipped.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        // Name is the first line of a status file, so startsWith is enough. A child that has ended
        // but not been waited for still has its entry and still counts, so a count of 0 also means
        // that the agent has collected it.
        if (text.startsWith("Name:\tkestxfer\n") && text.contains(parent))
            ++count;
    }
    return count;
}

// Allow may wait a moment after the question appears, so that no key meant for another window
// answers it.
void allow(QDialog* dialog)
{
    auto* button = SkyletTest::child<QPushButton>(dialog, "_allowBtn");
    // The wait runs the event loop, so the server goes on handling connections meanwhile. On
    // failure the macro leaves only this function, without a click.
    QTRY_VERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The body is put together as text without escaping, so both arguments must already be valid
// inside JSON. The second is a list of members without a leading comma and may be empty.
QByteArray credentials(const QByteArray& host, const QByteArray& more)
{
    return "{ \"remote_host\" : \"" + host + "\", \"token\" : \"Tok-6121\", \"cookie\" : \"Cook-6122\", "
           "\"content_protection_passphrase\" : \"Phr-6123\"" + (more.isEmpty() ? "" : ", " + more) + " }";
}

// The extra header fields must each end in CR LF, or be empty. HTTP/1.0 lets the server close the
// connection after its answer, which is what exchangeRaw waits for.
QByteArray authenticateRequest(const QByteArray& fields, const QByteArray& body)
{
    return "POST /v4/skylet/authenticate HTTP/1.0\r\n" + fields
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// The credential test through the staged stand-in engine, started as the agent starts it: this
// program runs from a small install tree whose bin/ holds the stand-in.
class TestCredentialTest : public QObject
{
    Q_OBJECT

    ApiClient client() { return ApiClient(HttpServer::instance()->embeddedServer().serverPort()); }

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    ScriptedUser _user;
    // The time-out every new handler gets.
    int _credentialTestTimeout = Skylet::HttpHandler::CREDENTIAL_TEST_TIMEOUT_MS;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(Bren::Kest::enginePath()).isExecutable(),
                 qPrintable(Bren::Kest::enginePath()));
        Skylet::TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        // The address of _user is handed over once, so the object has to stay the same one for the
        // whole run.
        Skylet::TheCreator::utils()->setPromptResponder(&_user);
        HttpServer::instance()->start();
        // Runs for every new request handler and reads the time-out at that moment, so a case has
        // to change _credentialTestTimeout before it sends its request. Handlers of another type
        // are left alone.
        connect(&HttpServer::instance()->embeddedServer(),
                &Ux::Net::Http::AbstractHttpServer::handlerCreated, this,
                [this](Ux::Net::Http::AbstractHttpRequest*, Ux::Net::Http::IHandler* handler) {
                    if (auto* agentCommands = qobject_cast<Skylet::HttpHandler*>(handler))
                        agentCommands->setCredentialTestTimeout(_credentialTestTimeout);
                });
    }
    void cleanupTestCase()
    {
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    void init()
    {
        // Steering variables live in the process environment and would carry over from one case to
        // the next.
        SkyletTest::clearStandinSteering();
        // User and secret pairs: ann logs in with the password, tom with the token that
        // credentials() puts into every body.
        qputenv("KESTXFER_STANDIN_USERS", "ann:Pass-6120;tom:Tok-6121");
        // Assigned in place, which clears the questions, counters and callbacks while the address
        // known to the agent stays valid. It also drops a callback that refers to local variables
        // of the previous case.
        _user = ScriptedUser();
        _credentialTestTimeout = Skylet::HttpHandler::CREDENTIAL_TEST_TIMEOUT_MS;
        Skylet::TheCreator::hostsModel()->add(TrustedHost, 1);
    }
    // Waits until no login is left, as a late one would upset the process counts of the next case.
    void cleanup() { QTRY_COMPARE(runningTestLogins(), 0); }

    // Every test answers once, whichever way it ends; no secret reaches the log.
    void credentialTest_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QByteArray>("loginDelayMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Ends in a comma because another member is always appended to it.
        const QByteArray ann = R"("remote_user" : "ann", )";
        QTest::newRow("accepted") << ann + R"("remote_password" : "Pass-6120")" << QByteArray()
                                  << 0 << 200 << "";
        QTest::newRow("refused") << ann + R"("remote_password" : "Pass-0000")" << QByteArray() << 0
                                 << 406 << "Authentication Failed";
        // No password is sent; the token in the common part of the body is what matches tom's
        // entry.
        QTest::newRow("token") << QByteArray(R"("remote_user" : "tom", "authentication" : "TOKEN")")
                               << QByteArray() << 0 << 200 << "";
        // The port arrives as a string, and a leading plus sign or blank must not make the request
        // fail.
        QTest::newRow("port with a plus sign")
            << ann + R"("remote_password" : "Pass-6120", "ssh_port" : "+22")" << QByteArray() << 0
            << 200 << "";
        QTest::newRow("port after a blank")
            << ann + R"("remote_password" : "Pass-6120", "ssh_port" : " 2022")" << QByteArray()
            << 0 << 200 << "";
        QTest::newRow("empty user") << QByteArray(R"("remote_password" : "Pass-6120")")
                                    << QByteArray() << 0 << 406 << "User is empty.";
        // Together with the next row this shows both sides of the time-out: a delay of 300 ms fits
        // into the default, while a delay of 120000 ms runs into the limit of 300 ms.
        QTest::newRow("answer in time") << ann + R"("remote_password" : "Pass-6120")"
                                        << QByteArray("300") << 0 << 200 << "";
        QTest::newRow("no answer in time")
            << ann + R"("remote_password" : "Pass-6120")" << QByteArray(NeverAnswersMs) << 300
            << 500 << "Credential test timed out.";
    }
    void credentialTest()
    {
        QFETCH(QByteArray, members);
        QFETCH(QByteArray, loginDelayMs);
        QFETCH(int, timeoutMs);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The login process inherits the environment when it is started, so the delay has to be in
        // place before the request goes out.
        if (!loginDelayMs.isEmpty())
            qputenv("KESTXFER_STANDIN_LOGIN_DELAY_MS", loginDelayMs);
        if (timeoutMs > 0)
            _credentialTestTimeout = timeoutMs;
        LogRecorder log;

        const ApiReply reply = client().send("POST", "/v4/skylet/authenticate",
                                             credentials(TrustedHost.toUtf8(), members),
                                             AnswerTimeoutMs);

        QVERIFY(reply.finished);
        QCOMPARE(reply.status, status);
        if (status == 200)
            QCOMPARE(reply.body, QByteArray("{  }"));
        else
            QCOMPARE(reply.userMessage(), message);
        // A test given up takes its test login with it.
        QTRY_COMPARE(runningTestLogins(), 0);
        // Refusals and time-outs leave one such line, a success leaves none. More than one would
        // mean that the request was answered twice.
        QCOMPARE(log.lines().filter("Sent response data").size(), status == 200 ? 0 : 1);
        const QString text = log.lines().join('\n');
        for (const QString& secret : Secrets)
            QVERIFY2(!text.contains(secret), qPrintable(secret));
        QCOMPARE(_user.dialogs, 0);
    }

    // The page gives up while the test runs: the test login ends and nothing is answered.
    void aClientGoneTakesTheTestWithIt()
    {
        qputenv("KESTXFER_STANDIN_LOGIN_DELAY_MS", NeverAnswersMs);
        LogRecorder log;
        const QByteArray body =
            credentials(TrustedHost.toUtf8(), R"("remote_user" : "ann", "remote_password" : "Pass-6120")");
        QTcpSocket page;
        // A bare socket is used because it can be dropped at a chosen moment. The write may follow
        // at once, as the socket keeps the bytes until it is connected.
        page.connectToHost(QHostAddress::LocalHost,
                           HttpServer::instance()->embeddedServer().serverPort());
        page.write("POST /v4/skylet/authenticate HTTP/1.0\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The login must be seen running before the page goes away; otherwise the request could
        // end before the part this test is about.
        QTRY_COMPARE(runningTestLogins(), 1);

        page.abort();

        QTRY_COMPARE(runningTestLogins(), 0);
        QTRY_COMPARE(HttpServer::instance()->embeddedServer().connectionCount(), 0);
        QVERIFY(log.lines().filter("Sent response data").isEmpty());
        // The server has to go on serving others after the dropped connection.
        QCOMPARE(client().send("GET", "/v4/skylet/version").status, 200);
    }

    // The page gives up while the user is asked about its host: whatever the user answers, no
    // test login starts.
    void aClientGoneDuringTheHostQuestionStartsNoTest()
    {
        QTemporaryDir folder;
        const QString record = folder.filePath("runs.jsonl");
        qputenv("KESTXFER_STANDIN_RECORD", QFile::encodeName(record));
        LogRecorder log;
        const QByteArray body =
            credentials("asked.example", R"("remote_user" : "ann", "remote_password" : "Pass-6120")");
        QTcpSocket page;
        _user.work = [&](QDialog* dialog) {
            page.abort();
            // Allow is clicked only after the server has noticed the loss. Clicking earlier would
            // test an ordinary approval with the page still connected.
            QTRY_VERIFY(log.contains("HttpConnection::onDisconnected()"));
            allow(dialog);
        };
        page.connectToHost(QHostAddress::LocalHost,
                           HttpServer::instance()->embeddedServer().serverPort());
        page.write("POST /v4/skylet/authenticate HTTP/1.0\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);

        // This wait runs the event loop in which the server reads the request and opens the
        // dialog, so the callback above is executed inside it.
        QTRY_COMPARE(_user.dialogs, 1);
        QTRY_COMPARE(HttpServer::instance()->embeddedServer().connectionCount(), 0);

        QVERIFY(!QFileInfo::exists(record));
        QCOMPARE(runningTestLogins(), 0);
        QVERIFY(log.lines().filter("Sent response data").isEmpty());
    }

    // The host the user allows is the transfer's own, in lower case and without its scheme, as
    // a later start names it.
    void anAllowedHostIsRememberedAsTheTransferHoldsIt()
    {
        Skylet::HostsModel* hosts = Skylet::TheCreator::hostsModel();
        QString asked;
        _user.work = [&](QDialog* dialog) {
            asked = SkyletTest::child<QLabel>(dialog, "_messageLbl")->text();
            SkyletTest::child<QCheckBox>(dialog, "_rememberChk")->setChecked(true);
            allow(dialog);
        };
        const QByteArray members = R"("remote_user" : "ann", "remote_password" : "Pass-6120")";

        const ApiReply first = client().send(
            "POST", "/v4/skylet/authenticate", credentials("https://Files.Example.COM", members),
            AnswerTimeoutMs);

        QCOMPARE(first.status, 200);
        QCOMPARE(_user.dialogs, 1);
        QVERIFY2(asked.contains("files.example.com"), qPrintable(asked));
        QVERIFY(hosts->isTrusted("files.example.com"));
        // The lookup is sensitive to case, so it matters that the host is stored in lower case:
        // the spelling the page sent would not be found.
        QVERIFY(!hosts->isTrusted("Files.Example.COM"));
        const ApiReply again = client().send(
            "POST", "/v4/skylet/authenticate", credentials("files.example.com", members),
            AnswerTimeoutMs);
        QCOMPARE(again.status, 200);
        // Still 1: the second request names the stored form and goes through without a new
        // question.
        QCOMPARE(_user.dialogs, 1);
    }

    // Hosts are remembered as the host lists look them up: lower case, without a trailing dot,
    // the page's host as well as the server's.
    void rememberedHostsAreCanonical_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("remoteHost");
        QTest::addColumn<QString>("remembered");
        QTest::newRow("page") << QByteArray("http://Page.Example.:8080") << TrustedHost.toUtf8()
                              << "page.example";
        // Without an Origin field there is no page to ask about. The name ends in .NET because
        // files.example.com may still be remembered from an earlier test, which would suppress the
        // question.
        QTest::newRow("server") << QByteArray() << QByteArray("Files.Example.NET.")
                                << "files.example.net";
    }
    void rememberedHostsAreCanonical()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, remoteHost);
        QFETCH(QString, remembered);
        Skylet::HostsModel* hosts = Skylet::TheCreator::hostsModel();
        _user.work = [](QDialog* dialog) {
            SkyletTest::child<QCheckBox>(dialog, "_rememberChk")->setChecked(true);
            allow(dialog);
        };
        const QByteArray body =
            credentials(remoteHost, R"("remote_user" : "ann", "remote_password" : "Pass-6120")");
        const QByteArray head = origin.isEmpty() ? QByteArray() : "Origin: " + origin + "\r\n";

        // Sent as raw bytes so that the Origin field reaches the server exactly as the row spells
        // it.
        const QByteArray answer = client().exchangeRaw(authenticateRequest(head, body),
                                                       AnswerTimeoutMs);

        QVERIFY2(answer.startsWith("HTTP/1.0 200 "), answer.constData());
        QCOMPARE(_user.dialogs, 1);
        QVERIFY(hosts->isTrusted(remembered));
        // The store lasts for the whole run, so the host is taken out again to keep later cases
        // free of it.
        hosts->remove(remembered);
    }

    // While the user is asked about one host, requests that would need a question of their own
    // are refused at once, also those whose pages have already gone; others are served.
    void questionsDoNotStack()
    {
        auto forHost = [](const QByteArray& host) {
            return authenticateRequest(
                QByteArray(),
                credentials(host, R"("remote_user" : "ann", "remote_password" : "Pass-6120")"));
        };
        // Held by reference, so that the connection count is read afresh on every look.
        const Ux::Net::Http::HttpServer& server = HttpServer::instance()->embeddedServer();
        std::vector<std::unique_ptr<QTcpSocket>> gonePages;
        QByteArray late;
        int version = 0;
        _user.work = [&](QDialog* dialog) {
            // A question stacked on the first is closed at once, which denies it.
            if (_user.dialogs > 1)
                return;
            for (int n = 0; n < 20; ++n) {
                gonePages.push_back(std::make_unique<QTcpSocket>());
                QTcpSocket& page = *gonePages.back();
                page.connectToHost(QHostAddress::LocalHost, server.serverPort());
                // Returns only from the callback when it fails; runDialog then closes the dialog,
                // which counts as a denial.
                QVERIFY(page.waitForConnected(5000));
                page.write(forHost("host" + QByteArray::number(n) + ".example"));
                // Pending bytes are still sent before the socket closes, so the server receives a
                // whole request from a page that is already leaving.
                page.disconnectFromHost();
            }
            // Only the request being asked about is left.
            QTRY_COMPARE(server.connectionCount(), 1);
            // Sent from inside the open question: the nested wait lets the server answer, and the
            // 403 must come before the first question is settled.
            late = client().exchangeRaw(forHost("late.example"));
            // A request that needs no approval is still served while the question is open.
            version = client().send("GET", "/v4/skylet/version").status;
            QTest::mouseClick(SkyletTest::child<QPushButton>(dialog, "_denyBtn"), Qt::LeftButton);
        };

        const QByteArray first = client().exchangeRaw(forHost("asked.example"), AnswerTimeoutMs);

        QCOMPARE(_user.dialogs, 1);
        // 401 is the user's own denial of the first request, 403 the refusal of a request that
        // came while the question was open.
        QVERIFY2(first.startsWith("HTTP/1.0 401 "), first.constData());
        QVERIFY2(late.startsWith("HTTP/1.0 403 "), late.constData());
        QVERIFY2(late.contains("Request not allowed when a question is open in Brenmar Skylet."),
                 late.constData());
        QCOMPARE(version, 200);
    }

    void approvalRefusals_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("dialogs");
        // Nothing is left once the scheme is taken off, so the request is refused before the user
        // would be asked, and the dialog count stays 0.
        QTest::newRow("only the scheme") << QByteArray("http://") << 400 << "Host is empty." << 0;
        QTest::newRow("denied") << QByteArray("other.example") << 401
                                << "User denied transfers from this host." << 1;
    }
    void approvalRefusals()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, dialogs);
        _user.work = [](QDialog* dialog) {
            QTest::mouseClick(SkyletTest::child<QPushButton>(dialog, "_denyBtn"), Qt::LeftButton);
        };
        const ApiReply reply = client().send(
            "POST", "/v4/skylet/authenticate",
            credentials(host, R"("remote_user" : "ann", "remote_password" : "Pass-6120")"),
            AnswerTimeoutMs);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        QCOMPARE(_user.dialogs, dialogs);
        QCOMPARE(runningTestLogins(), 0);
    }
};

SKYLET_TEST_MAIN(TestCredentialTest)
#include "tst_credentialtest.moc"
