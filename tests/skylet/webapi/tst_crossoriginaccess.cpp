/*
 * Sends hand-built HTTP requests to the local server and checks which answers carry the CORS
 * fields that let a page's script read them. Header text from origin and preflight goes through
 * exchange, which frames the request, and parse, which splits the raw bytes so that missing,
 * repeated or differently cased values stay visible. The server, the host list and the scripted
 * user are shared by all tests. The application and the prompt responder are set before the server
 * starts, and the list and the user are reset before each data row, so rows do not depend on each
 * other's changes.
 */
#include <app/SkyletApplication.h>
// initTestCase casts qApp to this class, and the cast yields null if the running application is of
// another class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ApiClient.h"
#include "LogRecorder.h"
#include "ScriptedUser.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <webapi/HttpServer.h>

#include <QMultiMap>

using Skylet::HttpServer;
using Skylet::TheCreator;
using SkyletTest::ApiClient;
using SkyletTest::LogRecorder;
using SkyletTest::ScriptedUser;

namespace {

// The port belongs to the origin but not to the host list: init adds page.example without 8765,
// and the page is still expected to be accepted.
const QByteArray Trusted = "http://page.example:8765";
const QByteArray Restricted = "http://restricted.example";
// Not in the list that init builds, so it stands for a host without an entry until a test allows
// it for the run.
const QByteArray Unknown = "http://other.example";

// One answer as it came over the wire: the status, the head's fields by lower-case name and
// the body.
struct RawAnswer
{
    int status = 0;
    // A multimap keeps a field that was sent twice as two entries, which a plain map would merge
    // into one and so hide.
    QMultiMap<QByteArray, QByteArray> fields;
    QByteArray body;

    QByteArray field(const QByteArray& name) const { return fields.value(name); }
    // Returns one name per field received, repeats included. A doubled access-control-allow-origin
    // therefore gives two names and fails the comparison with a one-name list.
    QList<QByteArray> corsFields() const
    {
        QList<QByteArray> names;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (it.key().startsWith("access-control-"))
                names << it.key();
        }
        return names;
    }
};

RawAnswer parse(const QByteArray& bytes)
{
    RawAnswer answer;
    // Without a blank line the index is -1, so left gives an empty head. The status then stays 0,
    // which no data row expects, and the body stays empty.
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    // "HTTP/1.1 204 No Content" splits at the spaces and its second part gives 204. A missing or
    // non-numeric part gives 0 instead of an out-of-range access.
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        answer.fields.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    answer.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    return answer;
}

// "Name: value" lines joined by "|" into the head of a request; the body gets its length.
RawAnswer exchange(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                   const QByteArray& body = {})
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Splitting an empty text still yields one empty piece. Adding a line break for it would end
    // the head early, ahead of Content-Length and the body, so it is skipped.
    for (const QByteArray& header : headers.split('|')) {
        if (!header.isEmpty())
            request += header + "\r\n";
    }
    // A request without a body carries no Content-Length at all, which is how the GET and OPTIONS
    // rows are sent.
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    ApiClient client(HttpServer::instance()->embeddedServer().serverPort());
    return parse(client.exchangeRaw(request));
}

// The prefix is exactly eight characters long, and preflights counts on that when it cuts the page
// out of the header text again.
QByteArray origin(const QByteArray& value)
{
    return "Origin: " + value;
}

// The Origin line must come first, since preflights reads the page from the text before the first
// bar. The requested method is what sets a preflight apart from a plain OPTIONS request.
QByteArray preflight(const QByteArray& page)
{
    return origin(page) + "|Access-Control-Request-Method: POST"
           "|Access-Control-Request-Headers: content-type";
}

} // namespace

// Which answers of the local API a browser hands to the page that asked, and the preflights
// that come before a page's JSON requests, over a real loopback connection.
class TestCrossOriginAccess : public QObject
{
    Q_OBJECT

    ScriptedUser _user;

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp));
        // The responder is kept as a pointer to the member, so init assigns a new value to _user
        // and leaves the object at its address.
        TheCreator::utils()->setPromptResponder(&_user);
        HttpServer::instance()->start();
    }
    void cleanupTestCase() { HttpServer::destroyInstance(); }
    void init()
    {
        _user = ScriptedUser();
        Skylet::HostsModel* hosts = TheCreator::hostsModel();
        // Runs before every data row, so hosts that an earlier row restricted or removed are
        // rebuilt here. Value 1 marks the host whose pages are accepted, 0 the one whose pages are
        // not.
        hosts->removeAll();
        hosts->add("page.example", 1);
        hosts->add("restricted.example", 0);
    }

    // Every answer of the v4 routes, errors included, names an accepted page and only that
    // page; the older routes and other pages get no such field.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // An empty value means that the answer must carry no access-control field and no Vary
        // field. Otherwise it is the exact origin text to be returned.
        QTest::addColumn<QByteArray>("allowedOrigin");

        const QByteArray none;
        const QByteArray version = "/v4/skylet/version";
        QTest::newRow("trusted page") << QByteArray("GET") << version << origin(Trusted) << none
                                      << 200 << Trusted;
        // The host is matched without regard to case, but the answer must repeat the origin as it
        // was sent, because a browser compares the two texts exactly.
        QTest::newRow("trusted page, its letter case kept")
            << QByteArray("GET") << version << origin("HTTP://Page.Example:8765") << none << 200
            << QByteArray("HTTP://Page.Example:8765");
        // localhost is not among the hosts that init adds, so the page is accepted for being on
        // the loopback and not for an entry in the list.
        QTest::newRow("loopback page") << QByteArray("GET") << version
                                       << origin("http://localhost:3000") << none << 200
                                       << QByteArray("http://localhost:3000");
        QTest::newRow("IPv6 loopback page") << QByteArray("GET") << version
                                            << origin("http://[::1]:3000") << none << 200
                                            << QByteArray("http://[::1]:3000");
        QTest::newRow("trusted page, named with a trailing dot")
            << QByteArray("GET") << version << origin("http://Page.Example.:8765") << none << 200
            << QByteArray("http://Page.Example.:8765");
        // The request itself still succeeds with 200. Only the permission to read the answer is
        // left out, and that is enforced by the browser.
        QTest::newRow("restricted page") << QByteArray("GET") << version << origin(Restricted)
                                         << none << 200 << none;
        QTest::newRow("unknown page") << QByteArray("GET") << version << origin(Unknown) << none
                                      << 200 << none;
        QTest::newRow("page without a host") << QByteArray("GET") << version << origin("null")
                                             << none << 200 << none;
        // The host named here is a trusted one, yet a Referer alone must not open the answer: the
        // decision rests on the Origin field.
        QTest::newRow("referer only") << QByteArray("GET") << version
                                      << QByteArray("Referer: http://page.example/app") << none
                                      << 200 << none;
        QTest::newRow("no page") << QByteArray("GET") << version << none << none << 200 << none;
        // Two Origin lines reach the server. Although one of them names a trusted page, the
        // contradiction must lead to no permission at all.
        QTest::newRow("two differing origins")
            << QByteArray("GET") << version << origin(Trusted) + "|" + origin(Unknown) << none
            << 200 << none;
        // Errors need the field too, or the page's script would see only a failed request and not
        // the status and error object.
        QTest::newRow("a refused method") << QByteArray("POST") << version << origin(Trusted)
                                          << none << 405 << Trusted;
        QTest::newRow("transfers route, refused body")
            << QByteArray("POST") << QByteArray("/v4/transfers/activity") << origin(Trusted)
            << QByteArray("not json") << 406 << Trusted;
        QTest::newRow("transfers route, unknown path")
            << QByteArray("POST") << QByteArray("/v4/transfers/nothing") << origin(Trusted)
            << QByteArray("{}") << 404 << Trusted;
        QTest::newRow("windows route") << QByteArray("GET") << QByteArray("/v4/windows/nothing")
                                       << origin(Trusted) << none << 404 << Trusted;
        QTest::newRow("older windows route")
            << QByteArray("GET") << QByteArray("/windows/nothing") << origin(Trusted) << none
            << 404 << none;
        QTest::newRow("older transfers route")
            << QByteArray("GET") << QByteArray("/transfers") << origin(Trusted) << none << 405
            << none;
        // Without Access-Control-Request-Method this is an ordinary request, so it reaches the
        // route, which refuses the method with 405.
        QTest::newRow("options without a preflight")
            << QByteArray("OPTIONS") << version << origin(Trusted) << none << 405 << Trusted;
    }
    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, allowedOrigin);

        const RawAnswer answer = exchange(method, path, headers, body);

        QCOMPARE(answer.status, status);
        QCOMPARE(answer.field("access-control-allow-origin"), allowedOrigin);
        // Vary tells caches that the answer depends on the asking page. It is expected exactly
        // when an origin is named.
        QCOMPARE(answer.field("vary"), allowedOrigin.isEmpty() ? QByteArray() : "Origin");
        const QList<QByteArray> expected{"access-control-allow-origin"};
        // Comparing the whole list also catches additional access-control fields and a second copy
        // of the expected one.
        QCOMPARE(answer.corsFields(), allowedOrigin.isEmpty() ? QList<QByteArray>() : expected);
        QCOMPARE(_user.dialogs, 0);
    }

    // A preflight is answered without a body for an accepted page and refused for any other,
    // never with a question; a request that does not ask keeps the route's own answer.
    void preflights_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("privateNetwork");

        QTest::newRow("trusted page") << QByteArray("/v4/transfers/start") << preflight(Trusted)
                                      << 204 << false;
        // The private network field is answered only when it was asked for, so this row expects it
        // and the row before it does not.
        QTest::newRow("trusted page of a public site")
            << QByteArray("/v4/transfers/start")
            << preflight(Trusted) + "|Access-Control-Request-Private-Network: true" << 204 << true;
        QTest::newRow("loopback page") << QByteArray("/v4/skylet/version")
                                       << preflight("http://127.0.0.1:8000") << 204 << false;
        QTest::newRow("windows route") << QByteArray("/v4/windows/about") << preflight(Trusted)
                                       << 204 << false;
        QTest::newRow("restricted page") << QByteArray("/v4/transfers/start")
                                         << preflight(Restricted) << 403 << false;
        QTest::newRow("unknown page") << QByteArray("/v4/transfers/start") << preflight(Unknown)
                                      << 403 << false;
        // Asking for private network access must not soften the refusal, nor put the matching
        // field into the 403 answer.
        QTest::newRow("unknown page of a public site")
            << QByteArray("/v4/transfers/start")
            << preflight(Unknown) + "|Access-Control-Request-Private-Network: true" << 403
            << false;
        QTest::newRow("page without a host") << QByteArray("/v4/skylet/authenticate")
                                             << preflight("null") << 403 << false;
    }
    void preflights()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(bool, privateNetwork);
        // Must exist before the exchange, since the verdict is logged while the server handles the
        // request.
        LogRecorder log(Ux::Core::Logger::Info);

        const RawAnswer answer = exchange("OPTIONS", path, headers);

        QCOMPARE(answer.status, status);
        QCOMPARE(_user.dialogs, 0);
        // Skips "Origin: " and stops at the first bar. For "Origin: null|Access-..." the bar is at
        // 12, so four characters from index 8 give "null".
        const QByteArray page = headers.mid(8, headers.indexOf('|') - 8);
        const QString verdict = status == 204 ? "allowed" : "refused";
        QVERIFY2(log.lines().contains("Info: Preflight request from page " + page + " " + verdict
                                      + "."),
                 qPrintable(log.lines().join('\n')));
        // A refusal has to look the same as an answer that knows nothing of CORS, so neither the
        // access-control fields nor Vary may appear.
        if (status != 204) {
            QVERIFY(answer.corsFields().isEmpty());
            QCOMPARE(answer.field("vary"), QByteArray());
            return;
        }
        QCOMPARE(answer.body, QByteArray());
        // HTTP forbids Content-Length in a 204 answer, even with the value 0. A missing field
        // reads as an empty array here.
        QCOMPARE(answer.field("content-length"), QByteArray());
        QCOMPARE(answer.field("access-control-allow-origin"), page);
        QCOMPARE(answer.field("vary"), QByteArray("Origin"));
        QCOMPARE(answer.field("access-control-allow-methods"), QByteArray("GET, POST"));
        QCOMPARE(answer.field("access-control-allow-headers"), QByteArray("Content-Type"));
        QCOMPARE(answer.field("access-control-max-age"), QByteArray("600"));
        // An absent field and an empty one compare equal here; the value true is what grants the
        // access.
        QCOMPARE(answer.field("access-control-allow-private-network"),
                 privateNetwork ? QByteArray("true") : QByteArray());
        QVERIFY(!answer.fields.contains("access-control-allow-credentials"));
        // The route itself never saw the preflight.
        QVERIFY(log.lines().filter("/V4 Transfers request").isEmpty());
    }

    // The older XML route keeps its own answer to OPTIONS, whatever the page asks.
    void olderRoutesAnswerPreflightsAsAnyRequest()
    {
        // The two requests differ only in the preflight fields. Equal bodies and the same 405 show
        // that those fields change nothing on this route.
        const RawAnswer asked = exchange("OPTIONS", "/transfers", preflight(Trusted));
        const RawAnswer plain = exchange("OPTIONS", "/transfers", origin(Trusted));
        QCOMPARE(asked.status, 405);
        QCOMPARE(plain.status, 405);
        QCOMPARE(asked.body, plain.body);
        QVERIFY(asked.corsFields().isEmpty());
    }

    // What the user allowed during the run counts until the host is restricted or removed.
    void aPageAllowedForTheRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readable");
        QTest::newRow("kept") << "" << true;
        QTest::newRow("restricted since") << "restrict" << false;
        QTest::newRow("removed since") << "remove" << false;
        // The permission given for the run must go together with the stored entries of value 1,
        // though the host is not named in the call.
        QTest::newRow("all trusted hosts removed since") << "remove trusted" << false;
    }
    void aPageAllowedForTheRun()
    {
        QFETCH(QString, change);
        QFETCH(bool, readable);
        Skylet::HostsModel* hosts = TheCreator::hostsModel();
        // This is the host of the constant Unknown, which the other tests expect to be turned
        // away. The change under test is applied after the permission.
        hosts->allowForRun("other.example");
        if (change == "restrict")
            hosts->add("other.example", 0);
        else if (change == "remove")
            hosts->remove("other.example");
        else if (change == "remove trusted")
            hosts->removeAllWithAccess(1);

        // The plain answer and the preflight are both checked, so that the two decisions cannot
        // drift apart: a page that may read must also pass its preflight, and the reverse.
        const RawAnswer answer = exchange("GET", "/v4/skylet/version", origin(Unknown));
        const RawAnswer asked = exchange("OPTIONS", "/v4/transfers/start", preflight(Unknown));

        QCOMPARE(answer.field("access-control-allow-origin"), readable ? Unknown : QByteArray());
        QCOMPARE(asked.status, readable ? 204 : 403);
    }
};

SKYLET_TEST_MAIN(TestCrossOriginAccess)
#include "tst_crossoriginaccess.moc"
