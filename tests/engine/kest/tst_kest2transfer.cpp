#include "TestMain.h"

#include "LogRecorder.h"
#include "TestFiles.h"
#include "TransferSetters.h"

#include <kest/EnginePaths.h>
#include <kest/Kest2Transfer.h>
#include <kest/KestRequest.h>
#include <kest/MgmtServer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

using namespace Bren::Kest;
using SkyletTest::LogRecorder;
using SkyletTest::readAll;

namespace {

// Empty parts are dropped, so the line break that ends a file yields no extra entry: "a\nb\n"
// gives two lines, not three.
QStringList readLines(const QString& path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gone, or dead and waiting only for a parent to reap it.
bool processIsGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A dead process
    // that has not been reaped still passes this check, which is why the state is read next.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // Splitting at blanks also cuts a name that holds one: "12 (a b) S 1" becomes "12", "(a",
    // "b)", "S", "1". The loop stops at i = 3, where the field before ends with the parenthesis,
    // and compares "S" with the two dead states.
    const QList<QByteArray> fields = readAll(QStringLiteral("/proc/%1/stat").arg(pid)).split(' ');
    // The state follows the parenthesised name, which may itself hold blanks.
    for (int i = 1; i < fields.size(); ++i) {
        if (fields.at(i - 1).endsWith(')'))
            return fields.at(i) == "Z" || fields.at(i) == "X";
    }
    // Reached when no field follows a closing parenthesis, as with empty text. A process that
    // vanishes between the signal and the read therefore counts as gone.
    return true;
}

// Equals 0x7000 in Qt's permission bits: read, write and execute for the owner and nothing else.
const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Mask for the owner, group and other digits. It leaves out Qt's separate user digit (0x0700),
// which describes the current user's access and would otherwise spoil a comparison with OwnerOnly.
const QFile::Permissions OwnerGroupOther = QFile::Permissions(0x7077);

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. The init() slot runs before
// each row, so rows do not see each other's files, but they do share the process environment and
// the management server.
class TestKest2Transfer : public QObject
{
    Q_OBJECT

private:
    // Replaced by init(), which deletes the previous test's directory and its contents. Paths
    // built from it must not be kept from one test to the next.
    std::unique_ptr<QTemporaryDir> _dir;

    // Starts the transfer and checks that the start fails as one whose engine arguments cannot
    // be made, with `logged` in the log, and that no engine ran.
    void expectStartRefused(KestTransfer* transfer, const QString& userString,
                            const QString& logged)
    {
        const QString record = _dir->filePath(QStringLiteral("record.txt"));
        qputenv("IDLE_ENGINE_RECORD", record.toLocal8Bit());
        LogRecorder log(Ux::Core::Logger::Error);
        QSignalSpy failed(transfer, &KestTransfer::error);
        transfer->requestStart();
        // wait() counts only signals that arrive after it is called. The check therefore also
        // demands that the error comes through the event loop and is not emitted inside
        // requestStart().
        const bool ended = failed.wait(5000);
        // Unset before the checks, because a failing QVERIFY returns at once and would leave the
        // variable set for the tests that follow.
        qunsetenv("IDLE_ENGINE_RECORD");
        QVERIFY(ended);
        QCOMPARE(transfer->errorCode(), 1009);
        QCOMPARE(transfer->errorDescription(), QString("Error creating kestxfer arguments"));
        // The list is searched for an equal element, so `logged` has to be the complete line with
        // its "Error: " prefix, not a part of it.
        QVERIFY2(log.lines().contains(logged), qPrintable(log.lines().join('\n')));
        // A refused start must not leave its user string behind in the shared server, which
        // outlives this transfer.
        QVERIFY(!MgmtServer::instance()->isRegistered(userString));
        QVERIFY(!QFile::exists(record));
    }

    // The download of the command-line example: one file, kind-1 list, user string t42.
    std::unique_ptr<KestTransfer> makeTransfer(const QString& userString = QStringLiteral("t42"))
    {
        // The values set here show up in the expected command lines: the rate as "-l 10000", the
        // host, user and destination in quotes. Changing one means changing the expectations in
        // several tests.
        KestRequest request;
        request.setHost(QStringLiteral("10.0.0.5"));
        request.setUser(QStringLiteral("u1"));
        request.setPassword(QStringLiteral("pw"));
        request.setCipher(1);
        request.setTargetRate(10000);
        request.addPath(QStringLiteral("remote/a.txt"), QString());
        request.setDestinationRoot(QStringLiteral("/home/u1/Desktop"));
        // The factory returns a plain pointer that the caller owns, so it is wrapped at once.
        std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
        transfer->setUserString(userString);
        // The work folder is named after the user string inside the test's directory. It is not
        // created here; tests that need it beforehand call mkpath() themselves.
        transfer->setWorkFolder(_dir->filePath(userString));
        transfer->setEngineProgram(QStringLiteral(IDLE_ENGINE));
        return transfer;
    }

    // Matches the folder set by makeTransfer() only for the default user string t42.
    QString work() const { return _dir->filePath(QStringLiteral("t42")); }
    // Asked from the running server rather than fixed, so expectations follow whatever port it
    // listens on.
    static QString port() { return QString::number(MgmtServer::instance()->serverPort()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the tests, since the expected "-M" argument is built from the
        // server's port.
        MgmtServer::ensureStarted();
    }

    void init()
    {
        // The slot runs before each data row as well, so files such as record.txt or a filled work
        // folder never carry over to the next row.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    void exampleCommandLine()
    {
        auto transfer = makeTransfer();
        // Compared character by character, so the doubled blanks after "-U" and before "-M" count.
        // Both values go into one arg() call, which fills the places in a single pass; a "%1"
        // inside the folder path would not be replaced again.
        const QString expected =
                QStringLiteral(" -P 22 -O 33001 --policy=fair -U  2 -l 10000 -k 2  -M %1 -u t42 "
                               "--ignore-host-key --user=\"u1\" --host=\"10.0.0.5\" --mode=recv "
                               "--file-manifest=text --file-manifest-path=\"%2\" "
                               "--file-list=\"%2/paths.utf8\" \"/home/u1/Desktop\"")
                        .arg(port(), work());
        QCOMPARE(transfer->buildArguments(), expected);
        QCOMPARE(transfer->quotedEnginePath(), QString("\"" IDLE_ENGINE "\""));
    }

    void argumentPieces_data()
    {
        // Each key in the map names an entry of setters(). The text in `present` must occur in the
        // command line and that in `absent` must not; an empty `absent` skips the second check.
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("absent");

        const QString root = installRoot();
        // With the automatic rate, a target of 0 leaves the rate option out. Without it, as in the
        // next row, both zeros are written out as "-l 0 -m 0".
        QTest::newRow("automatic rate without rates")
                << QVariantMap{{"targetRate", 0}} << " -U  2 -k 2 " << " -l ";
        QTest::newRow("fixed rate without rates")
                << QVariantMap{{"targetRate", 0}, {"autoRate", false}} << " -U  2 -l 0 -m 0 -k 2 "
                << " -wf";
        // One percentage, target or minimum, is enough to add "-wf". Here the minimum is unset and
        // "-m" stays away; the next row keeps the absolute target 10000 beside a minimum of 5%.
        QTest::newRow("percentage target") << QVariantMap{{"targetRate", 80},
                                                          {"targetPercent", true}}
                                           << " -l 80% -wf -k" << " -m ";
        QTest::newRow("percentage minimum")
                << QVariantMap{{"minRate", 5}, {"minPercent", true}} << " -l 10000 -m 5% -wf -k"
                << "";
        // Priority 1 changes two things under the default policy: "fair" becomes "high" and "-U"
        // drops from 2 to 1. Under the fixed policy of the next row only "-U" changes.
        QTest::newRow("fair high priority") << QVariantMap{{"priority", 1}}
                                            << " --policy=high -U  1 " << "";
        QTest::newRow("fixed policy") << QVariantMap{{"policy", 0}, {"priority", 1}}
                                      << " --policy=fixed -U  1 " << "";
        QTest::newRow("trickle policy") << QVariantMap{{"policy", 2}} << " --policy=low " << "";
        // A policy number outside the handled ones falls back to "fair" instead of failing.
        QTest::newRow("unknown policy") << QVariantMap{{"policy", 7}} << " --policy=fair " << "";
        // Value 5 drops "-k" together with its trailing blank, so "-l 10000" is followed by a
        // single blank before "-M", where the other rows have two after the "-k" value.
        QTest::newRow("no resume check") << QVariantMap{{"resumeCheck", 5}} << " -l 10000 -M "
                                         << " -k";
        QTest::newRow("full resume check") << QVariantMap{{"resumeCheck", 3}} << " -k 3  -M " << "";
        QTest::newRow("debug and log folder")
                << QVariantMap{{"logLevel", 1}, {"logDir", "/var/log/x"}}
                << QString(" -D -L \"/var/log/x\" -P 22 ") << "";
        QTest::newRow("most debug") << QVariantMap{{"logLevel", 2}} << QString(" -DDD -P 22 ")
                                    << "";
        // The neighbouring options are part of the text, which pins the key option between the two
        // ports.
        QTest::newRow("public key") << QVariantMap{{"authMode", 1}}
                                    << QString(" -P 22 -i \"%1/etc/brenmarweb_id_dsa.openssh\" "
                                               "-O 33001 ")
                                               .arg(root)
                                    << "";
        QTest::newRow("no cipher") << QVariantMap{{"cipher", 0}} << " -O 33001 -T --policy" << "";
        // Turning the automatic size off without giving one yields 1492.
        QTest::newRow("datagram size and path creation")
                << QVariantMap{{"autoMtu", false}, {"createPath", true}} << " -Z 1492 -d -k 2 "
                << "";
        // An unset port gives no "-t" rather than "-t 0". The certificate and key paths come from
        // the install root, not from the request.
        QTest::newRow("http fallback without port or proxy")
                << QVariantMap{{"httpFallback", true}}
                << QString(" -k 2  -y 1  -I \"%1/etc/brenmar_web_cert.pem\" -Y "
                           "\"%1/etc/brenmar_web_key.pem\" -M ")
                           .arg(root)
                << " -t ";
        QTest::newRow("http fallback with port and proxy")
                << QVariantMap{{"httpFallback", true},
                               {"httpFallbackPort", 8443},
                               {"httpProxyHost", "px"},
                               {"httpProxyPort", 3128}}
                << " -y 1  -t 8443 -x \"px:3128\" -I " << "";
        QTest::newRow("engine proxy")
                << QVariantMap{{"proxyType", "DNAT"}, {"proxyHost", "10.0.0.9"}, {"proxyPort", 9091}}
                << " -k 2  --proxy \"dnat://10.0.0.9:9091\"  -M " << "";
        // The user goes before the host with an "@", and an unset port leaves out the colon as
        // well.
        QTest::newRow("engine proxy with user")
                << QVariantMap{{"proxyType", "dnats"}, {"proxyUser", "pu"}, {"proxyHost", "h"}}
                << " --proxy \"dnats://pu@h\" " << "";
        // The direction decides the mode: 1 sends and encrypts, while the default receives and
        // decrypts, as the next row shows.
        QTest::newRow("encrypting upload")
                << QVariantMap{{"passphrase", "s"}, {"contentProtection", true}, {"direction", 1}}
                << " -k 2  --file-crypt=encrypt  -M " << "--mode=recv";
        QTest::newRow("decrypting download")
                << QVariantMap{{"passphrase", "s"}, {"contentProtection", true}}
                << " --file-crypt=decrypt  -M " << "";
        // A passphrase alone is not enough; the option needs content protection to be switched on
        // too.
        QTest::newRow("passphrase without protection") << QVariantMap{{"passphrase", "s"}}
                                                       << " -M " << "--file-crypt";
        QTest::newRow("upload") << QVariantMap{{"direction", 1}} << "\"10.0.0.5\" --mode=send " << "";
        // Each quote inside a quoted value is written as three. QProcess's command splitting turns
        // such a triple back into one literal quote, so "a" in the tags arrives with its quotes.
        QTest::newRow("tags") << QVariantMap{{"tags", "{ \"a\" : 1 }"}}
                              << " --mode=recv --tags=\"{ \"\"\"a\"\"\" : 1 }\" --file-manifest"
                              << "";
        QTest::newRow("user with a quote") << QVariantMap{{"user", "u\"1"}}
                                           << " --user=\"u\"\"\"1\" --host" << "";
        // A missing final slash is added, and the next row shows that an existing one is not
        // doubled. A root of blanks only counts as none and drops the option.
        QTest::newRow("source root") << QVariantMap{{"sourceRoot", "/data"}}
                                     << " --source-prefix=\"/data/\" --file-list" << "";
        QTest::newRow("source root with slash") << QVariantMap{{"sourceRoot", "/data/"}}
                                                << " --source-prefix=\"/data/\" --file-list" << "";
        QTest::newRow("blank source root") << QVariantMap{{"sourceRoot", "  "}} << " --file-list"
                                           << "--source-prefix";
        // An empty root becomes "/", which is why argumentPieces() accepts two endings for the
        // command line.
        QTest::newRow("no destination root") << QVariantMap{{"destinationRoot", ""}}
                                             << "/paths.utf8\" /" << "Desktop";
        // The pair option replaces the list option; the two do not appear together.
        QTest::newRow("file pairs") << QVariantMap{{"pairs", true}}
                                    << " --file-pair-list=\"" << "--file-list";
    }

    void argumentPieces()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, present);
        QFETCH(QString, absent);

        auto transfer = makeTransfer();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            // A key that setters() does not know fails the row by its name, before the lookup
            // would hand back an empty entry to be called.
            QVERIFY2(setters().contains(it.key()), qPrintable(it.key()));
            setters().value(it.key())(*transfer, it.value());
        }
        const QString arguments = transfer->buildArguments();
        QVERIFY2(arguments.contains(present), qPrintable(arguments));
        if (!absent.isEmpty())
            QVERIFY2(!arguments.contains(absent), qPrintable(arguments));
        // Whatever options a row adds, the destination has to stay the last argument.
        QVERIFY(arguments.endsWith(QLatin1String("\"/home/u1/Desktop\""))
                || arguments.endsWith(QLatin1String(" /")));
    }

    void unusableStartsFail_data()
    {
        QTest::addColumn<QString>("userString");
        QTest::addColumn<QVariantList>("paths");
        QTest::addColumn<QString>("destinationRoot");
        QTest::addColumn<QString>("logged");

        // A usable path list, so the rows that take it can fail only through their destination
        // root or user string.
        const QVariantList one{QVariantMap{{"source", "a"}, {"destination", ""}}};
        // The first entry has a destination and so makes the list one of pairs. The second has
        // none, and the message counts from zero: "destination 1".
        QTest::newRow("mixed list kinds")
                << "t1"
                << QVariantList{QVariantMap{{"source", "a"}, {"destination", "A"}},
                                QVariantMap{{"source", "b"}, {"destination", ""}}}
                << "/dl"
                << "Error: Transfer::getResolvedPaths() - destination 1 is empty but first "
                   "element was parsed as --file-pairs-list.";
        // The list file holds one path per line, so a break inside a path would turn "a\nb" into
        // two entries. The next row applies the same rule to a destination and to a carriage
        // return.
        QTest::newRow("line break in a source")
                << "t2" << QVariantList{QVariantMap{{"source", "a\nb"}, {"destination", ""}}}
                << "/dl" << "Error: Transfer::getResolvedPaths() - path 0 holds a line break or NUL.";
        QTest::newRow("carriage return in a destination")
                << "t3" << QVariantList{QVariantMap{{"source", "a"}, {"destination", "A\r"}}}
                << "/dl" << "Error: Transfer::getResolvedPaths() - path 0 holds a line break or NUL.";
        QTest::newRow("no paths") << "t4" << QVariantList() << "/dl"
                                  << "Error: Transfer::getResolvedPaths() - paths is empty.";
        // The root is the last argument and carries no option name, so one that begins with "-"
        // could be taken for an option.
        QTest::newRow("destination root like an option")
                << "t5" << one << "--mode=send"
                << "Error: File list type is invalid. The destination root must not begin with "
                   "\"-\".";
        // The user string follows "-u" on the command line and names the default work folder. A
        // blank or a ".." is therefore refused before either use.
        QTest::newRow("user string with a blank")
                << "t 6" << one << "/dl"
                << "Error: Kest2Transfer::startProcess() - the user string is not usable in a "
                   "path or on the command line.";
        QTest::newRow("user string climbing up")
                << ".." << one << "/dl"
                << "Error: Kest2Transfer::startProcess() - the user string is not usable in a "
                   "path or on the command line.";
    }

    void unusableStartsFail()
    {
        QFETCH(QString, userString);
        QFETCH(QVariantList, paths);
        QFETCH(QString, destinationRoot);
        QFETCH(QString, logged);

        auto transfer = makeTransfer(userString);
        // Replaces the path that makeTransfer() added, so the "no paths" row really has an empty
        // list.
        transfer->setPaths(paths);
        transfer->setDestinationRoot(destinationRoot);
        expectStartRefused(transfer.get(), userString, logged);
    }

    // A disk that fills up under the path list: the engine must not start on part of it.
    void aPathListTheDiskCannotHoldFailsTheStart()
    {
        QVERIFY(QDir().mkpath(work()));
        // Writing to this Linux device always fails with "no space left". The link has to carry
        // the list's own name and exist before the start, so that writing the list runs into it.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), work() + "/paths.utf8"));
        auto transfer = makeTransfer();
        expectStartRefused(transfer.get(), QStringLiteral("t42"),
                           "Error: Failed to write to file. (Reason: No space left on device)");
    }

    // A path added to the request one by one keeps a NUL; the list refuses it like a line break.
    void nulInAnAddedPathIsRefused()
    {
        auto transfer = makeTransfer();
        KestRequest request = transfer->request();
        // The example path is removed first, which makes the bad path number 0 in the message.
        request.setPaths({});
        // Built from three pieces because a NUL inside a plain literal would end the string early
        // in many conversions.
        request.addPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString());
        transfer->setRequest(request);
        LogRecorder log(Ux::Core::Logger::Error);
        QStringList sources;
        QStringList destinations;
        QVERIFY(!transfer->getResolvedPaths(sources, destinations));
        QCOMPARE(log.lines(), QStringList{"Error: Transfer::getResolvedPaths() - path 0 holds a "
                                          "line break or NUL."});
        // A refusal must not hand the caller a partly filled list.
        QVERIFY(sources.isEmpty());
    }

    void engineGetsCommandLineAndEnvironment()
    {
        // The token is set in this process but not on the transfer. It must not reach the engine,
        // as the comparison with just the cookie and the password shows.
        qputenv("BRENMAR_SCP_TOKEN", "inherited-token");
        const QString record = _dir->filePath(QStringLiteral("record.txt"));
        qputenv("IDLE_ENGINE_RECORD", record.toLocal8Bit());
        auto transfer = makeTransfer();
        // The user holds both a blank and quotes, the hard case for quoting: it has to reach the
        // engine as one argument with its quotes intact.
        transfer->setCredentials(QStringLiteral("u \"q\""), QStringLiteral("pw-secret"));
        transfer->setCookie(QStringLiteral("c-secret"));
        LogRecorder log(Ux::Core::Logger::Info);
        transfer->requestStart();
        // The engine starts from the event loop, so the test polls while events run. The variable
        // may be unset only after the record exists, since the engine inherits it.
        QTRY_VERIFY(QFile::exists(record));
        qunsetenv("IDLE_ENGINE_RECORD");
        qunsetenv("BRENMAR_SCP_TOKEN");

        const QStringList lines = readLines(record);
        QStringList arguments;
        QStringList environment;
        // Both kinds of line have a prefix of four characters: "arg:-P" is cut to "-P" and goes to
        // the arguments, and a line with another prefix goes to the environment.
        for (const QString& line : lines)
            (line.startsWith("arg:") ? arguments : environment).append(line.mid(4));
        // What the program received after splitting: the doubled blanks and the outer quotes of
        // the command line are gone.
        const QStringList expected{"-P", "22", "-O", "33001", "--policy=fair", "-U", "2", "-l",
                                   "10000", "-k", "2", "-M", port(), "-u", "t42",
                                   "--ignore-host-key", "--user=u \"q\"", "--host=10.0.0.5",
                                   "--mode=recv", "--file-manifest=text",
                                   "--file-manifest-path=" + work(),
                                   "--file-list=" + work() + "/paths.utf8", "/home/u1/Desktop"};
        QCOMPARE(arguments, expected);
        // Sorted because the order of environment entries carries no meaning.
        environment.sort();
        QCOMPARE(environment,
                 (QStringList{"BRENMAR_SCP_COOKIE=c-secret", "BRENMAR_SCP_PASS=pw-secret"}));
        // The secrets travel in the environment, and neither may show up in the log, although the
        // command itself is logged.
        QVERIFY(!log.contains("pw-secret"));
        QVERIFY(!log.contains("c-secret"));
        QVERIFY(log.contains("Info: Spawning KEST transfer (command: \"" IDLE_ENGINE "\"  -P 22"));
        QCOMPARE(readAll(work() + "/paths.utf8"), QByteArray("remote/a.txt\n"));
        QCOMPARE(QFileInfo(work()).permissions() & OwnerGroupOther, OwnerOnly);
    }

    void workFoldersArePrivate_data()
    {
        // The last column lists the folders that must end up closed to group and others, the
        // parents the call had to create included.
        QTest::addColumn<QString>("folder"); // in the test's folder
        QTest::addColumn<bool>("existedOpen");
        QTest::addColumn<bool>("forDestinations");
        QTest::addColumn<QStringList>("ownerOnly");

        QTest::newRow("missing parents")
                << "a/b/t42" << false << false << QStringList{"a", "a/b", "a/b/t42"};
        // The folder already exists with read and execute access for group and others; the call
        // has to narrow it, not merely accept it.
        QTest::newRow("an open folder") << "t42" << true << false << QStringList{"t42"};
        QTest::newRow("made again for the destinations")
                << "c/t42" << false << true << QStringList{"c", "c/t42"};
    }

    void workFoldersArePrivate()
    {
        QFETCH(QString, folder);
        QFETCH(bool, existedOpen);
        QFETCH(bool, forDestinations);
        QFETCH(QStringList, ownerOnly);

        auto transfer = makeTransfer();
        transfer->setWorkFolder(_dir->filePath(folder));
        if (existedOpen) {
            QVERIFY(QDir().mkpath(_dir->filePath(folder)));
            // Set explicitly because the mode that mkpath() gives depends on the process's umask,
            // and the folder has to be open for the row to mean something.
            QVERIFY(QFile::setPermissions(_dir->filePath(folder), OwnerOnly | QFile::ReadGroup
                                                                          | QFile::ExeGroup
                                                                          | QFile::ReadOther
                                                                          | QFile::ExeOther));
        }
        if (forDestinations) {
            // Kept outside the work folder, which must still be missing so that writing the
            // destinations has to create it.
            const QString manifest = _dir->filePath(QStringLiteral("manifest.txt"));
            QFile file(manifest);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One completed file is needed, as writeDestinationsFile() returns false when the
            // manifest lists none.
            file.write("\"/d/a\" 1 completed\n");
            file.close();
            transfer->setManifestFile(manifest);
            QVERIFY(transfer->writeDestinationsFile());
        } else {
            QVERIFY(transfer->createPathFiles());
        }
        for (const QString& each : ownerOnly)
            QCOMPARE(QFileInfo(_dir->filePath(each)).permissions() & OwnerGroupOther, OwnerOnly);
    }

    // The engine is killed when its agent dies, however the agent dies.
    void engineDiesWithTheAgent()
    {
        // A second process acts as the agent and starts the engine, because the test cannot kill
        // itself. The engine reports its process id through this file, named in the environment it
        // inherits.
        const QString pidFile = _dir->filePath(QStringLiteral("engine.pid"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("IDLE_ENGINE_PIDFILE"), pidFile);
        QProcess agent;
        agent.setProcessEnvironment(environment);
        agent.setStandardOutputFile(QProcess::nullDevice());
        agent.setStandardErrorFile(QProcess::nullDevice());
        agent.start(QStringLiteral(ENGINE_OWNER),
                    {QStringLiteral(IDLE_ENGINE), _dir->filePath(QStringLiteral("work"))});
        QVERIFY(agent.waitForStarted());
        // Waits for content and not just for the file, which exists for a moment before the id is
        // written.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        // Text that is no number converts to 0, and kill() with 0 would address the test's own
        // process group. The id must also differ from the agent's, or the test would watch the
        // wrong process.
        QVERIFY(pid > 0 && pid != agent.processId());
        // Without this check an engine that had already died by itself would let the last check
        // pass.
        QVERIFY(!processIsGone(pid));
        // An engine that outlived a failed check would idle for good.
        const auto reap = qScopeGuard([pid] {
            if (!processIsGone(pid))
                ::kill(pid_t(pid), SIGKILL);
        });
        // Sends SIGKILL on Unix, which the agent cannot catch, so no cleanup code of its own can
        // end the engine.
        agent.kill();
        QVERIFY(agent.waitForFinished());
        // The engine's death follows the agent's with a delay, and a zombie counts as gone because
        // its new parent may take a while to reap it.
        QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 10000);
    }

    void pathListFiles_data()
    {
        QTest::addColumn<QVariantList>("paths");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("option");

        // A missing destination and an empty one mean the same, so all three entries form a plain
        // list.
        QTest::newRow("file list")
                << QVariantList{QVariantMap{{"source", "a"}}, QVariantMap{{"source", "b/c d"}},
                                QVariantMap{{"source", "e"}, {"destination", ""}}}
                << QByteArray("a\nb/c d\ne\n") << " --file-list=";
        // Sources and destinations alternate line by line: "a" goes to "x/A", then "b" to "B".
        QTest::newRow("file pairs")
                << QVariantList{QVariantMap{{"source", "a"}, {"destination", "x/A"}},
                                QVariantMap{{"source", "b"}, {"destination", "B"}}}
                << QByteArray("a\nx/A\nb\nB\n") << " --file-pair-list=";
    }

    void pathListFiles()
    {
        QFETCH(QVariantList, paths);
        QFETCH(QByteArray, content);
        QFETCH(QString, option);

        auto transfer = makeTransfer();
        transfer->setPaths(paths);
        // The call writes the file and returns its path. The arguments built afterwards must name
        // the same file.
        const QString file = transfer->pathListFile();
        QCOMPARE(file, work() + "/paths.utf8");
        QCOMPARE(readAll(file), content);
        QVERIFY(transfer->buildArguments().contains(option + "\"" + file + "\""));
    }

    void defaultWorkFolder()
    {
        auto transfer = makeTransfer(QStringLiteral("t-default"));
        // An empty folder selects the fallback, a folder named after the user string in the
        // system's temporary directory.
        transfer->setWorkFolder(QString());
        const QString expected = QDir::tempPath() + "/t-default";
        // A folder left there earlier would make the creation check below pass without proving
        // anything.
        QVERIFY(!QFileInfo::exists(expected));
        QVERIFY(transfer->createPathFiles());
        QCOMPARE(transfer->workFolder(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QVERIFY(transfer->cleanup());
        QVERIFY(!QFileInfo::exists(expected));
        // Cleaning up again with nothing left to remove still counts as success.
        QVERIFY(transfer->cleanup());
    }

    void manifest()
    {
        auto transfer = makeTransfer();
        QVERIFY(QDir().mkpath(work()));
        const QString manifestPath = work() + "/manifest.txt";
        QFile manifest(manifestPath);
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // Three of the six lines count. The first passes despite its carriage return, the fourth
        // because the path runs to the last quote, and the sixth as UTF-8. The second fails on the
        // dot after "completed", the third on "uncompleted" and the fifth for lack of quotes.
        manifest.write("\"/d/a.txt\" 100 completed\r\n"
                       "\"/d/b c.txt\" 5 completed.\n"
                       "\"/d/c\" 7 uncompleted\n"
                       "\"/d/x\"y\" 3 completed\n"
                       "plain 1 completed\n"
                       "\"/d/\xc3\xa9t\xc3\xa9\" 2 completed\n");
        manifest.close();
        transfer->setManifestFile(manifestPath);

        QString text;
        const QStringList expected{"/d/a.txt", "/d/x\"y", QString::fromUtf8("/d/\xc3\xa9t\xc3\xa9")};
        QCOMPARE(transfer->completedFiles(text), expected);
        // The text form holds the same paths in the same order, each ended by a line break, and is
        // exactly what the destinations file receives.
        QCOMPARE(text, expected.join('\n') + '\n');
        QVERIFY(transfer->writeDestinationsFile());
        QCOMPARE(QString::fromUtf8(readAll(transfer->destinationsFile())), text);
        QCOMPARE(transfer->destinationsFile(), work() + "/destinations.utf8");

        // Read once: a changed manifest is not read again during the run.
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write("\"/d/new\" 1 completed\n");
        manifest.close();
        QString again;
        QCOMPARE(transfer->completedFiles(again), expected);
        QCOMPARE(again, text);
    }

    void manifestWithoutCompletedFiles()
    {
        auto transfer = makeTransfer();
        QVERIFY(QDir().mkpath(work()));
        const QString manifestPath = work() + "/manifest.txt";
        QFile manifest(manifestPath);
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("\"/d/c\" 7 failed\n");
        manifest.close();
        transfer->setManifestFile(manifestPath);
        // With no completed file the call fails and leaves no empty destinations file behind.
        QVERIFY(!transfer->writeDestinationsFile());
        QVERIFY(!QFile::exists(transfer->destinationsFile()));

        LogRecorder log(Ux::Core::Logger::Error);
        transfer->setManifestFile(work() + "/missing.txt");
        // Filled beforehand to show that an unreadable manifest leaves the caller's text as it
        // was, besides giving an empty list and one error line.
        QString text = QStringLiteral("kept");
        QCOMPARE(transfer->completedFiles(text), QStringList());
        QCOMPARE(text, QString("kept"));
        QCOMPARE(log.lines().size(), 1);
        // Only the beginning is compared, since the rest of the line gives the reason reported for
        // the failed open.
        QVERIFY(log.lines().first().startsWith("Error: Error opening file: " + work()
                                               + "/missing.txt. "));
    }

    void newStartRereadsTheManifest()
    {
        auto transfer = makeTransfer();
        QVERIFY(QDir().mkpath(work()));
        const QString manifestPath = work() + "/manifest.txt";
        // The file is closed when the lambda ends, so the content is on disk before the transfer
        // reads it. A QVERIFY failing in here leaves the lambda only, not the test.
        auto writeManifest = [&](const QByteArray& line) {
            QFile file(manifestPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(line);
        };
        writeManifest("\"/d/first\" 1 completed\n");
        transfer->setManifestFile(manifestPath);
        QString text;
        // This first read fills the stored result that the new start has to discard.
        QCOMPARE(transfer->completedFiles(text), QStringList{"/d/first"});
        writeManifest("\"/d/second\" 1 completed\n");
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        transfer->requestStart();
        // Waiting for a state change makes sure the start has been processed before the manifest
        // is read again.
        QVERIFY(states.wait(5000));
        QString later;
        QCOMPARE(transfer->completedFiles(later), QStringList{"/d/second"});
    }

    void environment_data()
    {
        QTest::addColumn<QStringList>("values"); // password token cookie pass proxy pu pp
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("logged");

        // The entries come in a fixed order, and both lists are compared in that order. The log
        // names each variable but shows a value only for the proxy user; the others are secrets.
        QTest::newRow("all")
                << QStringList{"pw", "tok", "ck", "fp", "xp", "pu", "pp"}
                << QStringList{"BRENMAR_SCP_PASS=pw", "BRENMAR_SCP_TOKEN=tok",
                               "BRENMAR_SCP_COOKIE=ck", "BRENMAR_SCP_FILEPASS=fp",
                               "BRENMAR_PROXY_PASS=xp", "BRENMAR_SCP_PROXY_AUTH_USER=pu",
                               "BRENMAR_SCP_PROXY_AUTH_PASSWORD=pp"}
                << QStringList{"Info: Setting environment BRENMAR_SCP_PASS",
                               "Info: Setting environment BRENMAR_SCP_TOKEN",
                               "Info: Setting environment BRENMAR_SCP_COOKIE",
                               "Info: Setting environment BRENMAR_SCP_FILEPASS",
                               "Info: Setting environment BRENMAR_PROXY_PASS",
                               "Info: Setting environment BRENMAR_SCP_PROXY_AUTH_USER = pu",
                               "Info: Setting environment BRENMAR_SCP_PROXY_AUTH_PASSWORD"};
        QTest::newRow("none") << QStringList{"", "", "", "", "", "", ""} << QStringList()
                              << QStringList();
        // The proxy user and password are set together or not at all, so a user without a password
        // gives neither an entry nor a log line.
        QTest::newRow("proxy user without password")
                << QStringList{"", "tok", "", "", "", "pu", ""}
                << QStringList{"BRENMAR_SCP_TOKEN=tok"}
                << QStringList{"Info: Setting environment BRENMAR_SCP_TOKEN"};
    }

    void environment()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, logged);

        // Inherited variables with this prefix must be dropped even when the transfer sets no
        // value, which the "none" row shows by expecting no entry at all.
        qputenv("BRENMAR_SCP_PASS", "inherited");
        qputenv("BRENMAR_OTHER", "inherited");
        LogRecorder log(Ux::Core::Logger::Trace);
        // "hu" and "hp" occur in no expected entry or log line, so these two arguments must add
        // nothing under the prefix.
        const QStringList environment = KestTransfer::buildEnvironment(
                values[0], values[1], values[2], values[3], values[4], "hu", "hp", values[5],
                values[6]);
        qunsetenv("BRENMAR_SCP_PASS");
        qunsetenv("BRENMAR_OTHER");
        QStringList ours;
        for (const QString& entry : environment) {
            if (entry.startsWith("BRENMAR_"))
                ours.append(entry);
        }
        QCOMPARE(ours, entries);
        QCOMPARE(log.lines(), logged);
        // Variables without the prefix are passed on unchanged.
        QVERIFY(environment.contains("HOME=" + qEnvironmentVariable("HOME")));
    }

    void testLogin_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("success");

        // The two programs ignore their arguments and exit with 0 and 1, so the exit code alone
        // decides the login result.
        QTest::newRow("accepted") << "/bin/true" << true;
        QTest::newRow("refused") << "/bin/false" << false;
    }

    void testLogin()
    {
        QFETCH(QString, program);
        QFETCH(bool, success);

        auto transfer = makeTransfer();
        transfer->setEngineProgram(program);
        LogRecorder log(Ux::Core::Logger::Info);
        QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
        transfer->testCredentials();
        // The state changes inside the call, before the event loop runs. It stays the same after
        // the result, as the later check shows: a test login does not end in a finished or failed
        // state.
        QCOMPARE(transfer->state(), int(KestTransfer::Authenticating));
        QVERIFY(result.wait(5000));
        QCOMPARE(result.first().at(0).toBool(), success);
        QCOMPARE(transfer->state(), int(KestTransfer::Authenticating));
        QCOMPARE(log.count(QStringLiteral("Info: Testing Transfer credentials (command: \"%1\"  "
                                          "--mode=test-login --user=\"u1\" --host=\"10.0.0.5\" "
                                          "-P 22 --ignore-host-key).")
                                   .arg(program)),
                 1);
        // The command line of a test login carries the user but not the password, and the log must
        // not reveal it either.
        QVERIFY(!log.contains("pw"));
    }

    void testLoginArguments_data()
    {
        QTest::addColumn<bool>("publicKey");
        QTest::addColumn<QString>("arguments");

        // The user is a"b, so its quote is tripled as in the transfer arguments.
        QTest::newRow("password") << false
                                  << " --mode=test-login --user=\"a\"\"\"b\" --host=\"h\" -P 2222 "
                                     "--ignore-host-key";
        QTest::newRow("public key")
                << true
                << " --mode=test-login --user=\"a\"\"\"b\" --host=\"h\" -P 2222 --ignore-host-key "
                   "-i \""
                           + installRoot() + "/etc/brenmarweb_id_dsa.openssh\"";
    }

    void testLoginArguments()
    {
        QFETCH(bool, publicKey);
        QFETCH(QString, arguments);
        QCOMPARE(KestTransfer::testLoginArguments("h", 2222, "a\"b", publicKey), arguments);
    }

    void cancelledTestLoginReportsNothing()
    {
        auto transfer = makeTransfer();
        QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
        QSignalSpy finished(transfer.get(), &KestTransfer::finished);
        transfer->testCredentials();
        // Cancelling takes effect at once: the state and the single finished signal are checked
        // without running the event loop.
        transfer->cancel();
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
        QCOMPARE(finished.count(), 1);
        // Gives a late result from the stopped program 300 ms to arrive; none may.
        QVERIFY(!result.wait(300));
        // The next test unblocks the process's signals again.
        transfer->setEngineProgram(QStringLiteral("/bin/true"));
        transfer->testCredentials();
        QVERIFY(result.wait(5000));
        QCOMPARE(result.first().at(0).toBool(), true);
    }

    void testLoginFailingToStart()
    {
        auto transfer = makeTransfer();
        // The directory is new and empty, so the program cannot exist and the process fails to
        // start.
        transfer->setEngineProgram(_dir->filePath("missing/kestxfer"));
        QSignalSpy result(transfer.get(), &KestTransfer::testCredentialsResult);
        QSignalSpy failed(transfer.get(), &KestTransfer::error);
        transfer->testCredentials();
        QVERIFY(failed.wait(5000));
        QCOMPARE(transfer->errorCode(), 1001);
        // A program that never ran says nothing about the credentials, so it is reported as error
        // 1001 and not as a refused login.
        QCOMPARE(result.count(), 0);
    }

    void installPaths()
    {
        // The install root is the parent of the folder holding the running program, here the test
        // itself, and the other paths are derived from it.
        QDir bin(QCoreApplication::applicationDirPath());
        QVERIFY(bin.cdUp());
        QCOMPARE(installRoot(), bin.absolutePath());
        QCOMPARE(enginePath(), bin.absolutePath() + "/bin/kestxfer");
        QCOMPARE(sshKeyFile(), bin.absolutePath() + "/etc/brenmarweb_id_dsa.openssh");
        QCOMPARE(httpFallbackCertFile(), bin.absolutePath() + "/etc/brenmar_web_cert.pem");
        QCOMPARE(httpFallbackKeyFile(), bin.absolutePath() + "/etc/brenmar_web_key.pem");
        QCOMPARE(makeTransfer()->mgmtVersion(), quint16(2));
        // Without setEngineProgram(), which makeTransfer() calls, the transfer falls back to the
        // installed engine.
        auto plain = std::unique_ptr<KestTransfer>(createKestTransfer(KestRequest()));
        QCOMPARE(plain->engineProgram(), enginePath());
    }
};

SKYLET_TEST_MAIN(TestKest2Transfer)
#include "tst_kest2transfer.moc"
