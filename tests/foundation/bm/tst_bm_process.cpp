/*
 * Starts real programs through the bm process functions and checks exit codes, environment,
 * folder, user identity and clean-up of ended children. Most tests start a program into a
 * bm_process_t and pass it to finish(), which waits and fetches the exit code; childProcesses()
 * shows from outside whether a child is left over. Log lines are collected in the shared
 * libraryLogLines, emptied before each test row. The two service tests run a separate helper
 * program and read its log file, and the tests that switch users do their main work only as root.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include "OutputCapture.h"

#include <bm/bm_log.h>
#include <bm/bm_process.h>
#include <bm/bm_process_internal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

namespace {

// A file that can't be opened gives a marker text instead of an empty one, so a comparison can
// tell it from a file that was created but stayed empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The processes whose parent is this one, as "pid state" texts, from /proc.
QStringList childProcesses()
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        // Folders in /proc whose name isn't a number don't describe a process.
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // The program name stands in parentheses and may itself contain blanks or ')', so the
        // fields are counted from the last ')'. "41 (a) b) S 7" gives "S" and "7": the state, then
        // the parent's pid.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process can end between the listing and the read. Its text is then "<missing>", which
        // yields a single field and is skipped here. A zombie still has its entry, so an empty
        // result means that ended children were collected too.
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            found.append(entry + QLatin1Char(' ') + QString::fromLatin1(fields[0]));
    }
    return found;
}

// A preparation callback for bm_process_fork whose nonzero result must stop the start and reach
// the caller unchanged.
int failPreparation(bm_process_t*, void*)
{
    return 77;
}

// A preparation callback that succeeds and leaves the identity the child is to run under in the
// record.
int becomeNobody(bm_process_t* process, void*)
{
    process->token_uid = 65534;
    process->token_gid = 65534;
    return 0;
}

// Waits for a started process and returns its exit code, or -1.
int finish(bm_process_t* process)
{
    // Both calls must succeed, the wait has to report state 0, meaning ended, and the exit must be
    // confirmed; otherwise the answer is -1. The start values keep a call that stores nothing from
    // passing as success.
    int state = -1;
    if (bm_process_wait(process, 0xFFFFFFFFu, &state) != 0 || state != 0)
        return -1;
    int exited = 0;
    unsigned code = 0;
    if (bm_process_exited(process, &exited, &code) != 0 || !exited)
        return -1;
    return int(code);
}

} // namespace

class TestBmProcess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;

    QString file(const char* name) const { return _dir.path() + QLatin1Char('/') + QLatin1String(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The collector is installed before debug output is turned on, and both stay in place for
        // the whole run. The kill and missing program tests compare lines marked DBG.
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
        bm_dbg_set(1);
    }

    void init() { libraryLogLines.clear(); }

    // Three quotes in a row stand for one literal quote and leave the quoting as it was: in "x"""
    // y" the blank after them is still quoted, giving the single argument x" y. Quotes with
    // nothing between them produce no argument, and characters such as $ and ; are passed on as
    // they are.
    void splitCommand_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::newRow("blanks") << QByteArray("a b\t c") << QList<QByteArray>{"a", "b", "c"};
        QTest::newRow("quoted blank") << QByteArray("\"a b\" c") << QList<QByteArray>{"a b", "c"};
        QTest::newRow("tripled quote") << QByteArray("a\"\"\"b") << QList<QByteArray>{"a\"b"};
        QTest::newRow("quote inside quotes") << QByteArray("\"x\"\"\" y\"") << QList<QByteArray>{"x\" y"};
        QTest::newRow("empty quotes vanish") << QByteArray("a \"\" b") << QList<QByteArray>{"a", "b"};
        QTest::newRow("joined quoting") << QByteArray("pre\"fix post\"x") << QList<QByteArray>{"prefix postx"};
        QTest::newRow("no shell meaning") << QByteArray("echo $HOME;rm") << QList<QByteArray>{"echo", "$HOME;rm"};
    }
    void splitCommand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QList<QByteArray>, arguments);
        char** argv = nullptr;
        QCOMPARE(bm_process_split_command(command.constData(), &argv), 0);
        QList<QByteArray> split;
        // The array ends with a null pointer. Its strings are copied before
        // bm_process_free_command releases them.
        for (char** p = argv; *p; ++p)
            split.append(QByteArray(*p));
        bm_process_free_command(argv);
        QCOMPARE(split, arguments);
    }

    // A command of blanks or of empty quotes contains no program to start and gives 22. The
    // argument pointer must still be null then, so there is nothing to free.
    void emptyCommandsAreRefused()
    {
        char** argv = nullptr;
        QCOMPARE(bm_process_split_command("  ", &argv), 22);
        QCOMPARE(bm_process_split_command("\"\"", &argv), 22);
        QVERIFY(!argv);
        bm_process_t process;
        QCOMPARE(bm_process_create(&process, ""), 22);
    }

    void createWaitAndExitCode()
    {
        bm_process_t process;
        QCOMPARE(bm_process_create(&process, "sh -c \"exit 3\""), 0);
        QVERIFY(process.pid > 0);
        // -1 means that no other user was chosen for the child.
        QCOMPARE(process.token_uid, -1);
        QCOMPARE(finish(&process), 3);
        // Once the end has been seen, the descriptor is gone from the record, yet asking again
        // still gives exit code 3.
        QCOMPARE(process.pidfd, -1);
        int exited = 0;
        unsigned code = 0;
        QCOMPARE(bm_process_exited(&process, &exited, &code), 0);
        QCOMPARE(exited, 1);
        QCOMPARE(code, 3u);
    }

    void aSignalEndsAProcess()
    {
        bm_process_t process;
        QCOMPARE(bm_process_create(&process, "sh -c \"kill -TERM $$\""), 0);
        // The shell signals itself, $$ being its own pid. The exit code follows the shell
        // convention of 128 plus the signal number, here 128 + 15 = 143.
        QCOMPARE(finish(&process), 128 + SIGTERM);
    }

    void waitingOnARunningProcessAndKillingIt()
    {
        bm_process_t process;
        QCOMPARE(bm_process_create(&process, "sleep 30"), 0);
        int state = -1;
        // A timeout of 0 only asks and doesn't block: state 1 says that the program is still
        // running.
        QCOMPARE(bm_process_wait(&process, 0, &state), 0);
        QCOMPARE(state, 1);
        int exited = -1;
        unsigned code = 99;
        QCOMPARE(bm_process_exited(&process, &exited, &code), 0);
        QCOMPARE(exited, 0);
        QCOMPARE(bm_process_kill(&process), 0);
        // A program ended by bm_process_kill reports 0, unlike one ended by a signal from
        // elsewhere, which reports 128 plus the signal number.
        QCOMPARE(finish(&process), 0);
        QVERIFY(libraryLogLines.isEmpty());
        // The process has already been collected, so a second kill finds nothing and returns
        // ESRCH, the errno 3 in the log line. The first kill must not have logged anything.
        QCOMPARE(bm_process_kill(&process), ESRCH);
        QCOMPARE(libraryLogLines, (QList<QByteArray>{"DBG bm_process_kill(): error terminating process (errno=3)"}));
    }

    void aMissingProgramIsReported()
    {
        bm_process_t process;
        // The failure to start the program comes back from the create call itself, not later as an
        // exit code, and the record keeps no pid to wait for.
        QCOMPARE(bm_process_create(&process, "/no/such/program arg"), ENOENT);
        QCOMPARE(process.pid, 0);
        QCOMPARE(libraryLogLines, (QList<QByteArray>{"DBG bm_process_create(): error starting process (errno=2)"}));
    }

    // Sorting goes by byte value, so capitals come before small letters: A, B, a. The output is
    // read right after the call, which works because env has ended by the time bm_process_spawn
    // returns.
    void spawnSortsItsEnvironment()
    {
        OutputCapture capture(1, file("env-out"));
        const char* variables[] = {"B=2", "A=1", "a=0"};
        QCOMPARE(bm_process_spawn("env", variables, 3), 0);
        QCOMPARE(capture.text(), QByteArray("A=1\nB=2\na=0\n"));
    }

    // Without variables the child inherits nothing from the test process: env prints no line at
    // all, although it was still found by its bare name.
    void spawnWithoutVariablesGivesAnEmptyEnvironment()
    {
        OutputCapture capture(1, file("env-empty"));
        QCOMPARE(bm_process_spawn("env", nullptr, 0), 0);
        QCOMPARE(capture.text(), QByteArray());
    }

    // The byte 0xff can't occur in UTF-8, and the second variable is 20002 bytes long; both give
    // 8. The program is one that would run, so the refusals come from the variables alone.
    void spawnRefusals()
    {
        const char* invalid[] = {"A=\xff"};
        QCOMPARE(bm_process_spawn("true", invalid, 1), 8);
        const QByteArray huge = "A=" + QByteArray(20000, 'x');
        const char* large[] = {huge.constData()};
        QCOMPARE(bm_process_spawn("true", large, 1), 8);
        QCOMPARE(bm_process_spawn("/no/such/program", nullptr, 0), ENOENT);
    }

    void spawnLeavesNoZombie()
    {
        // Children of earlier tests have to be gone first, or the count of one below would be
        // wrong.
        QTRY_VERIFY(childProcesses().isEmpty());
        const unsigned saved = bm_process_spawn_wait_ms;
        // 20 ms is far less than the 300 ms the program sleeps, so the call returns success while
        // the child is still running. The child must later disappear without a wait call from this
        // test.
        bm_process_spawn_wait_ms = 20;
        QCOMPARE(bm_process_spawn("sleep 0.3", nullptr, 0), 0);
        bm_process_spawn_wait_ms = saved;
        QCOMPARE(childProcesses().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    }

    void forkRunsInTheGivenFolder()
    {
        bm_process_t process;
        const QByteArray folder = QFile::encodeName(_dir.path());
        QCOMPARE(bm_process_fork(&process, "sh -c \"pwd > where\"", folder.constData(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                 0);
        QCOMPARE(finish(&process), 0);
        // The temporary path may contain symbolic links, so it is resolved before it is compared
        // with what pwd printed. The file "where" has a relative name and ends up in the given
        // folder as well.
        char real[PATH_MAX];
        QVERIFY(realpath(folder.constData(), real));
        QCOMPARE(readAll(file("where")), QByteArray(real) + "\n");
    }

    void forkReturnsThePreparationError()
    {
        bm_process_t process;
        QCOMPARE(bm_process_fork(&process, "true", nullptr, nullptr, nullptr, nullptr,
                                 failPreparation, nullptr),
                 77);
        QCOMPARE(process.pid, 0);
        QTRY_VERIFY(childProcesses().isEmpty());
        // The record is optional. Without one the caller has nothing to wait on, so the child must
        // be collected without its help.
        QCOMPARE(bm_process_fork(nullptr, "sleep 0.2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    }

    void forkAsAnotherUser()
    {
        if (geteuid() != 0)
            QSKIP("only root can start a program as another user");
        struct passwd* nobody = getpwuid(65534);
        if (!nobody)
            QSKIP("no user 65534 on this machine");
        // Copied because getpwuid returns static storage that a later lookup may overwrite.
        const QByteArray home = nobody->pw_dir;
        // Outside the test's private temporary folder, which the other user cannot enter.
        QTemporaryDir shared(QStringLiteral("/tmp/bm-process-XXXXXX"));
        QVERIFY(shared.isValid());
        // The child writes its output file as user 65534, so a folder owned by root must be open
        // to everyone.
        QCOMPARE(chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
        const QByteArray folder = QFile::encodeName(shared.path());
        bm_process_t process;
        QCOMPARE(bm_process_fork(&process,
                                 "sh -c \"id -u > out; id -g >> out; id -G >> out; echo $HOME >> out; pwd >> out\"",
                                 folder.constData(), nullptr, nullptr, nullptr, becomeNobody, nullptr),
                 0);
        // The chosen identity is good for one start and is then reset to -1, which is why the
        // second fork below passes the callback again.
        QCOMPARE(process.token_uid, -1);
        QCOMPARE(finish(&process), 0);
        char real[PATH_MAX];
        QVERIFY(realpath(folder.constData(), real));
        // Five lines in the order of the commands: user, group, all groups, HOME and folder.
        // value() gives an empty text for an absent line, so short output fails a comparison
        // instead of reading past the list.
        const QList<QByteArray> lines = readAll(shared.path() + QStringLiteral("/out")).split('\n');
        QCOMPARE(lines.value(0), QByteArray("65534"));
        QCOMPARE(lines.value(1), QByteArray("65534"));
        // Changing user and group ids alone would let the child keep root's supplementary groups,
        // so group 0 must not be in the list.
        QVERIFY2(!lines.value(2).split(' ').contains("0"), lines.value(2).constData());
        QCOMPARE(lines.value(3), home);
        QCOMPARE(lines.value(4), QByteArray(real));

        // Without a folder the child starts in the user's home, which may not exist.
        if (!QFileInfo::exists(QFile::decodeName(home))) {
            QCOMPARE(bm_process_fork(&process, "true", nullptr, nullptr, nullptr, nullptr,
                                     becomeNobody, nullptr),
                     ENOENT);
            QCOMPARE(process.pid, 0);
        }
    }

    void runasNeedsRootAndAPassword()
    {
        // Filled with zeros, so token_uid starts as 0, the id of root. Finding -1 after a refusal
        // proves that the call reset it and that no identity is left for a later start.
        bm_process_t process = {};
        const bm_process_credentials_t unknown = {"no-such-user-here", "secret"};
        if (geteuid() != 0) {
            QCOMPARE(bm_process_runas(&process, &unknown), 28689);
            return;
        }
        // An unknown user and a wrong password get the same answer, so the result doesn't tell
        // whether the account exists. A domain part of 600 characters is refused with 122 instead
        // of being cut.
        QCOMPARE(bm_process_runas(&process, &unknown), EACCES);
        QCOMPARE(process.token_uid, -1);
        const bm_process_credentials_t wrong = {"root", "certainly not the password"};
        QCOMPARE(bm_process_runas(&process, &wrong), EACCES);
        QCOMPARE(process.token_uid, -1);
        const QByteArray longDomain = QByteArray(600, 'd') + "\\root";
        const bm_process_credentials_t domain = {longDomain.constData(), "x"};
        QCOMPARE(bm_process_runas(&process, &domain), 122);
        QVERIFY(libraryLogLines.isEmpty());

        // A process that gave up root gets "unimplemented".
        const pid_t child = fork();
        if (child == 0) {
            // The group has to change first, since a process that has given up user 0 may no
            // longer switch its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            bm_process_t record = {};
            // _exit ends the forked copy without running the test program's exit handlers or
            // flushing its buffers a second time. Code 0 means both checks held, 1 that one
            // failed, and 2 that root couldn't be given up.
            _exit(bm_process_runas(&record, &unknown) == 28689 && record.token_uid == -1 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // The prefix is put in front of a valid hash. With "!" there even the right password must not
    // match, since that is how an account is locked.
    void passwordCheck_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("hashPrefix");
        QTest::addColumn<int>("matches");
        QTest::newRow("right") << QByteArray("s3cret") << QByteArray() << 1;
        QTest::newRow("wrong") << QByteArray("S3cret") << QByteArray() << 0;
        QTest::newRow("empty password") << QByteArray("") << QByteArray() << 0;
        QTest::newRow("locked account") << QByteArray("s3cret") << QByteArray("!") << 0;
    }
    void passwordCheck()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, hashPrefix);
        QFETCH(int, matches);
        // crypt_r needs this structure zeroed before its first use. The returned hash points into
        // it, so it must stay alive until the comparison is done.
        struct crypt_data data = {};
        const char* hash = crypt_r("s3cret", "$6$abcdefgh$", &data);
        QVERIFY(hash);
        QCOMPARE(bm_process_password_matches(password.constData(), (hashPrefix + hash).constData()), matches);
    }

    // An empty hash must not count as an account without a password: even an empty password gets
    // 0.
    void lockedAndEmptyHashesMatchNothing()
    {
        QCOMPARE(bm_process_password_matches("", ""), 0);
        QCOMPARE(bm_process_password_matches("x", "*"), 0);
        QCOMPARE(bm_process_password_matches("x", "!"), 0);
    }

    void environment()
    {
        char out[16];
        QCOMPARE(bm_process_getenv("BM_TEST_UNSET_VARIABLE", out, sizeof out), 22);
        QCOMPARE(bm_process_setenv("BM_TEST_VARIABLE", "abc"), 0);
        // "abc" needs 4 bytes with its terminator, so 3 are too few and give 28677.
        QCOMPARE(bm_process_getenv("BM_TEST_VARIABLE", out, 3), 28677);
        QCOMPARE(bm_process_getenv("BM_TEST_VARIABLE", out, 4), 0);
        QCOMPARE(QByteArray(out), QByteArray("abc"));
        // Setting an empty value succeeds, but the variable then reads like one that was never set
        // and gives 22.
        QCOMPARE(bm_process_setenv("BM_TEST_VARIABLE", ""), 0);
        QCOMPARE(bm_process_getenv("BM_TEST_VARIABLE", out, sizeof out), 22);
        QCOMPARE(bm_process_setenv(nullptr, "x"), 22);
        QCOMPARE(bm_process_setenv(QByteArray(5000, 'N').constData(), "x"), 122);
        QCOMPARE(bm_process_waitany(), 0);
    }

    void serviceRunsItsMainFunctionOnce()
    {
        QProcess helper;
        const QString log = file("service.log");
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bm_daemon_helper"),
                     {log, QStringLiteral("return")});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // Exact equality also shows that the main function ran just once, because a second run
        // would print a second line. The 3 counts the program name and the two arguments given
        // above.
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("again=22 argc=3 last=return\n"));
        const QByteArray text = readAll(log);
        QVERIFY2(text.contains("] LOG Service main called\r\n"), text.constData());
        QVERIFY(text.contains("] DBG bm_process_daemonize(): already running as a daemon\r\n"));
        // This message brings its own line feed, and the log adds its \r\n after it, hence the
        // blank line.
        QVERIFY(text.contains("] LOG Service main: updated_status to SERVICE_STOPPED\n\r\n"));
    }

    void serviceStopsOnSigterm()
    {
        QProcess helper;
        const QString log = file("stopped.log");
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bm_daemon_helper"),
                     {log, QStringLiteral("wait")});
        QVERIFY(helper.waitForStarted(30000));
        QByteArray output;
        // The expression is evaluated again until it holds, so the output is added up: "ready" may
        // arrive in pieces. Only after it is the signal sent, when the helper has got as far as
        // waiting.
        QTRY_VERIFY_WITH_TIMEOUT((output += helper.readAllStandardOutput()).contains("ready"), 30000);
        helper.terminate();
        QVERIFY(helper.waitForFinished(30000));
        // terminate() sends SIGTERM. The helper logs the stop request but still dies of the
        // signal, which Qt reports as CrashExit, and so it never gets to the stopped status that a
        // returning main function logs.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        const QByteArray text = readAll(log);
        QVERIFY2(text.contains("] LOG Process handler called (1)\r\n"), text.constData());
        QVERIFY(text.contains("] LOG received SERVICE_CONTROL_STOP setting SERVICE_STOP_PENDING\n\r\n"));
        QVERIFY(!text.contains("SERVICE_STOPPED"));
    }
};

SKYLET_TEST_MAIN(TestBmProcess)
#include "tst_bm_process.moc"
