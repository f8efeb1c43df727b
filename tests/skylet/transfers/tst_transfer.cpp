/*
 * Exercises a Skylet Transfer through Qt Test slots: a slot ending in _data fills a table, and the
 * slot named before the suffix runs once per row, with init() and cleanup() around it. Input comes
 * from two sides, through the transfer's own methods and through signals or failures raised on its
 * file transfer and engine, so reactions to an engine can be checked without a running one.
 * Results are read back from the transfer, the engine, recorded log lines and the manager's event
 * list, which also fixes the order of what was heard. The password store and the settings outlive
 * a single row, so rows clear or reset what they touch there. initTestCase() has to succeed first,
 * because it sets the time zone, the application and the store that the rest relies on.
 */
#include <app/SkyletApplication.h>
// Defined ahead of the test headers, because a header can react only to macros that exist when it
// is included.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "RecordingManager.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/Password.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::Password;
using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;

namespace {

// Host and User form the key under which storingProvedCredentials() looks for a saved password, so
// a test that sets and then searches has to use the same pair.
const QString Host = QStringLiteral("files.example");
const QString User = QStringLiteral("ann");

// Leaves the password unset. Tests either hand the clear password to setCredentials() as its
// second argument or call setPassword() on the object first.
Password credential(const QString& host, const QString& user)
{
    Password password;
    password.setHost(host);
    password.setUser(user);
    return password;
}

// Builds the path list in the form engine()->setPaths() is given: one map per name, in the order
// of the names, with an empty destination. An empty list of names gives an empty path list.
QVariantList sources(const QStringList& names)
{
    QVariantList paths;
    for (const QString& name : names)
        paths << QVariantMap{{"source", name}, {"destination", QString()}};
    return paths;
}

// How a word-table attribute is written and read back; the setter says whether it took the
// word where the operation answers that, else it answers nothing.
struct Attribute
{
    // An empty optional is not a refusal: wordTables() reads it as accepted through
    // value_or(true). For such a setter the read-back word is what shows whether the word took
    // effect.
    std::function<std::optional<bool>(Transfer&, const QString&)> set;
    std::function<QString(Transfer&)> get;
};

// The keys have to match the first column of wordTables_data(). An unknown key would make value()
// return an Attribute with empty functions, and calling an empty std::function throws.
const QMap<QString, Attribute>& attributes()
{
    // Built once, on the first call, and shared by the rows after that. The lambdas capture
    // nothing and get the transfer as an argument, because init() makes a new one for each row.
    static const QMap<QString, Attribute> table = {
        {"operation",
         {[](Transfer& t, const QString& w) { return std::optional<bool>(t.setOperation(w)); },
          [](Transfer& t) { return t.operation(); }}},
        {"cipher",
         {[](Transfer& t, const QString& w) {
              // This setter has no result, so the lambda returns an empty optional itself; a
              // lambda returning void would not fit the type of Attribute::set.
              t.setEncryptionCipher(w);
              return std::optional<bool>();
          },
          [](Transfer& t) { return t.encryptionCipher(); }}},
        {"policy",
         {[](Transfer& t, const QString& w) {
              // No result here either. An unknown policy word shows itself only in the read-back,
              // which then still gives the former policy.
              t.setPolicy(w);
              return std::optional<bool>();
          },
          [](Transfer& t) { return t.policy(); }}},
        {"authentication",
         {[](Transfer& t, const QString& w) {
              // The setter keeps silent about a word it does not take, so the "Password" row can
              // detect it only by reading public_key back.
              t.setAuthenticationMethod(w);
              return std::optional<bool>();
          },
          [](Transfer& t) { return t.authenticationMethod(); }}},
        {"resume check",
         {[](Transfer& t, const QString& w) { return std::optional<bool>(t.setResumeCheck(w)); },
          [](Transfer& t) { return t.resumeCheck(); }}},
        {"url auth",
         {[](Transfer& t, const QString& w) {
              // An unknown word is not ignored here but turns the setting into "none", which again
              // shows only in the read-back.
              t.setUrlAuthParam(w);
              return std::optional<bool>();
          },
          [](Transfer& t) { return t.urlAuthParam(); }}},
    };
    return table;
}

// The four times with their setters and text forms.
struct TimeAccess
{
    // Handed to QVERIFY2 as the failure message, so that a failing loop in timeTexts() tells which
    // of the times was wrong.
    const char* name;
    // Called as ((*_transfer).*time.set)(msecs); the outer brackets are needed because a call
    // binds tighter than the .* operator.
    void (Transfer::*set)(qint64);
    // Typed as a non-const member. A pointer to a const member function does not convert to this
    // type, so making the getter const in Transfer means changing this field too.
    qint64 (Transfer::*get)();
    QString (Transfer::*text)();
};

// The setter, getter and text form in one row have to belong to the same time, since timeTexts()
// writes through the first and expects the value back from the other two.
const TimeAccess Times[] = {
    {"added", &Transfer::setAddedTime, &Transfer::addedTime, &Transfer::addedTimeString},
    {"start", &Transfer::setStartTime, &Transfer::startTime, &Transfer::startTimeString},
    {"modified", &Transfer::setModifiedTime, &Transfer::modifiedTime,
     &Transfer::modifiedTimeString},
    {"end", &Transfer::setEndTime, &Transfer::endTime, &Transfer::endTimeString},
};

// The user's per-direction limits at 10 Mbps, each enabled or not.
void setUserLimits(bool download, bool upload)
{
    // The limit is an amount with a unit: 10 with Mbps comes out as the 10000000 that the tables
    // of setTargetRate() and checkRates() expect.
    Settings::setConnectionLimitDownload(10);
    Settings::setConnectionLimitDownloadUnit(Settings::Mbps);
    Settings::setConnectionLimitUpload(10);
    Settings::setConnectionLimitUploadUnit(Settings::Mbps);
    // The flags decide whether an amount counts at all. With both false the 10 Mbps stay stored
    // but have no effect, which is how the callers put things back when they are done.
    Settings::setConnectionLimitDownloadEnable(download);
    Settings::setConnectionLimitUploadEnable(upload);
}

} // namespace

// The transfer object on its own, over an engine that is never started: states, the engine
// state table and what the manager hears, the word tables, times, credentials and rates.
class TestTransfer : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir and therefore destroyed before it, so the temporary folder is still
    // there while the store goes away.
    SkyletTest::StoreFixture _store;
    // Replaced by init() and destroyed by cleanup(). Pointers obtained through engine() or file()
    // are good only until then, or until a test puts another transfer here.
    std::unique_ptr<Transfer> _transfer;
    // Lives as long as the test object, so init() has to empty its events between rows. Tests call
    // watch() after their preparation, which keeps the recorded list down to what the tested step
    // caused.
    RecordingManager _manager;

    // Goes through the file transfer without checking it, so it must not be called once
    // invalidTransfer() has deleted that object.
    KestTransfer* engine() const { return _transfer->fileTransfer()->kesttransfer(); }
    KestFileTransfer* file() const { return _transfer->fileTransfer(); }
    // The one model that TheCreator hands out, not a copy per transfer: what a transfer saves can
    // be found here, and what a row leaves behind would be seen by the next.
    static Skylet::PasswordsModel* saved() { return TheCreator::passwordsModel(); }
    // Spells the expected path out instead of asking the transfer for it, so that a change of the
    // folder layout makes a test fail. The id goes in as it stands: "abc-1" gives a folder ending
    // in brenmarskylet-abc-1, and capitals are kept.
    static QString workFolderOf(const QString& id)
    {
        return QDir::homePath() + "/.brenmar/skylet/filelists/brenmarskylet-" + id;
    }

    // A transfer whose engine has failed with the code; it is then in the failed state.
    void failEngine(int code, const QString& description)
    {
        // Fails the file transfer and not the transfer, so the state arrives the way an engine's
        // failure does. Transfer::fail() would tell the manager of a stop first, as
        // failGoesThroughTheEngine() shows.
        file()->fail(code, description);
        // A failing QCOMPARE leaves only this helper. The failure is recorded, but the calling
        // test goes on with its next line.
        QCOMPARE(_transfer->state(), int(Transfer::Failed));
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test. The zone comes first so that no time text is
    // made under the machine's own zone, and the application is set before anything asks
    // TheCreator for a model.
    void initTestCase()
    {
        // An offset of our own, so that a text in UTC would not pass for local time.
        qputenv("TZ", "XST-2");
        // Makes the C library read TZ again. In a POSIX zone string the sign counts westward, so
        // XST-2 lies two hours ahead of UTC; the expected texts in timeTexts_data() are built on
        // that.
        tzset();
        // A static_cast checks nothing at run time, so the application object has to be of the
        // class that SKYLET_TEST_APP_CLASS names.
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        // When this fails Qt Test runs none of the test slots, so they can take an open store for
        // granted.
        QVERIFY(_store.open(_dir.path()));
    }
    // Runs after the last test, while _dir still exists, so the store is closed before its folder
    // is deleted.
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    // Qt Test calls this before every row, not just before every slot, so that rows do not depend
    // on their order.
    void init()
    {
        _transfer = std::make_unique<Transfer>();
        // Events of the previous row would otherwise stand at the front of the list that the next
        // row compares as a whole.
        _manager.events.clear();
        // A password saved by an earlier row under the same host and user would make
        // storingProvedCredentials() find an entry that its own event never stored.
        saved()->removeAll();
    }
    // Destroys the transfer after the row, also when the row failed, so none of them is left when
    // cleanupTestCase() closes the store.
    void cleanup() { _transfer.reset(); }

    void stateStrings_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        // The position in the array is the number of the state, so the order of the words is part
        // of the expectation: texts[5] is "finished" and goes with state 5.
        const char* texts[] = {"unconnected", "initiating", "transferring", "retrying",
                               "stopped",     "finished",   "failed",       "queued",
                               "removed",     "stopping"};
        // The bound has to equal the number of words above; the two rows after the loop take the
        // first number past either end.
        for (int state = 0; state < 10; ++state)
            QTest::newRow(texts[state]) << state << QString(texts[state]);
        // Outside the known range the text is empty and one error line is logged, which
        // stateStrings() derives from the empty text.
        QTest::newRow("10") << 10 << QString();
        QTest::newRow("-1") << -1 << QString();
    }
    void stateStrings()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        // The id is part of the expected log line. It is in small letters because setTransferId()
        // would turn capitals into small ones.
        _transfer->setTransferId("t-1");
        SkyletTest::LogRecorder log;
        QCOMPARE(_transfer->stateString(state), text);
        // Compared as a whole line, so the two spaces before "return" count. State 10 gives
        // "Error: Transfer stateString unrecognized: 10 for transfer t-1.  return empty."
        const QString line = QString("Error: Transfer stateString unrecognized: %1 for transfer "
                                     "t-1.  return empty.")
                                 .arg(state);
        // Checks both directions: an unknown state is logged exactly once, and a known one does
        // not log this line.
        QCOMPARE(log.count(line), text.isEmpty() ? 1 : 0);
    }

    // The words are taken in any mix of capitals but not trimmed. A refused word leaves the state
    // at 2, the one the test sets beforehand.
    void setStateFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("state");
        QTest::newRow("FINISHED") << "FINISHED" << true << 5;
        QTest::newRow("unconnected") << "unconnected" << true << 0;
        QTest::newRow("Initiating") << "Initiating" << true << 1;
        // The accepted column tells whether the word was known, not whether anything changed: the
        // transfer is already transferring here.
        QTest::newRow("same state") << "transferring" << true << 2;
        QTest::newRow("retrying") << "retrying" << true << 3;
        QTest::newRow("stopped") << "stopped" << true << 4;
        QTest::newRow("Stopping") << "Stopping" << true << 9;
        QTest::newRow("failed") << "failed" << true << 6;
        QTest::newRow("queued") << "queued" << true << 7;
        QTest::newRow("removed") << "removed" << true << 8;
        QTest::newRow("done") << "done" << false << 2;
        QTest::newRow("empty") << "" << false << 2;
        // The leading blank is enough for a refusal. modifyRates() differs, as it does trim the
        // policy word it is given.
        QTest::newRow("padded") << " queued" << false << 2;
    }
    void setStateFromString()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, state);
        _transfer->setTransferId("t-2");
        // Starts from 2 and not from the initial 0, so that "state not set" can be told from
        // "state reset". The false keeps the change from being signalled.
        _transfer->setState(Transfer::Transferring, false);
        QSignalSpy changes(_transfer.get(), &Transfer::stateChanged);
        SkyletTest::LogRecorder log;

        QCOMPARE(_transfer->setStateFromString(text), accepted);

        QCOMPARE(_transfer->state(), state);
        // Setting a state by its word is silent even when the state does change; who needs the
        // signal has to use setState() with true.
        QCOMPARE(changes.size(), 0);
        // The word stands between quotes, so an empty one is logged as "" and the blank of "
        // queued" can be seen.
        const QString line = QString("Error: Transfer setStateFromString unrecognized state "
                                     "string: \"%1\" for transfer t-2.  State not set.")
                                 .arg(text);
        QCOMPARE(log.count(line), accepted ? 0 : 1);
    }

    // The three outcomes have different numbers: a known word gives its own state, Removed leaves
    // the 0 from before, and an unknown word takes the current state, 2.
    void setPrevStateFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("previous");
        QTest::newRow("queued") << "queued" << true << 7;
        QTest::newRow("FAILED") << "FAILED" << true << 6;
        // Removed never becomes the previous state.
        QTest::newRow("Removed") << "Removed" << true << 0;
        QTest::newRow("unknown falls back to the state") << "x" << false << 2;
    }
    void setPrevStateFromString()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, previous);
        _transfer->setTransferId("t-3");
        // Leaving state 0 for Transferring makes 0 the previous state, which the next line
        // confirms. Without a known start the Removed row could not show that nothing was changed.
        _transfer->setState(Transfer::Transferring, false);
        QCOMPARE(_transfer->previousState(), 0);
        SkyletTest::LogRecorder log;

        QCOMPARE(_transfer->setPrevStateFromString(text), accepted);

        QCOMPARE(_transfer->previousState(), previous);
        // Only the previous state may move, also when the word was unknown and the current state
        // was used as the substitute.
        QCOMPARE(_transfer->state(), int(Transfer::Transferring));
        // The line ends with the text of the state fallen back to, which is "transferring" because
        // the test has put the transfer there.
        const QString line = QString("Error: Transfer setPrevStateFromString unrecognized: %1 for "
                                     "transfer t-3.  Setting to setting state transferring.")
                                 .arg(text);
        QCOMPARE(log.count(line), accepted ? 0 : 1);
    }

    // The rows start from Failed (6) with Finished (5) before it and error 16 set. The previous
    // column is thus 6 after a real change and stays 5 when nothing happens.
    void setStateKeepsTheErrorOnlyForFailedAndRemoved_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("emitSignal");
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<bool>("errorKept");
        QTest::addColumn<int>("previous");
        // The current state, even when the signal is asked for: nothing at all happens.
        QTest::newRow("same state") << 6 << true << false << true << 5;
        QTest::newRow("removed") << 8 << true << true << true << 6;
        QTest::newRow("stopped") << 4 << true << true << false << 6;
        // Without the signal the state still moves and the error is still cleared; the flag
        // decides about stateChanged alone.
        QTest::newRow("queued without the signal") << 7 << false << false << false << 6;
        QTest::newRow("unconnected") << 0 << true << true << false << 6;
    }
    void setStateKeepsTheErrorOnlyForFailedAndRemoved()
    {
        QFETCH(int, state);
        QFETCH(bool, emitSignal);
        QFETCH(bool, signalled);
        QFETCH(bool, errorKept);
        QFETCH(int, previous);
        // Gives the previous state a value of its own. If the transfer failed straight from its
        // initial state, the "same state" row would expect 0 and prove less.
        _transfer->setState(Transfer::Finished, false);
        // Has to come before the spy is made, because failing emits a stateChanged that would be
        // counted with the one under test.
        failEngine(16, "Connection lost");
        QSignalSpy changes(_transfer.get(), &Transfer::stateChanged);

        _transfer->setState(state, emitSignal);

        QCOMPARE(_transfer->state(), state);
        QCOMPARE(_transfer->previousState(), previous);
        QCOMPARE(changes.size(), signalled ? 1 : 0);
        // first() on an empty list is not allowed, so the argument is looked at only in rows that
        // expect a signal.
        if (signalled)
            QCOMPARE(changes.first().first().toInt(), state);
        // The error code is kept by the file transfer, so setState() has to reach down and clear
        // it there. The transfer's description has to disappear along with it.
        QCOMPARE(file()->errorCode(), errorKept ? 16 : 0);
        QCOMPARE(_transfer->errorDescription(), errorKept ? QString("Connection lost") : QString());
    }

    // The engine's states become the transfer's; the manager hears of an end before the
    // transfer's own stateChanged.
    void engineStates_data()
    {
        // The numbers are the engine's own states, not the transfer's: 1 to 4 become 1, 5 becomes
        // 2, 6 becomes 9, 7 becomes 4, 8 becomes 5 and 9 becomes 6.
        QTest::addColumn<QList<int>>("engineStates");
        // The number after @ is the transfer's state when the manager is called, and the one in
        // stateChanged() is the new state. didFinish@4 before stateChanged(4) means that the state
        // is already set when the manager hears of it.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("previous");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<float>("progress");

        QTest::newRow("idle") << QList<int>{0} << QStringList() << 0 << 0 << false << 0.0f;
        // Four engine states become one transfer state. Setting the state a transfer already has
        // does nothing, so only the first of them is signalled.
        QTest::newRow("starting states give one change")
            << QList<int>{1, 2, 3, 4} << QStringList{"stateChanged(1)"} << 1 << 0 << false
            << 0.0f;
        QTest::newRow("transferring") << QList<int>{1, 5}
                                      << QStringList{"stateChanged(1)", "stateChanged(2)"} << 2
                                      << 1 << false << 0.0f;
        QTest::newRow("cancelling") << QList<int>{5, 6}
                                    << QStringList{"stateChanged(2)", "stateChanged(9)"} << 9 << 2
                                    << false << 0.0f;
        // A cancelled engine counts as finished for the manager, but the transfer ends as stopped
        // (4) and its progress stays at 0.
        QTest::newRow("cancelled finishes")
            << QList<int>{5, 6, 7}
            << QStringList{"stateChanged(2)", "stateChanged(9)", "didFinish@4", "stateChanged(4)"}
            << 4 << 9 << true << 0.0f;
        // The engine reaching its finished state also brings the progress to 1 before the manager
        // is told, although the engine never reported any progress here.
        QTest::newRow("finished")
            << QList<int>{5, 8}
            << QStringList{"stateChanged(2)", "transferProgress(1)", "didFinish@5",
                           "stateChanged(5)"}
            << 5 << 2 << true << 1.0f;
        QTest::newRow("failed") << QList<int>{1, 9}
                                << QStringList{"stateChanged(1)", "didFail@6", "stateChanged(6)"}
                                << 6 << 1 << true << 0.0f;
        // Engine state 10 is ignored: the transfer stays transferring, its previous state stays 0,
        // and no end time is set.
        QTest::newRow("unknown engine state")
            << QList<int>{5, 10} << QStringList{"stateChanged(2)"} << 2 << 0 << false << 0.0f;
    }
    void engineStates()
    {
        QFETCH(QList<int>, engineStates);
        QFETCH(QStringList, events);
        QFETCH(int, state);
        QFETCH(int, previous);
        QFETCH(bool, ended);
        QFETCH(float, progress);
        // Watching starts before the states are sent, as the whole sequence is compared and not
        // just the last event.
        _manager.watch(_transfer.get());

        // Qt signals are public methods, so the test can raise them on the file transfer itself.
        // The transfer reacts through its connections as if an engine had moved.
        for (int engineState : engineStates)
            emit file()->stateChanged(engineState);

        QCOMPARE(_manager.events, events);
        QCOMPARE(_transfer->state(), state);
        QCOMPARE(_transfer->previousState(), previous);
        // Zero means that no end was reached. Cancelled, finished and failed set the time;
        // cancelling does not.
        QCOMPARE(_transfer->endTime() != 0, ended);
        QCOMPARE(_transfer->progress(), progress);
        // In these rows the modified time is set exactly when some change was announced, so the
        // idle row leaves it at zero.
        QCOMPARE(_transfer->modifiedTime() != 0, !events.isEmpty());
    }

    // Queued and retrying transfers have no engine at work that could report an end, so stop()
    // moves them to Stopped (4) itself. The manager hears willStop first, while the old state is
    // still in place.
    void stop_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("queued") << 7 << QStringList{"willStop@7", "stateChanged(4)"} << 4;
        QTest::newRow("retrying") << 3 << QStringList{"willStop@3", "stateChanged(4)"} << 4;
        // The engine is asked; idle, it has nothing to cancel.
        QTest::newRow("unconnected") << 0 << QStringList{"willStop@0"} << 0;
    }
    void stop()
    {
        QFETCH(int, state);
        QFETCH(QStringList, events);
        QFETCH(int, stateAfter);
        // Set without the signal and before watching, so the events hold only what stop() caused.
        _transfer->setState(state, false);
        _manager.watch(_transfer.get());

        _transfer->stop();

        QCOMPARE(_manager.events, events);
        QCOMPARE(_transfer->state(), stateAfter);
        // The engine is idle before and after in these rows; a stop must not push it into a
        // cancelling state that nothing would ever end.
        QCOMPARE(engine()->state(), int(KestTransfer::Idle));
    }

    // Transfer::fail() stops first and then hands code and text to the file transfer, whose
    // failure comes back as the state. That gives willStop@0, then didFail@6, then
    // stateChanged(6), with no Stopped state in between.
    void failGoesThroughTheEngine()
    {
        _manager.watch(_transfer.get());
        _transfer->fail(19, "denied");
        QCOMPARE(_manager.events, (QStringList{"willStop@0", "didFail@6", "stateChanged(6)"}));
        QCOMPARE(file()->errorCode(), 19);
        QCOMPARE(_transfer->errorDescription(), QString("denied"));
        QVERIFY(_transfer->hasError());
    }

    // A tick turns a failed transfer into a retrying one (3). One that is queued has moved on
    // already and keeps its state.
    void retryTimerDidTick_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("failed") << 6 << QStringList{"stateChanged(3)"} << 3;
        QTest::newRow("queued") << 7 << QStringList() << 7;
    }
    void retryTimerDidTick()
    {
        QFETCH(int, state);
        QFETCH(QStringList, events);
        QFETCH(int, stateAfter);
        _transfer->setState(state, false);
        _manager.watch(_transfer.get());
        QSignalSpy ticks(_transfer.get(), &Transfer::retryTimerTick);

        // The 5 has to reach retryTimerTick unchanged in both rows: the tick is passed on even
        // when the state is left alone.
        _transfer->retryTimerDidTick(5);

        QCOMPARE(_manager.events, events);
        QCOMPARE(_transfer->state(), stateAfter);
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.first().first().toInt(), 5);
    }

    // wasQueued() is a signalled change to Queued (7), so it also marks the transfer as modified,
    // unlike the silent setState() in the next test.
    void wasQueuedSignalsQueued()
    {
        _manager.watch(_transfer.get());
        _transfer->wasQueued();
        QCOMPARE(_manager.events, QStringList{"stateChanged(7)"});
        QVERIFY(_transfer->modifiedTime() != 0);
    }

    void aStateChangeWithoutTheSignalKeepsTheModifiedTime()
    {
        _transfer->setState(Transfer::Stopped, false);
        QCOMPARE(_transfer->modifiedTime(), 0);
        _transfer->setState(Transfer::Queued, true);
        // A minute of tolerance keeps a slow machine from failing the test, yet a time in seconds
        // instead of milliseconds would still be far out.
        QVERIFY(qAbs(_transfer->modifiedTime() - QDateTime::currentMSecsSinceEpoch()) < 60000);
    }

    // The id is stored in the engine as its user string, and the work folder follows from it.
    // setTransferId() turns it into small letters, so "ABC-1" becomes "abc-1" in the id and the
    // folder alike.
    void transferIdIsTheEnginesUserString()
    {
        _transfer->setTransferId("ABC-1");
        QCOMPARE(_transfer->transferId(), QString("abc-1"));
        QCOMPARE(engine()->userString(), QString("abc-1"));
        QCOMPARE(engine()->workFolder(), workFolderOf("abc-1"));
        QCOMPARE(engine()->logDir(), Skylet::ApplicationInfo::logDir());

        // An empty id changes neither the id nor the work folder.
        _transfer->setTransferId(QString());
        QCOMPARE(_transfer->transferId(), QString("abc-1"));
        QCOMPARE(engine()->workFolder(), workFolderOf("abc-1"));

        // An id given to the constructor keeps its capitals, unlike one given to setTransferId(),
        // and the work folder is set from it at once.
        Transfer fromXml(new KestFileTransfer, "ABC-2", "app");
        QCOMPARE(fromXml.transferId(), QString("ABC-2"));
        QCOMPARE(fromXml.appId(), QString("app"));
        QCOMPARE(fromXml.fileTransfer()->kesttransfer()->workFolder(), workFolderOf("ABC-2"));
    }

    // With no id updateWorkFolder() leaves the engine's folder alone. A folder built from an empty
    // id would be the bare prefix, the same one for every transfer without an id.
    void withoutAnIdTheWorkFolderStays()
    {
        QCOMPARE(_transfer->transferId(), QString());
        engine()->setWorkFolder("/elsewhere");
        _transfer->updateWorkFolder();
        QCOMPARE(engine()->workFolder(), QString("/elsewhere"));
    }

    void removeWorkFiles_data()
    {
        // The folder column is empty where the work folder is to stay as the constructor derived
        // it from the id; otherwise the test puts that folder in its place.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("removed");
        QTest::newRow("own folder") << "abc" << QString() << true;
        // Removal needs the engine's work folder to be the one that the id names. A folder set to
        // something else is kept with its files.
        QTest::newRow("another folder") << "abc" << _dir.filePath("other") << false;
        QTest::newRow("no id") << QString() << _dir.filePath("other") << false;
        // The joined folder would be the application's data folder itself.
        QTest::newRow("id climbing out") << "x/../.." << QString() << false;
    }
    // For the id "x/../.." the folder is filelists/brenmarskylet-x/../.., which climbs to
    // filelists and then to the skylet folder above it. Removing that would take the application's
    // data along, so it has to be refused.
    void removeWorkFiles()
    {
        QFETCH(QString, id);
        QFETCH(QString, folder);
        QFETCH(bool, removed);
        // The id goes in through the constructor, because setTransferId() ignores an empty id and
        // could not set up the "no id" row.
        _transfer = std::make_unique<Transfer>(new KestFileTransfer, id, "app");
        if (!folder.isEmpty())
            engine()->setWorkFolder(folder);
        // Remembered before the call, so the checks afterwards do not depend on what the removal
        // leaves set in the engine.
        const QString work = engine()->workFolder();
        // The engine would have made the folder that the id names on its way out.
        if (id.contains('/'))
            QVERIFY(QDir().mkpath(workFolderOf(id.section('/', 0, 0))));
        QVERIFY(SkyletTest::writeAll(work + "/paths.txt", "a\n"));
        SkyletTest::LogRecorder log;

        QCOMPARE(Transfer::removeWorkFiles(_transfer.get()), removed);

        QCOMPARE(QFileInfo::exists(work + "/paths.txt"), !removed);
        // A refusal is logged exactly once and a successful removal not at all, so a folder left
        // behind can be traced in the log.
        QCOMPARE(log.countContaining("Error: Transfer::removeWorkFiles()"), removed ? 0 : 1);
        QVERIFY(QFileInfo::exists(QDir::homePath() + "/.brenmar/skylet"));
        // A null transfer is answered with false. The call stands after the log has been counted,
        // so it cannot change that count.
        QVERIFY(!Transfer::removeWorkFiles(nullptr));
    }

    void wordTables_data()
    {
        QTest::addColumn<QString>("attribute");
        // Empty means that no preset is applied and the row starts from the transfer's default.
        // The "upload" row thus also shows that the default operation is pull.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("pull") << "operation" << "push" << "pull" << true << "pull";
        QTest::newRow("PUSH") << "operation" << "" << "PUSH" << true << "push";
        // Only push and pull are operations. A refused word changes nothing, which the next row
        // shows with push as the preset.
        QTest::newRow("upload") << "operation" << "" << "upload" << false << "pull";
        QTest::newRow("no operation") << "operation" << "push" << "" << false << "push";
        QTest::newRow("AES-128") << "cipher" << "" << "AES-128" << true << "aes-128";
        QTest::newRow("cipher none") << "cipher" << "aes-128" << "None" << true << "none";
        // aes-256 is not taken over: the transfer goes on with aes-128, and since the setter
        // returns nothing, the caller learns of it only by reading the cipher.
        QTest::newRow("aes-256") << "cipher" << "aes-128" << "aes-256" << true << "aes-128";
        // "high" reads back as "fair", and "low" further down as "trickle". The two words are
        // accepted as input but are not given back.
        QTest::newRow("high") << "policy" << "fixed" << "high" << true << "fair";
        QTest::newRow("FIXED") << "policy" << "" << "FIXED" << true << "fixed";
        QTest::newRow("trickle") << "policy" << "" << "trickle" << true << "trickle";
        QTest::newRow("low") << "policy" << "" << "Low" << true << "trickle";
        // An unknown policy leaves the one that was set.
        QTest::newRow("unknown policy") << "policy" << "fixed" << "bogus" << true << "fixed";
        QTest::newRow("public_key") << "authentication" << "" << "public_key" << true
                                    << "public_key";
        // Authentication is the attribute in which capitals matter: "Password" leaves public_key
        // in place, while "password" switches over.
        QTest::newRow("Password") << "authentication" << "public_key" << "Password" << true
                                  << "public_key";
        QTest::newRow("password") << "authentication" << "public_key" << "password" << true
                                  << "password";
        QTest::newRow("Full") << "resume check" << "" << "Full" << true << "full";
        QTest::newRow("none") << "resume check" << "" << "none" << true << "none";
        QTest::newRow("attribute") << "resume check" << "" << "ATTRIBUTE" << true << "attribute";
        QTest::newRow("sparse") << "resume check" << "full" << "sparse" << true << "sparse";
        // setResumeCheck() reports an unknown word and keeps the former check, as setOperation()
        // does for operations.
        QTest::newRow("unknown check") << "resume check" << "full" << "quick" << false << "full";
        QTest::newRow("TRUE") << "url auth" << "" << "TRUE" << true << "yes";
        QTest::newRow("yes") << "url auth" << "no" << "yes" << true << "yes";
        QTest::newRow("False") << "url auth" << "" << "False" << true << "no";
        QTest::newRow("no") << "url auth" << "" << "no" << true << "no";
        // Whatever is neither yes, true, no nor false ends as "none", even over a preset "yes".
        // Most of the other attributes keep their old value for an unknown word.
        QTest::newRow("empty") << "url auth" << "yes" << "" << true << "none";
        QTest::newRow("maybe") << "url auth" << "yes" << "maybe" << true << "none";
    }
    void wordTables()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, preset);
        QFETCH(QString, word);
        QFETCH(bool, accepted);
        QFETCH(QString, readBack);
        const Attribute access = attributes().value(attribute);
        // The answer for the preset is not looked at; a preset word that was not taken would show
        // up as a wrong read-back.
        if (!preset.isEmpty())
            access.set(*_transfer, preset);

        const std::optional<bool> answer = access.set(*_transfer, word);

        // Setters without a result take every word.
        QCOMPARE(answer.value_or(true), accepted);
        QCOMPARE(access.get(*_transfer), readBack);
    }

    // Shows where the word and the number behind it part: some numbers have no word, and two
    // policies that read alike differ in priority.
    void directionAndPriority()
    {
        QVERIFY(_transfer->setOperation("push"));
        QVERIFY(_transfer->isUpload());
        QVERIFY(!_transfer->isDownload());
        // setDirection() accepts any number it is given here, also one that is neither download
        // (0) nor upload (1). Then operation() is empty and both isUpload() and isDownload() are
        // false, so code must not treat "not upload" as download.
        QVERIFY(_transfer->setDirection(5));
        QCOMPARE(_transfer->direction(), 5);
        QCOMPARE(_transfer->operation(), QString());
        QVERIFY(!_transfer->isUpload());
        QVERIFY(!_transfer->isDownload());

        // policy() gives "fair" for both words, so priority() is what tells them apart: 1 for
        // "high" and 2 for "fair".
        _transfer->setPolicy("high");
        QCOMPARE(_transfer->priority(), 1);
        _transfer->setPolicy("fair");
        QCOMPARE(_transfer->priority(), 2);
        // A priority out of range is ignored and leaves the 2 in place.
        _transfer->setPriority(7);
        QCOMPARE(_transfer->priority(), 2);

        // Set on the engine directly, as no word leads to this number. An unknown resume check
        // reads as "sparse", whereas an unknown authentication mode reads as empty text.
        engine()->setResumeCheck(7);
        QCOMPARE(_transfer->resumeCheck(), QString("sparse"));
        engine()->setAuthMode(4);
        QCOMPARE(_transfer->authenticationMethod(), QString());
    }

    // hasError() is already true for a new transfer while the description is empty, so a true
    // answer alone does not mean that something has failed.
    void aTransferThatNeverFailedHasAnError()
    {
        QVERIFY(_transfer->hasError());
        QCOMPARE(_transfer->errorDescription(), QString());
    }

    void timeTexts_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        // Zero stands for a time that was never set and gives an empty text, not the first second
        // of 1970.
        QTest::newRow("never set") << qint64(0) << QString();
        // 22:13:20.123 UTC, two hours ahead in the test's zone; no milliseconds, no offset.
        QTest::newRow("local time") << qint64(1700000000123) << "2023-11-15T00:13:20";
        // Minus 86400000 milliseconds is one day before 1970 in UTC; the zone adds two hours,
        // hence 02:00:00. Negative values are times like others and do not count as unset.
        QTest::newRow("before 1970") << qint64(-86400000) << "1969-12-31T02:00:00";
    }
    void timeTexts()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        // Runs over the whole table for each value, so the four times are held to the same rule
        // for text and for the unset case.
        for (const TimeAccess& time : Times) {
            ((*_transfer).*time.set)(msecs);
            QCOMPARE(((*_transfer).*time.get)(), msecs);
            QVERIFY2(((*_transfer).*time.text)() == text, time.name);
        }
    }

    void plainMembers()
    {
        // The defaults are checked before any setter has run; the api version starts empty.
        QVERIFY(_transfer->allowDialogs());
        QVERIFY(!_transfer->useAbsoluteDestinationPath());
        QCOMPARE(_transfer->apiVersion(), QString(""));
        _transfer->setApiVersion("4");
        _transfer->setBackLink("https://page.example/back");
        _transfer->setIterationToken(42);
        _transfer->setTransferInputMap({{"uuid", "u-1"}});
        QCOMPARE(_transfer->apiVersion(), QString("4"));
        QCOMPARE(_transfer->backLink(), QString("https://page.example/back"));
        QCOMPARE(_transfer->iterationToken(), quint64(42));
        QCOMPARE(_transfer->transferInputMap().value("uuid").toString(), QString("u-1"));
    }

    void setCredentials_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expectedHost");
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("https prefix in capitals")
            << "HTTPS://FILES.EXAMPLE.COM" << "ann" << "files.example.com" << "ann";
        QTest::newRow("http prefix") << "http://a.example" << "ann" << "a.example" << "ann";
        QTest::newRow("prefixes anywhere")
            << "https://x.example/http://" << "ann" << "x.example/" << "ann";
        // An empty host does not erase the old one, while the user is replaced. The host set at
        // the start of the test is there for this row.
        QTest::newRow("empty host keeps the old one") << "" << "bob" << "old.example" << "bob";
        // The length 14 is given because the text has a NUL inside: 9 characters, the NUL and 4
        // more. Without the length the text would end at the NUL and the cutting would not be
        // tested.
        QTest::newRow("NUL in the host")
            << QString::fromLatin1("h.example\0tail", 14) << "ann" << "h.example" << "ann";
        QTest::newRow("NUL in the user")
            << "h.example" << QString::fromLatin1("ann\0bob", 7) << "h.example" << "ann";
    }
    void setCredentials()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, expectedHost);
        QFETCH(QString, expectedUser);
        // Fills host, user and password first, so that each value found afterwards is either kept
        // or replaced, and not just a default.
        _transfer->setCredentials(credential("old.example", "old"), "old-pw");
        SkyletTest::LogRecorder log;

        _transfer->setCredentials(credential(host, user), "s3cret");

        QCOMPARE(_transfer->host(), expectedHost);
        QCOMPARE(engine()->host(), expectedHost);
        QCOMPARE(_transfer->credentials().host(), expectedHost);
        QCOMPARE(_transfer->credentials().user(), expectedUser);
        QCOMPARE(engine()->user(), expectedUser);
        // The engine holds the clear password. In the credentials, password(true) gives the clear
        // text and password(false) the scrambled form that is stored.
        QCOMPARE(engine()->password(), QString("s3cret"));
        QCOMPARE(_transfer->credentials().password(true), QString("s3cret"));
        // The user name is the scrambling key, so the stored form fits only the user after
        // cutting: "ann", not the longer text that was passed in.
        QCOMPARE(_transfer->credentials().password(false),
                 Password::scramble("s3cret", expectedUser));
        // The clear password must not turn up in the log. The recorder is created just before the
        // tested call so that it covers that call in full.
        QVERIFY(!log.contains("s3cret"));
    }

    // The engine gets the password as given, also when the transfer proceeds with a copy of
    // its credentials, whose stored form not every text survives.
    void theClearPasswordReachesTheEngine_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("latin-1") << QString::fromUtf8("pässwörd");
        // These letters, like those of the next row, lie outside Latin-1, so a form with one byte
        // per character could not carry them.
        QTest::newRow("cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("cjk") << QString::fromUtf8("密码口令");
    }
    void theClearPasswordReachesTheEngine()
    {
        QFETCH(QString, password);
        _transfer->setCredentials(credential(Host, User), password);
        QCOMPARE(engine()->password(), password);

        // credentials() returns the transfer's own credentials. When they come back, the clear
        // password that the engine already has must stay, because reading it from the stored form
        // could lose letters.
        _transfer->proceedWithCredentials(_transfer->credentials());
        QCOMPARE(engine()->password(), password);
        // The same must hold for setCredentials() without a separate password, since both ways can
        // receive such a copy.
        _transfer->setCredentials(_transfer->credentials());
        QCOMPARE(engine()->password(), password);

        // A credential of its own reads its stored form.
        Password other = credential(Host, "bob");
        // The false says that the text given is not scrambled yet. The flag of password() is a
        // different one and asks for the clear text.
        other.setPassword("other-pw", false);
        _transfer->setCredentials(other);
        QCOMPARE(engine()->password(), QString("other-pw"));
    }

    // Here the password is in the engine before the transfer exists, so the transfer has to pick
    // up user and password from it. Proceeding with the credentials it then reports must not
    // replace the clear password by a damaged one.
    void anEngineUrlPasswordReachesTheEngine()
    {
        auto* made = new KestFileTransfer;
        made->kesttransfer()->setCredentials(User, QString::fromUtf8("пароль"));
        Transfer fromXml(made, "id-1", "app");
        fromXml.proceedWithCredentials(fromXml.credentials());
        QCOMPARE(made->kesttransfer()->password(), QString::fromUtf8("пароль"));
        QCOMPARE(fromXml.credentials().user(), User);
    }

    // 63 characters are the most that can be stored. One more leaves the password empty in the
    // engine and in the credentials; it is not cut to fit, as a shortened password would simply be
    // a wrong one.
    void aPasswordTooLongToStoreIsNotUsed_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("used");
        QTest::newRow("63") << 63 << true;
        QTest::newRow("64") << 64 << false;
    }
    void aPasswordTooLongToStoreIsNotUsed()
    {
        QFETCH(int, length);
        QFETCH(bool, used);
        const QString password(length, QLatin1Char('p'));
        _transfer->setCredentials(credential(Host, User), password);
        // Both places are checked because they have to agree: a password in the engine alone would
        // work now and be missing from the credentials later.
        QCOMPARE(engine()->password(), used ? password : QString());
        QCOMPARE(_transfer->credentials().password(false).isEmpty(), !used);
    }

    // Three attempts are the limit: with 0, 1 or 2 counted another one is allowed, with 3 or more
    // it is not.
    void canRetryCredAttempt_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("canRetry");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("4") << 4 << false;
    }
    void canRetryCredAttempt()
    {
        QFETCH(int, attempts);
        QFETCH(bool, canRetry);
        for (int i = 0; i < attempts; ++i)
            _transfer->incrementCredAttempt();
        QCOMPARE(_transfer->canRetryCredAttempt(), canRetry);
        // A reset opens the way again from any count, also from one past the limit.
        _transfer->resetCredAttempts();
        QVERIFY(_transfer->canRetryCredAttempt());
    }

    void proceedWithoutCredentials_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("starts");
        QTest::newRow("attempts left") << 2 << 1;
        // With three attempts counted the engine is not asked to start again, though the password
        // is dropped all the same.
        QTest::newRow("fourth attempt") << 3 << 0;
    }
    // Proceeding without credentials forgets the password but keeps host and user, so a later
    // attempt needs only a new password.
    void proceedWithoutCredentials()
    {
        QFETCH(int, attempts);
        QFETCH(int, starts);
        _transfer->setCredentials(credential(Host, User), "pw");
        for (int i = 0; i < attempts; ++i)
            _transfer->incrementCredAttempt();
        // startRequested shows that a start was asked for, which is all the test needs; the
        // request is counted instead of waiting for an engine to run.
        QSignalSpy started(engine(), &KestTransfer::startRequested);

        _transfer->proceedWithoutCredentials();

        QCOMPARE(started.size(), starts);
        QCOMPARE(engine()->user(), User);
        QCOMPARE(engine()->host(), Host);
        QCOMPARE(engine()->password(), QString());
        QCOMPARE(_transfer->credentials().password(false), QString());
    }

    // The password travels inside the Password object here, so the transfer has to read it from
    // there, hand it to the engine and ask for exactly one start.
    void proceedWithCredentialsStartsTheEngine()
    {
        QSignalSpy started(engine(), &KestTransfer::startRequested);
        Password given = credential(Host, User);
        given.setPassword("pw", false);
        _transfer->proceedWithCredentials(given);
        QCOMPARE(started.size(), 1);
        QCOMPARE(engine()->user(), User);
        QCOMPARE(engine()->password(), QString("pw"));
    }

    void testCredentialsRefusals_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("description");
        // The two descriptions are worded differently and compared whole; the part about failed
        // authentication belongs to the missing host only.
        QTest::newRow("no host") << "" << User << "Authentication failed.  Host is empty.";
        QTest::newRow("no user") << Host << "" << "User is empty.";
    }
    void testCredentialsRefusals()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, description);
        // A new transfer has no earlier host that an empty one could fall back to, so the host
        // really is empty in the first row.
        _transfer->setCredentials(credential(host, user), "pw");
        _manager.watch(_transfer.get());
        QSignalSpy results(_transfer.get(), &Transfer::testCredentialsResult);

        _transfer->testCredentials();

        // The same sequence as for Transfer::fail(), with the same code 19 as an authentication
        // failure: missing credentials end the transfer and are not just reported to the caller.
        QCOMPARE(_manager.events, (QStringList{"willStop@0", "didFail@6", "stateChanged(6)"}));
        QCOMPARE(file()->errorCode(), 19);
        QCOMPARE(_transfer->errorDescription(), description);
        // No test result is signalled for a refusal. Whoever waits for testCredentialsResult has
        // to listen for the failure as well.
        QCOMPARE(results.size(), 0);
        QCOMPARE(engine()->state(), int(KestTransfer::Failed));
    }

    // Covers the states in which new credentials come too late. Initiating and transferring share
    // one text; the three others have their own.
    void updateCredentialsRefusals_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("finished") << 5 << "Transfer has already finished.";
        QTest::newRow("stopping") << 9 << "Transfer is stopping.";
        QTest::newRow("removed") << 8 << "Transfer has already been removed.";
        QTest::newRow("initiating") << 1 << "Transfer has already started.";
        QTest::newRow("transferring") << 2 << "Transfer has already started.";
    }
    void updateCredentialsRefusals()
    {
        QFETCH(int, state);
        QFETCH(QString, error);
        _transfer->setCredentials(credential(Host, User), "pw");
        _transfer->setState(state, false);
        _manager.watch(_transfer.get());
        QString message;

        QVERIFY(!_transfer->updateCredentials({{"host_user", "bob"}, {"host_password", "x"}},
                                              &message));

        QCOMPARE(message, error);
        // A refusal must not ask the manager to run anything, and the old user and password have
        // to stay usable.
        QCOMPARE(_manager.events, QStringList());
        QCOMPARE(engine()->user(), User);
        QCOMPARE(engine()->password(), QString("pw"));
    }

    void updateCredentials_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        const QString longest(63, QLatin1Char('p'));
        // A request without host_user is accepted and leaves the credentials alone; the transfer
        // just asks to be run again with those it has.
        QTest::newRow("unconnected without user") << 0 << QVariantMap() << true << User << "pw";
        QTest::newRow("retrying without user") << 3 << QVariantMap() << true << User << "pw";
        // A password without a user is ignored: "pw" stays and "new" is not used.
        QTest::newRow("stopped without user")
            << 4 << QVariantMap{{"host_password", "new"}} << true << User << "pw";
        QTest::newRow("failed with new credentials")
            << 6 << QVariantMap{{"host_user", "bob"}, {"host_password", "new"}} << true << "bob"
            << "new";
        QTest::newRow("queued, cyrillic")
            << 7 << QVariantMap{{"host_user", "bob"}, {"host_password", QString::fromUtf8("пароль")}}
            << true << "bob" << QString::fromUtf8("пароль");
        QTest::newRow("63 characters")
            << 4 << QVariantMap{{"host_user", "bob"}, {"host_password", longest}} << true << "bob"
            << longest;
        // One character over the limit refuses the whole request, so the new user is not taken
        // either. setCredentials() treats the same length differently and goes on with an empty
        // password.
        QTest::newRow("64 characters")
            << 4 << QVariantMap{{"host_user", "bob"}, {"host_password", longest + "p"}} << false
            << User << "pw";
        // Scrambled with the new user's name as the key, so it can be read back only together with
        // host_user "bob" from the same request.
        QTest::newRow("scrambled")
            << 4
            << QVariantMap{{"host_user", "bob"},
                           {"host_password", Password::scramble("secret", "bob")},
                           {"host_password_is_scrambled", true}}
            << true << "bob" << "secret";
        // A scrambled password is not measured; past what the scrambler reads it is empty.
        QTest::newRow("long scrambled")
            << 4
            << QVariantMap{{"host_user", "bob"},
                           {"host_password", QString(200, QLatin1Char('a'))},
                           {"host_password_is_scrambled", true}}
            << true << "bob" << "";
        // The flag counts only as a real boolean. The text "true" does not switch it on, so "abc"
        // is taken as a clear password.
        QTest::newRow("scrambled flag as text")
            << 4
            << QVariantMap{{"host_user", "bob"},
                           {"host_password", "abc"},
                           {"host_password_is_scrambled", "true"}}
            << true << "bob" << "abc";
        // A number is not converted to a name: the request is treated like one without a user, and
        // its password is ignored too.
        QTest::newRow("user that is not text")
            << 4 << QVariantMap{{"host_user", 5}, {"host_password", "x"}} << true << User << "pw";
    }
    void updateCredentials()
    {
        QFETCH(int, state);
        QFETCH(QVariantMap, request);
        QFETCH(bool, accepted);
        QFETCH(QString, user);
        QFETCH(QString, password);
        _transfer->setCredentials(credential(Host, User), "pw");
        _transfer->setState(state, false);
        _manager.watch(_transfer.get());
        // Filled beforehand to show that the message is written on refusal only; a caller must not
        // read it as a result after success.
        QString message = "untouched";

        QCOMPARE(_transfer->updateCredentials(request, &message), accepted);

        QCOMPARE(message, accepted ? QString("untouched")
                                   : QString("Password is too long.  Maximum is 63"));
        // An accepted update does not start the transfer. It asks the manager to run it, and does
        // so while the state is still the old one, as the number after @ shows.
        QCOMPARE(_manager.events,
                 accepted ? QStringList{QString("asksToRun@%1").arg(state)} : QStringList());
        QCOMPARE(engine()->user(), user);
        QCOMPARE(engine()->password(), password);
        QCOMPARE(_transfer->host(), Host);
    }

    // Credentials are saved once they have proved good; the flag tells whether a later proof
    // would save them again.
    void storingProvedCredentials_data()
    {
        // The text has to be a key of the event map in storingProvedCredentials(), which holds the
        // action behind it.
        QTest::addColumn<QString>("event");
        // Whether the password is in the store right after the event; flagKept is tested in a
        // second step, by sending progress once more.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("flagKept");
        QTest::newRow("progress") << "progress" << true << false;
        // A progress of 0 can be reported before anything was accepted, so it proves nothing and
        // leaves the flag for a later event.
        QTest::newRow("no progress") << "progress 0" << false << true;
        QTest::newRow("finished") << "finished" << true << false;
        QTest::newRow("cancelled") << "cancelled" << true << false;
        QTest::newRow("authentication failure") << "error 19" << false << true;
        // Code 19 is the authentication failure and says that the credentials are bad. Another
        // error such as 16 counts as proof that they were accepted.
        QTest::newRow("other failure") << "error 16" << true << false;
        // A successful test stores the credentials but keeps the flag, so the transfer that
        // follows stores them again.
        QTest::newRow("test succeeded") << "test succeeded" << true << true;
        QTest::newRow("test failed") << "test failed" << false << true;
        // Ending the transfer from this side proves nothing about the credentials: they are not
        // stored, and the flag is dropped so that nothing later stores them.
        QTest::newRow("stop") << "stop" << false << false;
        QTest::newRow("fail") << "fail" << false << false;
        QTest::newRow("without credentials") << "without credentials" << false << false;
    }
    void storingProvedCredentials()
    {
        QFETCH(QString, event);
        QFETCH(bool, stored);
        QFETCH(bool, flagKept);
        _transfer->setCredentials(credential(Host, User), "pw");
        _transfer->setStoreCredentials(true);
        // The lambdas capture by reference and are called within this slot, so the references
        // hold. Some raise the engine's signals, others call the transfer; a name missing here
        // would give an empty function, and calling it throws.
        const QHash<QString, std::function<void()>> events = {
            {"progress", [&] { emit file()->transferProgress(0.25f); }},
            {"progress 0", [&] { emit file()->transferProgress(0.0f); }},
            {"finished", [&] { emit file()->stateChanged(KestTransfer::Finished); }},
            {"cancelled", [&] { emit file()->stateChanged(KestTransfer::Cancelled); }},
            {"error 19", [&] { file()->fail(19, "denied"); }},
            {"error 16", [&] { file()->fail(16, "lost"); }},
            {"test succeeded", [&] { emit engine()->testCredentialsResult(true); }},
            {"test failed", [&] { emit engine()->testCredentialsResult(false); }},
            {"stop", [&] { _transfer->stop(); }},
            {"fail", [&] { _transfer->fail(16, "lost"); }},
            {"without credentials", [&] { _transfer->proceedWithoutCredentials(); }},
        };

        events.value(event)();

        // find() answers with a Password in any case; an empty host means that there was no entry.
        const Password found = saved()->find(Host, User);
        QCOMPARE(found.host().isEmpty(), !stored);
        if (stored)
            QCOMPARE(found.password(true), QString("pw"));
        // The store is emptied so that an entry found at the end can come only from the second
        // progress, which tells whether the flag survived.
        saved()->removeAll();
        // Needed for the row "without credentials", whose event has removed the password. With the
        // credentials set again the rows differ in the flag alone.
        _transfer->setCredentials(credential(Host, User), "pw");
        emit file()->transferProgress(0.5f);
        QCOMPARE(!saved()->find(Host, User).host().isEmpty(), flagKept);
    }

    void passphrase_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::newRow("empty") << QString();
        QTest::newRow("latin-1") << QString::fromUtf8("Schlüssel");
    }
    void passphrase()
    {
        QFETCH(QString, passphrase);
        // Makes the engine ask for a passphrase. The next line confirms that, as otherwise the
        // last check of this test would prove nothing.
        engine()->setContentProtection(true);
        QVERIFY(engine()->needsPassphrase());
        _transfer->setPassphrase(passphrase);
        QCOMPARE(_transfer->passphrase(), passphrase);
        // A passphrase belongs to no user, so the default key takes the place that the user name
        // has for passwords.
        QCOMPARE(_transfer->scrambledPassphrase(),
                 Password::scramble(passphrase, Password::defaultKey()));

        // A second transfer gets nothing but the scrambled text, which shows that this form is
        // enough to bring the passphrase back.
        Transfer restored;
        restored.fileTransfer()->kesttransfer()->setContentProtection(true);
        restored.setScrambledPassphrase(_transfer->scrambledPassphrase());
        QCOMPARE(restored.passphrase(), passphrase);
        // Given, or skipped when empty: either way the engine asks for none.
        QVERIFY(!restored.fileTransfer()->kesttransfer()->needsPassphrase());
    }

    // requirePassphrase() makes the engine ask, and proceedWithPassphrase() answers, asks for one
    // start and ends the asking. The need is checked before and after to show that both calls did
    // something.
    void proceedWithPassphraseAndRequirePassphrase()
    {
        _transfer->requirePassphrase();
        QVERIFY(engine()->needsPassphrase());
        QSignalSpy started(engine(), &KestTransfer::startRequested);
        _transfer->proceedWithPassphrase("secret");
        QCOMPARE(engine()->filePassphrase(), QString("secret"));
        QCOMPARE(started.size(), 1);
        QVERIFY(!engine()->needsPassphrase());
    }

    // The scale is the next power of ten strictly above the rate, but at least 1000000: 999999
    // gives 1000000, and 1000000 already gives 10000000. From 10^14 on the rate itself is the
    // scale.
    void monitorMaximumRate_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<quint64>("cap");
        QTest::addColumn<quint64>("scale");
        QTest::newRow("0") << quint64(0) << quint64(0) << quint64(1000000);
        QTest::newRow("999,999") << quint64(999999) << quint64(0) << quint64(1000000);
        QTest::newRow("1,000,000") << quint64(1000000) << quint64(0) << quint64(10000000);
        QTest::newRow("123,456,789") << quint64(123456789) << quint64(0) << quint64(1000000000);
        QTest::newRow("below 10^14")
            << quint64(99999999999999) << quint64(0) << quint64(100000000000000);
        QTest::newRow("10^14") << quint64(100000000000000) << quint64(0)
                               << quint64(100000000000000);
        QTest::newRow("above 10^14") << quint64(123456789012345678) << quint64(0)
                                     << quint64(123456789012345678);
        // A cap above the rate is used as it is, without rounding up to a power of ten. The next
        // row has a cap below the rate, and there the cap has no influence.
        QTest::newRow("cap above") << quint64(1000000) << quint64(5000000000)
                                   << quint64(5000000000);
        QTest::newRow("cap below") << quint64(123456789) << quint64(5000000) << quint64(1000000000);
    }
    void monitorMaximumRate()
    {
        QFETCH(quint64, rate);
        QFETCH(quint64, cap);
        QFETCH(quint64, scale);
        file()->setBwCap(cap);
        QCOMPARE(_transfer->monitorMaximumRate(rate), scale);
    }

    // A target cut down by a limit or a cap, or taken from a cap, switches the automatic rate off;
    // one that passes as requested leaves it on. The capacity is normally set anew, as the start
    // value 7000000 is gone in the rows before the last.
    void setTargetRate_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("downloadLimit");
        QTest::addColumn<bool>("uploadLimit");
        QTest::addColumn<quint64>("cap");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<quint64>("requested");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<quint64>("capacity");

        QTest::newRow("download limit")
            << false << true << false << quint64(0) << false << quint64(50000000)
            << quint64(10000000) << false << quint64(10000000);
        // Only the limit of the transfer's own direction counts: this is a download and the upload
        // limit is on, so 50000000 passes. The capacity 100000000 is the next power of ten above
        // it.
        QTest::newRow("no limit")
            << false << false << true << quint64(0) << false << quint64(50000000)
            << quint64(50000000) << true << quint64(100000000);
        QTest::newRow("upload limit")
            << true << false << true << quint64(0) << false << quint64(50000000)
            << quint64(10000000) << false << quint64(10000000);
        QTest::newRow("zero without cap") << false << false << false << quint64(0) << false
                                          << quint64(0) << quint64(0) << true << quint64(1000000);
        // With a cap a request for 0 means the cap itself, 20000000. Without one, as in the row
        // before, it stays 0.
        QTest::newRow("zero with cap")
            << false << false << false << quint64(20000000) << false << quint64(0)
            << quint64(20000000) << false << quint64(20000000);
        QTest::newRow("cap below the request")
            << false << false << false << quint64(20000000) << false << quint64(50000000)
            << quint64(20000000) << false << quint64(100000000);
        // Left as it was: auto rate on, a capacity of 7,000,000.
        QTest::newRow("percentage") << false << true << false << quint64(0) << true
                                    << quint64(50000) << quint64(50000) << true
                                    << quint64(7000000);
    }
    void setTargetRate()
    {
        QFETCH(bool, upload);
        QFETCH(bool, downloadLimit);
        QFETCH(bool, uploadLimit);
        QFETCH(quint64, cap);
        QFETCH(bool, percent);
        QFETCH(quint64, requested);
        QFETCH(quint64, target);
        QFETCH(bool, automatic);
        QFETCH(quint64, capacity);
        setUserLimits(downloadLimit, uploadLimit);
        _transfer->setDirection(upload ? 1 : 0);
        file()->setBwCap(cap);
        file()->setTargetRatePct(percent);
        // Automatic rate and 7000000 are set beforehand as marks: where they are still found,
        // SetTargetRate() has not touched them. That is how the percentage row shows that a
        // percentage is not measured against limits in bits.
        _transfer->setAutoRate(true);
        file()->setNetworkCapacity(7000000);

        _transfer->SetTargetRate(requested, true);

        QCOMPARE(file()->targetRate(), target);
        QCOMPARE(_transfer->autoRate(), automatic);
        QCOMPARE(file()->networkCapacity(), capacity);
        // The settings are not part of the transfer and would carry over into later tests, so both
        // limits are switched off again.
        setUserLimits(false, false);
    }

    // Each row is meant to fail one check or none, and the message is compared letter by letter,
    // so a changed wording in the transfer has to be changed here too.
    void checkRates_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("downloadLimit");
        QTest::addColumn<bool>("uploadLimit");
        QTest::addColumn<quint64>("minimum");
        QTest::addColumn<quint64>("cap");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<QString>("message");

        QTest::newRow("all 0") << false << false << false << quint64(0) << quint64(0)
                               << quint64(0) << "";
        // A cap of 0 means that there is none; otherwise the target of 1000000 would break it as
        // well.
        QTest::newRow("minimum above target")
            << false << false << false << quint64(2000000) << quint64(0) << quint64(1000000)
            << "Minimum rate 2000000 > Target Rate 1000000";
        // A target of 0 gets no such exception: a minimum of 1 already lies above it and is
        // refused.
        QTest::newRow("minimum above a target of 0")
            << false << false << false << quint64(1) << quint64(0) << quint64(0)
            << "Minimum rate 1 > Target Rate 0";
        // The target of 4000000 also exceeds the cap of 2000000 here. The expected text shows that
        // the minimum is compared with the cap before the target is.
        QTest::newRow("minimum above cap")
            << false << false << false << quint64(3000000) << quint64(2000000)
            << quint64(4000000) << "Minimum rate 3000000 > Bandwidth Cap Rate 2000000";
        QTest::newRow("cap below target")
            << false << false << false << quint64(0) << quint64(1000000) << quint64(2000000)
            << "Banwidth cap 1000000 < Target rate 2000000";
        QTest::newRow("over the download limit")
            << false << true << false << quint64(0) << quint64(0) << quint64(20000000)
            << "Target Rate 20000000 > User download limit 10000000";
        // Reaching the limit exactly is allowed; only a target above 10000000 is refused.
        QTest::newRow("at the download limit") << false << true << false << quint64(0)
                                               << quint64(0) << quint64(10000000) << "";
        QTest::newRow("over the upload limit")
            << true << false << true << quint64(0) << quint64(0) << quint64(20000000)
            << "Target Rate 20000000 > User upload limit 10000000";
        QTest::newRow("download under the upload limit") << false << false << true << quint64(0)
                                                         << quint64(0) << quint64(20000000)
                                                         << "";
    }
    void checkRates()
    {
        QFETCH(bool, upload);
        QFETCH(bool, downloadLimit);
        QFETCH(bool, uploadLimit);
        QFETCH(quint64, minimum);
        QFETCH(quint64, cap);
        QFETCH(quint64, target);
        QFETCH(QString, message);
        setUserLimits(downloadLimit, uploadLimit);
        _transfer->setDirection(upload ? 1 : 0);
        QString error = "untouched";
        SkyletTest::LogRecorder log;

        QCOMPARE(_transfer->checkRates(minimum, cap, target, &error), message.isEmpty());

        QCOMPARE(error, message.isEmpty() ? QString("untouched") : message);
        // A refusal is told through the error text alone. checkRates() must not write to the log,
        // whatever the outcome.
        QVERIFY(log.lines().isEmpty());
        setUserLimits(false, false);
    }

    // A rate change is taken whole or not at all; the expected settings are policy, the three
    // locks (p, t, m) and minimum, cap and target.
    void modifyRates_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("locks");
        QTest::addColumn<QList<quint64>>("rates");
        // Minimum, cap and target as modifyRates() sets them before the call. Rows with a message
        // expect exactly these values back.
        const QList<quint64> unchanged{1000000, 0, 5000000};

        QTest::newRow("nothing given") << QVariantMap() << "" << "fair" << "---" << unchanged;
        // Booleans, "yes", "no" and "true" are understood for locks, but in small letters only:
        // "Yes" here and "TRUE" below are refused.
        QTest::newRow("Yes") << QVariantMap{{"lock_policy", "Yes"}}
                             << "Could no parse lock policy." << "fair" << "---" << unchanged;
        QTest::newRow("locks") << QVariantMap{{"lock_policy", true},
                                              {"lock_target", "yes"},
                                              {"lock_minimum", "true"}}
                               << "" << "fair" << "ptm" << unchanged;
        QTest::newRow("unlock") << QVariantMap{{"lock_policy", "no"}, {"lock_target", false}}
                                << "" << "fair" << "---" << unchanged;
        QTest::newRow("lock target maybe") << QVariantMap{{"lock_target", "maybe"}}
                                           << "Could not parse lock target rate." << "fair"
                                           << "---" << unchanged;
        QTest::newRow("lock minimum TRUE")
            << QVariantMap{{"lock_minimum", "TRUE"}} << "Could not parse lock minimum." << "fair"
            << "---" << unchanged;
        // The policy is trimmed and taken in any case. A fixed policy has no minimum rate, so the
        // 5000000 asked for is not used and the 1000000 from before is set to 0.
        QTest::newRow("fixed drops the minimum")
            << QVariantMap{{"policy", " FIXED "}, {"minimum_rate", "5000000"}} << "" << "fixed"
            << "---" << QList<quint64>{0, 0, 5000000};
        // A blank policy is an error, unlike a missing one, which leaves the policy as it is.
        QTest::newRow("blank policy") << QVariantMap{{"policy", "  "}}
                                      << "Could not parse rate policy." << "fair" << "---"
                                      << unchanged;
        QTest::newRow("trickle") << QVariantMap{{"policy", "Trickle"}} << "" << "trickle"
                                 << "---" << unchanged;
        // The policy here is valid, yet it stays "fair" because the target cannot be read:
        // everything has to be parsed before anything is applied.
        QTest::newRow("target abc") << QVariantMap{{"policy", "trickle"}, {"target_rate", "abc"}}
                                    << "Could not parse target rate." << "fair" << "---"
                                    << unchanged;
        QTest::newRow("negative minimum") << QVariantMap{{"minimum_rate", "-5"}}
                                          << "Could not parse minimum rate." << "fair" << "---"
                                          << unchanged;
        QTest::newRow("cap x") << QVariantMap{{"bandwidth_cap", "x"}}
                               << "Could not parse bandwidth cap." << "fair" << "---"
                               << unchanged;
        // Rates may come as text or as numbers, and what is not given, here the minimum, keeps its
        // value.
        QTest::newRow("cap and target")
            << QVariantMap{{"bandwidth_cap", "20000000"}, {"target_rate", quint64(10000000)}}
            << "" << "fair" << "---" << QList<quint64>{1000000, 20000000, 10000000};
        // Passes the parsing but fails checkRates(). The target that was not given counts with its
        // present value, 5000000, and the lock from the same request is not set either.
        QTest::newRow("refused by the check")
            << QVariantMap{{"lock_policy", "yes"}, {"minimum_rate", 9000000}}
            << "Minimum rate 9000000 > Target Rate 5000000" << "fair" << "---" << unchanged;
    }
    void modifyRates()
    {
        QFETCH(QVariantMap, options);
        QFETCH(QString, message);
        QFETCH(QString, policy);
        QFETCH(QString, locks);
        QFETCH(QList<quint64>, rates);
        _transfer->setPolicy("fair");
        file()->setMinimumRate(1000000);
        file()->setTargetRate(5000000);
        QString error = "untouched";

        QCOMPARE(_transfer->modifyRates(options, &error), message.isEmpty());

        QCOMPARE(error, message.isEmpty() ? QString("untouched") : message);
        QCOMPARE(_transfer->policy(), policy);
        // The brackets around the choices matter, because + binds tighter than ?:. The result has
        // a fixed place per lock, so "-t-" would mean that only the target is locked.
        const QString held = QString(file()->isPolicyLocked() ? "p" : "-")
                           + (file()->isTargetRateLocked() ? "t" : "-")
                           + (file()->isMinimumRateLocked() ? "m" : "-");
        QCOMPARE(held, locks);
        QCOMPARE((QList<quint64>{file()->minimumRate(), file()->bandwidthCap(),
                                 file()->targetRate()}),
                 rates);
    }

    // Refused are ".." as a whole step of a path and line breaks; absolute paths and empty ones
    // pass. The wording tells where the ".." was found, and the roots have a message form of their
    // own.
    void validatePaths_data()
    {
        QTest::addColumn<QString>("sourceRoot");
        QTest::addColumn<QString>("destinationRoot");
        QTest::addColumn<QVariantList>("paths");
        QTest::addColumn<QString>("message");
        auto pair = [](const QString& source, const QString& destination) {
            return QVariant(QVariantMap{{"source", source}, {"destination", destination}});
        };

        // Backslashes count as slashes, so this root is judged as C:/data/../x.
        QTest::newRow("destination root with backslashes")
            << "" << "C:\\data\\..\\x" << QVariantList{pair("a", "")}
            << "Destination root not allowed. Path contains /../";
        QTest::newRow("source root") << "../r" << "" << QVariantList{pair("a", "")}
                                     << "Source root not allowed. Path begins with ../";
        QTest::newRow("source climbing out") << "" << "" << QVariantList{pair("..\\up", "")}
                                             << "Source path not allowed: Path begins with ../";
        // The source is judged joined to its root, as r/../up. That is why the message says
        // "contains", while the same kind of path without a root "begins with" it.
        QTest::newRow("source under a root") << "r" << "" << QVariantList{pair("../up", "")}
                                             << "Source path not allowed: Path contains /../";
        QTest::newRow("ends with /..") << "" << "" << QVariantList{pair("a/b/..", "")}
                                       << "Source path not allowed: Path ends with /..";
        QTest::newRow("destination ..") << "" << "" << QVariantList{pair("a", "..")}
                                        << "Destination path not allowed: Path is ..";
        // Dots within a longer name are harmless: neither "a..b" nor "...x" is a step upwards.
        QTest::newRow("dots in names") << "" << "" << QVariantList{pair("a..b", "...x")} << "";
        // An empty source is no reason to skip the pair; its destination is still checked.
        QTest::newRow("empty source, bad destination")
            << "" << "" << QVariantList{pair("", "../x")}
            << "Destination path not allowed: Path begins with ../";
        QTest::newRow("absolute paths") << "/" << "/tmp" << QVariantList{pair("/etc/passwd", "/x")}
                                        << "";
        QTest::newRow("no pairs") << "r" << "d" << QVariantList() << "";
        // The pairs are checked in order and the first refusal ends the check, so the bad source
        // of the second pair is not mentioned.
        QTest::newRow("first refusal wins")
            << "" << "" << QVariantList{pair("ok", "a/.."), pair("../b", "")}
            << "Destination path not allowed: Path ends with /..";
        QTest::newRow("source before destination") << "" << "" << QVariantList{pair("..", "..")}
                                                   << "Source path not allowed: Path is ..";
        // A line feed would make the engine's path list read "../outside" as a path of its own.
        QTest::newRow("line feed in a source")
            << "" << "" << QVariantList{pair("x\n../outside", "")}
            << "Source path not allowed: Path contains a line break";
        QTest::newRow("carriage return in a destination")
            << "" << "" << QVariantList{pair("x", "y\r")}
            << "Destination path not allowed: Path contains a line break";
        QTest::newRow("line feed in the destination root")
            << "" << "in\nx" << QVariantList{pair("x", "")}
            << "Destination root not allowed. Path contains a line break";
        QTest::newRow("line feed in the source root")
            << "r\n" << "" << QVariantList{pair("x", "")}
            << "Source root not allowed. Path contains a line break";
    }
    void validatePaths()
    {
        QFETCH(QString, sourceRoot);
        QFETCH(QString, destinationRoot);
        QFETCH(QVariantList, paths);
        QFETCH(QString, message);
        // Set on the engine, because that is where validatePaths() reads the roots and the pairs.
        engine()->setSourceRoot(sourceRoot);
        engine()->setDestinationRoot(destinationRoot);
        engine()->setPaths(paths);
        QString error = "untouched";

        QCOMPARE(_transfer->validatePaths(&error), message.isEmpty());

        QCOMPARE(error, message.isEmpty() ? QString("untouched") : message);
    }

    void explorePath_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("sourceRoot");
        QTest::addColumn<QString>("destinationRoot");
        QTest::addColumn<QVariantList>("paths");
        // The file that has to exist during the row, named relative to the folder "in"; empty for
        // none. The result for a download depends on what is found on disk.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("path");
        const QString in = _dir.filePath("in");
        const QString downloads = _dir.filePath("downloads");
        auto pair = [](const QString& source, const QString& destination) {
            return QVariantList{QVariantMap{{"source", source}, {"destination", destination}}};
        };

        // For an upload the local side is the source, so its root and name are joined. The file
        // does not exist here and is not asked for.
        QTest::newRow("upload") << true << "C:/up" << "" << pair("f.txt", "") << ""
                                << "C:/up/f.txt";
        // Without pairs the destination root is returned untouched, with its backslashes and the
        // one at the end.
        QTest::newRow("no pairs") << false << "" << "D:\\in\\" << QVariantList() << ""
                                  << "D:\\in\\";
        // A destination name in the pair is used instead of the source's name. Backslashes become
        // slashes, and the path is given even though no such file exists.
        QTest::newRow("named destination") << false << "" << in + "\\" << pair("/r/a", "sub\\x")
                                           << "" << in + "/sub/x";
        // With no envelope on disk the file is taken to be decrypted, so the ending .brenmar-env
        // is dropped: a.zip.brenmar-env gives a.zip. In the next row the envelope exists and keeps
        // its full name.
        QTest::newRow("decrypted envelope")
            << false << "" << in + "\\" << pair("/r/a.zip.brenmar-env", "") << ""
            << in + "/a.zip";
        QTest::newRow("envelope still there")
            << false << "" << in + "\\" << pair("/r/a.zip.brenmar-env", "")
            << "a.zip.brenmar-env" << in + "/a.zip.brenmar-env";
        // A plain file that is not there gives its folder instead, without the slash at the end,
        // so that there is still something to show.
        QTest::newRow("missing file") << false << "" << in + "/" << pair("/r/b.zip", "") << ""
                                      << in;
        QTest::newRow("file") << false << "" << in << pair("/r/b.zip", "") << "b.zip"
                              << in + "/b.zip";
        // Without a destination root the default download folder is searched. The file has to
        // exist there; in the next row it does not, and the answer is empty.
        QTest::newRow("default download folder")
            << false << "" << "" << pair("/r/c.txt", "") << "../downloads/c.txt"
            << downloads + "/c.txt";
        QTest::newRow("nothing local") << false << "" << "" << pair("/r/c.txt", "") << "" << "";
    }
    void explorePath()
    {
        QFETCH(bool, upload);
        QFETCH(QString, sourceRoot);
        QFETCH(QString, destinationRoot);
        QFETCH(QVariantList, paths);
        QFETCH(QString, existing);
        QFETCH(QString, path);
        // The folder under _dir replaces the user's own download folder, so the result does not
        // depend on what lies there.
        Settings::setDownloadsDefaultDir(_dir.filePath("downloads"));
        if (!existing.isEmpty())
            QVERIFY(SkyletTest::writeAll(_dir.filePath("in/" + existing), "x"));
        _transfer->setDirection(upload ? 1 : 0);
        engine()->setSourceRoot(sourceRoot);
        engine()->setDestinationRoot(destinationRoot);
        engine()->setPaths(paths);

        QCOMPARE(_transfer->explorePath(), path);

        // Removed so that later rows start without it: "missing file" and "file" use the same
        // name. With no file to remove the path is the folder itself, which QFile::remove() does
        // not delete.
        QFile::remove(_dir.filePath("in/" + existing));
    }

    // The title is the last part of the first source, with slashes and backslashes treated alike
    // and those at the end skipped. Further pairs are only counted: three pairs give "b.txt (+2)".
    void title_data()
    {
        QTest::addColumn<QVariantList>("paths");
        QTest::addColumn<QString>("title");
        QTest::newRow("file") << sources({"/home/u/report.pdf"}) << "report.pdf";
        QTest::newRow("backslashes") << sources({"C:\\data\\dir\\"}) << "dir";
        QTest::newRow("three pairs") << sources({"a/b.txt", "c", "d"}) << "b.txt (+2)";
        QTest::newRow("plain name") << sources({"x"}) << "x";
        QTest::newRow("slashes around") << sources({"/x/"}) << "x";
        QTest::newRow("no pairs") << QVariantList() << "";
        // An empty source gives an empty title; the destination is not used in its place.
        QTest::newRow("empty source")
            << QVariantList{QVariantMap{{"source", ""}, {"destination", "d"}}} << "";
    }
    void title()
    {
        QFETCH(QVariantList, paths);
        QFETCH(QString, title);
        engine()->setPaths(paths);
        QCOMPARE(_transfer->title(), title);
    }

    // Rates keep the engine's whole history once, however often they are read.
    void rateSamplesAreReplaced()
    {
        // The samples 1, 2 and 3 are there to be lost: reading has to put the engine's history in
        // their place. The second read would come out longer if the history were appended instead.
        _transfer->setRateSamples({1, 2, 3});
        QCOMPARE(_transfer->rateSamples(), engine()->rateHistory());
        QCOMPARE(_transfer->rateSamples(), engine()->rateHistory());
    }

    // A transfer whose file transfer or engine is gone answers as invalid and never crashes.
    void invalidTransfer_data()
    {
        QTest::addColumn<bool>("engineOnly");
        QTest::newRow("file transfer destroyed") << false;
        QTest::newRow("engine destroyed") << true;
    }
    void invalidTransfer()
    {
        QFETCH(bool, engineOnly);
        // Id and samples are set while the transfer is still whole, so that the checks can tell
        // what was lost with the engine and what the transfer kept itself.
        _transfer->setTransferId("gone");
        _transfer->setRateSamples({7});
        // Deletes the object behind the transfer's back, from outside. From here on neither
        // engine() nor file() may be used in this test.
        if (engineOnly)
            delete engine();
        else
            delete file();
        _manager.watch(_transfer.get());
        QString error;

        QVERIFY(!_transfer->checkValid());
        QCOMPARE(_transfer->transferId(), QString());
        QCOMPARE(_transfer->title(), QString());
        // Numbers answer -1 and texts answer empty when there is nothing to ask, so that an
        // invalid transfer cannot be taken for a download, which is 0.
        QCOMPARE(_transfer->direction(), -1);
        QCOMPARE(_transfer->operation(), QString());
        QVERIFY(!_transfer->setDirection(0));
        QVERIFY(!_transfer->setOperation("pull"));
        QVERIFY(!_transfer->isDownload());
        QVERIFY(!_transfer->isUpload());
        QCOMPARE(_transfer->encryptionCipher(), QString());
        QCOMPARE(_transfer->policy(), QString());
        QCOMPARE(_transfer->priority(), -1);
        QCOMPARE(_transfer->authenticationMethod(), QString());
        QCOMPARE(_transfer->resumeCheck(), QString());
        QVERIFY(!_transfer->setResumeCheck("full"));
        // Not empty like the other words: "none" is also what this attribute gives for an unknown
        // value.
        QCOMPARE(_transfer->urlAuthParam(), QString("none"));
        QVERIFY(!_transfer->autoRate());
        QCOMPARE(_transfer->host(), QString());
        // The opposite of a new transfer, for which hasError() is true: without an engine there is
        // no error to report.
        QVERIFY(!_transfer->hasError());
        QCOMPARE(_transfer->errorDescription(), QString());
        QCOMPARE(_transfer->passphrase(), QString());
        QCOMPARE(_transfer->scrambledPassphrase(), QString());
        QVERIFY(!_transfer->isRetryable());
        // With no engine history to replace them, the samples set before the deletion are
        // returned.
        QCOMPARE(_transfer->rateSamples(), QList<quint64>{7});
        // The lowest scale still holds without an engine, as for a small rate on a valid transfer.
        QCOMPARE(_transfer->monitorMaximumRate(5), quint64(1000000));
        QVERIFY(!_transfer->updateCredentials({}, &error));
        // updateCredentials() is the call here that explains itself. The two that follow return
        // false and leave the text alone, which is why it is filled with a mark before them.
        QCOMPARE(error, QString("Internal transfer error."));
        QVERIFY(!Transfer::removeWorkFiles(_transfer.get()));
        error = "untouched";
        QVERIFY(!_transfer->validatePaths(&error));
        QVERIFY(!_transfer->modifyRates({{"target_rate", 1}}, &error));
        QCOMPARE(error, QString("untouched"));
        QCOMPARE(_transfer->explorePath(), QString());
        QVERIFY(!_transfer->deSerialize({{"transfer_id", "x"}}, false));
        // An invalid transfer still gives its complete set of properties, so readers find every
        // key. The number has to be changed here when a property is added or removed.
        QCOMPARE(_transfer->propertyMap().size(), 55);
        QVERIFY(!Transfer::hasEncryptedFiles(_transfer.get()));

        // These calls return nothing, so the test is that they come back without a crash. The
        // empty event list after them shows that none of them told the manager anything, not even
        // stop() and fail().
        _transfer->setEncryptionCipher("aes-128");
        _transfer->setPolicy("fixed");
        _transfer->setPriority(1);
        _transfer->setAuthenticationMethod("public_key");
        _transfer->setUrlAuthParam("yes");
        _transfer->setAutoRate(true);
        _transfer->setPassphrase("p");
        _transfer->setCredentials(credential(Host, User), "pw");
        _transfer->proceedWithCredentials(credential(Host, User));
        _transfer->proceedWithoutCredentials();
        _transfer->proceedWithPassphrase("p");
        _transfer->requirePassphrase();
        _transfer->SetTargetRate(1000, true);
        _transfer->testCredentials();
        _transfer->start();
        _transfer->stop();
        _transfer->fail(19, "x");
        _transfer->disconnectAll();
        QCOMPARE(_manager.events, QStringList());
        // The credentials passed in above have not been kept by the transfer either, so it does
        // not hold a user that no engine knows.
        QCOMPARE(_transfer->credentials().user(), QString());

        // The transfer's own members still work.
        _transfer->setState(Transfer::Removed, false);
        QCOMPARE(_transfer->stateString(), QString("removed"));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included after it.
// Without that the class would lack its meta-object, through which Qt Test finds the slots.
SKYLET_TEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
