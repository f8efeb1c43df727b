#include "TestFiles.h"
#include "TestMain.h"

#include <ux/FirefoxProxySettings.h>
#include <ux/SystemProxySettings.h>

#include <QDir>
#include <QFileInfo>

using namespace Ux::Net;

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(SkyletTest::writeAll(path, content));
}

QString mozillaFolder()
{
    return QDir::homePath() + "/.mozilla";
}

} // namespace

class TestProxySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(mozillaFolder()).removeRecursively();
    }

    void firefoxPreferences_data()
    {
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        const QByteArray manual = "// Mozilla User Preferences\n"
                                  "user_pref(\"browser.startup.page\", 3);\n"
                                  "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
                                  "user_pref(\"network.proxy.http_port\", 3128);\n"
                                  "user_pref(\"network.proxy.type\", 1);\n";
        const int http = QNetworkProxy::HttpProxy;
        const int socks = QNetworkProxy::Socks5Proxy;
        const int none = QNetworkProxy::NoProxy;
        const int fallback = QNetworkProxy::DefaultProxy;

        QTest::newRow("manual http") << manual << http << http << "proxy.example" << 3128;
        QTest::newRow("manual without socks lines") << manual << socks << socks << "" << 0;
        QTest::newRow("manual other type")
            << manual << int(QNetworkProxy::FtpCachingProxy) << none << "" << 0;
        QTest::newRow("manual socks")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.socks\", \"socks.example\");\n"
                          "user_pref(\"network.proxy.socks_port\", 1080);\n")
            << socks << socks << "socks.example" << 1080;
        QTest::newRow("automatic detection") << manual + "user_pref(\"network.proxy.type\", 4);\n"
                                             << http << none << "" << 0;
        QTest::newRow("configuration script")
            << QByteArray("user_pref(\"network.proxy.type\", 2);\n") << socks << none << "" << 0;
        QTest::newRow("system settings type")
            << QByteArray("user_pref(\"network.proxy.type\", 5);\n") << http << none << "" << 0;
        QTest::newRow("type not a number")
            << QByteArray("user_pref(\"network.proxy.type\", x);\n") << http << none << "" << 0;
        QTest::newRow("no type line")
            << QByteArray("user_pref(\"network.proxy.http\", \"proxy.example\");\n"
                          "user_pref(\"network.proxy.http_port\", 3128);\n")
            << http << fallback << "" << 0;
        QTest::newRow("key is case-sensitive")
            << QByteArray("user_pref(\"Network.proxy.type\", 1);\n") << http << fallback << "" << 0;
        QTest::newRow("high port kept")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.http\", \"h\");\n"
                          "user_pref(\"network.proxy.http_port\", 40000);\n")
            << http << http << "h" << 40000;
        QTest::newRow("largest port")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.http\", \"h\");\n"
                          "user_pref(\"network.proxy.http_port\", 65535);\n")
            << http << http << "h" << 65535;
        QTest::newRow("port too large")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.http\", \"h\");\n"
                          "user_pref(\"network.proxy.http_port\", 65536);\n")
            << http << http << "h" << 0;
        QTest::newRow("negative port")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.socks\", \"s\");\n"
                          "user_pref(\"network.proxy.socks_port\", -1);\n")
            << socks << socks << "s" << 0;
        QTest::newRow("host without port line")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.http\", \"h\");\n")
            << http << http << "h" << 0;
        QTest::newRow("value lacks closing quote")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\n"
                          "user_pref(\"network.proxy.http\", \"proxy.example);\n")
            << http << http << "proxy.example" << 0;
        QTest::newRow("later line wins")
            << manual + "user_pref(\"network.proxy.http\", \"second.example\");\n"
            << http << http << "second.example" << 3128;
        QTest::newRow("windows line ends")
            << QByteArray("user_pref(\"network.proxy.type\", 1);\r\n"
                          "user_pref(\"network.proxy.http\", \"h\");\r\n"
                          "user_pref(\"network.proxy.http_port\", 8080);\r\n")
            << http << http << "h" << 8080;
        QTest::newRow("malformed lines skipped")
            << QByteArray("user_pref(\"network.proxy.type\" 1);\n"
                          "user_pref(\"network.proxy.type\", 1\n"
                          "network.proxy.type\", 1);\n")
            << http << fallback << "" << 0;
        QTest::newRow("empty file") << QByteArray() << http << fallback << "" << 0;
    }
    void firefoxPreferences()
    {
        QFETCH(QByteArray, prefs);
        QFETCH(int, requested);
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        writeFile(FirefoxProxySettings::profilesFolder() + "k2x9.default/prefs.js", prefs);
        FirefoxProxySettings settings;
        const QNetworkProxy proxy = settings.proxy(QNetworkProxy::ProxyType(requested));
        QCOMPARE(int(proxy.type()), type);
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port);
        QVERIFY(proxy.user().isEmpty());
        QVERIFY(proxy.password().isEmpty());
    }

    void firstProfileWithPrefsInNameOrder()
    {
        const QString folder = FirefoxProxySettings::profilesFolder();
        QVERIFY(QDir().mkpath(folder + "Crash Reports"));
        QVERIFY(QDir().mkpath(folder + "0empty.profile"));
        writeFile(folder + "profiles.ini", "[Profile0]\nPath=b.default\n");
        writeFile(folder + "b.default/prefs.js",
                  "user_pref(\"network.proxy.type\", 1);\n"
                  "user_pref(\"network.proxy.http\", \"b\");\n");
        writeFile(folder + "a.other/prefs.js",
                  "user_pref(\"network.proxy.type\", 1);\n"
                  "user_pref(\"network.proxy.http\", \"a\");\n");
        FirefoxProxySettings settings;
        QCOMPARE(settings.prefsPath(), folder + "a.other/prefs.js");
        QCOMPARE(settings.proxy(QNetworkProxy::HttpProxy).hostName(), QString("a"));
    }

    void withoutProfileTheSystemDecides_data()
    {
        QTest::addColumn<bool>("createFolder");
        QTest::newRow("no firefox folder") << false;
        QTest::newRow("folder without profiles") << true;
    }
    void withoutProfileTheSystemDecides()
    {
        QFETCH(bool, createFolder);
        if (createFolder)
            QVERIFY(QDir().mkpath(FirefoxProxySettings::profilesFolder() + "Pending Pings"));
        FirefoxProxySettings settings;
        QCOMPARE(settings.prefsPath(), FirefoxProxySettings::profilesFolder());
        QCOMPARE(settings.proxy(QNetworkProxy::HttpProxy).type(), QNetworkProxy::DefaultProxy);
        QCOMPARE(settings.proxy(QNetworkProxy::Socks5Proxy).type(), QNetworkProxy::DefaultProxy);
    }

    void profilesFolderFollowsHome()
    {
        QCOMPARE(FirefoxProxySettings::profilesFolder(),
                 qEnvironmentVariable("HOME") + "/.mozilla/firefox/");
    }

    void localAppDataFolderIsCreated()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QDir(dataHome).removeRecursively();
        QCOMPARE(localAppDataFolder(), dataHome);
        QVERIFY(QFileInfo(dataHome).isDir());
    }

    void systemProxyOnlyForHttp()
    {
        qputenv("http_proxy", "http://127.0.0.1:3128");
        SystemProxySettings settings;
        QCOMPARE(settings.proxy(QNetworkProxy::Socks5Proxy).type(), QNetworkProxy::NoProxy);
        QCOMPARE(settings.proxy(QNetworkProxy::FtpCachingProxy).type(), QNetworkProxy::NoProxy);
        qunsetenv("http_proxy");
    }

    void systemProxyFromTheEnvironment()
    {
        qputenv("http_proxy", "http://user:secret@127.0.0.1:40123");
        SystemProxySettings settings;
        const QNetworkProxy proxy = settings.proxy(QNetworkProxy::HttpProxy);
        qunsetenv("http_proxy");
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QString("127.0.0.1"));
        QCOMPARE(proxy.port(), quint16(40123));
        // As the system gave it; the callers take only host and port.
        QCOMPARE(proxy.user(), QString("user"));
    }

    void noSystemProxy()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("all_proxy");
        qunsetenv("ALL_PROXY");
        SystemProxySettings settings;
        QCOMPARE(settings.proxy(QNetworkProxy::HttpProxy).type(), QNetworkProxy::NoProxy);
    }
};

SKYLET_TEST_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
