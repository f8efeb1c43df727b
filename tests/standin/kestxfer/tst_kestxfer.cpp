/*
 * Runs the kestxfer program as a child process and checks what it does from three sides: its exit
 * code, the files it leaves behind, and the messages it sends to an agent object living in the
 * test process. A test fills a temporary remote root and a list file, adjusts the environment,
 * starts the program and waits for it to end. The environment is handed over at start, so settings
 * have to be made before that, while agent commands such as CANCEL or RATE are sent once a message
 * shows that the run has got far enough. Each test builds its own fixture, so no files or messages
 * carry over from one test to the next.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include "AgentSide.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using SkyletTest::writeAll;

namespace {

// Upper bound for each wait on a run or a message; a wait ends as soon as its condition holds, so
// a generous value costs time only on failure.
const int RunTimeoutMs = 30000;
// Passed with -u, expected back as UserStr in INIT, and part of the log file name that
// recordHoldsNoSecret opens.
const char UserString[] = "b1e0c5d2-0000-4000-8000-00000000000a";

// Repeatable test data: byte i is seed + (i * 7) % 61, so seed 'a' starts with 'a', 'h', 'o'. As 7
// and 61 share no factor, the pattern repeats only after 61 bytes. Two different seeds below
// differ at every position, which lets resumeCheck build a part that matches the source nowhere.
QByteArray content(int size, char seed)
{
    // The buffer starts with undefined bytes, so the loop has to write every one of them.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7) % 61);
    return bytes;
}

// Returns the marker "<missing>" when the file can't be opened, so that a comparison tells an
// absent file from an empty one. askedPassword relies on this to prove that a refused run wrote
// nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A file list as the agent writes it: one path per line, each line ended.
QByteArray listText(const QStringList& lines)
{
    // An empty list gives an empty text without a lone line end, which is what the "nothing to
    // transfer" row of failures needs.
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

// The completed files of a manifest, read the way the agent reads them.
QStringList completedFiles(const QString& manifest)
{
    // A line counts only if it starts with a quoted path and ends with the whole word "completed".
    // The last piece after the split and the "<missing>" marker don't match, so an absent manifest
    // gives an empty list.
    static const QRegularExpression completed(QStringLiteral("^\".+\".+\\bcompleted\\b$"));
    QStringList files;
    for (const QByteArray& line : readFile(manifest).split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Takes the text between the first and the last quote. For a line starting with "/a/b" in
        // quotes the last quote is at index 5, so mid(1, 4) returns /a/b.
        if (completed.match(text).hasMatch())
            files.append(text.mid(1, text.lastIndexOf(QLatin1Char('"')) - 1));
    }
    return files;
}

} // namespace

// One engine run against a test agent: a temporary remote root, local folder and work folder.
class EngineRunFixture
{
public:
    // Prepares the folders and the environment that the tests start from; it doesn't start the
    // program. The temporary folder is a member, so it already exists when this body asks for
    // paths inside it.
    EngineRunFixture()
    {
        QDir().mkpath(remote());
        QDir().mkpath(local());
        QDir().mkpath(work());
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        // Variables with these two prefixes steer the program, so any that are set in the shell
        // running the tests are left out. Otherwise a password or a setting from there could
        // change a result. The rest of the system environment is kept.
        for (const QString& name : system.keys()) {
            if (!name.startsWith(QLatin1String("BRENMAR_")) && !name.startsWith(QLatin1String("KESTXFER_STANDIN_")))
                environment.insert(name, system.value(name));
        }
        environment.insert(QStringLiteral("KESTXFER_STANDIN_ROOT"), remote());
        // A short interval lets quick copies and waits for STATS finish soon;
        // statisticsKeepTheirCadence replaces it with a longer one that it can measure.
        environment.insert(QStringLiteral("KESTXFER_STANDIN_STATS_INTERVAL_MS"), QStringLiteral("20"));
        environment.insert(QStringLiteral("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS"), QStringLiteral("3000"));
        environment.insert(QStringLiteral("KESTXFER_STANDIN_RECORD"), recordFile());
        // Gives each run a password without the agent being asked. Tests about missing credentials
        // or about the password query have to unset it first.
        environment.insert(QStringLiteral("BRENMAR_SCP_PASS"), QStringLiteral("pw-default"));
    }

    QString remote() const { return _dir.path() + QStringLiteral("/remote"); }
    QString local() const { return _dir.path() + QStringLiteral("/local"); }
    QString work() const { return _dir.path() + QStringLiteral("/work"); }
    QString listFile() const { return work() + QStringLiteral("/paths.utf8"); }
    QString recordFile() const { return _dir.path() + QStringLiteral("/record.jsonl"); }

    // Changes only the prepared environment. start() copies it into the process, so a call after
    // that has no effect on the running program.
    void set(const QString& name, const QString& value) { environment.insert(name, value); }
    void unset(const QString& name) { environment.remove(name); }

    // The agent's argument list for a transfer of the list file.
    QStringList arguments(const QString& mode, bool pairs, const QString& destinationRoot,
                          const QStringList& extra = {}, const QString& sourcePrefix = QString()) const
    {
        // The options in extra go in before the management port and the list options, and the
        // destination root comes last as the one bare path. withoutManagementPortExitsAtOnce
        // depends on the port being the element right after "-M".
        QStringList list = {"-P", "22", "-O", "33001", "--policy=fair", "-U", "2"};
        list += extra;
        list += {"-M", QString::number(agent.port()), "-u", UserString, "--ignore-host-key", "--user=u1",
                 "--host=127.0.0.1", "--mode=" + mode, "--file-manifest=text", "--file-manifest-path=" + work()};
        // Without a prefix the option is left out altogether instead of being passed with an empty
        // value.
        if (!sourcePrefix.isEmpty())
            list += "--source-prefix=" + sourcePrefix;
        // The same file serves both forms. With pairs its lines alternate between source and
        // destination, as in uploadOfPairsCreatesThePath; otherwise each line is a source.
        list += (pairs ? "--file-pair-list=" : "--file-list=") + listFile();
        list += destinationRoot;
        return list;
    }

    // Has to be called before start() for a transfer, since the arguments carry only the path of
    // the list and not its contents.
    bool writeList(const QStringList& lines) const { return writeAll(listFile(), listText(lines)); }

    // Launches the program from the stage folder with the environment as it stands now, and
    // doesn't wait for it. All three standard streams go to the null device, so tests judge a run
    // by its exit code, files and messages; recordHoldsNoSecret also checks that the program saw
    // the streams this way.
    void start(const QStringList& arguments)
    {
        process.setProgram(SkyletTest::IsolatedEnvironment::stageDir() + QStringLiteral("/bin/kestxfer"));
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
    }

    // Also true before start(), so waiting on it makes sense only after the process has been
    // launched.
    bool finished() const { return process.state() == QProcess::NotRunning; }
    // A crash gives -1, which no test expects, so it can't pass for an ordinary failure such as
    // exit code 1.
    int exitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }

    QProcessEnvironment environment;
    QProcess process;
    AgentSide agent;

private:
    QTemporaryDir _dir;
};

// This is a macro because the Qt check returns from the function it stands in; inside a helper
// function, a timeout would end the helper and the test would carry on. It also keeps processing
// events while it polls, so objects in the test process can work during the wait.
#define WAIT_FOR_EXIT(run) QTRY_VERIFY_WITH_TIMEOUT((run).finished(), RunTimeoutMs)

// Qt Test calls each private slot as a test. A slot whose name ends in _data fills a table, and
// the slot without that ending then runs once per row, reading the columns by name with QFETCH.
class TestKestxfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downloadOfNestedFolders()
    {
        EngineRunFixture run;
        // QMap keeps its keys sorted, which the manifest comparison at the end uses: the expected
        // paths come out in order without a sort of their own. The sizes include a single byte and
        // a file of 200000 bytes.
        const QMap<QString, QByteArray> files = {
            {"data/a.txt", content(3000, 'a')},
            {"data/sub/b.bin", content(200000, 'b')},
            {"data/sub/deeper/c.txt", content(1, 'c')},
            {"top.txt", content(10, 't')},
        };
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeAll(run.remote() + "/" + it.key(), it.value()));
        // A folder without files appears in no file message or byte count, so its arrival has to
        // be checked on its own after the run.
        QVERIFY(QDir().mkpath(run.remote() + "/data/empty"));
        QVERIFY(run.writeList({"data", "top.txt"}));
        run.start(run.arguments("recv", false, run.local(), {"-l", "500000"}, "/"));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(!run.agent.invalid);

        for (auto it = files.begin(); it != files.end(); ++it)
            QCOMPARE(readFile(run.local() + "/" + it.key()), it.value());
        QVERIFY(QFileInfo(run.local() + "/data/empty").isDir());

        const QStringList types = run.agent.types();
        QCOMPARE(types.mid(0, 3), (QStringList{"INIT", "SESSION", "NOTIFICATION"}));
        QCOMPARE(types.last(), QStringLiteral("DONE"));
        // One STOP for each of the four files; the three folders and the empty one add none.
        QCOMPARE(run.agent.count("STOP"), 4);
        // Statistics follow their cadence, not the files: a copy this fast may send only one.
        QVERIFY(run.agent.has("STATS"));
        QCOMPARE(run.agent.last("INIT").value("UserStr"), QString(UserString));
        QVERIFY(!run.agent.last("INIT").value("SessionId").isEmpty());
        QCOMPARE(run.agent.last("SESSION").value("Encryption"), QStringLiteral("yes"));

        const ReceivedMessage notification = run.agent.last("NOTIFICATION");
        // The announced total is 3000 + 200000 + 1 + 10 = 203011 bytes, so the folder has to be
        // walked before NOTIFICATION is sent.
        QCOMPARE(notification.number("PreTransferBytes"), quint64(203011));
        QCOMPARE(notification.number("PreTransferFiles"), quint64(4));
        // A plain number given with -l comes back unchanged, unlike the percentages in
        // rateChangeIsConfirmed. No -m is passed, so the minimum rate is expected to be 0.
        QCOMPARE(notification.value("Rate"), QStringLiteral("500000"));
        QCOMPARE(notification.value("MinRate"), QStringLiteral("0"));
        QCOMPARE(notification.value("Adaptive"), QStringLiteral("Adaptive"));
        QCOMPARE(notification.value("Priority"), QStringLiteral("2"));
        QCOMPARE(notification.value("Transport"), QStringLiteral("UDP"));

        // Progress only grows, and never past the announced total.
        quint64 previousBytes = 0;
        quint64 previousTime = 0;
        for (const ReceivedMessage& message : run.agent.all("STATS")) {
            QVERIFY(message.number("Written") <= message.number("Size"));
            // FileBytes is the running total over all files, while Written and Size describe the
            // current one. That is why only FileBytes is compared with the previous message.
            QVERIFY(message.number("FileBytes") <= quint64(203011));
            QVERIFY(!message.value("Elapsedusec").isEmpty());
            QVERIFY(message.number("FileBytes") >= previousBytes);
            QVERIFY(message.number("Elapsedusec") >= previousTime);
            previousBytes = message.number("FileBytes");
            previousTime = message.number("Elapsedusec");
        }

        const ReceivedMessage done = run.agent.last("DONE");
        QCOMPARE(done.number("FileBytes"), quint64(203011));
        // Nothing was present locally, so the bytes moved equal the bytes of the files. The two
        // numbers part ways once a file is resumed, as resumeCheck shows.
        QCOMPARE(done.number("TransferBytes"), quint64(203011));
        QStringList expected;
        for (const QString& name : files.keys())
            expected.append(run.local() + "/" + name);
        // The order of lines in the manifest is not part of the check, so the paths are sorted
        // before the comparison.
        QStringList completed = completedFiles(done.value("ManifestFile"));
        completed.sort();
        QCOMPARE(completed, expected);
        QVERIFY(done.value("ManifestFile").startsWith(run.work() + "/"));
        QVERIFY(!QFile::exists(run.work() + "/destinations.utf8"));
    }

    // Statistics keep their cadence across file boundaries, and a file's end adds no sample of
    // its own: the agent measures the rate between statistics.
    void statisticsKeepTheirCadence()
    {
        EngineRunFixture run;
        constexpr quint64 IntervalUsec = 50000;
        // Slows the copy so that it lasts over several intervals. Taken as kilobits per second,
        // 8000 makes the 400000 bytes last about 0.4 seconds, or some eight intervals of 50 ms.
        run.set("KESTXFER_STANDIN_LINK_KBPS", "8000");
        // The setting is in milliseconds and Elapsedusec in microseconds, so 50000 is passed as
        // "50".
        run.set("KESTXFER_STANDIN_STATS_INTERVAL_MS", QString::number(IntervalUsec / 1000));
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            names.append(QStringLiteral("f%1.bin").arg(i));
            QVERIFY(writeAll(run.remote() + "/" + names.last(), content(100000, char('a' + i))));
        }
        QVERIFY(run.writeList(names));
        run.start(run.arguments("recv", false, run.local()));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 0);

        const QList<ReceivedMessage> stats = run.agent.all("STATS");
        // Without a minimum the loop below could pass with nothing to compare; three messages give
        // at least two gaps.
        QVERIFY(stats.size() >= 3);
        for (qsizetype i = 1; i < stats.size(); ++i) {
            // The gap comes from the times the program reports and not from when messages arrive,
            // so delays on the test's side don't disturb it.
            const quint64 gap = stats[i].number("Elapsedusec") - stats[i - 1].number("Elapsedusec");
            QVERIFY2(gap >= IntervalUsec, qPrintable(QStringLiteral("%1 us before STATS %2").arg(gap).arg(i)));
        }
        const QList<ReceivedMessage> stops = run.agent.all("STOP");
        QCOMPARE(stops.size(), names.size());
        for (const ReceivedMessage& stop : stops) {
            // The exact set of fields is compared, so a STOP that gained an Elapsedusec field, and
            // could then serve as a rate sample, would fail here.
            QStringList fields = stop.fields.keys();
            fields.sort();
            QCOMPARE(fields, (QStringList{"File", "Size", "Type", "Written"}));
        }
    }

    void uploadOfPairsCreatesThePath()
    {
        EngineRunFixture run;
        QVERIFY(writeAll(run.local() + "/docs/one.txt", content(5000, '1')));
        QVERIFY(writeAll(run.local() + "/docs/two/three.txt", content(7, '3')));
        // Two pairs: the file docs/one.txt goes to renamed.txt, and the folder docs/two goes to
        // copies/two. The folder's contents keep their names below the new one, so three.txt ends
        // up as copies/two/three.txt.
        QVERIFY(run.writeList({"docs/one.txt", "renamed.txt", "docs/two", "copies/two"}));
        run.set("KESTXFER_STANDIN_TRANSPORT", "HTTP");
        // Nothing creates /incoming/new beforehand; the run has -d, and the "missing destination
        // without -d" row of failures shows the same situation failing without it. The destination
        // is absolute but is looked up below the remote root. The source prefix turns the relative
        // sources into local paths.
        run.start(run.arguments("send", true, "/incoming/new",
                                {"-d", "-T", "-y", "1", "-I", "/opt/etc/cert.pem", "-Y", "/opt/etc/key.pem"},
                                run.local() + "/"));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(readFile(run.remote() + "/incoming/new/renamed.txt"), content(5000, '1'));
        QCOMPARE(readFile(run.remote() + "/incoming/new/copies/two/three.txt"), content(7, '3'));
        // This run passes -T; the downloads that check this field do so without -T and expect
        // "yes".
        QCOMPARE(run.agent.last("SESSION").value("Encryption"), QStringLiteral("no"));
        QCOMPARE(run.agent.last("NOTIFICATION").value("Transport"), QStringLiteral("HTTP"));
        // An upload's manifest names the local sources.
        QStringList completed = completedFiles(run.agent.last("DONE").value("ManifestFile"));
        completed.sort();
        QCOMPARE(completed, (QStringList{run.local() + "/docs/one.txt", run.local() + "/docs/two/three.txt"}));
    }

    // In each row, code is the one in the ERROR message and not the exit code. A fileCode of 0
    // means that no FILEERROR may appear, and session tells whether the run gets as far as SESSION
    // before it fails. Entries in variables have the form NAME=value.
    void failures_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("fileCode");
        QTest::addColumn<bool>("session");
        const QStringList file = {"f.bin"};
        const QStringList none;
        const QString someFailed = QStringLiteral("One or more files failed");
        // The fixture supplies the password "pw-default", which doesn't match the only one listed
        // for u1.
        QTest::newRow("wrong password")
            << file << none << QStringList{"KESTXFER_STANDIN_USERS=u1:other"} << 19
            << QStringLiteral("Authentication failure") << 0 << false;
        // The value has the form code:point. The number before the colon is the code expected in
        // ERROR, and the point decides how far the run gets: "init" fails before SESSION,
        // "session" after it.
        QTest::newRow("injected at init")
            << file << none << QStringList{"KESTXFER_STANDIN_FAIL=13:init"} << 13
            << QStringLiteral("Timeout establishing SSH connection (check SSH port and firewall)") << 0 << false;
        QTest::newRow("injected at session")
            << file << none << QStringList{"KESTXFER_STANDIN_FAIL=40:session"} << 40
            << QStringLiteral("Data transfer stalled, timed out") << 0 << true;
        // Here the point is a number, 1000, well below the 100000 bytes of f.bin, so the failure
        // falls within the file.
        QTest::newRow("retryable after bytes")
            << file << none << QStringList{"KESTXFER_STANDIN_FAIL=16:1000"} << 16
            << QStringLiteral("Connection lost") << 0 << true;
        QTest::newRow("injected with a description")
            << file << none
            << QStringList{"KESTXFER_STANDIN_FAIL=40:session", "KESTXFER_STANDIN_FAIL_TEXT=Invalid TOKEN <b>x</b>"}
            << 40 << QStringLiteral("Invalid TOKEN <b>x</b>") << 0 << true;
        // The description belongs to the injected failure only.
        QTest::newRow("description without an injection")
            << QStringList{"f.bin", "nope.txt"} << none << QStringList{"KESTXFER_STANDIN_FAIL_TEXT=unused"} << 27
            << someFailed << 4 << true;
        // One good file doesn't save the run: the missing one gives FILEERROR 4, and the run as a
        // whole then ends with the summary code 27.
        QTest::newRow("missing source")
            << QStringList{"f.bin", "nope.txt"} << none << none << 27 << someFailed << 4 << true;
        // The test creates this file next to the remote root, so code 41 stands for a path that
        // leaves the root and can't be confused with code 4 for a missing file.
        QTest::newRow("outside the root")
            << QStringList{"../escape.txt"} << none << none << 27 << someFailed << 41 << true;
        QTest::newRow("nothing to transfer")
            << QStringList{} << none << none << 20 << QStringLiteral("Nothing to transfer") << 0 << true;
        // DESTINATION is not passed on as a variable. The test method recognises the name and
        // appends its value to the local folder.
        QTest::newRow("missing destination without -d")
            << file << none << QStringList{"DESTINATION=/not/there"} << 27 << someFailed << 4 << true;
        // No passphrase variable is set in this row; recordHoldsNoSecret uses the same option with
        // one and succeeds.
        QTest::newRow("decrypt without passphrase")
            << file << QStringList{"--file-crypt=decrypt"} << none << 49
            << QStringLiteral("File decryption error, bad passphrase") << 0 << false;
        QTest::newRow("no remote root")
            << file << none << QStringList{"KESTXFER_STANDIN_ROOT="} << 50 << QStringLiteral("Invalid configuration")
            << 0 << false;
    }

    void failures()
    {
        QFETCH(QStringList, list);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, variables);
        QFETCH(int, code);
        QFETCH(QString, description);
        QFETCH(int, fileCode);
        QFETCH(bool, session);
        EngineRunFixture run;
        QVERIFY(writeAll(run.remote() + "/f.bin", content(100000, 'f')));
        // Resolves to the folder that holds the remote root, so the file exists but lies outside
        // it.
        QVERIFY(writeAll(run.remote() + "/../escape.txt", "x"));
        QVERIFY(run.writeList(list));
        QString destination = run.local();
        for (const QString& variable : variables) {
            // Splits at the first equals sign only: section 0 to 0 is the name, and section 1
            // onwards is the whole rest, even if the value has an equals sign of its own.
            const QString name = variable.section('=', 0, 0);
            if (name == "DESTINATION")
                destination = run.local() + variable.section('=', 1);
            else
                run.set(name, variable.section('=', 1));
        }
        run.start(run.arguments("recv", false, destination, extra));
        WAIT_FOR_EXIT(run);
        // The exit code is 1 in each row, and the cause is found only in the ERROR message. Other
        // endings differ: a cancelled run exits with 28 and a wrong option with 8.
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.agent.types().first(), QStringLiteral("INIT"));
        QCOMPARE(run.agent.types().last(), QStringLiteral("ERROR"));
        // Together with the checks around it this fixes the shape of a failed run: INIT first,
        // exactly one ERROR as the last message, and no DONE.
        QCOMPARE(run.agent.count("ERROR"), 1);
        QVERIFY(!run.agent.has("DONE"));
        const ReceivedMessage error = run.agent.last("ERROR");
        QCOMPARE(error.value("Code"), QString::number(code));
        QCOMPARE(error.value("Description"), description);
        QCOMPARE(run.agent.has("SESSION"), session);
        QCOMPARE(run.agent.has("FILEERROR"), fileCode != 0);
        if (fileCode != 0)
            QCOMPARE(run.agent.last("FILEERROR").value("Code"), QString::number(fileCode));
        QVERIFY(!QFile::exists(run.local() + "/escape.txt"));
    }

    // The answers put their fields in different orders and leave some empty or out, so the program
    // has to find fields by name. A blank line ends each message.
    void askedPassword_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right")
            << QByteArray("KESTMGR 2\nCookie: \nPassword: s3cret\nType: QUERYRSP\nToken: \nQuery: PASSWORD\n\n")
                               << true;
        // The password is empty and the token carries the secret, which is accepted because the
        // test lists tok-9 for the same user.
        QTest::newRow("token")
            << QByteArray("KESTMGR 2\nToken: tok-9\nType: QUERYRSP\nQuery: PASSWORD\nPassword: \n\n")
                               << true;
        QTest::newRow("wrong")
            << QByteArray("KESTMGR 2\nType: QUERYRSP\nQuery: PASSWORD\nPassword: guess\n\n") << false;
        // Nothing is sent at all, so the query can end only by its timeout and then counts as a
        // failed login.
        QTest::newRow("no answer") << QByteArray() << false;
    }

    void askedPassword()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        EngineRunFixture run;
        // With the password variable present the program would have no reason to ask.
        run.unset("BRENMAR_SCP_PASS");
        // Entries are user:secret pairs separated by semicolons. Listing u1 twice makes both the
        // password and the token valid.
        run.set("KESTXFER_STANDIN_USERS", "u1:s3cret;u1:tok-9");
        // Keeps the row without an answer short, and also limits how long the test may take to
        // reply in the others.
        run.set("KESTXFER_STANDIN_QUERY_TIMEOUT_MS", "300");
        QVERIFY(writeAll(run.remote() + "/f.txt", "hello"));
        QVERIFY(run.writeList({"f.txt"}));
        run.start(run.arguments("recv", false, run.local()));
        // The answer may go out only once the question has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(run.agent.has("QUERY"), RunTimeoutMs);
        QCOMPARE(run.agent.last("QUERY").value("Query"), QStringLiteral("PASSWORD"));
        run.agent.send(answer);
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.agent.types().mid(0, 2), (QStringList{"INIT", "QUERY"}));
        QCOMPARE(run.agent.has("DONE"), accepted);
        QCOMPARE(run.agent.has("SESSION"), accepted);
        QCOMPARE(run.exitCode(), accepted ? 0 : 1);
        // A wrong answer and no answer end alike, with code 19 in the message and exit code 1.
        if (!accepted)
            QCOMPARE(run.agent.last("ERROR").value("Code"), QStringLiteral("19"));
        QCOMPARE(readFile(run.local() + "/f.txt"), accepted ? QByteArray("hello") : QByteArray("<missing>"));
    }

    void cancelStopsTheCopy()
    {
        EngineRunFixture run;
        // Slow enough that the copy is still under way when CANCEL arrives. Taken as kilobits per
        // second, 64 would stretch the 200000 bytes to about 25 seconds.
        run.set("KESTXFER_STANDIN_LINK_KBPS", "64");
        QVERIFY(writeAll(run.remote() + "/slow.bin", content(200000, 's')));
        QVERIFY(run.writeList({"slow.bin"}));
        run.start(run.arguments("recv", false, run.local()));
        // Waiting for the second STATS makes sure that the copy is running, so the cancel
        // interrupts a transfer and not its start.
        QTRY_VERIFY_WITH_TIMEOUT(run.agent.count("STATS") >= 2, RunTimeoutMs);
        run.agent.send("KESTMGR 2\nType: CANCEL\n\n");
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 28);
        QCOMPARE(run.agent.last("ERROR").value("Code"), QStringLiteral("28"));
        QCOMPARE(run.agent.last("ERROR").value("Description"), QStringLiteral("Cancelled by user"));
        QVERIFY(!run.agent.has("DONE"));
        // STOP marks the end of a file, and the only file in this run was never finished.
        QVERIFY(!run.agent.has("STOP"));
        // QFileInfo gives size 0 for an absent file, so the check accepts a shortened file as well
        // as none, but not a full one.
        const qint64 partial = QFileInfo(run.local() + "/slow.bin").size();
        QVERIFY2(partial < 200000, qPrintable(QString::number(partial)));
    }

    void rateChangeIsConfirmed()
    {
        EngineRunFixture run;
        run.set("KESTXFER_STANDIN_LINK_KBPS", "1000");
        QVERIFY(writeAll(run.remote() + "/slow.bin", content(200000, 's')));
        QVERIFY(run.writeList({"slow.bin"}));
        // The percentages are taken of the link rate of 1000: 50% gives the Rate of 500 and 10%
        // the MinRate of 100 checked below.
        run.start(run.arguments("recv", false, run.local(), {"-l", "50%", "-m", "10%", "-wf"}));
        // A STATS message comes after NOTIFICATION, so once one is here the first notification can
        // be read.
        QTRY_VERIFY_WITH_TIMEOUT(run.agent.has("STATS"), RunTimeoutMs);
        ReceivedMessage first = run.agent.last("NOTIFICATION");
        QCOMPARE(first.value("Rate"), QStringLiteral("500"));
        QCOMPARE(first.value("MinRate"), QStringLiteral("100"));
        QCOMPARE(first.value("BWMeasurement"), QStringLiteral("1000"));
        QCOMPARE(run.agent.last("SESSION").value("Encryption"), QStringLiteral("yes"));
        run.agent.send("KESTMGR 2\nPriority: 1\nMinRate: 20\nType: RATE\nAdaptive: Fixed\nRate: 200\n\n");
        // The change is confirmed by a second NOTIFICATION. Waiting for it keeps last() from
        // returning the first one with the old rates.
        QTRY_VERIFY_WITH_TIMEOUT(run.agent.count("NOTIFICATION") == 2, RunTimeoutMs);
        const ReceivedMessage confirmed = run.agent.last("NOTIFICATION");
        QCOMPARE(confirmed.value("Rate"), QStringLiteral("200"));
        QCOMPARE(confirmed.value("MinRate"), QStringLiteral("20"));
        QCOMPARE(confirmed.value("Priority"), QStringLiteral("1"));
        QCOMPARE(confirmed.value("Adaptive"), QStringLiteral("Fixed"));
        // The copy is slow and its result doesn't matter here, so it is cancelled instead of being
        // waited for.
        run.agent.send("KESTMGR 2\nType: CANCEL\n\n");
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 28);
    }

    // Each row gives the value for -k, the size of the part already in the local folder, whether
    // that part equals the start of the source, and how many bytes the run should still move. When
    // resuming, that is 100000 minus the part: 60000 present leaves 40000, and 30000 leaves 70000.
    void resumeCheck_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("presentMatches");
        QTest::addColumn<quint64>("transferred");
        QTest::newRow("none rewrites") << "0" << 60000 << true << quint64(100000);
        QTest::newRow("full resumes a matching part") << "3" << 60000 << true << quint64(40000);
        // Same size as the row before but other contents, so the "3" check has to look at the
        // bytes: it may not simply continue after the existing part.
        QTest::newRow("full rewrites a differing part") << "3" << 60000 << false << quint64(100000);
        QTest::newRow("sparse resumes") << "2" << 60000 << true << quint64(40000);
        QTest::newRow("full skips a complete file") << "3" << 100000 << true << quint64(0);
        QTest::newRow("attributes resume a shorter file") << "1" << 30000 << true << quint64(70000);
    }

    void resumeCheck()
    {
        QFETCH(QString, check);
        QFETCH(int, present);
        QFETCH(bool, presentMatches);
        QFETCH(quint64, transferred);
        EngineRunFixture run;
        const QByteArray source = content(100000, 'r');
        QVERIFY(writeAll(run.remote() + "/r.bin", source));
        // For a differing part the seed 'x' is 6 above 'r', so each byte is wrong. If the program
        // kept any of them, the comparison with the source after the run would fail.
        QVERIFY(writeAll(run.local() + "/r.bin", presentMatches ? source.left(present) : content(present, 'x')));
        QVERIFY(run.writeList({"r.bin"}));
        run.start(run.arguments("recv", false, run.local(), {"-k", check}));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(readFile(run.local() + "/r.bin"), source);
        const ReceivedMessage done = run.agent.last("DONE");
        QCOMPARE(done.number("TransferBytes"), transferred);
        // FileBytes counts whole files, including what was already there, so it stays at 100000 in
        // each row while TransferBytes varies.
        QCOMPARE(done.number("FileBytes"), quint64(100000));
        const bool skipped = transferred == 0;
        // A file that needed no bytes is not listed as completed in the manifest.
        QCOMPARE(completedFiles(done.value("ManifestFile")).size(), skipped ? 0 : 1);
        // Even a skipped file gets its STOP with the full size as Written, and a STATS message
        // naming it, so the agent hears about it in each row.
        const ReceivedMessage stop = run.agent.last("STOP");
        QCOMPARE(stop.value("File"), run.local() + "/r.bin");
        QCOMPARE(stop.number("Written"), quint64(100000));
        QCOMPARE(run.agent.last("STATS").value("File"), run.local() + "/r.bin");
    }

    // A second run with the attribute check finds the copied file complete.
    void attributeCheckSkipsWhatTheLastRunCopied()
    {
        EngineRunFixture run;
        QVERIFY(writeAll(run.remote() + "/r.bin", content(5000, 'q')));
        QVERIFY(run.writeList({"r.bin"}));
        run.start(run.arguments("recv", false, run.local(), {"-k", "1"}));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.agent.last("DONE").number("TransferBytes"), quint64(5000));
        // A second fixture has its own folders and an empty message log, so the DONE read at the
        // end can only come from the second run.
        EngineRunFixture again;
        QVERIFY(writeAll(again.remote() + "/r.bin", content(5000, 'q')));
        QVERIFY(QFile::copy(run.local() + "/r.bin", again.local() + "/r.bin"));
        QFile copy(again.local() + "/r.bin");
        // Setting a file time needs an open file. Append opens it for writing without emptying it,
        // as WriteOnly alone would.
        QVERIFY(copy.open(QIODevice::Append));
        const QDateTime sourceTime = QFileInfo(again.remote() + "/r.bin").lastModified();
        // The second source was written anew and has a time of its own. Giving it to the copy
        // makes size and time agree with that source, so the run is expected to move 0 bytes.
        QVERIFY(copy.setFileTime(sourceTime, QFileDevice::FileModificationTime));
        copy.close();
        QVERIFY(again.writeList({"r.bin"}));
        again.start(again.arguments("recv", false, again.local(), {"-k", "1"}));
        WAIT_FOR_EXIT(again);
        QCOMPARE(again.agent.last("DONE").number("TransferBytes"), quint64(0));
    }

    void unknownOptionIsReported()
    {
        EngineRunFixture run;
        QVERIFY(run.writeList({"f.txt"}));
        // The source f.txt is never created, which doesn't matter because the run should stop at
        // the option. INIT is still sent, so the agent learns the reason through ERROR.
        run.start(run.arguments("recv", false, run.local(), {"--turbo"}));
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 8);
        QCOMPARE(run.agent.types(), (QStringList{"INIT", "ERROR"}));
        QCOMPARE(run.agent.last("ERROR").value("Code"), QStringLiteral("8"));
        QCOMPARE(run.agent.last("ERROR").value("Description"),
                 QStringLiteral("Incorrect usage of Brenmar scp command"));
    }

    void withoutManagementPortExitsAtOnce()
    {
        EngineRunFixture run;
        QVERIFY(run.writeList({"f.txt"}));
        QStringList arguments = run.arguments("recv", false, run.local());
        // Replaces the port after "-M". Without extra options "-M" is element 7, so element 8
        // becomes "0". The agent itself is still there, so zero connections shows that the program
        // made no attempt to reach it.
        arguments[arguments.indexOf("-M") + 1] = "0";
        run.start(arguments);
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.agent.connections, 0);
    }

    void noInitKeepsSilent()
    {
        EngineRunFixture run;
        run.set("KESTXFER_STANDIN_NOINIT", "1");
        QVERIFY(writeAll(run.remote() + "/f.txt", "x"));
        QVERIFY(run.writeList({"f.txt"}));
        run.start(run.arguments("recv", false, run.local()));
        // The program is expected to connect but send nothing, so the connection count is the only
        // sign that it has got this far. Closing the session from the agent's side then ends the
        // run with exit code 1.
        QTRY_COMPARE_WITH_TIMEOUT(run.agent.connections, 1, RunTimeoutMs);
        run.agent.closeSession();
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 1);
        // Compares the raw received bytes and not parsed messages, so even a fragment of a message
        // would be noticed.
        QVERIFY(run.agent.wire.isEmpty());
        QVERIFY(!QFile::exists(run.local() + "/f.txt"));
    }

    // In this mode the exit code itself carries the cause: 0 for accepted, 19 for refused and 8
    // for a missing host, where a failed transfer login exits with 1.
    void testLogin_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("password accepted") << QStringList{} << QStringList{"BRENMAR_SCP_PASS=pw1"} << 0;
        QTest::newRow("password refused") << QStringList{} << QStringList{"BRENMAR_SCP_PASS=pw2"} << 19;
        QTest::newRow("token accepted")
            << QStringList{"-i", "/opt/etc/key"} << QStringList{"BRENMAR_SCP_TOKEN=tk"} << 0;
        // This value is not among the listed secrets, yet it is accepted when a key is given with
        // -i.
        QTest::newRow("public key placeholder")
            << QStringList{"-i", "/opt/etc/key"} << QStringList{"BRENMAR_SCP_PASS=_public-key_"} << 0;
        QTest::newRow("no credentials") << QStringList{} << QStringList{} << 19;
        QTest::newRow("no host") << QStringList{"--host="} << QStringList{"BRENMAR_SCP_PASS=pw1"} << 8;
    }

    void testLogin()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, variables);
        QFETCH(int, exitCode);
        EngineRunFixture run;
        // Removes the fixture's default, so each row has only the credentials it names and "no
        // credentials" really has none.
        run.unset("BRENMAR_SCP_PASS");
        run.set("KESTXFER_STANDIN_USERS", "u1:pw1;u1:tk");
        for (const QString& variable : variables)
            run.set(variable.section('=', 0, 0), variable.section('=', 1));
        // Built by hand, as a test login takes no list file, destination or management port; that
        // is also why no connection to the agent is expected.
        QStringList arguments = {"--mode=test-login", "--user=u1", "--host=127.0.0.1",
                                 "-P", "22", "--ignore-host-key"};
        // The empty host has to take the place of element 2, the valid host. Appending it would
        // leave two --host options on the command line.
        if (!extra.isEmpty() && extra.first() == "--host=")
            arguments[2] = extra.first();
        else
            arguments += extra;
        run.start(arguments);
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), exitCode);
        QCOMPARE(run.agent.connections, 0);
    }

    // A test login that is told to take its time answers no sooner, and still as it would.
    void testLoginAnswersAfterTheDelay()
    {
        constexpr int DelayMs = 400;
        EngineRunFixture run;
        run.set("KESTXFER_STANDIN_USERS", "u1:pw1");
        run.set("BRENMAR_SCP_PASS", "pw1");
        run.set("KESTXFER_STANDIN_LOGIN_DELAY_MS", QString::number(DelayMs));
        QElapsedTimer elapsed;
        // Started before the launch, so the measured time includes starting the program. Only a
        // lower bound is checked, so a slow machine can't make this fail.
        elapsed.start();
        run.start({"--mode=test-login", "--user=u1", "--host=127.0.0.1", "-P", "22", "--ignore-host-key"});
        WAIT_FOR_EXIT(run);
        QVERIFY(elapsed.elapsed() >= DelayMs);
        QCOMPARE(run.exitCode(), 0);
    }

    // The run records its arguments and the names of the secrets; no secret value lands anywhere.
    void recordHoldsNoSecret()
    {
        EngineRunFixture run;
        // The values are distinctive, so a search for them finds no chance matches. They include
        // the file passphrase, without which the decrypt option used below would fail with code
        // 49.
        const QStringList secrets = {"BRENMAR_SCP_PASS=Pass-7f3a", "BRENMAR_SCP_TOKEN=Token-91c2",
                                     "BRENMAR_SCP_COOKIE=Cookie-55d1", "BRENMAR_SCP_FILEPASS=Phrase-0b8e",
                                     "BRENMAR_PROXY_PASS=Proxy-e4a6", "BRENMAR_SCP_PROXY_AUTH_USER=proxyuser",
                                     "BRENMAR_SCP_PROXY_AUTH_PASSWORD=HttpProxy-2d9c"};
        for (const QString& secret : secrets)
            run.set(secret.section('=', 0, 0), secret.section('=', 1));
        QVERIFY(writeAll(run.remote() + "/f.txt", "data"));
        QVERIFY(run.writeList({"f.txt"}));
        const QStringList arguments =
            run.arguments("recv", false, run.local(), {"--file-crypt=decrypt", "-DDD", "-L", run.work()});
        run.start(arguments);
        WAIT_FOR_EXIT(run);
        QCOMPARE(run.exitCode(), 0);

        // The record is a single line with a line end, so the split gives that line and an empty
        // piece. A second record would make three.
        const QList<QByteArray> lines = readFile(run.recordFile()).split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(record.value("argv").toArray().toVariantList(), QVariant(arguments).toList());
        QStringList names;
        for (const QString& secret : secrets)
            names.append(secret.section('=', 0, 0));
        // The record is expected to list the names in sorted order, while the list above is in
        // another order.
        names.sort();
        QCOMPARE(record.value("variables").toArray().toVariantList(), QVariant(names).toList());
        const QString null = QProcess::nullDevice();
        QCOMPARE(record.value("stdio").toArray().toVariantList(), (QVariantList{null, null, null}));

        const QByteArray log = readFile(run.work() + "/kestxfer-" + UserString + ".log");
        // The file holds "data", so both counts are 4. The log ends its lines with a carriage
        // return and a line feed.
        QVERIFY2(log.contains("LOG Run done: 4 bytes moved, 4 bytes of files\r\n"), log.constData());

        QByteArray everything = run.agent.wire;
        // The parent of the work folder is the temporary root, so the search takes in the remote,
        // local and work folders with the log and manifest, and the record file beside them.
        QDirIterator files(QFileInfo(run.work()).absolutePath(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            everything += readFile(files.next());
        for (const QString& secret : secrets) {
            const QByteArray value = secret.section('=', 1).toUtf8();
            // The proxy user name is not a secret, so its value is exempt from the search, though
            // its variable name has to appear in the record like the others.
            if (value != "proxyuser")
                QVERIFY2(!everything.contains(value), value.constData());
        }
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
SKYLET_TEST_MAIN(TestKestxfer)
#include "tst_kestxfer.moc"
