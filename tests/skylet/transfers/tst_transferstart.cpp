/*
 * Puts settings, stored hosts and request values in place, calls Transfer::start, then reads back
 * the engine object's fields, the recorded manager events and the log lines. A test with a table
 * gets its rows from the function of the same name ending in _data, and init() runs before every
 * row, so a row starts from emptied models and settings and a new Transfer. Whatever start should
 * read has to be set before the call, and fields it may overwrite are first filled with
 * recognisable values. Log recorders are created shortly before start, so that set-up work stays
 * out of the counts.
 */
#include <app/SkyletApplication.h>
// initTestCase casts qApp to this class without a check, so the application object has to be of
// this type.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "RecordingManager.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <bren/Json.h>
#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QTemporaryDir>

#include <memory>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::Password;
using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;

namespace {

// Fixed, so that the expected tags and the "Starting transfer" line can be written out in full.
const QString Id = QStringLiteral("6f1c1a52-0000-4000-8000-000000000001");

// Expected and actual tags are compared as text. QVariantMap keeps its keys sorted, so the order
// in which a test inserts members makes no difference to the result.
QString tagsOf(const QVariantMap& tags)
{
    return QString::fromUtf8(Bren::Json::encode(tags));
}

// The two members that start writes under "brenmar". The retry value is a quint64, the type the
// tables use for it too.
QVariantMap ownTags(quint64 retry)
{
    return {{"xfer_id", Id}, {"xfer_retry", retry}};
}

} // namespace

// What start hands the engine object from the settings, before any engine process runs: the
// engine's start request waits for the event loop, which these tests never reach while the
// transfer lives.
class TestTransferStart : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir and so destroyed before it: the folder is still there when the fixture
    // goes away.
    SkyletTest::StoreFixture _store;
    std::unique_ptr<Transfer> _transfer;
    RecordingManager _manager;

    KestTransfer* engine() const { return _transfer->fileTransfer()->kesttransfer(); }
    KestFileTransfer* file() const { return _transfer->fileTransfer(); }

    // The Password object carries only host and user here; the password itself travels as the
    // separate argument. An empty one gives a transfer that knows its user but has no password,
    // which credentials() relies on.
    void setCredentials(const QString& password)
    {
        Password credentials;
        credentials.setHost("files.example");
        credentials.setUser("ann");
        _transfer->setCredentials(credentials, password);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_dir.path()));
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        // The store is opened once for the whole run, so entries of an earlier row would still be
        // there without these three calls.
        TheCreator::passwordsModel()->removeAll();
        TheCreator::hostsModel()->removeAll();
        TheCreator::settings()->clear();
        // Debug lines stay visible to the recorders after start reads the level.
        Settings::setLoggingLevel(Settings::Trace);
        // The system proxy is taken from this variable, as the rows of httpProxy show. A value
        // from the calling shell, or one left by an earlier httpProxy row, would otherwise reach
        // the engine in unrelated tests.
        qunsetenv("http_proxy");
        _transfer = std::make_unique<Transfer>();
        _transfer->setTransferId(Id);
        setCredentials("pw");
        // The recorder outlives the transfers it watches, so events of the previous row are
        // dropped before the new transfer is attached.
        _manager.events.clear();
        _manager.watch(_transfer.get());
    }
    void cleanup() { _transfer.reset(); }

    // Covers the states 0 to 9, each once. From 2, 5 and 8 start is refused; from the other seven
    // it goes ahead.
    void refusals_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("started");
        for (int state : {0, 1, 3, 4, 6, 7, 9})
            QTest::newRow(qPrintable(QString::number(state))) << state << true;
        for (int state : {2, 5, 8})
            QTest::newRow(qPrintable(QString::number(state))) << state << false;
    }
    void refusals()
    {
        QFETCH(int, state);
        QFETCH(bool, started);
        // The event list is compared as a whole further down, so this preparing change must not
        // leave an event of its own in it. The transfer is already being watched at this point.
        _transfer->setState(state, false);
        // A marker: start replaces the tags when it goes ahead, so finding "before" afterwards
        // shows that it returned without touching the engine object.
        engine()->setTags("before");
        SkyletTest::LogRecorder log;

        _transfer->start();

        // A started transfer reads as initiating at once.
        QStringList events;
        if (started)
            events << QString("willStart@%1").arg(state);
        // willStart is announced with the state held before the start, ahead of the change. From
        // state 3 the list is willStart@3, stateChanged(1); a transfer that is already initiating
        // gets willStart alone, since its state stays the same.
        if (started && state != Transfer::Initiating)
            events << "stateChanged(1)";
        QCOMPARE(_manager.events, events);
        // These three checks work in both directions: a refused start logs nothing, leaves the
        // tags alone and keeps the start time at 0, while an accepted one does the opposite of
        // each.
        QCOMPARE(log.lines().isEmpty(), !started);
        QCOMPARE(engine()->tags() == "before", !started);
        QCOMPARE(_transfer->startTime() != 0, started);
    }

    void logLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("threshold");
        QTest::newRow("info") << 0 << int(Ux::Core::Logger::Info);
        QTest::newRow("debug") << 1 << int(Ux::Core::Logger::Debug);
        QTest::newRow("trace") << 2 << int(Ux::Core::Logger::Trace);
    }
    void logLevel()
    {
        QFETCH(int, level);
        QFETCH(int, threshold);
        // Replaces the Trace level that init() sets for the other tests.
        Settings::setLoggingLevel(level);
        // Error is none of the thresholds in the table, so a matching level at the end has to come
        // from start and not from the recorder's argument.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Error);
        _transfer->start();
        // The engine receives the number of the setting unchanged, whereas the process logger gets
        // the threshold it maps to: setting 1 is 1 for the engine and Logger::Debug for the
        // logger.
        QCOMPARE(int(engine()->logLevel()), level);
        QCOMPARE(Ux::Core::Logger::instance()->level(), threshold);
    }

    void engineProxy_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("expected"); // type, user, password, host
        QTest::addColumn<int>("port");
        // Type 0 becomes "dnat" and type 1 "dnats". The expected strings stand in the order in
        // which engineProxy() collects them: type, user, password, host.
        QTest::newRow("plain") << true << "proxy.example" << 0
                               << QStringList{"dnat", "pu", "ppw", "proxy.example"} << 9091;
        QTest::newRow("secure") << true << "proxy.example" << 1
                                << QStringList{"dnats", "pu", "ppw", "proxy.example"} << 9091;
        // Type 2 maps to no scheme, so the "old" put in by the test survives, while user,
        // password, host and port are still taken from the settings.
        QTest::newRow("unknown type keeps the scheme")
            << true << "proxy.example" << 2 << QStringList{"old", "pu", "ppw", "proxy.example"}
            << 9091;
        // With the proxy switched off, or switched on without a host, the engine's proxy fields
        // are cleared and the port becomes 0. The values the request brought along do not stay,
        // unlike with the HTTP proxy below.
        QTest::newRow("not in use") << false << "proxy.example" << 0
                                    << QStringList{"", "", "", ""} << 0;
        QTest::newRow("no host") << true << "" << 0 << QStringList{"", "", "", ""} << 0;
    }
    void engineProxy()
    {
        QFETCH(bool, use);
        QFETCH(QString, host);
        QFETCH(int, type);
        QFETCH(QStringList, expected);
        QFETCH(int, port);
        Settings::setProxyKestUse(use);
        Settings::setProxyKestHost(host);
        Settings::setProxyKestType(type);
        Settings::setProxyKestUser("pu");
        Settings::setProxyKestPassword("ppw");
        Settings::setProxyKestPort(9091);
        // Values the settings never hold, so that the three outcomes can be told apart:
        // overwritten, cleared, or left as they were.
        engine()->setProxyType("old");
        engine()->setProxyUser("old");
        engine()->setProxyPassword("old");
        engine()->setProxyHost("old");
        engine()->setProxyPort(1);

        _transfer->start();

        QCOMPARE((QStringList{engine()->proxyType(), engine()->proxyUser(),
                              engine()->proxyPassword(), engine()->proxyHost()}),
                 expected);
        QCOMPARE(engine()->proxyPort(), port);
    }

    void httpProxy_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QByteArray>("systemProxy");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected"); // user, password, proxy user, proxy password,
                                                   // host
        QTest::addColumn<int>("port");
        const QByteArray systemProxy("http://127.0.0.1:8080");
        const QStringList manual{"hu", " hpw ", "hpu", "hppw", "http.example"};
        // Differs from the list for the request's own proxy: here even the host and port that came
        // with the request are wiped.
        const QStringList none{"", "", "", "", ""};
        const QStringList system{"", "", "", "", "127.0.0.1"};
        // Without a proxy of the user's, the request's own stays.
        const QStringList requests{"", "", "", "", "request.example"};
        QTest::newRow("manual") << "manual" << true << true << systemProxy
                                << "Info: Using manual http proxy settings." << manual << 3128;
        // The provider word is matched without regard to case.
        QTest::newRow("MANUAL") << "MANUAL" << true << true << systemProxy
                                << "Info: Using manual http proxy settings." << manual << 3128;
        // Without fallback a manual proxy is not handed over, and the request's own proxy is
        // cleared as well. No proxy line is logged.
        QTest::newRow("manual without fallback")
            << "manual" << false << true << systemProxy << "" << none << 0;
        // Switching the proxy off leaves the request's host and port 8081 in place, but the user
        // is still emptied, as the seeded "old" is not expected back.
        QTest::newRow("manual not in use")
            << "manual" << true << false << systemProxy << "" << requests << 8081;
        // Fallback is off and the system proxy is applied all the same, so that flag holds back
        // the manual settings only.
        QTest::newRow("system") << "system" << false << true << systemProxy
                                << "Info: Using system http proxy settings." << system << 8080;
        // An empty http_proxy counts as no system proxy. The log line still names the system
        // settings, because it reports the source chosen and not whether that source had a proxy.
        QTest::newRow("system without one")
            << "system" << true << true << QByteArray()
            << "Info: Using system http proxy settings." << requests << 8081;
        QTest::newRow("firefox without a profile")
            << "firefox" << true << true << systemProxy
            << "Info: Using system http proxy settings." << system << 8080;
        // The effective proxy knows no such provider, so there is none.
        QTest::newRow("another word") << "auto" << true << true << systemProxy
                                      << "Info: Using system http proxy settings." << requests
                                      << 8081;
    }
    void httpProxy()
    {
        QFETCH(QString, provider);
        QFETCH(bool, fallback);
        QFETCH(bool, use);
        QFETCH(QByteArray, systemProxy);
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QFETCH(int, port);
        qputenv("http_proxy", systemProxy);
        Settings::setProxyProvider(provider);
        Settings::setProxyHttpUse(use);
        Settings::setProxyHttpUser("hu");
        // As stored, blanks and all: only the setter trims.
        TheCreator::settings()->setValue(Settings::PROXY_HTTP_PASSWORD, " hpw ");
        Settings::setProxyHttpProxyUser("hpu");
        Settings::setProxyHttpProxyPassword("hppw");
        Settings::setProxyHttpHost("http.example");
        Settings::setProxyHttpPort(3128);
        engine()->setHttpFallback(fallback);
        // No row expects "old" back: start sets the user in every case, to "hu" with the manual
        // settings in force and to an empty string otherwise.
        engine()->setHttpUser("old");
        engine()->setHttpProxyHost("request.example");
        engine()->setHttpProxyPort(8081);
        SkyletTest::LogRecorder log;

        _transfer->start();

        QCOMPARE((QStringList{engine()->httpUser(), engine()->httpPassword(),
                              engine()->httpProxyUser(), engine()->httpProxyPassword(),
                              engine()->httpProxyHost()}),
                 expected);
        QCOMPARE(engine()->httpProxyPort(), port);
        // The loose count catches a second proxy line of any wording; the exact count after it
        // then checks that the one line found is the right one.
        QCOMPARE(log.countContaining("http proxy settings."), line.isEmpty() ? 0 : 1);
        if (!line.isEmpty())
            QCOMPARE(log.count(line), 1);
        // This line follows the request's fallback flag alone, whichever proxy was chosen.
        QCOMPARE(log.count("Info: Http Fallback is available."), fallback ? 1 : 0);
    }

    // The lines of a start in their order; secrets of the settings stay out of them.
    void diagnostics()
    {
        // The stored secrets share the marker "s3cret", so a single search of the log covers all
        // four of them. The transfer's own password, "pw" from init(), is searched for separately.
        Settings::setProxyKestPassword("s3cret-kest");
        Settings::setProxyHttpPassword("s3cret-http");
        Settings::setProxyHttpProxyPassword("s3cret-proxy");
        Settings::setDownloadsDefaultDir("/downloads/here");
        // 1 stores the host as allowed and 0 as denied; the host line of the log has to spell them
        // "allow" and "deny".
        TheCreator::hostsModel()->add("files.example", 1);
        TheCreator::hostsModel()->add("bad.example", 0);
        Password saved;
        saved.setHost("files.example");
        saved.setUser("ann");
        saved.setPassword("s3cret-saved", false);
        TheCreator::passwordsModel()->add(saved);
        // The policy "high" shows up in the log as priority 1.
        _transfer->setPolicy("high");
        SkyletTest::LogRecorder log;

        _transfer->start();

        // Entries that end in a blank give only the start of a longer line. The order is checked
        // here and the content by the filters below. No provider is set in this test, so the first
        // line also shows that the system proxy is the default.
        QVERIFY(log.inOrder({"Info: Using system http proxy settings.",
                             "Info: Starting transfer: " + Id, "Debug: Using custom settings: ",
                             "Info: Using Host settings: ", "Info: Using Cached credentials: ",
                             "Info: Priority: 1", "Info: Retries left: ", "Info: start: ",
                             "Debug: Transfer target rate before setting. ",
                             "Debug: Transfer target rate after setting. ",
                             "Debug: Starting Transfer with User: ann,  Authmethod: password"}));
        const QString custom = log.lines().filter("Using custom settings").join('\n');
        QVERIFY(custom.contains("/downloads/here"));
        const QString hosts = log.lines().filter("Using Host settings").join('\n');
        QVERIFY(hosts.contains("files.example") && hosts.contains("allow"));
        QVERIFY(hosts.contains("bad.example") && hosts.contains("deny"));
        QVERIFY(log.lines().filter("Using Cached credentials").join('\n').contains(
            "ann@files.example"));
        QCOMPARE(log.countContaining("s3cret"), 0);
        QCOMPARE(log.countContaining("pw"), 0);
    }

    void retryCounters_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("stateChangedSince");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<quint64>("retry");
        // The test still stores 3 attempts of 30 minutes, but with retry disabled both counters
        // and the tag are 0.
        QTest::newRow("disabled")
            << false << false << false
            << QStringList{"Info: Retry disabled", "Info: Retries left: 0, Retry interval: 0, "
                                                   "xfer_retry: 0"}
            << quint64(0);
        // The interval is turned into seconds, 30 minutes x 60 = 1800, and xfer_retry is attempts
        // times interval: 3 x 1800 = 5400.
        QTest::newRow("fresh")
            << true << false << false
            << QStringList{"Info: Retry enabled.  Getting Settings attempts: 3, Settings "
                           "interval: 1800, xfer_retry: 5400",
                           "Info: Retries left: 3, Retry interval: 1800, xfer_retry: 5400"}
            << quint64(5400);
        // The announced counters are used as they stand, 2 x 1800 = 3600. The missing "Retry
        // enabled" line shows that the settings were not read again.
        QTest::newRow("after a retry announcement")
            << true << true << false
            << QStringList{"Info: Retries left: 2, Retry interval: 1800, xfer_retry: 3600"}
            << quint64(3600);
        // An announced retry goes on with its own counters even when retry has been disabled in
        // the settings meanwhile.
        QTest::newRow("disabled after a retry announcement")
            << false << true << false
            << QStringList{"Info: Retries left: 2, Retry interval: 1800, xfer_retry: 3600"}
            << quint64(3600);
        // A state change after the announcement makes the announced counters void, so start takes
        // 3 and 1800 from the settings again.
        QTest::newRow("a state change since")
            << true << true << true
            << QStringList{"Info: Retry enabled.  Getting Settings attempts: 3, Settings "
                           "interval: 1800, xfer_retry: 5400",
                           "Info: Retries left: 3, Retry interval: 1800, xfer_retry: 5400"}
            << quint64(5400);
    }
    void retryCounters()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, announced);
        QFETCH(bool, stateChangedSince);
        QFETCH(QStringList, lines);
        QFETCH(quint64, retry);
        Settings::setRetryEnable(enabled);
        Settings::setRetryAttempts(3);
        Settings::setRetryInterval(30);
        Settings::setRetryUnit(Settings::Minutes);
        // The second argument is already in seconds, unlike the stored interval, which is counted
        // in the unit set above.
        if (announced)
            _transfer->willRetry(2, 1800);
        if (stateChangedSince)
            _transfer->setState(Transfer::Stopped, true);
        SkyletTest::LogRecorder log;

        _transfer->start();

        QVERIFY(log.inOrder(lines));
        // The prefix matches "Retry enabled", "Retry disabled" and "Retries left" alike, so equal
        // counts mean that no further retry line was written.
        QCOMPARE(log.countContaining("Info: Retr"), lines.size());
        QCOMPARE(engine()->tags(), tagsOf({{"brenmar", ownTags(retry)}}));
    }

    void tags_data()
    {
        QTest::addColumn<QVariantMap>("inputMap");
        QTest::addColumn<QVariantMap>("tags");
        // tags() disables retry, which is why xfer_retry is 0 in every row.
        const QVariantMap own = ownTags(0);
        QTest::newRow("no input map") << QVariantMap() << QVariantMap{{"brenmar", own}};
        QTest::newRow("no tags") << QVariantMap{{"transfer_spec", QVariantMap{{"a", 1}}}}
                                 << QVariantMap{{"brenmar", own}};
        // Tags are merged member by member: "page" and "mine" stay, while the "old" xfer_id of the
        // page gives way to the transfer's own id.
        QVariantMap mixed = own;
        mixed.insert("mine", "kept");
        QTest::newRow("own members kept")
            << QVariantMap{{"transfer_spec",
                            QVariantMap{{"tags", QVariantMap{{"page", QVariantMap{{"x", 1}}},
                                                             {"brenmar",
                                                              QVariantMap{{"xfer_id", "old"},
                                                                          {"mine", "kept"}}}}}}}}
            << QVariantMap{{"page", QVariantMap{{"x", 1}}}, {"brenmar", mixed}};
        // Quotes and the double blank must come through unchanged, which would fail if the text
        // were trimmed, collapsed or escaped twice on its way to the engine.
        QTest::newRow("quotes and blanks")
            << QVariantMap{{"transfer_spec",
                            QVariantMap{{"tags", QVariantMap{{"note", "say \"hi\" to  all"}}}}}}
            << QVariantMap{{"note", "say \"hi\" to  all"}, {"brenmar", own}};
        // A value of the wrong type is dropped, not merged: a plain string in place of the tags,
        // and in the next row a list in place of "brenmar", both give way to a fresh object.
        QTest::newRow("tags that are no object")
            << QVariantMap{{"transfer_spec", QVariantMap{{"tags", "text"}}}}
            << QVariantMap{{"brenmar", own}};
        QTest::newRow("own tags that are no object")
            << QVariantMap{{"transfer_spec",
                            QVariantMap{{"tags", QVariantMap{{"brenmar", QVariantList{1}}}}}}}
            << QVariantMap{{"brenmar", own}};
    }
    void tags()
    {
        QFETCH(QVariantMap, inputMap);
        QFETCH(QVariantMap, tags);
        Settings::setRetryEnable(false);
        _transfer->setTransferInputMap(inputMap);
        SkyletTest::LogRecorder log;

        _transfer->start();

        QCOMPARE(engine()->tags(), tagsOf(tags));
        QCOMPARE(log.countContaining("Info: start: "), 1);
    }

    void targetRate()
    {
        // The limit is 10 Mbps, that is 10 x 1000000 = 10000000 bits per second. The transfer asks
        // for 50000000, so start has to lower it, and the log shows the rate on both sides of that
        // step.
        Settings::setConnectionLimitDownload(10);
        Settings::setConnectionLimitDownloadUnit(Settings::Mbps);
        Settings::setConnectionLimitDownloadEnable(true);
        file()->setTargetRate(50000000);
        SkyletTest::LogRecorder log;

        _transfer->start();

        QCOMPARE(file()->targetRate(), quint64(10000000));
        QVERIFY(log.inOrder({"Debug: Transfer target rate before setting. 50000000",
                             "Debug: Transfer target rate after setting. 10000000"}));
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("enginePassword");
        QTest::newRow("password") << "pw" << "password" << "pw";
        // The only row without usable credentials: a public key needs no password, so the third
        // row goes on as the first does.
        QTest::newRow("no password") << "" << "password" << "";
        QTest::newRow("public key") << "" << "public_key" << "";
    }
    void credentials()
    {
        QFETCH(QString, password);
        QFETCH(QString, method);
        QFETCH(QString, enginePassword);
        setCredentials(password);
        _transfer->setAuthenticationMethod(method);
        // Uses up the permitted attempts, so canRetryCredAttempt() can be true afterwards only if
        // start has reset the count.
        for (int attempt = 0; attempt < Transfer::MAX_CRED_ATTEMPTS; ++attempt)
            _transfer->incrementCredAttempt();
        SkyletTest::LogRecorder log;

        _transfer->start();

        QCOMPARE(engine()->password(), enginePassword);
        // Without credentials the attempts start over; with them the count stands.
        const bool without = password.isEmpty() && method == "password";
        QCOMPARE(_transfer->canRetryCredAttempt(), without);
        // The attempt line is written only on the path that has credentials. It shows 3, the full
        // count from the loop, so start has not added an attempt.
        QCOMPARE(log.count("Debug: Transfer::proceedWithCredentials() attempt: 3"),
                 without ? 0 : 1);
        QCOMPARE(log.count(QString("Debug: Starting Transfer with User: ann,  Authmethod: %1")
                               .arg(method)),
                 1);
        // Missing credentials do not end the transfer inside start: the end time is still unset in
        // all three rows.
        QCOMPARE(_transfer->endTime(), qint64(0));
    }
};

SKYLET_TEST_MAIN(TestTransferStart)
#include "tst_transferstart.moc"
