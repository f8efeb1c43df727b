#include <app/SkyletApplication.h>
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
#include <webapi/TransfersHttpHandler.h>
#include <webapi/Xferreq.h>

#include <kest/EnginePaths.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/TransferManager.h>

#include <QTemporaryDir>

#include <memory>

using Skylet::HttpServer;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransfersHttpHandler;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;
using SkyletTest::LogRecorder;

namespace {

constexpr int RunTimeout = 30000;
const QString RemoteHost = QStringLiteral("files.example");
const QString Ns = QStringLiteral("http://www.brenmar.com/xml/xferreq/");

Skylet::TransferManager* list()
{
    return TheCreator::transferManager();
}

// A request document in the format's namespace around the given elements.
QByteArray document(const QString& inner)
{
    return ("<xferreq xmlns=\"" + Ns + "\">" + inner + "</xferreq>").toUtf8();
}

QByteArray download(const QString& source, const QString& destination)
{
    return document("<src>" + source + "</src><dest>" + destination + "</dest>");
}

} // namespace

// The XML transfer request: its grammar, the transfer it builds, and over the loopback server
// what follows the 202, with a real database file and the stand-in engine, which this program
// finds in bin/ beside itself.
class TestTransfersHttpHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    std::unique_ptr<QTemporaryDir> _dir;
    ScriptedUser _user;
    QNetworkAccessManager _manager;

    ApiReply send(const QByteArray& body, const QByteArray& method = "POST",
                  const QByteArray& origin = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/transfers")
                                         .arg(HttpServer::instance()->embeddedServer().serverPort())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
        if (!origin.isNull())
            request.setRawHeader("Origin", origin);
        return ApiClient::wait(_manager.sendCustomRequest(request, method, body), RunTimeout);
    }

    int storedRows()
    {
        SkyletTest::SqlFile file(_store.path());
        return file.scalar("select count(*) from transfer").toInt();
    }
    QString downloads() const { return _dir->filePath("downloads"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(Bren::Kest::enginePath()).isExecutable(),
                 qPrintable(Bren::Kest::enginePath()));
        TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        Brenmar::Transfer::TransferManager::instance()->setRetryEnabled(false);
        TheCreator::utils()->setPromptResponder(&_user);
        HttpServer::instance()->start();
    }
    void cleanupTestCase()
    {
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(SkyletTest::writeAll(_dir->filePath("remote/data/file.bin"),
                                     SkyletTest::randomBytes(32 * 1024)));
        SkyletTest::clearStandinSteering();
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_USERS", "ann:pw");
        Brenmar::Transfer::TransferManager::instance()->setQueueing(true);
        Brenmar::Transfer::TransferManager::instance()->setConcurrencyLimit(0);
        _user = ScriptedUser();
        TheCreator::hostsModel()->removeAll();
        TheCreator::hostsModel()->add(RemoteHost, 1);
        Skylet::Settings::setProxyProvider("none");
        Skylet::Settings::setDownloadsPromptForDir(false);
        Skylet::Settings::setDownloadsDefaultDir(downloads());
    }
    void cleanup()
    {
        for (const QPointer<Transfer>& transfer : list()->transfersFor("", 0))
            list()->remove(transfer->transferId());
        list()->trimRemoved(1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _dir.reset();
    }

    void grammar_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("params");

        QTest::newRow("namespace") << download("kest://h/a", "file:///d") << true
                                   << QStringList{"kest://h/a"} << "file:///d" << "";
        QTest::newRow("prefixed namespace")
            << QByteArray("<x:xferreq xmlns:x=\"" + Ns.toUtf8() + "\"><x:src>s</x:src><src>t</src></x:xferreq>")
            << true << QStringList{"s"} << "" << "";
        QTest::newRow("other namespace")
            << QByteArray("<xferreq xmlns=\"http://www.other.com/xml/xferreq/\"><src>s</src></xferreq>")
            << false << QStringList() << "" << "";
        QTest::newRow("no namespace") << QByteArray("<xferreq><src>s</src></xferreq>") << false
                                      << QStringList() << "" << "";
        QTest::newRow("other root") << QByteArray("<req xmlns=\"" + Ns.toUtf8() + "\"/>") << false
                                    << QStringList() << "" << "";
        QTest::newRow("two src") << document("<src>a</src><src>b</src>") << true
                                 << QStringList{"a", "b"} << "" << "";
        QTest::newRow("two dest") << document("<dest>a</dest><dest>b</dest>") << true
                                  << QStringList() << "b" << "";
        QTest::newRow("two param")
            << document("<param name=\"k\" value=\"1\"/><param name=\"k\" value=\"2\"/><param name=\"m\"/>")
            << true << QStringList() << "" << "k=2,m=";
        QTest::newRow("white space kept") << document("<src>\n  a b \n</src>") << true
                                          << QStringList{"\n  a b \n"} << "" << "";
        QTest::newRow("nested text discarded")
            << document("<src>a<x>inner</x>b</src><other><src>deep</src></other>") << true
            << QStringList{"b", "deep"} << "" << "";
        QTest::newRow("broken off") << QByteArray("<xferreq xmlns=\"" + Ns.toUtf8() + "\"><src>a</src><src>b")
                                    << true << QStringList{"a"} << "" << "";
        QTest::newRow("not well formed") << QByteArray("<xferreq xmlns=\"" + Ns.toUtf8() + "\"><src>a</dest>")
                                         << true << QStringList() << "" << "";
        QTest::newRow("nested entities")
            << QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
                          "<xferreq xmlns=\"" + Ns.toUtf8() + "\"><src>&f;</src></xferreq>")
            << true << QStringList() << "" << "";
        QTest::newRow("empty") << QByteArray() << false << QStringList() << "" << "";
    }
    void grammar()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, parsed);
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(QString, params);
        TransfersHttpHandler handler;

        QCOMPARE(handler.parse(QString::fromUtf8(body)), parsed);
        if (!parsed) {
            QVERIFY(!handler.request());
            return;
        }
        QCOMPARE(handler.request()->sources(), sources);
        QCOMPARE(handler.request()->destination(), destination);
        QStringList pairs;
        const QHash<QString, QString> read = handler.request()->params();
        for (auto it = read.begin(); it != read.end(); ++it)
            pairs << it.key() + "=" + it.value();
        pairs.sort();
        QCOMPARE(pairs.join(','), params);
    }

    void namespaceIsTheMakersDomain() { QCOMPARE(Skylet::Xferreq::NAMESPACE, Ns); }

    void loggedBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logged");

        QTest::newRow("kest password") << "<src>kest://ann:pw@h/a</src>" << "<src>kest://ann@h/a</src>";
        QTest::newRow("token and cookie")
            << "<src>kest://h/a?token=T1&amp;x=1&amp;cookie=C1</src>"
            << "<src>kest://h/a?token=&amp;x=1&amp;cookie=</src>";
        QTest::newRow("keste encoded colon") << "<dest>keste://ann%3Apw@h/a?%74oken=T2</dest>"
                                             << "<dest>keste://ann@h/a?%74oken=</dest>";
        QTest::newRow("kesto") << "<src>kesto://0123456789abcdef</src> x" << "<src>kesto://\u2026</src> x";
        QTest::newRow("character reference") << "<src>kest://ann:p&#119;@h/a</src>" << "<src>kest://\u2026</src>";
        QTest::newRow("in an attribute") << "<param name=\"a\" value=\"keste://ann:pw@h/\"/>"
                                         << "<param name=\"a\" value=\"keste://ann@h/\"/>";
        QTest::newRow("file URL kept") << "<dest>file:///home/ann</dest>" << "<dest>file:///home/ann</dest>";
        QTest::newRow("namespace kept") << "<xferreq xmlns=\"" + Ns + "\"/>" << "<xferreq xmlns=\"" + Ns + "\"/>";
    }
    void loggedBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, logged);
        QCOMPARE(TransfersHttpHandler::loggedBody(body), logged);
    }

    void createTransfer_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("userProxy");
        QTest::addColumn<bool>("built");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("absolute");

        const QString source = "kest://ann:pw@" + RemoteHost + "/data/file.bin";
        QTest::newRow("download") << QStringList{source} << "file:///tmp/in" << "" << "" << true
                                  << 0 << ":0" << true;
        QTest::newRow("upload") << QStringList{"file:///tmp/out.bin"} << "kest://ann:pw@" + RemoteHost + "/up"
                                << "" << "" << true << 1 << ":0" << false;
        QTest::newRow("no engine URL") << QStringList{"file:///a"} << "file:///b" << "" << "" << false
                                       << 0 << "" << false;
        QTest::newRow("no sources") << QStringList() << "kest://h/up" << "" << "" << false << 0 << ""
                                    << false;
        QTest::newRow("not a URL") << QStringList{"not a url"} << "" << "" << "" << false << 0 << ""
                                   << false;
        QTest::newRow("request proxy") << QStringList{source} << "file:///tmp/in" << "proxy.page:8080"
                                       << "" << true << 0 << "proxy.page:8080" << true;
        QTest::newRow("user's proxy wins") << QStringList{source} << "file:///tmp/in"
                                           << "proxy.page:8080" << "proxy.user:3128" << true << 0
                                           << "proxy.user:3128" << true;
        QTest::newRow("relative destination") << QStringList{source} << "file://in/sub" << "" << ""
                                              << true << 0 << ":0" << false;
        QTest::newRow("no destination") << QStringList{source} << "" << "" << "" << true << 0 << ":0"
                                        << false;
        QTest::newRow("dot-dot to absolute") << QStringList{source} << "file:///tmp/../in" << "" << ""
                                             << true << 0 << ":0" << true;
    }
    void createTransfer()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(QString, params);
        QFETCH(QString, userProxy);
        QFETCH(bool, built);
        QFETCH(int, direction);
        QFETCH(QString, proxy);
        QFETCH(bool, absolute);
        QHash<QString, QString> options;
        if (!params.isEmpty())
            options = {{"HTTP-Proxy-Address", params.section(':', 0, 0)},
                       {"HTTP-Proxy-Port", params.section(':', 1)}};
        if (!userProxy.isEmpty()) {
            Skylet::Settings::setProxyProvider("manual");
            Skylet::Settings::setProxyHttpUse(true);
            Skylet::Settings::setProxyHttpHost(userProxy.section(':', 0, 0));
            Skylet::Settings::setProxyHttpPort(userProxy.section(':', 1).toUShort());
        }
        LogRecorder log;
        TransfersHttpHandler handler;

        QPointer<Transfer> transfer = handler.createTransfer(sources, destination, options);

        QCOMPARE(bool(transfer), built);
        const QString warning = "Warning: Using the HTTP proxy " + params + " named by the transfer request.";
        QCOMPARE(log.lines().contains(warning), built && !params.isEmpty() && userProxy.isEmpty());
        if (!built)
            return;
        std::unique_ptr<Transfer> owned(transfer.data());
        Bren::Kest::KestTransfer* engine = transfer->fileTransfer()->kesttransfer();
        QCOMPARE(int(engine->direction()), direction);
        QCOMPARE(engine->httpProxyHost() + ":" + QString::number(engine->httpProxyPort()), proxy);
        QCOMPARE(transfer->useAbsoluteDestinationPath(), absolute);
        QCOMPARE(transfer->transferId().size(), 36);
        QVERIFY(transfer->appId().isEmpty());
        QVERIFY(log.lines().contains("Debug: TransfersHttpHandler create target rate after "
                                     + QString::number(transfer->fileTransfer()->targetRate())));
    }

    void refusedAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");

        const QByteArray good = download("kest://ann:pw@" + RemoteHost + "/data/file.bin", "");
        QTest::newRow("lower-case post") << QByteArray("post") << good << 405
                                         << "Error: Request method post not allowed.  Use POST.";
        QTest::newRow("GET") << QByteArray("GET") << good << 405
                             << "Error: Request method GET not allowed.  Use POST.";
        QTest::newRow("no namespace") << QByteArray("POST") << QByteArray("<xferreq><src>s</src></xferreq>")
                                      << 400 << "Error: Could not parse xml request.";
        // Just below the body limit, which the server answers itself.
        QTest::newRow("16 MiB of text") << QByteArray("POST")
                                        << document("<src>" + QString(16 * 1024 * 1024 - 100, 'a') + "</src>")
                                        << 500 << "Error: Transfer could not be created. Internal server error.";
        QTest::newRow("thousands of src") << QByteArray("POST")
                                          << document(QString("<src>x</src>").repeated(5000))
                                          << 500 << "Error: Transfer could not be created. Internal server error.";
        QTest::newRow("deep nesting") << QByteArray("POST")
                                      << document(QString("<a>").repeated(5000) + "<src>x</src>")
                                      << 500 << "Error: Transfer could not be created. Internal server error.";
        QTest::newRow("no engine URL") << QByteArray("POST") << download("file:///a", "file:///b") << 500
                                       << "Error: Transfer could not be created. Internal server error.";
    }
    void refusedAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, line);
        const int rows = storedRows();
        LogRecorder log;

        const ApiReply reply = send(body, method);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.allow, status == 405 ? QByteArray("POST") : QByteArray());
        if (!line.isEmpty())
            QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
        QCOMPARE(storedRows(), rows);
        QCOMPARE(list()->transfersFor("", 0).size(), 0);
    }

    // The page hears 202 whatever follows; the log alone tells.
    void afterTheAnswer_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QString>("restrictedPage");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("line");

        const QString good = "kest://ann:pw@" + RemoteHost + "/data/file.bin";
        QTest::newRow("path refused") << "kest://ann:pw@" + RemoteHost + "/../etc" << QByteArray() << ""
                                      << true
                                      << "Error: Transfer failed security check: Source path not allowed: Path begins with ../";
        QTest::newRow("host denied") << good << QByteArray() << "" << false
                                     << "Error: Transfer was denied. User denied transfers from this host.";
        QTest::newRow("page host refused") << good << QByteArray("http://page.example") << "page.example"
                                           << true
                                           << "Error: Transfer was denied. User denied transfers from this host.";
        QTest::newRow("port above 65535") << "kest://ann:pw@" + RemoteHost + ":70000/data/file.bin"
                                          << QByteArray() << "" << true << "Error: Transfer was denied. Host is empty.";
        QTest::newRow("kest URL with a line feed") << "kest://ann:pw@" + RemoteHost + "/data/a\nb"
                                                   << QByteArray() << "" << true
            << "Error: Transfer failed security check: Source path not allowed: Path contains a line break";
        QTest::newRow("admission refused") << "kest://" + RemoteHost + "/data/file.bin" << QByteArray() << ""
                                           << true << "Error: Transfer was not added. User cancelled authentication prompt.";
    }
    void afterTheAnswer()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, origin);
        QFETCH(QString, restrictedPage);
        QFETCH(bool, trusted);
        QFETCH(QString, line);
        if (!trusted)
            TheCreator::hostsModel()->removeAll();
        if (!restrictedPage.isEmpty())
            TheCreator::hostsModel()->add(restrictedPage, 0);
        if (!trusted)
            _user.answers << Answers::hostAnswer(false, false);
        const int rows = storedRows();
        LogRecorder log;

        const ApiReply reply = send(download(source, "file://" + downloads()), "POST", origin);

        QCOMPARE(reply.status, 202);
        QVERIFY(reply.error().isEmpty());
        QTRY_VERIFY2(log.lines().contains(line), qPrintable(log.lines().filter("Error: ").join('\n')));
        QCOMPARE(_user.shown.contains("host"), !trusted);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(storedRows(), rows);
        QCOMPARE(list()->transfersFor("", 0).size(), 0);
    }

    void aDownloadRuns()
    {
        Brenmar::Transfer::TransferManager::instance()->setQueueing(false);
        Brenmar::Transfer::TransferManager::instance()->setConcurrencyLimit(100);
        QVERIFY(QDir().mkpath(downloads()));
        QSignalSpy added(list(), &Skylet::TransferManager::transferAdded);
        LogRecorder log;

        const ApiReply reply = send(download("kest://ann:pw@" + RemoteHost + "/data/file.bin",
                                             "file://" + downloads()));

        QCOMPARE(reply.status, 202);
        QTRY_COMPARE(added.size(), 1);
        const QPointer<Transfer> transfer = list()->transfer(added.at(0).at(0).toString());
        QVERIFY(transfer);
        QVERIFY(transfer->useAbsoluteDestinationPath());
        QVERIFY(QTest::qWaitFor(
            [&] { return !transfer || transfer->state() == Transfer::Finished; }, RunTimeout));
        QVERIFY(transfer);
        QCOMPARE(SkyletTest::readAll(downloads() + "/file.bin"),
                 SkyletTest::readAll(_dir->filePath("remote/data/file.bin")));
        QCOMPARE(log.lines().filter("Info: V1 Transfer request: POST  <xferreq").size(), 1);
        QVERIFY(!log.lines().filter("kest://ann@" + RemoteHost).isEmpty());
        QVERIFY(log.lines().filter(":pw@").isEmpty());
    }
};

SKYLET_TEST_MAIN(TestTransfersHttpHandler)
#include "tst_transfershttphandler.moc"
