#include "TestMain.h"

#include <kest/KestUrl.h>
#include <kest/KestUrlEncrypted.h>

#include <functional>
#include <map>
#include <memory>

using namespace Bren::Kest;

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Each query-based reading of a URL, as text, so one table can hold them all.
const std::map<QString, std::function<QString(const KestUrl&)>>& readings()
{
    static const std::map<QString, std::function<QString(const KestUrl&)>> table = {
        {"udpPort", [](const KestUrl& u) { return QString::number(u.udpPort()); }},
        {"token", [](const KestUrl& u) { return u.token(); }},
        {"cookie", [](const KestUrl& u) { return u.cookie(); }},
        {"policy", [](const KestUrl& u) { return QString::number(u.policy()); }},
        {"targetRate", [](const KestUrl& u) { return QString::number(u.targetRate()); }},
        {"targetRateIsPercent", [](const KestUrl& u) { return yesNo(u.targetRateIsPercent()); }},
        {"minRate", [](const KestUrl& u) { return QString::number(u.minRate()); }},
        {"minRateIsPercent", [](const KestUrl& u) { return yesNo(u.minRateIsPercent()); }},
        {"maxRate", [](const KestUrl& u) { return QString::number(u.maxRate()); }},
        {"lockPolicy", [](const KestUrl& u) { return yesNo(u.lockPolicy()); }},
        {"lockTargetRate", [](const KestUrl& u) { return yesNo(u.lockTargetRate()); }},
        {"lockMinRate", [](const KestUrl& u) { return yesNo(u.lockMinRate()); }},
        {"isLinkCapacityAuto", [](const KestUrl& u) { return yesNo(u.isLinkCapacityAuto()); }},
        {"linkCapacity", [](const KestUrl& u) { return QString::number(u.linkCapacity()); }},
        {"isPathMtuAuto", [](const KestUrl& u) { return yesNo(u.isPathMtuAuto()); }},
        {"pathMtu", [](const KestUrl& u) { return QString::number(u.pathMtu()); }},
        {"cipher", [](const KestUrl& u) { return QString::number(u.cipher()); }},
        {"resumeCheck", [](const KestUrl& u) { return QString::number(u.resumeCheck()); }},
        {"createPath", [](const KestUrl& u) { return yesNo(u.createPath()); }},
        {"contentProtection", [](const KestUrl& u) { return yesNo(u.contentProtection()); }},
        {"httpFallback", [](const KestUrl& u) { return yesNo(u.httpFallback()); }},
        {"httpFallbackPort", [](const KestUrl& u) { return QString::number(u.httpFallbackPort()); }},
        {"version", [](const KestUrl& u) { return QString::number(u.version()); }},
    };
    return table;
}

std::unique_ptr<KestUrl> create(const QString& text)
{
    return std::unique_ptr<KestUrl>(createKestUrl(text));
}

} // namespace

class TestKestUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void authority_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("sshPort");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("publicKey");
        QTest::addColumn<int>("urlAuthParam");
        QTest::addColumn<bool>("authRequested");
        const QString base = "kest://u1@10.0.0.5:2222/data/f?targetrate=40p";
        QTest::newRow("user, no auth") << base << "10.0.0.5" << 2222 << "u1" << "" << false << 2
                                       << false;
        QTest::newRow("auth=no, no password")
            << base + "&auth=no" << "10.0.0.5" << 2222 << "u1" << "_public-key_" << true << 1
            << false;
        QTest::newRow("auth=false, no password")
            << "kest://h/x?auth=false" << "h" << 22 << "" << "_public-key_" << true << 1 << false;
        QTest::newRow("auth=no with password")
            << "kest://u1:secret@h/x?auth=no" << "h" << 22 << "u1" << "secret" << false << 1
            << false;
        QTest::newRow("no auth, user and password")
            << "kest://u1:secret@h/x" << "h" << 22 << "u1" << "secret" << false << 2 << true;
        QTest::newRow("auth=yes") << "kest://h/x?auth=yes" << "h" << 22 << "" << "" << false << 0
                                  << true;
        QTest::newRow("auth=true") << "kest://h/x?auth=true" << "h" << 22 << "" << "" << false
                                   << 0 << true;
        QTest::newRow("auth upper case") << "kest://u:p@h/x?auth=NO" << "h" << 22 << "u" << "p"
                                         << false << 2 << true;
        QTest::newRow("escapes decoded once, plus kept")
            << "kest://u%40x:p%3Aw%2B+@Host.Example" << "host.example" << 22 << "u@x" << "p:w++"
            << false << 2 << true;
        QTest::newRow("double escape") << "kest://a%2541@h" << "h" << 22 << "a%41" << "" << false
                                       << 2 << false;
        QTest::newRow("keste plus is a blank")
            << "keste://a+b:c+d@h/p" << "h" << 22 << "a b" << "c d" << false << 2 << true;
        QTest::newRow("ipv6") << "kest://[::1]:33/x" << "::1" << 33 << "" << "" << false << 2
                              << false;
        QTest::newRow("empty port") << "kest://u@host:/x" << "host" << 22 << "u" << "" << false
                                    << 2 << false;
        QTest::newRow("last at sign splits")
            << "kest://me@corp:pw@h/x" << "h" << 22 << "me@corp" << "pw" << false << 2 << true;
    }
    void authority()
    {
        QFETCH(QString, url);
        const auto u = create(url);
        QVERIFY(u);
        QTEST(u->host(), "host");
        QTEST(u->sshPort(), "sshPort");
        QTEST(u->user(), "user");
        QTEST(u->password(), "password");
        QTEST(u->isPublicKeyAuth(), "publicKey");
        QTEST(u->urlAuthParam(), "urlAuthParam");
        QTEST(u->isAuthRequested(), "authRequested");
    }

    void queryReadings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QString& url, const char* reading,
                            const QString& expected) {
            QTest::newRow(name) << url << QString(reading) << expected;
        };
        const QString k = "kest://h/p?";
        row("port absent", "kest://h/p", "udpPort", "33001");
        row("port empty", k + "port=", "udpPort", "33001");
        row("port", k + "port=4000", "udpPort", "4000");
        row("port not a number", k + "port=abc", "udpPort", "0");
        row("port too wide", k + "port=70000", "udpPort", "0");
        row("port signed", k + "port=+5", "udpPort", "0");
        row("token decoded", k + "token=t%26k%3D", "token", "t&k=");
        row("token utf-8", k + "token=caf%C3%A9", "token", QString::fromUtf8("caf\xc3\xa9"));
        row("first item wins", k + "token=a&token=b", "token", "a");
        row("item without value", k + "token&cookie=c", "token", "");
        row("encoded name", k + "to%6Ben=x", "token", "x");
        row("kest plus kept", k + "cookie=a+b", "cookie", "a+b");
        row("keste plus blank", "keste://h/p?cookie=a+b%2Bc", "cookie", "a b+c");
        row("policy fixed", k + "policy=fixed", "policy", "0");
        row("policy fair", k + "policy=fair", "policy", "1");
        row("policy trickle", k + "policy=trickle", "policy", "2");
        row("policy low", k + "policy=low", "policy", "2");
        row("policy upper case", k + "policy=FIXED&adapt=no", "policy", "0");
        row("adapt no", k + "adapt=no", "policy", "0");
        row("adapt other", k + "adapt=maybe", "policy", "1");
        row("policy beats adapt", k + "policy=trickle&adapt=no", "policy", "2");
        row("policy default", "kest://h/p", "policy", "1");
        row("targetrate percent", k + "targetrate=40p", "targetRate", "40");
        row("targetrate percent flag", k + "targetrate=40p", "targetRateIsPercent", "true");
        row("targetrate kbps flag", k + "targetrate=40", "targetRateIsPercent", "false");
        row("targetrate escaped percent", k + "targetrate=40%25", "targetRate", "0");
        row("targetrate escaped percent flag", k + "targetrate=40%25", "targetRateIsPercent",
            "false");
        row("targetrate max", k + "targetrate=4294967295", "targetRate", "4294967295");
        row("targetrate too wide", k + "targetrate=4294967296", "targetRate", "0");
        row("targetrate wraps nothing", k + "targetrate=4294967318", "targetRate", "0");
        row("defrate", k + "defrate=500", "targetRate", "500");
        row("defrate flag", k + "defrate=500", "targetRateIsPercent", "false");
        row("defrate no percent", k + "defrate=50p", "targetRate", "0");
        row("targetrate beats defrate", k + "targetrate=7&defrate=500", "targetRate", "7");
        row("empty targetrate gives defrate", k + "targetrate=&defrate=9", "targetRate", "9");
        row("minrate percent", k + "minrate=10p", "minRate", "10");
        row("minrate percent flag", k + "minrate=10p", "minRateIsPercent", "true");
        row("minrate kbps", k + "minrate=1000", "minRate", "1000");
        row("bwcap wins", k + "bwcap=100&maxrate=200", "maxRate", "100");
        row("maxrate", k + "maxrate=200", "maxRate", "200");
        row("lockpolicy yes", k + "lockpolicy=yes", "lockPolicy", "true");
        row("lockpolicy true", k + "lockpolicy=true", "lockPolicy", "true");
        row("lockpolicy upper case", k + "lockpolicy=YES", "lockPolicy", "false");
        row("lockpolicy one", k + "lockpolicy=1", "lockPolicy", "false");
        row("locktargetrate", k + "locktargetrate=yes", "lockTargetRate", "true");
        row("lockminrate", k + "lockminrate=true", "lockMinRate", "true");
        row("linkcapacity auto", k + "linkcapacity=auto", "linkCapacity", "0");
        row("linkcapacity auto flag", k + "linkcapacity=auto", "isLinkCapacityAuto", "true");
        row("linkcapacity number", k + "linkcapacity=9000", "linkCapacity", "9000");
        row("linkcapacity number flag", k + "linkcapacity=9000", "isLinkCapacityAuto", "false");
        row("pathmtu absent", "kest://h/p", "pathMtu", "1492");
        row("pathmtu empty", k + "pathmtu=", "isPathMtuAuto", "true");
        row("pathmtu auto", k + "pathmtu=auto", "pathMtu", "1492");
        row("pathmtu number", k + "pathmtu=1400", "pathMtu", "1400");
        row("pathmtu number flag", k + "pathmtu=1400", "isPathMtuAuto", "false");
        row("pathmtu low 16 bits", k + "pathmtu=70000", "pathMtu", "4464");
        row("pathmtu not a number", k + "pathmtu=big", "pathMtu", "0");
        row("enc absent", "kest://h/p", "cipher", "0");
        row("enc aes-128", k + "enc=aes-128", "cipher", "1");
        row("enc aes128", k + "enc=aes128", "cipher", "1");
        row("enc yes", k + "enc=yes", "cipher", "1");
        row("enc none", k + "enc=none", "cipher", "0");
        row("enc upper case", k + "enc=AES128", "cipher", "0");
        row("resumecheck none", k + "resumecheck=none", "resumeCheck", "0");
        row("resumecheck attributes", k + "resumecheck=attributes", "resumeCheck", "1");
        row("resumecheck sparse", k + "resumecheck=sparse", "resumeCheck", "2");
        row("resumecheck full", k + "resumecheck=full", "resumeCheck", "3");
        row("resumecheck upper case", k + "resumecheck=FULL", "resumeCheck", "2");
        row("resumecheck absent", "kest://h/p", "resumeCheck", "2");
        row("createpath", k + "createpath=yes", "createPath", "true");
        row("protect", k + "protect=true", "contentProtection", "true");
        row("protect no", k + "protect=no", "contentProtection", "false");
        row("fallback", k + "fallback=yes", "httpFallback", "true");
        row("httpport", k + "httpport=8443", "httpFallbackPort", "8443");
        row("httpport too wide", k + "httpport=65536", "httpFallbackPort", "0");
        row("version", "kest://h/p", "version", "2");
        row("query after # in path", "kest://h/d/x#y?targetrate=40p", "targetRate", "40");
        row("query after # ends at next #", "kest://h/a#b?token=t#c", "token", "t");
        row("query before fragment", "kest://h/a?token=t#frag", "token", "t");
        row("keste fragment ignored", "keste://h/d/x#y?targetrate=40p", "targetRate", "0");
        row("keste query before fragment", "keste://h/a?token=t%2B#frag", "token", "t+");
    }
    void queryReadings()
    {
        QFETCH(QString, url);
        QFETCH(QString, reading);
        const auto u = create(url);
        QVERIFY(u);
        QVERIFY2(readings().count(reading), qPrintable(reading));
        QTEST(readings().at(reading)(*u), "expected");
    }

    void paths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("kest escapes literal, %20 blank") << "kest://h/d/%41b%20c" << "/d/%41b c";
        QTest::newRow("keste escapes decoded") << "keste://h/d/%41b%20c" << "/d/Ab c";
        QTest::newRow("kest plus") << "kest://h/d/a+b" << "/d/a+b";
        QTest::newRow("keste plus") << "keste://h/d/a+b" << "/d/a b";
        QTest::newRow("kest # in path") << "kest://h/d/x#y?targetrate=40p" << "/d/x#y";
        QTest::newRow("kest # without query") << "kest://h/d/x#y%20z" << "/d/x#y z";
        QTest::newRow("kest query then #") << "kest://h/a?x=1#frag" << "/a#frag";
        QTest::newRow("keste # is fragment") << "keste://h/d/x#y?targetrate=40p" << "/d/x";
        QTest::newRow("keste utf-8") << "keste://h/caf%C3%A9" << QString::fromUtf8("/caf\xc3\xa9");
        QTest::newRow("no path") << "kest://h" << "";
        QTest::newRow("no authority") << "kest:/only/path" << "/only/path";
        QTest::newRow("query stops path") << "kest://h/a?b/c" << "/a";
    }
    void paths()
    {
        QFETCH(QString, url);
        const auto u = create(url);
        QVERIFY(u);
        QTEST(u->path(), "path");
    }

    void schemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isKest");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("http") << "http://h/x" << false << false << false;
        QTest::newRow("kest") << "kest://h/x" << true << true << false;
        QTest::newRow("keste") << "keste://h/x" << true << true << true;
        QTest::newRow("kesto undecodable") << "kesto://zz" << true << false << false;
        QTest::newRow("upper-case scheme") << "KEST://h/x" << false << false << false;
        QTest::newRow("kestx") << "kestx://h/x" << false << false << false;
        QTest::newRow("no scheme") << "/local/file" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
        QTest::newRow("bare scheme") << "kest:" << true << true << false;
        QTest::newRow("kest with bad port") << "kest://h:99999/x" << true << true << false;
    }
    void schemes()
    {
        QFETCH(QString, text);
        QFETCH(bool, created);
        QFETCH(bool, encoded);
        QTEST(isKestUrl(text), "isKest");
        const auto u = create(text);
        QCOMPARE(bool(u), created);
        if (u) {
            QCOMPARE(dynamic_cast<KestUrlEncrypted*>(u.get()) != nullptr, encoded);
            QCOMPARE(u->metaObject()->className(), "Bren::Kest::KestUrl");
        }
    }

    void malformedGivesEmptyParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("port too large") << "kest://u:p@h:99999/x?token=t";
        QTest::newRow("port not digits") << "kest://h:port/x?token=t";
        QTest::newRow("negative port") << "kest://h:-1/x?token=t";
        QTest::newRow("unclosed bracket") << "kest://[::1/x?token=t";
        QTest::newRow("bracket garbage") << "kest://[zz]/x?token=t";
        QTest::newRow("blank in host") << "kest://a b/x?token=t";
        QTest::newRow("keste plus in host") << "keste://a+b/x?token=t";
        QTest::newRow("quote in host") << "kest://a\"b/x?token=t";
    }
    void malformedGivesEmptyParts()
    {
        QFETCH(QString, text);
        const auto u = create(text);
        QVERIFY(u);
        QCOMPARE(u->host(), QString());
        QCOMPARE(u->user(), QString());
        QCOMPARE(u->path(), QString());
        QCOMPARE(u->token(), QString());
        QCOMPARE(u->sshPort(), 22);
        QCOMPARE(u->toString(), QString());
        const KestRequest request = u->toRequest();
        QCOMPARE(request.host(), QString());
        QCOMPARE(request.udpPort(), 33001);
    }

    void toStringDropsParts_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << int(QUrl::None) << "kest://u:p@h:2222/x%41?a=1#f";
        QTest::newRow("password") << int(QUrl::RemovePassword) << "kest://u@h:2222/x%41?a=1#f";
        QTest::newRow("user info") << int(QUrl::RemoveUserInfo) << "kest://h:2222/x%41?a=1#f";
        QTest::newRow("authority") << int(QUrl::RemoveAuthority) << "kest:/x%41?a=1#f";
        QTest::newRow("query and fragment") << int(QUrl::RemoveQuery | QUrl::RemoveFragment)
                                            << "kest://u:p@h:2222/x%41";
        QTest::newRow("port") << int(QUrl::RemovePort) << "kest://u:p@h/x%41?a=1#f";
    }
    void toStringDropsParts()
    {
        QFETCH(int, options);
        const KestUrl u("kest://u:p@H:2222/x%41?a=1#f");
        QTEST(u.toString(QUrl::FormattingOptions(QUrl::UrlFormattingOption(options))), "expected");
    }

    void toRequestFillsLoginRatesAndOptions()
    {
        const KestUrl u("kest://u1@10.0.0.5:2222/data/file?targetrate=40p&minrate=1000"
                        "&pathmtu=1400&port=40001&token=tk&cookie=ck&policy=fixed&lockpolicy=yes"
                        "&locktargetrate=true&lockminrate=yes&bwcap=5000&linkcapacity=9000"
                        "&enc=aes-128&resumecheck=full&createpath=yes&protect=yes&fallback=yes"
                        "&httpport=8443");
        const KestRequest r = u.toRequest();
        QCOMPARE(r.host(), QString("10.0.0.5"));
        QCOMPARE(r.sshPort(), 2222);
        QCOMPARE(r.udpPort(), 40001);
        QCOMPARE(r.authMode(), 0);
        QCOMPARE(r.urlAuthParam(), 2);
        QCOMPARE(r.user(), QString("u1"));
        QCOMPARE(r.password(), QString());
        QCOMPARE(r.token(), QString("tk"));
        QCOMPARE(r.cookie(), QString("ck"));
        QCOMPARE(r.policy(), 0);
        QVERIFY(r.lockPolicy());
        QCOMPARE(r.targetRate(), 40u);
        QVERIFY(r.targetRateIsPercent());
        QVERIFY(r.lockTargetRate());
        QCOMPARE(r.minRate(), 1000u);
        QVERIFY(!r.minRateIsPercent());
        QVERIFY(r.lockMinRate());
        QCOMPARE(r.maxRate(), 5000u);
        QCOMPARE(r.linkCapacity(), 9000u);
        QVERIFY(!r.autoDetectPathMtu());
        QCOMPARE(r.datagramSize(), quint16(1400));
        QCOMPARE(r.cipher(), 1);
        QCOMPARE(r.resumeCheck(), 3);
        QVERIFY(r.createPath());
        QVERIFY(r.contentProtection());
        QVERIFY(r.httpFallback());
        QCOMPARE(r.httpFallbackPort(), 8443);
        // Left for the caller.
        QCOMPARE(r.direction(), 0);
        QVERIFY(r.paths().isEmpty());
        QVERIFY(r.sourceRoot().isEmpty());
        QVERIFY(r.destinationRoot().isEmpty());
        QVERIFY(r.proxyHost().isEmpty());
        QVERIFY(!r.isLinkCapacityAuto());
    }

    void toRequestPublicKeyAndNulCutting()
    {
        const KestUrl u("kest://u%00x@h/p?auth=no&token=a%00b");
        const KestRequest r = u.toRequest();
        QCOMPARE(r.authMode(), 1);
        QVERIFY(r.isPublicKeyAuth());
        QCOMPARE(r.urlAuthParam(), 1);
        QCOMPARE(r.password(), QString("_public-key_"));
        QCOMPARE(r.user(), QString("u"));
        QCOMPARE(r.token(), QString("a"));

        const KestUrl withPassword("kest://u:p%00q@h/p");
        QCOMPARE(withPassword.toRequest().password(), QString("p") + QChar(0) + "q");
    }
};

SKYLET_TEST_MAIN(TestKestUrl)
#include "tst_kesturl.moc"
