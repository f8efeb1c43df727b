/*
 * Runs KestTransfer against an idle engine process while the test itself speaks the engine's lines
 * over the management connection. A test builds a transfer, starts it from the event loop,
 * attaches a ScriptedEngine and feeds it messages, then checks the state, the signals, the answers
 * sent back and the log. Spies and recorders are created just before the step they watch, since
 * they see nothing earlier. The transfers share one MgmtServer for the whole process and are told
 * apart by their user strings.
 */
#include "TestMain.h"

#include "LogRecorder.h"
#include "RemovingPrompt.h"
#include "ScriptedEngine.h"

#include <kest/Kest2Transfer.h>
#include <kest/KestErrors.h>
#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QAuthenticator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <errno.h>
#include <signal.h>

using namespace Bren::Kest;
using SkyletTest::LogRecorder;

namespace {

// In milliseconds. Tests set it where a timer should fire soon, and wait three times as long, 450
// ms, to show that a timer does not fire.
constexpr int ShortTimeout = 150;
// Logged when a process that is not the run's engine speaks under its user string. The text has to
// match the logged line exactly, with the level in front.
const QString UnexpectedWarning = "Warning: Unexpected session connected to KEST management.";

using Counts = QList<int>; // finished, cancelled, error, authenticationFailure

// Counts the four signals that can end a run. The spies connect on construction, so a counter made
// after the start leaves out what the start itself emitted.
struct SignalCounter
{
    explicit SignalCounter(KestTransfer* transfer)
        : finished(transfer, &KestTransfer::finished),
          cancelled(transfer, &KestTransfer::cancelled),
          error(transfer, &KestTransfer::error),
          authenticationFailure(transfer, &KestTransfer::authenticationFailure)
    {
    }

    // The order is that of Counts, so Counts{1, 0, 0, 0} stands for one finished and nothing else.
    // The casts are needed where count() returns a type wider than int, which braces refuse to
    // narrow.
    Counts counts() const
    {
        return {int(finished.count()), int(cancelled.count()), int(error.count()),
                int(authenticationFailure.count())};
    }

    QSignalSpy finished;
    QSignalSpy cancelled;
    QSignalSpy error;
    QSignalSpy authenticationFailure;
};

// Signal 0 delivers nothing and just checks that the process exists. A child that has ended still
// counts as existing until its parent has collected it, so most callers poll this while the event
// loop runs.
bool processIsGone(qint64 pid)
{
    // errno means something only after kill has failed, hence the order of the two checks. ESRCH
    // is required because a refusal for lack of permission would mean that the process is there.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process id an idle engine wrote, once it is there; 0 until then.
qint64 readPid(const QString& path)
{
    // The size is checked too, because the file can exist before the engine has written its number
    // into it.
    QFile file(path);
    if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 5000)
        || !file.open(QIODevice::ReadOnly))
        return 0;
    // Text that is not a number also gives 0, which callers treat as no engine.
    return file.readAll().trimmed().toLongLong();
}

} // namespace

// Reaches the senders that nothing in the agent calls yet.
class StartingTransfer : public Kest2Transfer
{
public:
    using Kest2Transfer::Kest2Transfer;
    using KestTransfer::sendDoneLingerMessage;
    using KestTransfer::sendDoneShutdownMessage;
    using KestTransfer::sendStartMessage;
};

// One object serves the whole program run, and init() gives each test and each data row a new
// folder. The helpers build on each other: start registers a run, startAndAttach adds the session,
// and startAttachedIdleEngine also learns the process id.
class TestKestTransfer : public QObject
{
    Q_OBJECT

private:
    // Replacing the pointer deletes the previous folder with its contents, so process id files and
    // work folders do not leak from one test into the next.
    std::unique_ptr<QTemporaryDir> _dir;
    // Counts on across tests, so that no two made transfers get the same user string.
    // makeStartingTransfer uses up two numbers, one for the transfer it borrows the request from.
    int _runs = 0;

    // A download of one file for user u1, started against the idle engine.
    std::unique_ptr<KestTransfer> makeTransfer(int authMode = 0)
    {
        KestRequest request;
        request.setHost(QStringLiteral("10.0.0.5"));
        request.setUser(QStringLiteral("u1"));
        request.setPassword(QStringLiteral("pw"));
        request.setAuthMode(authMode);
        request.addPath(QStringLiteral("remote/a.txt"), QString());
        // An absolute path inside the temporary folder, so that downloads would land where they
        // are cleaned up.
        request.setDestinationRoot(_dir->filePath(QStringLiteral("dl")));
        std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
        // The user string must be set before the start, since the run is registered under it. The
        // work folder takes its name from it and is therefore separate for each run.
        transfer->setUserString(QStringLiteral("run-%1").arg(++_runs));
        transfer->setWorkFolder(_dir->filePath(transfer->userString()));
        transfer->setEngineProgram(QStringLiteral(IDLE_ENGINE));
        return transfer;
    }

    std::unique_ptr<StartingTransfer> makeStartingTransfer()
    {
        // The temporary transfer lives until the end of this statement, long enough for the new
        // one to read the request from it. The user string, work folder and engine program are
        // then set anew.
        auto transfer = std::make_unique<StartingTransfer>(makeTransfer()->request());
        transfer->setUserString(QStringLiteral("start-%1").arg(++_runs));
        transfer->setWorkFolder(_dir->filePath(transfer->userString()));
        transfer->setEngineProgram(QStringLiteral(IDLE_ENGINE));
        return transfer;
    }

    // The start runs from the event loop; it is done once the run is registered.
    bool start(KestTransfer& transfer)
    {
        // This returns before anything has started. The wait below runs the event loop, which the
        // start needs.
        transfer.requestStart();
        // Returns at once if the user string is registered already. Tests that restart a run which
        // is still waiting for its engine therefore watch stateChanged instead.
        return QTest::qWaitFor(
                [&] { return MgmtServer::instance()->isRegistered(transfer.userString()); }, 5000);
    }

    bool startAndAttach(KestTransfer& transfer, ScriptedEngine& engine)
    {
        // The engine can attach only to a registered run, so a failed start skips it.
        return start(transfer) && engine.attach(transfer);
    }

    // Starts and attaches an idle engine that reports its process id; 0 when either fails.
    qint64 startAttachedIdleEngine(KestTransfer& transfer, ScriptedEngine& engine)
    {
        const QString pidFile = _dir->filePath(QStringLiteral("engine.pid"));
        // The engine inherits the variable when it is launched, so it has to be set before the
        // start. It is removed again whether or not the start worked, so that later engines do not
        // write to this file.
        qputenv("IDLE_ENGINE_PIDFILE", pidFile.toLocal8Bit());
        const bool attached = startAndAttach(transfer, engine);
        qunsetenv("IDLE_ENGINE_PIDFILE");
        return attached ? readPid(pidFile) : 0;
    }

    // Sends the messages in order and stops at the first one that fails, so the caller's check
    // fails there and not on some later figure.
    bool say(KestTransfer& transfer, ScriptedEngine& engine, const QStringList& messages)
    {
        for (const QString& message : messages) {
            if (!engine.say(transfer, message))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariants, which requires their types to be known
        // to the meta-type system.
        qRegisterMetaType<QAuthenticator*>();
        MgmtServer::ensureStarted();
        // The port is zero while the server does not listen, and no session could reach it then.
        QVERIFY(MgmtServer::instance()->serverPort() != 0);
    }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // States are given as numbers. As the named checks further down show, 1 is Initiating, 5
    // Transferring, 7 Cancelled, 8 Finished and 9 Failed. The messages come after the INIT with
    // which the engine attached, so a row without messages shows the state that INIT leaves.
    void messageSequences_data()
    {
        QTest::addColumn<int>("authMode");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<QStringList>("answers");

        const QString stats = QStringLiteral("STATS|File=a|Size=10|Written=5");
        QTest::newRow("init") << 0 << QStringList() << 1 << 0 << Counts{0, 0, 0, 0}
                              << QStringList();
        // The answer carries the password of the request. Token and cookie are sent as empty
        // fields because makeTransfer sets neither.
        QTest::newRow("password query")
                << 0 << QStringList{"QUERY|Query=PASSWORD"} << 2 << 0 << Counts{0, 0, 0, 0}
                << QStringList{"QUERYRSP|Query=PASSWORD|Password=pw|Token=|Cookie="};
        // A query for anything other than the password is neither answered nor allowed to change
        // the state.
        QTest::newRow("other query") << 0 << QStringList{"QUERY|Query=TOKEN"} << 1 << 0
                                     << Counts{0, 0, 0, 0} << QStringList();
        QTest::newRow("statistics") << 0 << QStringList{"SESSION|SessionId=s1", stats} << 5 << 0
                                    << Counts{0, 0, 0, 0} << QStringList();
        QTest::newRow("query then statistics")
                << 0 << QStringList{"QUERY|Query=PASSWORD", stats} << 5 << 0 << Counts{0, 0, 0, 0}
                << QStringList{"QUERYRSP|Query=PASSWORD|Password=pw|Token=|Cookie="};
        // Code 28 is the engine's word for a cancelled run: it ends as cancelled with error code 0
        // and does not count as an error.
        QTest::newRow("cancelled by the engine")
                << 0 << QStringList{stats, "ERROR|Code=28|Description=Cancelled by user"} << 7
                << 0 << Counts{0, 1, 0, 0} << QStringList();
        // With password login, code 19 raises authenticationFailure in place of error, so exactly
        // one of the two is emitted. The next row shows the same code with public key login, where
        // it comes as a plain error.
        QTest::newRow("authentication failure, password")
                << 0 << QStringList{"ERROR|Code=19|Description=Authentication failure"} << 9 << 19
                << Counts{0, 0, 0, 1} << QStringList();
        QTest::newRow("authentication failure, public key")
                << 1 << QStringList{"ERROR|Code=19|Description=Authentication failure"} << 9 << 19
                << Counts{0, 0, 1, 0} << QStringList();
        QTest::newRow("retryable error")
                << 0 << QStringList{stats, "ERROR|Code=16|Description=Connection lost"} << 9 << 16
                << Counts{0, 0, 1, 0} << QStringList();
        // An error without a usable code gets code 1. Code 0 would make a failed run look like one
        // without an error.
        QTest::newRow("error without a code") << 0 << QStringList{"ERROR|Description=broken"} << 9
                                              << 1 << Counts{0, 0, 1, 0} << QStringList();
        QTest::newRow("error with an unreadable code")
                << 0 << QStringList{"ERROR|Code=abc|Description=broken"} << 9 << 1
                << Counts{0, 0, 1, 0} << QStringList();
        QTest::newRow("done") << 0 << QStringList{stats, "DONE|ManifestFile=/tmp/m.txt"} << 8 << 0
                              << Counts{1, 0, 0, 0} << QStringList();
        // An unknown message type leaves the state alone, but stateChanged is still emitted for
        // it, as the count in the test requires.
        QTest::newRow("unknown type") << 0 << QStringList{"HELLO|Greeting=1"} << 1 << 0
                                      << Counts{0, 0, 0, 0} << QStringList();
        // An INIT during a transfer puts the run back to Initiating, even though statistics have
        // been seen.
        QTest::newRow("statistics before init")
                << 0 << QStringList{stats, "INIT|SessionId=s2"} << 1 << 0 << Counts{0, 0, 0, 0}
                << QStringList();
    }

    void messageSequences()
    {
        QFETCH(int, authMode);
        QFETCH(QStringList, messages);
        QFETCH(int, state);
        QFETCH(int, errorCode);
        QFETCH(Counts, counts);
        QFETCH(QStringList, answers);

        auto transfer = makeTransfer(authMode);
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        // Created after the attachment, so the changes caused by the start and the INIT are not
        // counted.
        SignalCounter signalCounter(transfer.get());
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        QVERIFY(say(*transfer, engine, messages));

        QCOMPARE(transfer->state(), state);
        QCOMPARE(transfer->errorCode(), errorCode);
        QCOMPARE(signalCounter.counts(), counts);
        // One stateChanged per message, carrying the state after it.
        QCOMPARE(states.count(), messages.size());
        // The row without messages has no stateChanged, and last() must not be called on an empty
        // list.
        if (!states.isEmpty())
            QCOMPARE(states.last().at(0).toInt(), state);
        // Answers travel over a socket and arrive a little later, so they are waited for. An empty
        // expectation is met from the beginning and gets a plain comparison.
        if (!answers.isEmpty())
            QTRY_COMPARE(engine.heard(), answers);
        else
            QCOMPARE(engine.heard(), QStringList());
        // Runs that ended close the session from the agent's side.
        if (state >= KestTransfer::Cancelled)
            QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
    }

    // Follows one run from session to end and checks the figures after the second file has begun
    // and again after DONE.
    void normalRun()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto transfer = makeTransfer();
        // Shortened so that an INIT timer left running would fire within the wait at the end of
        // the test.
        transfer->setInitTimeout(ShortTimeout);
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        SignalCounter signalCounter(transfer.get());
        QSignalSpy progress(transfer.get(), &KestTransfer::transferProgress);
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        QVERIFY(say(*transfer, engine,
                    {"SESSION|SessionId= s-7 |Encryption=YES",
                     "NOTIFICATION|Adaptive=Adaptive|Priority=2|Rate=5000|MinRate=100|"
                     "PreTransferBytes=1000|PreTransferFiles=2",
                     "STATS|File=a|Size=600|Written=100|TransferBytes=100|FileBytes=100|"
                     "Elapsedusec=0",
                     "STATS|File=a|Size=600|Written=600|TransferBytes=600|FileBytes=600|"
                     "Elapsedusec=1000000",
                     "STOP|File=a|Size=600|Written=600",
                     "STATS|File=b|Size=400|Written=200|TransferBytes=800|FileBytes=800|"
                     "Elapsedusec=1500000"}));
        // The blanks around the id in the message have been trimmed.
        QCOMPARE(transfer->sessionId(), QString("s-7"));
        QVERIFY(transfer->isSecure());
        QCOMPARE(transfer->state(), int(KestTransfer::Transferring));
        // The first two samples give 500 bytes in one second, which is 4000 bits per second. The
        // STOP carries no TransferBytes and adds no sample, and the sample at 1.5 seconds is still
        // alone after that measurement, so the rate stands.
        QCOMPARE(transfer->currentRate(), quint64(4000));
        QCOMPARE(transfer->rateHistory(), QList<quint64>{4000});
        // Whole-transfer figures: FileBytes is 800 of the 1000 announced in PreTransferBytes,
        // which leaves 200 and gives a progress of 0.8. The figures of file b, 200 of 400, are
        // kept apart from them.
        QCOMPARE(transfer->bytesWritten(), quint64(800));
        QCOMPARE(transfer->bytesRemaining(), quint64(200));
        QCOMPARE(transfer->bytesTotal(), quint64(1000));
        QCOMPARE(transfer->progress(), 0.8f);
        QCOMPARE(transfer->currentFile(), QString("b"));
        QCOMPARE(transfer->fileBytesWritten(), quint64(200));
        QCOMPARE(transfer->fileBytesTotal(), quint64(400));
        QCOMPARE(transfer->transferBytes(), quint64(800));
        // 1500000 microseconds are cut to whole seconds, giving 1. The remaining time is cut as
        // well: 200 bytes are 1600 bits, and at 4000 bits per second that is 0.
        QCOMPARE(transfer->elapsedSeconds(), quint32(1));
        QCOMPARE(transfer->remainingSeconds(), quint32(200 * 8 / 4000));
        // Three STATS and one STOP; the session and the notification report no progress.
        QCOMPARE(progress.count(), 4);

        QVERIFY(engine.say(*transfer,
                           "DONE|ManifestFile=/w/manifest.txt|TransferBytes=1000|FileBytes=1000|"
                           "Elapsedusec=2500000"));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(transfer->manifestFile(), QString("/w/manifest.txt"));
        QCOMPARE(transfer->progress(), 1.0f);
        // DONE brings a sample too: 200 bytes more than at 1.5 seconds, one second later, which is
        // 1600 bits per second.
        QCOMPARE(transfer->rateHistory(), (QList<quint64>{4000, 1600}));
        QCOMPARE(signalCounter.counts(), (Counts{1, 0, 0, 0}));
        QCOMPARE(states.last().at(0).toInt(), int(KestTransfer::Finished));
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        // The INIT timer was answered: it must not turn the finished run into a failure.
        QVERIFY(!signalCounter.error.wait(3 * ShortTimeout));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(log.lines(), QStringList());
    }

    // Covers how Size and Written of the current file are read. Most rows begin with 100 and 40,
    // so a value that is kept can be told from one that is reset to zero.
    void statisticsCounters_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<QString>("currentFile");
        QTest::addColumn<QString>("logged");

        const QString first = QStringLiteral("STATS|File=a|Size=100|Written=40");
        QTest::newRow("counts") << QStringList{first} << quint64(100) << quint64(40) << "a"
                                << QString();
        // 20 written of 10 makes no sense, so both are set to zero and neither the new nor the old
        // pair is kept.
        QTest::newRow("written beyond size")
                << QStringList{first, "STATS|File=a|Size=10|Written=20"} << quint64(0)
                << quint64(0) << "a"
                << "Error: Written: 20, is greater than Size: 10.  Resetting both to zero.";
        // Without a size the message's Written is not used either: 90 is ignored and 40 stays.
        QTest::newRow("empty size")
                << QStringList{first, "STATS|File=a|Written=90"} << quint64(100) << quint64(40)
                << "a"
                << "Info: Processing Kest Management Stats Message: Size field is empty. Size 100 "
                   "and Written 40 not updated";
        // The counters are unsigned, so a negative size counts as unreadable and, like an empty
        // one, leaves both values as they were.
        QTest::newRow("bad size") << QStringList{first, "STATS|File=a|Size=-5|Written=90"}
                                  << quint64(100) << quint64(40) << "a"
                                  << "Error: Processing Kest Management Stats Message: Could not "
                                     "convert -5, to quint64. Size 100 and Written 40 not updated";
        // Size is taken before Written is read, so a bad Written still leaves the new size of 200
        // next to the old 40.
        QTest::newRow("bad written")
                << QStringList{first, "STATS|File=a|Size=200|Written=x1"} << quint64(200)
                << quint64(40) << "a"
                << "Error: Processing Kest Management Stats Message: Could not convert x1, to "
                   "quint64. Size = 200.  Written 40 not updated";
        QTest::newRow("empty written")
                << QStringList{first, "STATS|File=a|Size=300"} << quint64(300) << quint64(40)
                << "a"
                << "Info: Processing Kest Management Stats Message: Written field is empty. "
                   "Size = 300.  Written 40 not updated";
        // A new file name clears the old counters first, which is why Written is 0 here and not
        // the 40 of file a.
        QTest::newRow("another file resets the context")
                << QStringList{first, "STATS|File=b|Size=50"} << quint64(50) << quint64(0) << "b"
                << "Debug: Processing Kest Management Message for type: STATS Received "
                   "different file context: b, previous: a.  Resetting file context.";
        // A missing name differs from "a" and resets the counters, yet currentFile() goes on
        // giving the last known name.
        QTest::newRow("no file field")
                << QStringList{first, "STATS|Size=70|Written=7"} << quint64(70) << quint64(7)
                << "a"
                << "Debug: Processing Kest Management Message for type: STATS Received "
                   "different file context: , previous: a.  Resetting file context.";
        // A STOP marks the current file as complete: Written becomes the size, 100, whatever the
        // message says, here 50.
        QTest::newRow("stop for the current file")
                << QStringList{first, "STOP|File=a|Size=100|Written=50"} << quint64(100)
                << quint64(100) << "a" << QString();
        // A STOP for a file other than the current one leaves the counters alone.
        QTest::newRow("stop for another file")
                << QStringList{first, "STOP|File=z|Size=5|Written=5"} << quint64(100)
                << quint64(40) << "a" << QString();
    }

    void statisticsCounters()
    {
        QFETCH(QStringList, messages);
        QFETCH(quint64, size);
        QFETCH(quint64, written);
        QFETCH(QString, currentFile);
        QFETCH(QString, logged);

        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        // Installed after the attachment, so the lines logged by the start do not get in. The
        // level is Trace because some of the expected lines are Debug and Info.
        LogRecorder log(Ux::Core::Logger::Trace);
        QSignalSpy progress(transfer.get(), &KestTransfer::transferProgress);
        QVERIFY(say(*transfer, engine, messages));
        QCOMPARE(transfer->fileBytesTotal(), size);
        QCOMPARE(transfer->fileBytesWritten(), written);
        QCOMPARE(transfer->currentFile(), currentFile);
        // No announcement has come, so the progress is that of the file. A size of zero has to
        // give 0 and not a division by zero.
        QCOMPARE(transfer->progress(), size == 0 ? 0.0f : float(double(written) / size));
        // Each message reports progress, even one whose figures were refused or ignored.
        QCOMPARE(progress.count(), messages.size());
        // Rows without an expected text make no claim about the log.
        if (!logged.isEmpty())
            QCOMPARE(log.count(logged), 1);
    }

    // Samples are written as bytes:microseconds, and rates are in bits per second: the byte
    // difference times 8, divided by the seconds between. The history lists the measurements made,
    // oldest first.
    void rateMeasurement_data()
    {
        QTest::addColumn<QStringList>("samples"); // TransferBytes:Elapsedusec
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<QList<quint64>>("history");

        QTest::newRow("one sample") << QStringList{"0:0"} << quint64(0) << QList<quint64>();
        QTest::newRow("one second") << QStringList{"0:0", "1000000:1000000"} << quint64(8000000)
                                    << QList<quint64>{8000000};
        // Two samples at the same moment give no measurement, since the time between them would be
        // a divisor of zero.
        QTest::newRow("no time between") << QStringList{"0:5", "100:5"} << quint64(0)
                                         << QList<quint64>();
        // The rate is taken from 100:0, giving 2000 bytes in 2 seconds or 8000. Going back one
        // more sample to 0:0 would give 8400.
        QTest::newRow("the walk stops past the window")
                << QStringList{"0:0", "100:0", "2100:2000000"} << quint64(8000)
                << QList<quint64>{8000};
        // A measurement uses up its samples. After the 8000, the sample 5000 starts afresh and
        // 7000 completes it: 2000 bytes in one second are 16000. Measuring 5000 against the used
        // 1000 would have added 32000.
        QTest::newRow("a measurement needs two fresh samples")
                << QStringList{"0:0", "1000:1000000", "5000:2000000", "7000:3000000"}
                << quint64(16000) << QList<quint64>{8000, 16000};
        // 50000 microseconds are too short to measure. The first sample is kept, so the next one
        // measures over the full second.
        QTest::newRow("a short span waits for the next sample")
                << QStringList{"0:0", "5000:50000", "1000000:1000000"} << quint64(8000000)
                << QList<quint64>{8000000};
        // 100000 microseconds is the smallest span that counts; the row below stays one
        // microsecond under it and gives nothing.
        QTest::newRow("the shortest span measures")
                << QStringList{"0:0", "10000:100000"} << quint64(800000) << QList<quint64>{800000};
        QTest::newRow("just under the shortest span")
                << QStringList{"0:0", "10000:99999"} << quint64(0) << QList<quint64>();
        // 1,000,000 bytes a second; at a file's end two samples come microseconds apart.
        QTest::newRow("file boundary without bytes between")
                << QStringList{"0:0", "1000000:1000000", "1500000:1500000", "1500000:1500020",
                               "2500000:2500000"}
                << quint64(8000000) << QList<quint64>{8000000, 8000000};
        // The extra 100000 bytes come only 20 milliseconds after the previous sample. Measuring
        // from 1500000:1500000 to the last sample still gives 1000000 bytes in one second;
        // starting at the extra sample would give about 7.3 million.
        QTest::newRow("file boundary with a chunk between")
                << QStringList{"0:0", "1000000:1000000", "1500000:1500000", "1600000:1520000",
                               "2500000:2500000"}
                << quint64(8000000) << QList<quint64>{8000000, 8000000};
    }

    void rateMeasurement()
    {
        QFETCH(QStringList, samples);
        QFETCH(quint64, rate);
        QFETCH(QList<quint64>, history);

        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        // File, size and written stay constant, so just the two sampled fields differ between
        // messages.
        for (const QString& sample : samples) {
            const QStringList parts = sample.split(QLatin1Char(':'));
            QVERIFY(engine.say(*transfer,
                               QStringLiteral("STATS|File=a|Size=10|Written=1|TransferBytes=%1|"
                                              "Elapsedusec=%2")
                                       .arg(parts.at(0), parts.at(1))));
        }
        QCOMPARE(transfer->currentRate(), rate);
        QCOMPARE(transfer->rateHistory(), history);
    }

    void rateHistoryIsCapped()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QSignalSpy handled(transfer.get(), &KestTransfer::stateChanged);
        // Each pair of samples gives one rate: pair k measures 8 * k bits per second.
        const int measurements = KestTransfer::RateHistoryLimit + 1;
        QByteArray stream;
        for (int k = 1; k <= measurements; ++k) {
            // Pair k runs from second 2k to second 2k + 1, so time rises throughout. The bytes
            // start at 0 again in each pair, which works because a measurement drops the samples
            // before it.
            const quint64 start = quint64(2 * k) * 1000000;
            stream += wireMessage(QStringLiteral("STATS|File=a|TransferBytes=0|Elapsedusec=%1")
                                          .arg(start));
            stream += wireMessage(QStringLiteral("STATS|File=a|TransferBytes=%1|Elapsedusec=%2")
                                          .arg(k)
                                          .arg(start + 1000000));
        }
        // The messages go out in one write, so the receiver also has to split a long stream into
        // single messages.
        engine.send(stream);
        // One stateChanged is emitted per handled message, so twice the number of pairs means that
        // the stream has been worked off.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2 * measurements, 20000);
        const QList<quint64> history = transfer->rateHistory();
        QCOMPARE(history.size(), KestTransfer::RateHistoryLimit);
        QCOMPARE(history.first(), quint64(16));
        QCOMPARE(history.last(), quint64(8) * measurements);

        // STOP messages may measure rates without trimming; the next STATS trims them all.
        const quint64 later = quint64(4 * measurements) * 1000000;
        QVERIFY(say(*transfer, engine,
                    {QStringLiteral("STOP|File=a|TransferBytes=0|Elapsedusec=%1").arg(later),
                     QStringLiteral("STOP|File=a|TransferBytes=1|Elapsedusec=%1").arg(later + 1000000),
                     QStringLiteral("STOP|File=a|TransferBytes=0|Elapsedusec=%1").arg(later + 2000000),
                     QStringLiteral("STOP|File=a|TransferBytes=2|Elapsedusec=%1").arg(later + 3000000)}));
        // The four STOP messages form two pairs and add the rates 8 and 16, which takes the
        // history two past its limit.
        QCOMPARE(transfer->rateHistory().size(), KestTransfer::RateHistoryLimit + 2);
        QVERIFY(engine.say(*transfer, QStringLiteral("STATS|File=a|TransferBytes=9|Elapsedusec=%1")
                                              .arg(later + 4000000)));
        // The STATS is a single fresh sample and adds no rate. It does trim the history from the
        // front, so the 16 is still the last entry.
        QCOMPARE(transfer->rateHistory().size(), KestTransfer::RateHistoryLimit);
        QCOMPARE(transfer->rateHistory().last(), quint64(16));
    }

    // Before an announcement the figures describe the current file; after it they describe the
    // whole transfer, measured against PreTransferBytes. TransferBytes is a separate counter and
    // does not enter the progress.
    void wholeTransferFigures_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<float>("progress");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<quint64>("remaining");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("transferBytes");

        const QString announce = QStringLiteral("NOTIFICATION|Rate=100|MinRate=0|"
                                                "PreTransferBytes=1000");
        const QString stats = QStringLiteral("STATS|File=a|Size=400|Written=250|FileBytes=250|"
                                             "TransferBytes=260|Elapsedusec=10");
        // With no total announced, 100 of the file's 400 bytes give 0.25 and leave 300.
        QTest::newRow("per file before the announcement")
                << QStringList{"STATS|File=a|Size=400|Written=100|FileBytes=100"} << 0.25f
                << quint64(100) << quint64(300) << quint64(400) << quint64(0);
        // FileBytes counts against the announced total: 250 of 1000 is 0.25 with 750 left,
        // although the file itself is at 250 of 400.
        QTest::newRow("whole transfer")
                << QStringList{announce, stats} << 0.25f << quint64(250) << quint64(750)
                << quint64(1000) << quint64(260);
        QTest::newRow("stop without figures keeps them")
                << QStringList{announce, stats, "STOP|File=a|Size=400|Written=400"} << 0.25f
                << quint64(250) << quint64(750) << quint64(1000) << quint64(260);
        // The progress stays at 0.25 although the run has finished; DONE does not force it to 1.
        QTest::newRow("done without figures keeps them")
                << QStringList{announce, stats, "DONE|ManifestFile=/m"} << 0.25f << quint64(250)
                << quint64(750) << quint64(1000) << quint64(260);
        QTest::newRow("stop with figures takes them")
                << QStringList{announce, stats,
                               "STOP|File=a|Size=400|Written=400|FileBytes=400|"
                               "TransferBytes=410|Elapsedusec=20"}
                << 0.4f << quint64(400) << quint64(600) << quint64(1000) << quint64(410);
        // Unlike STOP and DONE, a STATS without the fields resets them. Progress falls to 0 and
        // the whole 1000 remain, while bytesWritten() falls back to the file's own 300.
        QTest::newRow("statistics without figures read zero")
                << QStringList{announce, stats, "STATS|File=a|Size=400|Written=300"} << 0.0f
                << quint64(300) << quint64(1000) << quint64(1000) << quint64(0);
        // The first announced total holds. Taking 5000 instead would turn the progress into 0.05.
        QTest::newRow("later announcements are ignored")
                << QStringList{announce, "NOTIFICATION|Rate=1|MinRate=0|PreTransferBytes=5000",
                               stats}
                << 0.25f << quint64(250) << quint64(750) << quint64(1000) << quint64(260);
        // 1500 of 1000 is limited to a progress of 1, and the remainder to 0, since an unsigned
        // subtraction would wrap to a huge number. bytesWritten() still gives the 1500.
        QTest::newRow("bytes past the total")
                << QStringList{announce, "STATS|File=a|Size=9|Written=9|FileBytes=1500"} << 1.0f
                << quint64(1500) << quint64(0) << quint64(1000) << quint64(0);
    }

    void wholeTransferFigures()
    {
        QFETCH(QStringList, messages);
        QFETCH(float, progress);
        QFETCH(quint64, written);
        QFETCH(quint64, remaining);
        QFETCH(quint64, total);
        QFETCH(quint64, transferBytes);

        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QVERIFY(say(*transfer, engine, messages));
        // QCOMPARE allows floats a small relative difference, so a computed 0.4 need not match to
        // the last bit.
        QCOMPARE(transfer->progress(), progress);
        QCOMPARE(transfer->bytesWritten(), written);
        QCOMPARE(transfer->bytesRemaining(), remaining);
        QCOMPARE(transfer->bytesTotal(), total);
        QCOMPARE(transfer->transferBytes(), transferBytes);
    }

    void newStartDropsOldSamples()
    {
        auto transfer = makeTransfer();
        ScriptedEngine first;
        QVERIFY(startAndAttach(*transfer, first));
        // A sample far ahead of what the next run will report. If it outlived the restart, the new
        // samples would seem to go backwards in both time and bytes.
        QVERIFY(first.say(*transfer, "STATS|File=a|TransferBytes=900000000|"
                                     "Elapsedusec=900000000"));
        ScriptedEngine second;
        QVERIFY(startAndAttach(*transfer, second));
        QVERIFY(say(*transfer, second,
                    {"STATS|File=a|TransferBytes=1000|Elapsedusec=0",
                     "STATS|File=a|TransferBytes=2000|Elapsedusec=1000000"}));
        // 1000 bytes in one second, measured from the new run's samples alone.
        QCOMPARE(transfer->rateHistory(), QList<quint64>{8000});
    }

    // The rate column is the RATE line sent back after the notification, which shows what was
    // stored. A run starts with policy 1 and priority 2, so these remain where a notification
    // gives nothing usable.
    void notifications_data()
    {
        QTest::addColumn<QString>("notification");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("rate");

        // Low is another word for policy 2, and the answer names that policy Trickle.
        QTest::newRow("low is trickle")
                << "NOTIFICATION|Adaptive=Low|Priority=1|Rate=5000|MinRate=100" << 2 << 1
                << "RATE|Rate=5000|MinRate=100|Priority=1|Adaptive=Trickle";
        QTest::newRow("fixed") << "NOTIFICATION|Adaptive=Fixed|Priority=2|Rate=70|MinRate=7" << 0
                               << 2 << "RATE|Rate=70|MinRate=7|Priority=2|Adaptive=Fixed";
        QTest::newRow("trickle") << "NOTIFICATION|Adaptive=Trickle|Rate=70|MinRate=7" << 2 << 2
                                 << "RATE|Rate=70|MinRate=7|Priority=2|Adaptive=Trickle";
        // The words are matched with their case, so "fixed" is not Fixed. Priority 3 is refused as
        // well, and both keep their starting values, while the rates are still taken.
        QTest::newRow("unknown words change nothing")
                << "NOTIFICATION|Adaptive=fixed|Priority=3|Rate=10|MinRate=1" << 1 << 2
                << "RATE|Rate=10|MinRate=1|Priority=2|Adaptive=Adaptive";
        QTest::newRow("missing rates are zero")
                << "NOTIFICATION|Adaptive=Adaptive" << 1 << 2
                << "RATE|Rate=0|MinRate=0|Priority=2|Adaptive=Adaptive";
        // A number with trailing text is not read in part: 12kb gives 0 and not 12.
        QTest::newRow("malformed rates are zero")
                << "NOTIFICATION|Rate=12kb|MinRate=-1" << 1 << 2
                << "RATE|Rate=0|MinRate=0|Priority=2|Adaptive=Adaptive";
    }

    void notifications()
    {
        QFETCH(QString, notification);
        QFETCH(int, policy);
        QFETCH(int, priority);
        QFETCH(QString, rate);

        auto transfer = makeTransfer();
        transfer->setTargetRate(80);
        // Both flags are set beforehand so that the test can see them cleared: the engine reports
        // absolute rates.
        transfer->setTargetRateIsPercent(true);
        transfer->setMinRateIsPercent(true);
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QSignalSpy rates(transfer.get(), &KestTransfer::ratesChanged);
        QSignalSpy rateUpdated(transfer.get(), &KestTransfer::rateUpdated);
        QVERIFY(engine.say(*transfer, notification));
        QCOMPARE(transfer->policy(), policy);
        QCOMPARE(transfer->priority(), priority);
        QVERIFY(!transfer->targetRateIsPercent());
        QVERIFY(!transfer->minRateIsPercent());
        // One notification gives one ratesChanged with the target, the minimum and the policy
        // together, and its values agree with the getters.
        QCOMPARE(rates.count(), 1);
        QCOMPARE(rates.first().at(0).value<quint32>(), transfer->targetRate());
        QCOMPARE(rates.first().at(1).value<quint32>(), transfer->minRate());
        QCOMPARE(int(rates.first().at(2).value<Policy>()), policy);
        // Once per notification, although it brings a new target and a new minimum.
        QCOMPARE(rateUpdated.count(), 1);
        transfer->updateRates();
        QTRY_COMPARE(engine.heard(), QStringList{rate});
    }

    void rateWithoutPolicyWord()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        // Policy 3 has no word of its own, so the Adaptive field is left out of the message and is
        // not sent empty.
        transfer->setPolicy(3);
        transfer->setTargetRate(900);
        transfer->setMinRate(90);
        transfer->setPriority(1);
        transfer->updateRates();
        QTRY_COMPARE(engine.heard(), QStringList{"RATE|Rate=900|MinRate=90|Priority=1"});
    }

    void percentRatesMeasureBandwidth()
    {
        auto transfer = makeTransfer();
        transfer->setMinRate(20);
        // A rate given in percent needs a measured bandwidth first, so the session message leads
        // to MeasuringBandwidth and not to Initiating.
        transfer->setMinRateIsPercent(true);
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QVERIFY(engine.say(*transfer, "SESSION|SessionId=s"));
        QCOMPARE(transfer->state(), int(KestTransfer::MeasuringBandwidth));
        // The notification brings absolute rates and clears the percent flag, which is why the
        // same session message then leads to Initiating.
        QVERIFY(engine.say(*transfer, "NOTIFICATION|Rate=100|MinRate=20"));
        QVERIFY(engine.say(*transfer, "SESSION|SessionId=s|Encryption=no"));
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
        QVERIFY(!transfer->isSecure());
    }

    void bandwidthAndTransport()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QSignalSpy measured(transfer.get(), &KestTransfer::measuredBandwidth);
        // A measurement of 0 counts as none: nothing is signalled, and a later value can still be
        // the first.
        QVERIFY(engine.say(*transfer, "NOTIFICATION|Rate=1|MinRate=0|BWMeasurement=0"));
        QCOMPARE(measured.count(), 0);
        QVERIFY(!transfer->isHttpTransport());
        QVERIFY(engine.say(*transfer,
                           "NOTIFICATION|Rate=1|MinRate=0|BWMeasurement=700|Transport=HTTP"));
        // The first real measurement and its transport hold. 900 and UDP are ignored, so the
        // signal comes once with 700.
        QVERIFY(engine.say(*transfer,
                           "NOTIFICATION|Rate=1|MinRate=0|BWMeasurement=900|Transport=UDP"));
        QCOMPARE(measured.count(), 1);
        QCOMPARE(measured.first().at(0).value<quint32>(), quint32(700));
        QCOMPARE(measured.first().at(1).value<quint32>(), quint32(0));
        QCOMPARE(transfer->bandwidthMeasurement(), quint32(700));
        QVERIFY(transfer->isHttpTransport());
    }

    void cancelWhileTransferring()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        // The process id is needed because the test has to end the engine itself further down.
        const qint64 pid = startAttachedIdleEngine(*transfer, engine);
        QVERIFY(pid > 0);
        QVERIFY(engine.say(*transfer, "STATS|File=a|Size=10|Written=1"));
        SignalCounter signalCounter(transfer.get());
        LogRecorder log(Ux::Core::Logger::Warning);
        transfer->cancel();
        // A transferring run is not over at once: it sends CANCEL and stays in Cancelling until
        // the engine answers.
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelling));
        QTRY_COMPARE(engine.heard(), QStringList{"CANCEL"});
        QVERIFY(engine.say(*transfer, "ERROR|Code=28|Description=Cancelled by user"));
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
        // The engine's own confirmation raises cancelled; finished is kept for a run that the
        // time-out ends.
        QCOMPARE(signalCounter.counts(), (Counts{0, 1, 0, 0}));
        // The engine ends after its answer, which stops the time-out; a still running one would
        // fire once shortened.
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        QTRY_VERIFY(processIsGone(pid));
        transfer->setCancelTimeout(ShortTimeout);
        QVERIFY(!signalCounter.finished.wait(3 * ShortTimeout));
        // A cancel that the engine answers and follows by ending leaves no warning behind.
        QCOMPARE(log.lines(), QStringList());
    }

    // Rows whose reply does not end the run expect the time-out to end it: state 7 with finished.
    // A reply that does end it fixes the state and signal first, and the time-out then kills the
    // process without emitting anything more.
    void cancelTimeoutOutlastsWhatTheEngineSays_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<Counts>("counts");

        QTest::newRow("init") << "INIT|SessionId=s2" << 7 << Counts{1, 0, 0, 0};
        QTest::newRow("session") << "SESSION|SessionId=s2" << 7 << Counts{1, 0, 0, 0};
        QTest::newRow("password query") << "QUERY|Query=PASSWORD" << 7 << Counts{1, 0, 0, 0};
        QTest::newRow("statistics") << "STATS|File=a|Size=10|Written=2" << 7 << Counts{1, 0, 0, 0};
        QTest::newRow("cancelled, yet running")
                << "ERROR|Code=28|Description=Cancelled by user" << 7 << Counts{0, 1, 0, 0};
        QTest::newRow("done, yet running") << "DONE|ManifestFile=/m" << 8 << Counts{1, 0, 0, 0};
    }

    // Whatever the engine says after a cancel, an engine still running when the cancel time-out
    // is up is killed, and a run that its words did not end ends as cancelled.
    void cancelTimeoutOutlastsWhatTheEngineSays()
    {
        QFETCH(QString, reply);
        QFETCH(int, state);
        QFETCH(Counts, counts);

        auto transfer = makeTransfer();
        transfer->setCancelTimeout(ShortTimeout);
        ScriptedEngine engine;
        const qint64 pid = startAttachedIdleEngine(*transfer, engine);
        QVERIFY(pid > 0);
        QVERIFY(engine.say(*transfer, "STATS|File=a|Size=10|Written=1"));
        SignalCounter signalCounter(transfer.get());
        LogRecorder log(Ux::Core::Logger::Warning);
        transfer->cancel();
        // The reply arrives while the short cancel timer runs. None of these replies may stop that
        // timer, since the process is still there.
        QVERIFY(engine.say(*transfer, reply));

        QTRY_VERIFY(processIsGone(pid));
        QCOMPARE(transfer->state(), state);
        QCOMPARE(signalCounter.counts(), counts);
        QCOMPARE(log.lines(), QStringList{"Warning: KEST process failed Cancel within 5000 seconds."
                                          "  Killing process."});
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
    }

    // Here the engine says nothing after the cancel, so the time-out alone has to end both the run
    // and the process.
    void cancelTimeoutKillsTheEngine()
    {
        auto transfer = makeTransfer();
        transfer->setCancelTimeout(ShortTimeout);
        ScriptedEngine engine;
        const qint64 pid = startAttachedIdleEngine(*transfer, engine);
        // The process must be seen alive first, or finding it gone later would prove nothing.
        QVERIFY(pid > 0 && !processIsGone(pid));

        QVERIFY(engine.say(*transfer, "STATS|File=a|Size=10|Written=1"));
        SignalCounter signalCounter(transfer.get());
        LogRecorder log(Ux::Core::Logger::Warning);
        transfer->cancel();
        QVERIFY(signalCounter.finished.wait(5000));
        QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
        QCOMPARE(log.lines(), QStringList{"Warning: KEST process failed Cancel within 5000 seconds."
                                          "  Killing process."});
        // Checked without polling: the process has to be gone already when the wait for finished
        // returns.
        QVERIFY(processIsGone(pid));
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(signalCounter.counts(), (Counts{1, 0, 0, 0}));
    }

    // Before a transfer is under way a cancel can end the run at once, state 7, with or without a
    // session to send CANCEL to. During the password query it waits for the engine's answer, state
    // 6.
    void cancelEndsEarlyRuns_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("heard");

        QTest::newRow("before init") << false << QStringList() << 7 << QStringList();
        QTest::newRow("after init") << true << QStringList() << 7 << QStringList{"CANCEL"};
        QTest::newRow("during the password query")
                << true << QStringList{"QUERY|Query=PASSWORD"} << 6
                << QStringList{"QUERYRSP|Query=PASSWORD|Password=pw|Token=|Cookie=", "CANCEL"};
    }

    void cancelEndsEarlyRuns()
    {
        QFETCH(bool, attached);
        QFETCH(QStringList, messages);
        QFETCH(int, state);
        QFETCH(QStringList, heard);

        auto transfer = makeTransfer();
        // Short, so that an INIT timer which the cancel failed to stop would show as an error
        // during the wait below.
        transfer->setInitTimeout(ShortTimeout);
        ScriptedEngine engine;
        QVERIFY(start(*transfer));
        if (attached)
            QVERIFY(engine.attach(*transfer));
        QVERIFY(say(*transfer, engine, messages));
        SignalCounter signalCounter(transfer.get());
        transfer->cancel();
        QCOMPARE(transfer->state(), state);
        // A run that ends at once emits finished inside cancel(), so the count is read without
        // waiting.
        QCOMPARE(signalCounter.finished.count(), state == KestTransfer::Cancelled ? 1 : 0);
        // Without a session there is nobody to hear the CANCEL.
        if (attached)
            QTRY_COMPARE(engine.heard(), heard);
        if (state == KestTransfer::Cancelled) {
            // The run is over: no late engine may take it over, and no time-out fails it.
            QVERIFY(!MgmtServer::instance()->isRegistered(transfer->userString()));
            QVERIFY(!signalCounter.error.wait(3 * ShortTimeout));
            QCOMPARE(transfer->state(), state);
            if (attached)
                QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        } else {
            // The waiting run ends as soon as the engine confirms, and then through cancelled and
            // not through finished.
            QVERIFY(engine.say(*transfer, "ERROR|Code=28|Description=Cancelled by user"));
            QCOMPARE(transfer->state(), int(KestTransfer::Cancelled));
            QCOMPARE(signalCounter.counts(), (Counts{0, 1, 0, 0}));
        }
    }

    void cancelBeforeStartOnlyLogs()
    {
        LogRecorder log(Ux::Core::Logger::Debug);
        auto transfer = makeTransfer();
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        transfer->cancel();
        QCOMPARE(transfer->state(), int(KestTransfer::Idle));
        // With no run there is nothing to end, so neither the state nor a signal may give the
        // impression that one was cancelled.
        QCOMPARE(states.count(), 0);
        QCOMPARE(log.lines(), QStringList{"Debug: KestTransfer::cancel()"});
    }

    // A session that drops without a final message is a failure in each of these states. That
    // includes Cancelling, where a closed connection does not count as the engine's confirmation.
    void sessionLoss_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("cancelFirst");

        QTest::newRow("initiating") << QStringList() << false;
        QTest::newRow("password query") << QStringList{"QUERY|Query=PASSWORD"} << false;
        QTest::newRow("transferring") << QStringList{"STATS|File=a|Size=2|Written=1"} << false;
        QTest::newRow("cancelling") << QStringList{"STATS|File=a|Size=2|Written=1"} << true;
    }

    void sessionLoss()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, cancelFirst);

        LogRecorder log(Ux::Core::Logger::Warning);
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QVERIFY(say(*transfer, engine, messages));
        if (cancelFirst)
            transfer->cancel();
        // Created after the optional cancel, so that it counts just what the loss of the session
        // causes.
        SignalCounter signalCounter(transfer.get());
        // The connection is closed from the engine's side while the idle process goes on running.
        engine.disconnectFromHost();
        QVERIFY(signalCounter.error.wait(5000));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), KestTransfer::ErrorManagementLost);
        QCOMPARE(transfer->errorDescription(), QString("KEST management terminated unexpectedly."));
        QCOMPARE(log.lines(),
                 QStringList{"Warning: KEST management encountered an unexpected disconnection."});
        QCOMPARE(signalCounter.counts(), (Counts{0, 0, 1, 0}));
    }

    void initTimeoutAndLateInit()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto transfer = makeTransfer();
        transfer->setInitTimeout(ShortTimeout);
        SignalCounter signalCounter(transfer.get());
        // Started without attaching, so no INIT arrives and the shortened timer runs out.
        QVERIFY(start(*transfer));
        QVERIFY(signalCounter.error.wait(5000));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), KestTransfer::ErrorInitTimeout);
        QCOMPARE(transfer->errorDescription(), QString("KEST process failed to initialize."));
        QCOMPARE(log.lines(), QStringList{"Warning: KEST process failed to initialize.  INIT "
                                          "message not received before timeout."});
        // The engine was only slow: its INIT revives the run, the code stays until a reset.
        ScriptedEngine engine;
        QVERIFY(engine.attach(*transfer));
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
        // errorCode() reads 0 once the run is no longer failed, while isRetryable() still answers
        // for the time-out that went before.
        QCOMPARE(transfer->errorCode(), 0);
        QCOMPARE(transfer->isRetryable(), isRetryableError(KestTransfer::ErrorInitTimeout));
        QVERIFY(engine.say(*transfer, "STATS|File=a|Size=2|Written=1"));
        QCOMPARE(transfer->state(), int(KestTransfer::Transferring));
        // The revived run adds no second error to the one from the time-out.
        QCOMPARE(signalCounter.error.count(), 1);
    }

    // A run failed on its INIT time-out keeps its engine and its registration; a stop ends both,
    // so that a late INIT cannot revive the run the user stopped.
    void stopAfterInitTimeout()
    {
        const QString pidFile = _dir->filePath(QStringLiteral("engine.pid"));
        // Set by hand here because startAttachedIdleEngine would also attach, and this test needs
        // an engine that never sends INIT.
        qputenv("IDLE_ENGINE_PIDFILE", pidFile.toLocal8Bit());
        auto transfer = makeTransfer();
        transfer->setInitTimeout(ShortTimeout);
        SignalCounter signalCounter(transfer.get());
        QVERIFY(start(*transfer));
        qunsetenv("IDLE_ENGINE_PIDFILE");
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        QVERIFY(signalCounter.error.wait(5000));
        QCOMPARE(transfer->errorCode(), KestTransfer::ErrorInitTimeout);
        // The time-out alone must leave the process running; this makes sure that the later check
        // shows the effect of the cancel.
        QVERIFY(!processIsGone(pid));
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);

        transfer->cancel();

        // Dropping the registration closes the way back in for a late INIT. It has to happen even
        // though the run has already failed.
        QVERIFY(!MgmtServer::instance()->isRegistered(transfer->userString()));
        QTRY_VERIFY(processIsGone(pid));
        ScriptedEngine late;
        // Connects by hand, since the connection is expected to be turned away.
        QVERIFY(late.connectTo(MgmtServer::instance()->serverPort()));
        late.send(wireMessage(QStringLiteral("INIT|UserStr=") + transfer->userString()));
        QTRY_COMPARE(late.state(), QAbstractSocket::UnconnectedState);
        // The stop keeps the failure as it was: the state does not become Cancelled, and no
        // further signal is emitted.
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        QCOMPARE(transfer->errorCode(), KestTransfer::ErrorInitTimeout);
        QCOMPARE(states.count(), 0);
        QCOMPARE(signalCounter.counts(), (Counts{0, 0, 1, 0}));
    }

    // Any first message from the engine stops the INIT timer, not just INIT. Each first message
    // then has its usual effect, such as 5 for statistics or 9 for an error.
    void anyFirstMessageAnswersTheStart_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<Counts>("counts");

        QTest::newRow("session") << "SESSION" << 1 << 0 << Counts{0, 0, 0, 0};
        QTest::newRow("statistics")
                << "STATS|File=a|Size=2|Written=1" << 5 << 0 << Counts{0, 0, 0, 0};
        QTest::newRow("done without init") << "DONE|ManifestFile=/m" << 8 << 0 << Counts{1, 0, 0, 0};
        QTest::newRow("error without init")
                << "ERROR|Code=16|Description=Connection lost" << 9 << 16 << Counts{0, 0, 1, 0};
    }

    void anyFirstMessageAnswersTheStart()
    {
        QFETCH(QString, first);
        QFETCH(int, state);
        QFETCH(int, errorCode);
        QFETCH(Counts, counts);

        auto transfer = makeTransfer();
        transfer->setInitTimeout(ShortTimeout);
        SignalCounter signalCounter(transfer.get());
        ScriptedEngine engine;
        QVERIFY(start(*transfer));
        QVERIFY(engine.attach(*transfer, first));
        // wait() looks for a new signal. In the error row the one expected error has come already,
        // so this shows that no time-out error follows it.
        QVERIFY(!signalCounter.error.wait(3 * ShortTimeout));
        QCOMPARE(transfer->state(), state);
        QCOMPARE(transfer->errorCode(), errorCode);
        QCOMPARE(signalCounter.counts(), counts);
    }

    void engineCrashBeforeInitTimesOut()
    {
        const QString pidFile = _dir->filePath(QStringLiteral("engine.pid"));
        qputenv("IDLE_ENGINE_PIDFILE", pidFile.toLocal8Bit());
        // Makes the idle engine end by itself after the start. Both variables are removed once the
        // run is registered, so that later engines stay up.
        qputenv("IDLE_ENGINE_CRASH", "1");
        auto transfer = makeTransfer();
        SignalCounter signalCounter(transfer.get());
        QVERIFY(start(*transfer));
        qunsetenv("IDLE_ENGINE_CRASH");
        qunsetenv("IDLE_ENGINE_PIDFILE");
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        QTRY_VERIFY(processIsGone(pid));
        // The crash alone reports nothing; the still running INIT timer fails the run.
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
        QCOMPARE(signalCounter.error.count(), 0);
        transfer->setInitTimeout(ShortTimeout); // restarts the running timer
        // An engine that is gone does not cancel the timer, so the run still fails, with the same
        // code as for an engine that is merely silent.
        QVERIFY(signalCounter.error.wait(5000));
        QCOMPARE(transfer->errorCode(), KestTransfer::ErrorInitTimeout);
        QVERIFY(!signalCounter.error.wait(3 * ShortTimeout));
        // The crash and the time-out together are reported once.
        QCOMPARE(signalCounter.counts(), (Counts{0, 0, 1, 0}));
    }

    void restartStopsTheOldEngine()
    {
        const QString pidFile = _dir->filePath(QStringLiteral("engine.pid"));
        qputenv("IDLE_ENGINE_PIDFILE", pidFile.toLocal8Bit());
        auto transfer = makeTransfer();
        QVERIFY(start(*transfer));
        const qint64 first = readPid(pidFile);
        QVERIFY(first > 0 && !processIsGone(first));
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        // The first run is still registered, so start() could return before the restart has
        // happened. The stateChanged of the new start is the reliable sign.
        transfer->requestStart();
        QVERIFY(states.wait(5000));
        // Removed only now because the second engine has to write its process id too.
        qunsetenv("IDLE_ENGINE_PIDFILE");
        QTRY_VERIFY(processIsGone(first));
        // The file may still hold the first id until the new engine has overwritten it, so the
        // change is polled for.
        QTRY_VERIFY(readPid(pidFile) != first);
        QVERIFY(!processIsGone(readPid(pidFile)));
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
    }

    // Two ways to fail early: the engine program does not exist, or the owner calls fail(). In
    // both the run must report one error, give up its registration and stop the INIT timer.
    void failuresAreReportedOnce_data()
    {
        QTest::addColumn<bool>("missingEngine");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("description");

        QTest::newRow("engine missing")
                << true << int(KestTransfer::ErrorStartFailed) << "KEST process failed to start.";
        QTest::newRow("failed by the owner") << false << 1009 << "Error creating kestxfer arguments";
    }

    void failuresAreReportedOnce()
    {
        QFETCH(bool, missingEngine);
        QFETCH(int, errorCode);
        QFETCH(QString, description);

        auto transfer = makeTransfer();
        transfer->setInitTimeout(ShortTimeout);
        if (missingEngine)
            transfer->setEngineProgram(_dir->filePath(QStringLiteral("bin/kestxfer")));
        SignalCounter signalCounter(transfer.get());
        QVERIFY(start(*transfer));
        if (!missingEngine)
            transfer->fail(errorCode, description);
        // The error may have been emitted before this line, inside start() or fail(), and wait()
        // would miss it. The count is therefore looked at first.
        QVERIFY(signalCounter.error.count() == 1 || signalCounter.error.wait(5000));
        QCOMPARE(transfer->errorCode(), errorCode);
        QCOMPARE(transfer->errorDescription(), description);
        QVERIFY(!MgmtServer::instance()->isRegistered(transfer->userString()));
        // A timer left running would fail the run a second time here and replace its error code.
        QVERIFY(!signalCounter.error.wait(3 * ShortTimeout));
        QCOMPARE(transfer->errorCode(), errorCode);
        QCOMPARE(signalCounter.error.count(), 1);
    }

    void failClosesTheSession()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QVERIFY(engine.say(*transfer, "STATS|File=a|Size=2|Written=1"));
        SignalCounter signalCounter(transfer.get());
        transfer->fail(1006, QStringLiteral("A Source path is empty."));
        QCOMPARE(transfer->state(), int(KestTransfer::Failed));
        // The engine has to receive the CANCEL before the connection closes, so that it is told to
        // stop and not just cut off.
        QTRY_COMPARE(engine.heard(), QStringList{"CANCEL"});
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(signalCounter.counts(), (Counts{0, 0, 1, 0}));
    }

    void newStartDropsTheOldSession()
    {
        auto transfer = makeTransfer();
        ScriptedEngine old;
        QVERIFY(startAndAttach(*transfer, old));
        QVERIFY(old.say(*transfer, "STATS|File=a|Size=9|Written=3"));
        SignalCounter signalCounter(transfer.get());
        // The second start closes the first session itself. That must not be taken for a lost one,
        // which is what the error count at the end checks.
        QVERIFY(start(*transfer));
        QTRY_COMPARE(old.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
        ScriptedEngine current;
        QVERIFY(current.attach(*transfer));
        // A different file name, so that the current file shows the new session's messages are the
        // ones being used.
        QVERIFY(current.say(*transfer, "STATS|File=b|Size=9|Written=4"));
        QCOMPARE(transfer->state(), int(KestTransfer::Transferring));
        QCOMPARE(transfer->currentFile(), QString("b"));
        QCOMPARE(signalCounter.error.count(), 0);
    }

    // The user string is on the engine's command line: another process of ours that repeats it
    // is not the run's engine.
    void onlyTheEngineProcessTakesTheSession()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto transfer = makeTransfer();
        QVERIFY(start(*transfer));
        // The test's own process, not the idle engine that the run started.
        EngineClient stranger;
        // The server judges a session by the process behind it, so the right user string is not
        // enough. A later test names its own process id through setEngineProcessId to be let in.
        QVERIFY(stranger.connectTo(MgmtServer::instance()->serverPort()));
        stranger.send(wireMessage(QStringLiteral("INIT|UserStr=") + transfer->userString()));
        QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(log.lines(), QStringList{UnexpectedWarning});
        // The intruder is turned away without harm to the run, which still waits for its real
        // engine.
        QVERIFY(MgmtServer::instance()->isRegistered(transfer->userString()));
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
    }

    // A stop and a new start keep the user string. An engine of the stopped run, or any other
    // process, that still speaks under it must neither take the new run over nor keep the new
    // engine out.
    void staleEngineCannotTakeARestartOver()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto transfer = makeTransfer();
        QVERIFY(start(*transfer));
        transfer->cancel();
        QVERIFY(start(*transfer));
        QProcess stale;
        // Connected before the process starts, so that even a very quick end is caught.
        QSignalSpy staleClosed(&stale, &QProcess::finished);
        stale.start(QStringLiteral(STRAY_ENGINE),
                    {QString::number(MgmtServer::instance()->serverPort()),
                     transfer->userString()});
        // The stray program runs as a process of its own and is given the port and the user
        // string, which is what it needs to speak as this run.
        QVERIFY(staleClosed.wait(5000));
        QCOMPARE(stale.exitCode(), 0);
        QCOMPARE(log.lines(), QStringList{UnexpectedWarning});
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));

        // The refused session must not have used up the registration: the real engine still
        // attaches and the run goes through to its end.
        ScriptedEngine current;
        QVERIFY(current.attach(*transfer));
        QVERIFY(say(*transfer, current,
                    {"SESSION|SessionId=s1", "STATS|File=a|Size=10|Written=10",
                     "DONE|ManifestFile=/tmp/m.txt"}));
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
        QCOMPARE(transfer->errorCode(), 0);
        // Still the one warning from the stray process; the complete run added none.
        QCOMPARE(log.lines(), QStringList{UnexpectedWarning});
    }

    void endedRunKeepsALaterRegistration()
    {
        auto earlier = makeTransfer();
        auto later = makeTransfer();
        // Both transfers now register under one string, and the later start takes the registration
        // over.
        later->setUserString(earlier->userString());
        QVERIFY(start(*earlier));
        QSignalSpy started(later.get(), &KestTransfer::stateChanged);
        later->requestStart();
        // The string is registered already by the earlier transfer, so the later start is
        // recognised by its state change.
        QVERIFY(started.wait(5000));
        earlier->cancel();
        // Cancelling and deleting the earlier transfer must each leave the registration alone, as
        // it now belongs to the other one. Otherwise the engine could not attach below.
        earlier.reset();
        QVERIFY(MgmtServer::instance()->isRegistered(later->userString()));
        ScriptedEngine engine;
        QVERIFY(engine.attach(*later));
        QCOMPARE(later->state(), int(KestTransfer::Initiating));
    }

    void messagesAfterTheEndAreIgnored()
    {
        auto transfer = makeTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        QVERIFY(engine.say(*transfer, "DONE|ManifestFile=/m"));
        // Created after DONE, so any count here comes from the late error.
        QSignalSpy states(transfer.get(), &KestTransfer::stateChanged);
        engine.send(wireMessage("ERROR|Code=16|Description=late"));
        // The session closing shows that the end of the run has been dealt with before the state
        // is compared.
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(states.count(), 0);
        QCOMPARE(transfer->state(), int(KestTransfer::Finished));
    }

    void missingCredentialsAskFirst()
    {
        auto transfer = makeTransfer();
        // Password login with an empty password is what makes the run ask before it starts an
        // engine.
        transfer->setCredentials(QStringLiteral("u2"), QString());
        QSignalSpy asked(transfer.get(), &KestTransfer::authenticationRequired);
        transfer->requestStart();
        QCOMPARE(asked.count(), 0); // the start runs from the event loop
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.first().at(0).toString(), QString("10.0.0.5"));
        // The port is the request's default SSH port, as makeTransfer sets none.
        QCOMPARE(asked.first().at(1).value<quint16>(), quint16(22));
        QCOMPARE(transfer->state(), int(KestTransfer::Initiating));
        // While the question is open the run counts as Initiating but is not registered, so no
        // engine can join it yet.
        QVERIFY(!MgmtServer::instance()->isRegistered(transfer->userString()));
    }

    // Credentials are needed just for password login without a password. A passphrase is needed
    // for protected content in either direction, but it can be skipped for a download and not for
    // an upload.
    void credentialAndPassphraseNeeds_data()
    {
        QTest::addColumn<int>("authMode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("contentProtection");
        QTest::addColumn<bool>("needsCredentials");
        QTest::addColumn<bool>("needsPassphrase");
        QTest::addColumn<bool>("skippable");

        QTest::newRow("password download") << 0 << "pw" << 0 << false << false << false << true;
        QTest::newRow("no password") << 0 << "" << 0 << false << true << false << true;
        QTest::newRow("public key without password")
                << 1 << "" << 0 << false << false << false << true;
        QTest::newRow("protected upload") << 0 << "pw" << 1 << true << false << true << false;
        QTest::newRow("protected download") << 0 << "pw" << 0 << true << false << true << true;
    }

    void credentialAndPassphraseNeeds()
    {
        QFETCH(int, authMode);
        QFETCH(QString, password);
        QFETCH(int, direction);
        QFETCH(bool, contentProtection);
        QFETCH(bool, needsCredentials);
        QFETCH(bool, needsPassphrase);
        QFETCH(bool, skippable);

        auto transfer = makeTransfer(authMode);
        transfer->setCredentials(QStringLiteral("u1"), password);
        transfer->setDirection(direction);
        transfer->setContentProtection(contentProtection);
        QCOMPARE(transfer->needsCredentials(), needsCredentials);
        QCOMPARE(transfer->needsPassphrase(), needsPassphrase);
        QCOMPARE(transfer->isPassphraseSkippable(), skippable);
        // A skipped passphrase is never asked for again.
        transfer->setFilePassphrase(QString());
        // An empty passphrase counts as an answer. needsPassphrase() depends on whether one was
        // given, not on whether it has any text.
        QVERIFY(!transfer->needsPassphrase());
        // Learning later that the content is encrypted must not bring the question back once it
        // has been answered.
        transfer->setContentEncrypted();
        QVERIFY(!transfer->needsPassphrase());
    }

    void encryptedContentNeedsPassphrase()
    {
        auto transfer = makeTransfer();
        QVERIFY(!transfer->needsPassphrase());
        // A download without content protection needs no passphrase until its content turns out to
        // be encrypted.
        transfer->setContentEncrypted();
        QVERIFY(transfer->needsPassphrase());
        transfer->setFilePassphrase(QStringLiteral("secret"));
        QVERIFY(!transfer->needsPassphrase());
        QCOMPARE(transfer->filePassphrase(), QString("secret"));
    }

    void objectOwnParameters()
    {
        auto transfer = makeTransfer();
        // 3 and 0 are out of range and leave the last good value in place; they are not moved to
        // the nearest allowed one, or 0 after 1 could not be told from a reset.
        transfer->setPriority(3);
        QCOMPARE(transfer->priority(), 2);
        transfer->setPriority(1);
        QCOMPARE(transfer->priority(), 1);
        transfer->setPriority(0);
        QCOMPARE(transfer->priority(), 1);

        const QString previous = transfer->userString();
        // An empty user string is refused, because a run is registered under it and found by it.
        transfer->setUserString(QString());
        QCOMPARE(transfer->userString(), previous);

        // Tags end at the first NUL, like many of the request's text fields.
        transfer->setTags(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
        QCOMPARE(transfer->tags(), QString("ab"));
        QVERIFY(!transfer->isLinkCapacityAuto());

        QSignalSpy updated(transfer.get(), &KestTransfer::rateUpdated);
        transfer->setTargetRate(300);
        transfer->setTargetRate(300);
        // Setting the same rate again still signals, so receivers must not take rateUpdated as
        // proof of a change.
        QCOMPARE(updated.count(), 2);
        QCOMPARE(transfer->targetRate(), quint32(300));
    }

    void logLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("warned");

        QTest::newRow("none") << 0 << 0 << false;
        QTest::newRow("most") << 2 << 2 << false;
        // Levels above 2 are lowered to 2 with a warning. 65535 is the largest value a quint16 can
        // hold.
        QTest::newRow("too high") << 7 << 2 << true;
        QTest::newRow("largest") << 65535 << 2 << true;
    }

    void logLevels()
    {
        QFETCH(int, level);
        QFETCH(int, stored);
        QFETCH(bool, warned);

        auto transfer = makeTransfer();
        LogRecorder log(Ux::Core::Logger::Trace);
        transfer->setLogLevel(quint16(level));
        QCOMPARE(int(transfer->logLevel()), stored);
        // The trace line comes first and names the level asked for, 7 in the third row, not the 2
        // that is stored.
        QStringList expected{
                QStringLiteral("Trace: KestTransfer::setLogLevel() - Setting Kest debug level to "
                               "%1.")
                        .arg(level)};
        if (warned)
            expected.append(QStringLiteral("Warning: KestTransfer::setLogLevel() - %1 is not "
                                           "0,1,2.  Setting to 2")
                                    .arg(level));
        QCOMPARE(log.lines(), expected);
    }

    // With the automatic rate on, the cap leaves the target at 800; with it off, the target is
    // lowered to the cap of 500.
    void bandwidthCapHonoursAutoRate_data()
    {
        QTest::addColumn<bool>("autoRate");
        QTest::addColumn<quint32>("target");

        QTest::newRow("automatic rate keeps the rates") << true << quint32(800);
        QTest::newRow("fixed rate is capped") << false << quint32(500);
    }

    void bandwidthCapHonoursAutoRate()
    {
        QFETCH(bool, autoRate);
        QFETCH(quint32, target);

        auto transfer = makeTransfer();
        transfer->setTargetRate(800);
        transfer->setAutoRate(autoRate);
        transfer->applyBandwidthCap(500);
        QCOMPARE(transfer->targetRate(), target);
    }

    // A START goes out only when the paths are usable. Otherwise the run fails with a code for the
    // particular fault, and the engine hears CANCEL in its place.
    void startMessages_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QStringList>("heard");

        // The trailing slash is removed from both paths before they are sent.
        QTest::newRow("download") << 0 << "remote/dir/" << "/home/u1/dl/" << 0
                                  << QStringList{"START|Source=remote/dir|Destination=/home/u1/dl"};
        // An upload may leave its destination empty, and the field is then sent without a value.
        // The same gap in a download is error 1007.
        QTest::newRow("upload without destination")
                << 1 << "/home/u1/a" << "" << 0 << QStringList{"START|Source=/home/u1/a|Destination="};
        QTest::newRow("empty source") << 0 << "" << "/dl" << 1006 << QStringList{"CANCEL"};
        QTest::newRow("download without destination") << 0 << "a" << "" << 1007
                                                      << QStringList{"CANCEL"};
        // A download needs an absolute destination; this one is relative and also climbs out of
        // its folder.
        QTest::newRow("relative download destination")
                << 0 << "a" << "dl/../x" << 1008 << QStringList{"CANCEL"};
    }

    void startMessages()
    {
        QFETCH(int, direction);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(int, errorCode);
        QFETCH(QStringList, heard);

        auto transfer = makeStartingTransfer();
        transfer->setDirection(direction);
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        transfer->sendStartMessage(source, destination, transfer->mgmtVersion());
        // The check of the paths happens inside the call, so the code can be read straight after
        // it.
        QCOMPARE(transfer->errorCode(), errorCode);
        QTRY_COMPARE(engine.heard(), heard);
    }

    void doneOperations()
    {
        auto transfer = makeStartingTransfer();
        ScriptedEngine engine;
        QVERIFY(startAndAttach(*transfer, engine));
        transfer->sendDoneLingerMessage(2);
        transfer->sendDoneShutdownMessage(2);
        // Comparing the whole list also checks that the two messages arrive in the order in which
        // they were sent.
        QTRY_COMPARE(engine.heard(),
                     (QStringList{"DONE|Operation=Linger", "DONE|Operation=Shutdown"}));
    }

    // Each row names the signal at which the prompt removes the transfer and the trigger that
    // leads to it. The signals are kept as text so that one test can connect to whichever the row
    // asks for.
    void nestedPromptMayRemoveTheTransfer_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("stage"); // 0 not started, 1 started, 2 transferring
        QTest::addColumn<QString>("trigger");

        const QByteArray state = SIGNAL(stateChanged(int));
        const QByteArray error = SIGNAL(error());
        // The string has to match the declared signature, including the namespace of Policy, or
        // the connection fails at run time.
        const QByteArray rates = SIGNAL(ratesChanged(quint32, quint32, Bren::Kest::Policy));
        QTest::newRow("start") << state << 0 << "start";
        QTest::newRow("test login") << state << 0 << "test login";
        QTest::newRow("init time-out") << state << 1 << "init time-out";
        QTest::newRow("error as the first message")
                << error << 1 << "ERROR|Code=16|Description=Connection lost";
        QTest::newRow("engine error") << error << 2 << "ERROR|Code=16|Description=Connection lost";
        QTest::newRow("authentication failure")
                << QByteArray(SIGNAL(authenticationFailure())) << 2
                << "ERROR|Code=19|Description=Authentication failure";
        QTest::newRow("cancelled by the engine")
                << QByteArray(SIGNAL(cancelled())) << 2 << "ERROR|Code=28|Description=Cancelled by user";
        QTest::newRow("progress") << QByteArray(SIGNAL(transferProgress(float))) << 2
                                  << "STATS|File=a|Size=10|Written=5";
        QTest::newRow("rates") << rates << 2 << "NOTIFICATION|Rate=100|MinRate=10";
        QTest::newRow("rate update") << QByteArray(SIGNAL(rateUpdated(quint32))) << 2
                                     << "NOTIFICATION|Rate=100|MinRate=10";
        QTest::newRow("bandwidth") << QByteArray(SIGNAL(measuredBandwidth(quint32, quint32))) << 2
                                   << "NOTIFICATION|Rate=1|MinRate=0|BWMeasurement=700|Transport=HTTP";
        QTest::newRow("done") << state << 2 << "DONE|ManifestFile=/m";
        QTest::newRow("cancel") << state << 2 << "cancel";
    }

    // A receiver's prompt may remove the transfer while the transfer is still inside the call
    // that signalled it; the transfer must not touch itself afterwards.
    void nestedPromptMayRemoveTheTransfer()
    {
        QFETCH(QByteArray, signal);
        QFETCH(int, stage);
        QFETCH(QString, trigger);

        // Ownership is given up because the prompt deletes the transfer; a unique_ptr would delete
        // it a second time.
        KestTransfer* transfer = makeTransfer().release();
        // A QPointer turns null when its object is destroyed, so it can be asked about a transfer
        // that no longer exists.
        const QPointer<KestTransfer> alive(transfer);
        const QString userString = transfer->userString();
        ScriptedEngine engine;
        if (stage >= 1)
            QVERIFY(start(*transfer));
        if (stage == 2) {
            QVERIFY(engine.attach(*transfer));
            QVERIFY(engine.say(*transfer, "STATS|File=a|Size=10|Written=1"));
        }
        RemovingPrompt removing(transfer);
        // A connection made from strings is checked only when it runs. A misspelt signal would
        // leave the prompt unused, so the result is verified.
        QVERIFY(QObject::connect(transfer, signal.constData(), &removing, SLOT(prompt())));

        if (trigger == QLatin1String("start")) {
            transfer->requestStart();
        } else if (trigger == QLatin1String("test login")) {
            transfer->testCredentials();
        } else if (trigger == QLatin1String("cancel")) {
            transfer->cancel();
        } else if (trigger == QLatin1String("init time-out")) {
            transfer->setInitTimeout(ShortTimeout); // restarts the running timer
        } else if (stage == 1) {
            // The connection below comes from the test's own process, so that process is named as
            // the engine; otherwise the session would be closed as a stranger's. The user string
            // is added because this message is the first one and must find its run.
            transfer->setEngineProcessId(QCoreApplication::applicationPid());
            QVERIFY(engine.connectTo(MgmtServer::instance()->serverPort()));
            engine.send(wireMessage(trigger + QStringLiteral("|UserStr=") + userString));
        } else {
            // send() is given no transfer, which matters because handling the message may delete
            // it.
            engine.send(wireMessage(trigger));
        }
        // Polled, as several triggers take effect from the event loop and not inside the call
        // above.
        QTRY_VERIFY(alive.isNull());
        // One prompt means that the signal was not emitted again on the way out of the deleted
        // transfer's code.
        QCOMPARE(removing.prompts, 1);
        // The removed transfer let its session go.
        if (stage == 2)
            QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
    }

    void lockFlagsReachTheRequest()
    {
        auto transfer = makeTransfer();
        transfer->setLockPolicy(true);
        transfer->setLockTargetRate(true);
        transfer->setLockMinRate(true);
        transfer->setUrlAuthParam(2);
        // The flags are read back both from the request and from the transfer, to show that the
        // setters write to the data handed on and not just to a copy in the transfer.
        const KestRequest request = transfer->request();
        QVERIFY(request.lockPolicy() && request.lockTargetRate() && request.lockMinRate());
        QCOMPARE(request.urlAuthParam(), 2);
        QVERIFY(transfer->lockPolicy() && transfer->lockTargetRate() && transfer->lockMinRate());
        QCOMPARE(transfer->urlAuthParam(), 2);
    }
};

SKYLET_TEST_MAIN(TestKestTransfer)
#include "tst_kesttransfer.moc"
