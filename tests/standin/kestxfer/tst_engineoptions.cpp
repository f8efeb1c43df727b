/*
 * Feeds argument lists to parseEngineOptions() and checks the resulting options or the exact error
 * text. Most refusals start from one valid download command line and change a single thing through
 * with() or without(), so the expected error can be traced to that change. The accepted cases
 * cover a download, an upload with many more options, and a login test that needs far fewer. The
 * last case checks what is still filled in after a refusal.
 */
#include "TestMain.h"

#include <EngineOptions.h>

using namespace Standin;

namespace {

// The command line of a plain download as the agent builds it.
const QStringList Download = {
    QStringLiteral("-P"), QStringLiteral("22"), QStringLiteral("-O"), QStringLiteral("33001"),
    QStringLiteral("--policy=fair"), QStringLiteral("-U"), QStringLiteral("2"), QStringLiteral("-l"),
    QStringLiteral("10000"), QStringLiteral("-k"), QStringLiteral("2"), QStringLiteral("-M"),
    QStringLiteral("50123"), QStringLiteral("-u"), QStringLiteral("t42"), QStringLiteral("--ignore-host-key"),
    QStringLiteral("--user=u1"), QStringLiteral("--host=10.0.0.5"), QStringLiteral("--mode=recv"),
    QStringLiteral("--file-manifest=text"), QStringLiteral("--file-manifest-path=/tmp/t42"),
    QStringLiteral("--file-list=/tmp/t42/paths.utf8"), QStringLiteral("/home/u1/Desktop"),
};

// Takes the list by value, so the shared Download stays as it is for the next row. The extras land
// behind the destination, which shows that options are read there too.
QStringList with(QStringList arguments, const QStringList& extra)
{
    arguments.append(extra);
    return arguments;
}

// Drops an argument; a short option goes with its value.
QStringList without(QStringList arguments, const QString& name)
{
    // The name must match a whole argument of the list, so long options are given with their
    // value, as in "--mode=recv".
    const qsizetype at = arguments.indexOf(name);
    const bool shortOption = name.startsWith(QLatin1Char('-')) && !name.startsWith(QLatin1String("--"));
    arguments.remove(at, shortOption ? 2 : 1);
    return arguments;
}

} // namespace

class TestEngineOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theAgentsDownload()
    {
        const EngineOptions options = parseEngineOptions(Download);
        QVERIFY2(options.isValid(), qPrintable(options.error));
        QCOMPARE(options.sshPort, quint16(22));
        QCOMPARE(options.udpPort, quint16(33001));
        QCOMPARE(options.policy, RatePolicy::Fair);
        QCOMPARE(options.priority, 2);
        // A rate records whether it was given apart from its value. Here -l 10000 is given and has
        // no percent sign, while -m is absent and leaves minRate not given.
        QVERIFY(options.targetRate.given);
        QCOMPARE(options.targetRate.value, 10000u);
        QVERIFY(!options.targetRate.percent);
        QVERIFY(!options.minRate.given);
        QCOMPARE(options.resumeCheck, 2);
        QCOMPARE(options.mgmtPort, quint16(50123));
        QCOMPARE(options.userString, QStringLiteral("t42"));
        QVERIFY(options.ignoreHostKey);
        QCOMPARE(options.user, QStringLiteral("u1"));
        QCOMPARE(options.host, QStringLiteral("10.0.0.5"));
        QCOMPARE(options.mode, EngineMode::Receive);
        QVERIFY(options.textManifest);
        QCOMPARE(options.manifestFolder, QStringLiteral("/tmp/t42"));
        QCOMPARE(options.fileList, QStringLiteral("/tmp/t42/paths.utf8"));
        // --file-list and --file-pair-list are told apart by this flag; the upload below uses the
        // other one and expects true.
        QVERIFY(!options.pairList);
        QCOMPARE(options.destinationRoot, QStringLiteral("/home/u1/Desktop"));
        // Encryption is on unless -T is passed, and createPath is off unless -d is; this command
        // line has neither.
        QVERIFY(options.encryption);
        QVERIFY(!options.createPath);
    }

    void everyOptionOfAnUpload()
    {
        // Includes values at the edge of what is accepted: port 0 for -O, 3 for -k, an empty
        // --user=, a user string with dot, dash and underscore, and tags containing blanks and
        // quotes.
        const QStringList arguments = {
            "-DDD", "-L", "/var/log/x", "-P", "2222", "-i", "/opt/etc/key", "-O", "0", "-T",
            "--policy=high", "-U", "1", "-l", "80%", "-m", "5%", "-wf", "-Z", "1400", "-d", "-k", "3",
            "-y", "1", "-t", "8443", "-x", "proxy.example:3128", "-I", "/opt/etc/cert.pem", "-Y",
            "/opt/etc/key.pem", "--proxy", "dnats://pu@10.0.0.9:9091", "--file-crypt=encrypt", "-M",
            "1", "-u", "a.b-c_9", "--ignore-host-key", "--user=", "--host=h", "--mode=send",
            "--tags={ \"brenmar\" : { \"xfer_id\" : \"x\" } }", "--source-prefix=/data/",
            "--file-pair-list=/w/paths.utf8", "/",
        };
        const EngineOptions options = parseEngineOptions(arguments);
        QVERIFY2(options.isValid(), qPrintable(options.error));
        // The three letters of -DDD count as one argument and give level 2.
        QCOMPARE(options.logLevel, 2);
        QCOMPARE(options.logDir, QStringLiteral("/var/log/x"));
        QCOMPARE(options.sshPort, quint16(2222));
        QCOMPARE(options.sshKeyFile, QStringLiteral("/opt/etc/key"));
        QCOMPARE(options.udpPort, quint16(0));
        QVERIFY(!options.encryption);
        QCOMPARE(options.policy, RatePolicy::High);
        QCOMPARE(options.priority, 1);
        // The percent sign is cut off and kept as a flag, so value holds 80 and means nothing as a
        // rate until resolveRate() is applied.
        QCOMPARE(options.targetRate.value, 80u);
        QVERIFY(options.targetRate.percent);
        QCOMPARE(options.minRate.value, 5u);
        QVERIFY(options.percentRates);
        QCOMPARE(options.datagramSize, 1400u);
        QVERIFY(options.createPath);
        QCOMPARE(options.resumeCheck, 3);
        QVERIFY(options.httpFallback);
        QCOMPARE(options.httpFallbackPort, quint16(8443));
        QCOMPARE(options.httpProxy, QStringLiteral("proxy.example:3128"));
        QCOMPARE(options.httpFallbackCertFile, QStringLiteral("/opt/etc/cert.pem"));
        QCOMPARE(options.httpFallbackKeyFile, QStringLiteral("/opt/etc/key.pem"));
        QCOMPARE(options.proxy, QStringLiteral("dnats://pu@10.0.0.9:9091"));
        QCOMPARE(options.fileCrypt, QStringLiteral("encrypt"));
        QCOMPARE(options.userString, QStringLiteral("a.b-c_9"));
        // --user= counts as given although the name is empty, which is why userGiven exists beside
        // user. Leaving the option out is an error, as the "no user" row shows.
        QVERIFY(options.userGiven);
        QVERIFY(options.user.isEmpty());
        QCOMPARE(options.mode, EngineMode::Send);
        QCOMPARE(options.tags, QStringLiteral("{ \"brenmar\" : { \"xfer_id\" : \"x\" } }"));
        QCOMPARE(options.sourcePrefix, QStringLiteral("/data/"));
        QVERIFY(options.pairList);
        QCOMPARE(options.destinationRoot, QStringLiteral("/"));
        // A percentage is taken of the second argument: 80% of 20000 is 16000, and 5% of it is
        // 1000.
        QCOMPARE(resolveRate(options.targetRate, 20000), 16000u);
        QCOMPARE(resolveRate(options.minRate, 20000), 1000u);
    }

    void testLogin()
    {
        // Valid without -M, -u, a file list or a destination, each of which a transfer must have.
        // The quotes in the user name are part of the argument and must come through unchanged.
        const EngineOptions options = parseEngineOptions({"--mode=test-login", "--user=\"u\"", "--host=h", "-P", "22",
                                                          "--ignore-host-key", "-i", "/k"});
        QVERIFY2(options.isValid(), qPrintable(options.error));
        QCOMPARE(options.mode, EngineMode::TestLogin);
        QCOMPARE(options.user, QStringLiteral("\"u\""));
        QVERIFY(!options.mgmtPortGiven);
    }

    void refused_data()
    {
        // Two kinds of rows follow. Those built on Download test rules about the whole command
        // line, such as missing or conflicting options. The short lists hold one bad value and
        // lack mode, host and user, so they also show that a bad value is reported ahead of what
        // is missing.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << with(Download, {"--frobnicate"}) << "unknown option --frobnicate";
        // -wf is one flag, not two letters to be combined, so -w alone is unknown.
        QTest::newRow("split flag") << with(Download, {"-w"}) << "unknown option -w";
        // Puts an option where the destination was. It is read as an option, and since Download
        // already has --mode=recv, the complaint is about the second mode rather than the missing
        // destination.
        QTest::newRow("destination like an option") << with(without(Download, "/home/u1/Desktop"), {"--mode=send"})
                                                    << "--mode given twice";
        // A leading dash makes this an option as well, so it is not taken for a destination.
        QTest::newRow("destination with a dash") << with(without(Download, "/home/u1/Desktop"), {"-rf"})
                                                 << "unknown option -rf";
        QTest::newRow("two destinations") << with(Download, {"/other"}) << "more than one destination: \"/other\"";
        QTest::newRow("no destination") << without(Download, "/home/u1/Desktop") << "no destination given";
        // -Z is the last argument, so nothing follows that could be its value.
        QTest::newRow("value missing") << with(Download, {"-Z"}) << "-Z needs a value";
        QTest::newRow("assignment missing") << with(Download, {"--tags"}) << "--tags needs =value";
        QTest::newRow("flag with a value")
            << with(Download, {"--ignore-host-key=1"}) << "--ignore-host-key takes no =value";
        // One above 65535, the largest value a quint16 port can hold.
        QTest::newRow("port too big") << QStringList{"-P", "65536"} << "bad value for -P: \"65536\"";
        // The number itself would fit; the sign alone gets it refused.
        QTest::newRow("port signed") << QStringList{"-P", "+22"} << "bad value for -P: \"+22\"";
        QTest::newRow("priority 3") << QStringList{"-U", "3"} << "bad value for -U: \"3\"";
        QTest::newRow("resume check 4") << QStringList{"-k", "4"} << "bad value for -k: \"4\"";
        // One above the limit for a percentage, whereas the plain rate of 10000 in Download is
        // accepted.
        QTest::newRow("percent above 100") << QStringList{"-l", "101%"} << "bad value for -l: \"101%\"";
        QTest::newRow("rate text") << QStringList{"-m", "fast"} << "bad value for -m: \"fast\"";
        QTest::newRow("policy") << QStringList{"--policy=max"} << "bad value for --policy: \"max\"";
        QTest::newRow("mode") << QStringList{"--mode=both"} << "bad value for --mode: \"both\"";
        QTest::newRow("manifest form")
            << QStringList{"--file-manifest=json"} << "bad value for --file-manifest: \"json\"";
        QTest::newRow("user string with a blank") << QStringList{"-u", "a b"} << "bad value for -u: \"a b\"";
        QTest::newRow("user string empty") << QStringList{"-u", ""} << "bad value for -u: \"\"";
        // Download already carries --file-list, so adding the other list is enough for the
        // conflict.
        QTest::newRow("both lists")
            << with(Download, {"--file-pair-list=/p"}) << "both --file-list and --file-pair-list given";
        QTest::newRow("no mode") << without(Download, "--mode=recv") << "no --mode given";
        QTest::newRow("no host") << without(Download, "--host=10.0.0.5") << "no --host given";
        QTest::newRow("no user") << without(Download, "--user=u1") << "no --user given";
        // Both the option and its port are taken out; a port left behind would be read as a
        // destination and give a different error.
        QTest::newRow("no port") << without(Download, "-M") << "no -M given";
        QTest::newRow("no user string") << without(Download, "-u") << "no -u given";
        QTest::newRow("no list") << without(Download, "--file-list=/tmp/t42/paths.utf8")
                                 << "no --file-list or --file-pair-list given";
        // Also lacks -M and -u, but a login test does not need them, so the destination is the one
        // thing to complain about.
        QTest::newRow("test login with a destination")
            << QStringList{"--mode=test-login", "--user=u", "--host=h", "/x"} << "a test login takes no destination";
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // Compares the full text, so a row also fails when the right command line is refused for
        // another reason.
        QCOMPARE(parseEngineOptions(arguments).error, error);
    }

    // A refused command line still names the session, so the refusal can be reported on it.
    void refusalKeepsTheSession()
    {
        // The unknown option comes last, behind -M 50123 and -u t42, and both values must still be
        // there beside the error.
        const EngineOptions options = parseEngineOptions(with(Download, {"--bogus"}));
        QVERIFY(!options.isValid());
        QVERIFY(options.mgmtPortGiven);
        QCOMPARE(options.mgmtPort, quint16(50123));
        QCOMPARE(options.userString, QStringLiteral("t42"));
    }
};

SKYLET_TEST_MAIN(TestEngineOptions)
#include "tst_engineoptions.moc"
