#include "LogRecorder.h"
#include "TestMain.h"

#include <transfer/FileTransferFactory.h>
#include <transfer/FileTransferOptions.h>
#include <transfer/KestFileTransfer.h>
#include <transfer/KestFileTransferPlugin.h>

#include <kest/KestRequest.h>
#include <kest/KestUrl.h>
#include <kest/MgmtServer.h>

#include <memory>

using namespace Brenmar::Transfer;
using SkyletTest::LogRecorder;
using Options = QHash<QString, QString>;

namespace {

QStringList pathSources(const Bren::Kest::KestRequest& request)
{
    QStringList sources;
    for (const QVariant& item : request.paths()) {
        const QVariantMap path = item.toMap();
        if (!path.value(Bren::Kest::PathDestinationKey).toString().isEmpty())
            sources.append(QStringLiteral("<destination given>"));
        sources.append(path.value(Bren::Kest::PathSourceKey).toString());
    }
    return sources;
}

// The plug-in's Error and Warning lines; the decoder of unreadable obfuscated URLs has its own
// say, which is not the plug-in's.
QStringList errorsAndWarnings(const QStringList& lines)
{
    static const QRegularExpression levels(QStringLiteral("^(Error|Warning): "));
    QStringList own;
    for (const QString& line : lines) {
        if (levels.match(line).hasMatch() && !line.contains(QLatin1String("obfusacted")))
            own.append(line);
    }
    return own;
}

} // namespace

class TestKestFileTransferPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing else in this process has started the management server yet.
    void firstUseStartsTheManagementServer()
    {
        QCOMPARE(Bren::Kest::MgmtServer::instance()->serverPort(), quint16(0));
        std::unique_ptr<AbstractFileTransfer> transfer(
                createFileTransfer({"kest://h.example/a"}, "/tmp", Options()));
        QVERIFY(transfer);
        QVERIFY(Bren::Kest::MgmtServer::instance()->serverPort() != 0);
    }

    void create_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("built");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("destinationRoot");
        QTest::addColumn<QStringList>("log");

        const QStringList none;
        QTest::newRow("download of two paths")
                << QStringList{"kest://ann@h.example/dir/a", "kest://ann@h.example/dir/b"}
                << "/home/ann/Downloads" << true << 0 << "h.example" << QStringList{"dir/a", "dir/b"}
                << "/home/ann/Downloads" << none;
        QTest::newRow("download into a file url")
                << QStringList{"kest://h.example/x%20y"} << "file:///home/ann/in" << true << 0
                << "h.example" << QStringList{"x y"} << "/home/ann/in" << none;
        QTest::newRow("upload keeps the slash before a drive letter")
                << QStringList{"file:///C:/data/x.bin"} << "kest://ann@h.example/incoming" << true << 1
                << "h.example" << QStringList{"/C:/data/x.bin"} << "incoming" << none;
        QTest::newRow("upload of a plain path")
                << QStringList{"/home/ann/report.pdf", "notes.txt"} << "kest://h.example:2222/up/"
                << true << 1 << "h.example" << QStringList{"/home/ann/report.pdf", "notes.txt"}
                << "up/" << none;
        QTest::newRow("both sides remote: the first source decides")
                << QStringList{"kest://h.example/a"} << "kest://other.example/b" << true << 0
                << "h.example" << QStringList{"a"} << "b" << none;
        QTest::newRow("no transfer url")
                << QStringList{"/a/b", "/c"} << "/dest" << false << 0 << "" << none << ""
                << QStringList{"Error: Source or destination urls are not supported: Source 0 - /a/b.  "
                               "Destination - /dest"};
        QTest::newRow("no sources") << QStringList{} << "kest://h.example/d" << false << 0 << ""
                                    << none << "" << none;
        QTest::newRow("unreadable first source")
                << QStringList{"kesto://zz"} << "/d" << false << 0 << "" << none << "" << none;
        QTest::newRow("unreadable later source")
                << QStringList{"kest://h.example/a", "kesto://zz"} << "/d" << false << 0 << "" << none << ""
                << QStringList{"Error: KestFileTransferPlugin::create() - could not create kest url "
                               "from source: kesto://zz..."};
        QTest::newRow("unreadable destination")
                << QStringList{"kest://h.example/a"} << "kesto://zz" << false << 0 << "" << none << ""
                << QStringList{"Error: KestFileTransferPlugin::create() - could not create kest url "
                               "from destination: kesto://zz..."};
        // Whole cipher blocks and one digit too many: the blocks alone would decode.
        const QString cipher = "kesto://" + QString("0123456789abcdef").repeated(4) + "0";
        QTest::newRow("long unreadable later source")
                << QStringList{"kest://h.example/a", cipher} << "/d" << false << 0 << "" << none << ""
                << QStringList{"Error: KestFileTransferPlugin::create() - could not create kest url "
                               "from source: kesto://01234567..."};
        QTest::newRow("long unreadable destination")
                << QStringList{"kest://h.example/a"} << cipher << false << 0 << "" << none << ""
                << QStringList{"Error: KestFileTransferPlugin::create() - could not create kest url "
                               "from destination: kesto://01234567..."};
        // The scheme check of the url reader is case-sensitive, so this one is unreadable.
        QTest::newRow("unreadable later source with a login")
                << QStringList{"kest://h.example/a", "KEST://ann:pw@h.example/a"} << "/d" << false
                << 0 << "" << none << ""
                << QStringList{"Error: KestFileTransferPlugin::create() - could not create kest url "
                               "from source: KEST://h.example..."};

        const QString otherServer =
                "Warning: KestFileTransferPlugin::create() - source 1 names another host, port or "
                "user than the first url; it is transferred from h.example";
        QTest::newRow("later source on another host")
                << QStringList{"kest://ann:pw@h.example/a", "kest://ann:pw@other.example/b"} << "/d"
                << true << 0 << "h.example" << QStringList{"a", "b"} << "/d" << QStringList{otherServer};
        QTest::newRow("later source on another port")
                << QStringList{"kest://ann@h.example/a", "kest://ann@h.example:2200/b"} << "/d"
                << true << 0 << "h.example" << QStringList{"a", "b"} << "/d" << QStringList{otherServer};
        QTest::newRow("later source for another user")
                << QStringList{"kest://ann@h.example/a", "kest://bob@h.example/b"} << "/d"
                << true << 0 << "h.example" << QStringList{"a", "b"} << "/d" << QStringList{otherServer};
        QTest::newRow("later source with another password only")
                << QStringList{"kest://ann:one@h.example/a", "kest://ann:two@h.example/b"} << "/d"
                << true << 0 << "h.example" << QStringList{"a", "b"} << "/d" << none;
        QTest::newRow("local source beside a remote one")
                << QStringList{"kest://h.example/a", "/local/b"} << "/d" << true << 0 << "h.example"
                << QStringList{"a", "/local/b"} << "/d" << none;
    }

    void create()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(bool, built);
        KestFileTransferPlugin plugin;
        LogRecorder log;

        std::unique_ptr<AbstractFileTransfer> transfer(plugin.create(sources, destination, Options()));

        QTEST(errorsAndWarnings(log.lines()), "log");
        QCOMPARE(bool(transfer), built);
        if (!transfer)
            return;
        QVERIFY(!transfer->parent());
        auto* kest = qobject_cast<KestFileTransfer*>(transfer.get());
        QVERIFY(kest);
        const Bren::Kest::KestRequest request = kest->request();
        QTEST(request.direction(), "direction");
        QTEST(request.host(), "host");
        QTEST(pathSources(request), "paths");
        QTEST(request.destinationRoot(), "destinationRoot");
    }

    void requestComesFromTheRemoteUrl()
    {
        const QString url = "kest://ann:pw@h.example:2222/dir/a?targetrate=5000&policy=fixed";
        KestFileTransferPlugin plugin;
        std::unique_ptr<AbstractFileTransfer> transfer(plugin.create({url}, "/d", Options()));
        auto* kest = qobject_cast<KestFileTransfer*>(transfer.get());
        QVERIFY(kest);
        const Bren::Kest::KestRequest expected = Bren::Kest::KestUrl(url).toRequest();
        const Bren::Kest::KestRequest request = kest->request();
        QCOMPARE(request.user(), QStringLiteral("ann"));
        QCOMPARE(request.password(), expected.password());
        QCOMPARE(request.sshPort(), 2222);
        QCOMPARE(request.targetRate(), expected.targetRate());
        QCOMPARE(request.policy(), expected.policy());
    }

    void proxyOptions_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<int>("proxyPort");

        const QString defaultHost =
                Bren::Kest::KestUrl(QStringLiteral("kest://h.example/a")).toRequest().httpProxyHost();
        const int defaultPort =
                Bren::Kest::KestUrl(QStringLiteral("kest://h.example/a")).toRequest().httpProxyPort();
        QTest::newRow("none") << Options() << defaultHost << defaultPort;
        QTest::newRow("both") << Options{{HttpProxyAddressOption, "proxy.example"}, {HttpProxyPortOption, "3128"}}
                              << "proxy.example" << 3128;
        QTest::newRow("port not a number") << Options{{HttpProxyPortOption, "31x"}} << defaultHost << 0;
        QTest::newRow("bandwidth options are not read here")
                << Options{{NetworkCapacityOption, "1000"}} << defaultHost << defaultPort;
    }

    void proxyOptions()
    {
        QFETCH(Options, options);
        std::unique_ptr<AbstractFileTransfer> transfer(
                createFileTransfer({"kest://h.example/a"}, "/d", options));
        auto* kest = qobject_cast<KestFileTransfer*>(transfer.get());
        QVERIFY(kest);
        QTEST(kest->request().httpProxyHost(), "proxyHost");
        QTEST(kest->request().httpProxyPort(), "proxyPort");
        QCOMPARE(kest->networkCapacity(), 0ull);
    }
};

SKYLET_TEST_MAIN(TestKestFileTransferPlugin)
#include "tst_kestfiletransferplugin.moc"
