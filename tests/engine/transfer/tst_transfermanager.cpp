/*
 * Drives a transfer manager with fake transfers and checks the order of starts, the active, queued
 * and done lists, the retry countdowns and the done signal. A test plays the application: it calls
 * the manager's report methods, such as transferDidFail(), and the manager calls back into the
 * fakes, which write starts, queueing and retries to one shared journal. The test then compares
 * that journal and the manager's lists with what it expects. Queueing and retry settings are
 * normally made before the transfers are added, because adding one starts or queues it at once.
 * Countdowns run from the event loop, so their effects are awaited with the QTRY macros.
 */
#include "LogRecorder.h"
#include "TestMain.h"

#include <transfer/ITransferManager.h>
#include <transfer/IQueueingStrategy.h>
#include <transfer/TransferManager.h>
#include <transfer/TransferManagerImpl.h>
#include <ux/Logger.h>

#include <QSignalSpy>

#include <limits>
#include <memory>
#include <vector>

using namespace Brenmar::Transfer;

namespace {

// Records what the manager asks of it in one journal shared by all transfers of a test, and
// reports its own starts back as the application's transfer does.
class FakeTransfer : public IManagedTransfer
{
public:
    // The journal is borrowed, not owned, and must outlive the transfer.
    FakeTransfer(const QString& name, QStringList* journal) : _name(name), _journal(journal) {}

    // The state never changes, so what the tests see as active, queued or done comes from the
    // manager's lists and not from the transfer.
    int state() override { return 0; }
    // Counts and journals the start before reporting it, so anything the manager does in answer to
    // transferWillStart() finds the count raised and is journalled after it. A transfer that was
    // never added, or was removed again, has no manager to report to.
    void start() override
    {
        ++starts;
        _journal->append(_name + " start");
        if (_manager)
            _manager->transferWillStart(this);
    }
    // Reports nothing: tests that need a stop call transferWillStop() on the manager themselves.
    void stop() override {}
    bool isRetryable() override { return retryable; }
    void setManager(ITransferManager* manager) override { _manager = manager; }
    void wasQueued() override { _journal->append(_name + " queued"); }
    // With 2 attempts left and an interval of 30 the entry for A reads "A willRetry 2 30".
    void willRetry(int attemptsLeft, int intervalSeconds) override
    {
        _journal->append(QStringLiteral("%1 willRetry %2 %3").arg(_name).arg(attemptsLeft).arg(intervalSeconds));
    }
    // The tick is recorded before the handler runs, so it still counts when the handler stops or
    // removes the transfer. Ticks stay out of the journal, which keeps journal comparisons
    // independent of the countdown's length.
    void retryTimerDidTick(int secondsLeft) override
    {
        ticks.append(secondsLeft);
        if (onTick)
            onTick();
    }

    ITransferManager* manager() const { return _manager; }

    // Public so that a test can change it between adding the transfer and failing it.
    bool retryable = true;
    int starts = 0;
    QList<int> ticks;
    // Runs inside the manager's tick, which lets a test start, stop or remove the transfer while
    // its countdown is being processed. Empty unless a test sets it.
    std::function<void()> onTick;

private:
    QString _name;
    QStringList* _journal;
    // Null until the transfer is added, and null again after the manager removes it.
    ITransferManager* _manager = nullptr;
};

// The tick values expected from a countdown whose first tick shows the given number: 29 gives 29,
// 28, ... 0, which is 30 values. A negative start gives an empty list.
QList<int> countdown(int from)
{
    QList<int> seconds;
    for (int s = from; s >= 0; --s)
        seconds.append(s);
    return seconds;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of a
// data-driven one, so no limit, list or pending countdown carries over to the next.
class TestTransferManager : public QObject
{
    Q_OBJECT

private:
    // The order of these members matters on destruction, which runs in reverse: the manager goes
    // first, then the transfers it points to, then the journal the transfers point to.
    QStringList _journal;
    std::vector<std::unique_ptr<FakeTransfer>> _transfers;
    std::unique_ptr<TransferManagerImpl> _manager;

    // Index 0 is A, 1 is B and so on; at() throws for an index that makeTransfers() did not
    // create.
    FakeTransfer* transfer(int i) { return _transfers.at(i).get(); }

    // n transfers named A, B, C, ... of which none is added yet.
    void makeTransfers(int n)
    {
        for (int i = 0; i < n; ++i)
            _transfers.push_back(std::make_unique<FakeTransfer>(QString(QChar('A' + i)), &_journal));
    }

    // Adds in index order, which decides who gets the free places: with a limit of 1, A starts and
    // the others queue behind it.
    void addAll()
    {
        for (auto& t : _transfers)
            _manager->add(t.get());
    }

    // The strategy has to be installed before the limit is set. A new limiting strategy begins at
    // 0, and a limit set while no queueing is in force is not kept.
    void useQueueing(int limit)
    {
        _manager->setQueueingStrategy(ConcurrencyLimitingQueueingStrategyIdentifier);
        _manager->setConcurrencyLimit(limit);
    }

    // The tick interval of 1 makes the counted seconds pass quickly while the tick values still go
    // down by one. Tests that must look at a transfer during its countdown pass an interval of
    // 1000, so that it does not run out meanwhile.
    void enableRetry(int attempts, int interval)
    {
        _manager->setRetryEnabled(true);
        _manager->setRetryAttempts(attempts);
        _manager->setRetryInterval(interval);
        _manager->setRetryTickInterval(1);
    }

    QList<IManagedTransfer*> list(std::initializer_list<int> indices)
    {
        return listOf(QList<int>(indices));
    }

    // Turns indices into the pointers the manager returns, so a comparison checks both which
    // transfers a list holds and their order.
    QList<IManagedTransfer*> listOf(const QList<int>& indices)
    {
        QList<IManagedTransfer*> result;
        for (int i : indices)
            result.append(transfer(i));
        return result;
    }

private Q_SLOTS:
    void init()
    {
        _journal.clear();
        _transfers.clear();
        _manager = std::make_unique<TransferManagerImpl>();
    }

    // The manager has to go before the transfers: it holds plain pointers to them, and some tests
    // end with a countdown still pending.
    void cleanup()
    {
        _manager.reset();
        _transfers.clear();
    }

    void withoutQueueingEveryTransferStartsAtOnce()
    {
        makeTransfers(3);
        addAll();
        QCOMPARE(_journal, QStringList({"A start", "B start", "C start"}));
        QCOMPARE(_manager->activeTransfers(), list({0, 1, 2}));
        QVERIFY(_manager->queuedTransfers().isEmpty());
        QCOMPARE(transfer(0)->manager(), static_cast<ITransferManager*>(_manager.get()));
    }

    void limitStartsTransfersInOrderAsPlacesFree()
    {
        makeTransfers(5);
        useQueueing(3);
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        addAll();
        QCOMPARE(_journal, QStringList({"A start", "B start", "C start", "D queued", "E queued"}));

        _journal.clear();
        _manager->transferDidFinish(transfer(1));
        QCOMPARE(_journal, QStringList{"D start"});
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).value<IManagedTransfer*>(), transfer(1));
        // Retry has not been enabled, so a failure ends the transfer and frees its place just as a
        // finish does. The done list keeps the order of ending, B before A.
        _manager->transferDidFail(transfer(0));
        QCOMPARE(_journal, QStringList({"D start", "E start"}));
        QCOMPARE(_manager->activeTransfers(), list({2, 3, 4}));
        QCOMPARE(_manager->doneTransfers(), list({1, 0}));
    }

    void changingTheLimit_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("started");

        // Seven transfers with a limit of 3 leave four queued. A limit of 9 would have room for
        // six more, but the queue runs out after four.
        QTest::newRow("raised past the queue") << 3 << 9 << QStringList({"D start", "E start", "F start", "G start"});
        QTest::newRow("raised by two") << 3 << 5 << QStringList({"D start", "E start"});
        QTest::newRow("lowered") << 3 << 2 << QStringList();
        QTest::newRow("same") << 3 << 3 << QStringList();
    }

    void changingTheLimit()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, started);

        makeTransfers(7);
        useQueueing(from);
        addAll();
        _journal.clear();
        _manager->setConcurrencyLimit(to);
        QCOMPARE(_journal, started);
        // Lowering the limit stops no running transfer, hence the qMax. For 3 to 9 this gives
        // max(3, 7) = 7, for 3 to 5 it gives 5, and for 3 to 2 it stays at 3.
        QCOMPARE(_manager->activeTransfers().size(), qMax(from, qMin(to, 7)));
    }

    void lowerLimitHoldsTheQueueUntilBelowIt()
    {
        makeTransfers(6);
        useQueueing(5);
        addAll();
        _manager->setConcurrencyLimit(2);
        QCOMPARE(_manager->activeTransfers().size(), 5);
        _journal.clear();
        // Three finishes take the active count from 5 to 2, which equals the limit, so there is
        // still no free place. The fourth brings it to 1 and lets F start.
        for (int i = 0; i < 3; ++i)
            _manager->transferDidFinish(transfer(i));
        QVERIFY(_journal.isEmpty());
        _manager->transferDidFinish(transfer(3));
        QCOMPARE(_journal, QStringList{"F start"});
    }

    // Compared as unsigned numbers, a negative limit reads as no limit at all; the change still
    // starts no more transfers than the distance between the two limits.
    void negativeLimit_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("active");

        // The distance is 2147483648, one more than an int can hold and far more than the four
        // queued transfers, so all of them start.
        QTest::newRow("lowest from the new strategy's 0") << 0 << std::numeric_limits<int>::min() << 4;
        // The distance is 2: A is running already, B and C start, and D stays queued until the
        // next place is freed.
        QTest::newRow("from 1 to -1") << 1 << -1 << 3;
    }

    void negativeLimit()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, active);
        makeTransfers(4);
        useQueueing(from);
        addAll();
        _manager->setConcurrencyLimit(to);
        QCOMPARE(int(_manager->activeTransfers().size()), active);
        QCOMPARE(int(_manager->queuedTransfers().size()), 4 - active);
        // The next free place lets the rest through.
        _manager->transferDidFinish(transfer(0));
        QVERIFY(_manager->queuedTransfers().isEmpty());
    }

    void limitOfZeroKeepsEveryTransferQueued()
    {
        makeTransfers(2);
        // No limit is set afterwards, so the new strategy's own 0 applies and adding can do no
        // more than queue.
        _manager->setQueueingStrategy(ConcurrencyLimitingQueueingStrategyIdentifier);
        addAll();
        QCOMPARE(_journal, QStringList({"A queued", "B queued"}));
        QCOMPARE(_manager->queuedTransfers(), list({0, 1}));
    }

    void switchingQueueingOffStartsTheWholeQueue()
    {
        makeTransfers(5);
        useQueueing(1);
        addAll();
        _journal.clear();
        // Replacing the strategy releases the queue within this call and in queue order, with no
        // finish needed to trigger it.
        _manager->setQueueingStrategy(NoQueueingStrategyIdentifier);
        QCOMPARE(_journal, QStringList({"B start", "C start", "D start", "E start"}));
        QVERIFY(_manager->queuedTransfers().isEmpty());
    }

    void reinstallingQueueingThenSettingTheLimitFillsFreePlaces()
    {
        makeTransfers(5);
        useQueueing(3);
        addAll();
        _journal.clear();
        // The fresh strategy goes from 0 to 3, but A, B and C still run and fill all three places,
        // so nothing starts.
        useQueueing(3);
        QVERIFY(_journal.isEmpty());
        // The limit again climbs from 0, now to 4, yet one transfer starts and not four: the
        // running ones are counted against the limit.
        useQueueing(4);
        QCOMPARE(_journal, QStringList{"D start"});
    }

    void ignoredStrategyCalls()
    {
        makeTransfers(3);
        // Under no queueing a limit is not kept: the new limiting strategy starts from 0.
        _manager->setConcurrencyLimit(5);
        _manager->setQueueingStrategy(ConcurrencyLimitingQueueingStrategyIdentifier);
        // An unknown identifier leaves the installed strategy in force. Had it switched queueing
        // off, the three transfers would start below instead of being queued.
        _manager->setQueueingStrategy(QStringLiteral("com.brenmar.QueueingStrategy=Unknown"));
        addAll();
        QCOMPARE(_journal, QStringList({"A queued", "B queued", "C queued"}));
    }

    // Only the strategy hands out places, whatever a transfer reports.
    void transferStartingByItselfTakesNoPlace()
    {
        makeTransfers(3);
        useQueueing(1);
        addAll();
        // C reports a start while it is queued. It keeps its position in the queue, and A remains
        // the sole active transfer.
        _manager->transferWillStart(transfer(2));
        QCOMPARE(_manager->activeTransfers(), list({0}));
        QCOMPARE(_manager->queuedTransfers(), list({1, 2}));

        _manager->transferWillStop(transfer(2));
        QCOMPARE(_manager->doneTransfers(), list({2}));
        // A start report does not bring C back from the done list either; transferAsksToRun() is
        // the call that does that.
        _manager->transferWillStart(transfer(2));
        QCOMPARE(_manager->doneTransfers(), list({2}));
        QCOMPARE(_manager->activeTransfers(), list({0}));
    }

    // A: active; B: queued; C: done by a stop while queued; D: never added. Limit 1.
    void askingToRun_data()
    {
        QTest::addColumn<int>("asking");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QList<int>>("done");

        // A holds the single place throughout, so no row expects a start. B is queued already and
        // is not told so a second time.
        QTest::newRow("queued keeps its place") << 1 << QStringList() << QList<int>{1}
                                                << QList<int>{2};
        QTest::newRow("done waits for a place")
            << 2 << QStringList{"C queued"} << QList<int>{1, 2} << QList<int>();
        // Asking to run also takes in a transfer that was never added: D joins the queue behind B
        // and gets its manager set, as add() would do.
        QTest::newRow("new waits for a place")
            << 3 << QStringList{"D queued"} << QList<int>{1, 3} << QList<int>{2};
    }
    void askingToRun()
    {
        QFETCH(int, asking);
        QFETCH(QStringList, journal);
        QFETCH(QList<int>, queued);
        QFETCH(QList<int>, done);
        makeTransfers(4);
        useQueueing(1);
        for (int n = 0; n < 3; ++n)
            _manager->add(transfer(n));
        // Moves C from the queue to the done list, which sets up the "done waits for a place" row.
        _manager->transferWillStop(transfer(2));
        _journal.clear();

        _manager->transferAsksToRun(transfer(asking));

        QCOMPARE(_journal, journal);
        QCOMPARE(_manager->activeTransfers(), list({0}));
        QCOMPARE(_manager->queuedTransfers(), listOf(queued));
        QCOMPARE(_manager->doneTransfers(), listOf(done));
        QCOMPARE(transfer(asking)->manager(), static_cast<ITransferManager*>(_manager.get()));
    }

    void askingToRunStartsInAFreePlace()
    {
        makeTransfers(2);
        useQueueing(2);
        addAll();
        // With two places and an empty queue, this finish leaves one place open. B can therefore
        // start at once when it asks, and it leaves the done list.
        _manager->transferDidFinish(transfer(1));
        _journal.clear();

        _manager->transferAsksToRun(transfer(1));

        QCOMPARE(_journal, QStringList{"B start"});
        QCOMPARE(_manager->activeTransfers(), list({0, 1}));
        QVERIFY(_manager->doneTransfers().isEmpty());
    }

    void askingToRunDuringARetryCountdownStartsInItsPlace()
    {
        makeTransfers(2);
        useQueueing(1);
        enableRetry(3, 1000);
        addAll();
        _manager->transferDidFail(transfer(0));
        _journal.clear();

        // A still holds its place while it counts down, so it starts there and does not go behind
        // B in the queue. isRetrying() stays true after the start, so it must not be read as
        // meaning that the transfer is not running.
        _manager->transferAsksToRun(transfer(0));

        QCOMPARE(_journal, QStringList{"A start"});
        QCOMPARE(_manager->activeTransfers(), list({0}));
        QCOMPARE(_manager->queuedTransfers(), list({1}));
        QVERIFY(_manager->isRetrying(transfer(0)));
    }

    void stoppingAQueuedTransferFreesNothingButMovesIt()
    {
        makeTransfers(3);
        useQueueing(1);
        addAll();
        _journal.clear();
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        // B held no place, so C stays queued behind the running A. The stop moves B to the done
        // list without emitting doneTransfer.
        _manager->transferWillStop(transfer(1));
        QCOMPARE(_manager->doneTransfers(), list({1}));
        QCOMPARE(_manager->queuedTransfers(), list({2}));
        QVERIFY(_journal.isEmpty());
        QCOMPARE(done.count(), 0);
    }

    void removeClearsEveryListAndFreesThePlace()
    {
        makeTransfers(3);
        useQueueing(1);
        addAll();
        _manager->transferWillStart(transfer(0)); // a repeated report: the lists keep it once
        _journal.clear();
        _manager->remove(transfer(0));
        QCOMPARE(transfer(0)->manager(), nullptr);
        QCOMPARE(_journal, QStringList{"B start"});
        QCOMPARE(_manager->activeTransfers(), list({1}));
        QVERIFY(!_manager->doneTransfers().contains(transfer(0)));
    }

    void holdsEveryListAndCountdownUntilRemoved()
    {
        makeTransfers(4);
        useQueueing(1);
        enableRetry(3, 1000);
        addAll();
        // After this and the stop below, A is counting down, B is done, and C and D are queued, so
        // holds() is tried on each of these situations.
        _manager->transferDidFail(transfer(0));
        _manager->transferWillStop(transfer(1));
        QVERIFY(_manager->isRetrying(transfer(0)));
        QCOMPARE(_manager->doneTransfers(), list({1}));
        for (int n = 0; n < 4; ++n)
            QVERIFY(_manager->holds(transfer(n)));
        // Removing A frees the place for C, and removing C frees it for D, so the loop also
        // removes transfers that have only just started.
        for (int n = 0; n < 4; ++n)
            _manager->remove(transfer(n));
        for (int n = 0; n < 4; ++n)
            QVERIFY(!_manager->holds(transfer(n)));
    }

    void lateReportsForTransfersNotActiveChangeNothing_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("finish") << false;
        QTest::newRow("fail") << true;
    }

    void lateReportsForTransfersNotActiveChangeNothing()
    {
        QFETCH(bool, fail);
        makeTransfers(3);
        useQueueing(1);
        addAll();
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        // Leaves A done, B active in its place and C queued. The two late reports below must not
        // emit a second signal, move C or free B's place.
        _manager->transferDidFinish(transfer(0));
        _journal.clear();
        auto report = [&](FakeTransfer* t) {
            fail ? _manager->transferDidFail(t) : _manager->transferDidFinish(t);
        };
        report(transfer(0)); // done already
        report(transfer(2)); // still queued
        QCOMPARE(done.count(), 1);
        QCOMPARE(_manager->doneTransfers(), list({0}));
        QCOMPARE(_manager->activeTransfers(), list({1}));
        QCOMPARE(_manager->queuedTransfers(), list({2}));
        QVERIFY(_journal.isEmpty());
    }

    void failureWithoutRetry_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("retryable");

        // Each row breaks one of the three conditions for a retry and leaves the other two met.
        QTest::newRow("retry disabled") << false << 3 << true;
        QTest::newRow("not retryable") << true << 3 << false;
        QTest::newRow("no attempts") << true << 0 << true;
    }

    void failureWithoutRetry()
    {
        QFETCH(bool, enabled);
        QFETCH(int, attempts);
        QFETCH(bool, retryable);

        makeTransfers(1);
        enableRetry(attempts, 5);
        // Has to follow enableRetry(), which switches retry on.
        _manager->setRetryEnabled(enabled);
        addAll();
        transfer(0)->retryable = retryable;
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        _manager->transferDidFail(transfer(0));
        QCOMPARE(done.count(), 1);
        QCOMPARE(_manager->doneTransfers(), list({0}));
        QCOMPARE(_journal, QStringList{"A start"});
    }

    void retriesCountDownAndGiveUpAfterTheLastAttempt()
    {
        makeTransfers(1);
        enableRetry(3, 30);
        addAll();
        FakeTransfer* t = transfer(0);
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);

        // Three attempts mean three countdowns and four starts, the first of them from add(). The
        // attempts left are announced as 2, 1 and 0, since the coming retry is already taken off,
        // and the fourth failure is final.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            t->ticks.clear();
            _journal.clear();
            _manager->transferDidFail(t);
            QVERIFY(_manager->isRetrying(t));
            QCOMPARE(_manager->activeTransfers(), list({0}));
            QTRY_COMPARE(t->starts, attempt + 1);
            // An interval of 30 announces 30 in willRetry(), but its first tick shows 29 and its
            // last shows 0.
            QCOMPARE(t->ticks, countdown(29));
            QCOMPARE(_journal, QStringList({QStringLiteral("A willRetry %1 30").arg(3 - attempt), "A start"}));
        }
        QCOMPARE(done.count(), 0);
        _manager->transferDidFail(t);
        QCOMPARE(done.count(), 1);
        QVERIFY(!_manager->isRetrying(t));
        QCOMPARE(_manager->doneTransfers(), list({0}));
    }

    void retryIntervalOfZeroRetriesAfterOneTickOfZero()
    {
        makeTransfers(1);
        enableRetry(1, 0);
        addAll();
        _manager->transferDidFail(transfer(0));
        QTRY_COMPARE(transfer(0)->starts, 2);
        // Even with nothing to wait for, the restart comes from a tick and not from within
        // transferDidFail().
        QCOMPARE(transfer(0)->ticks, QList<int>{0});
    }

    void aWaitingTransferHoldsItsPlace()
    {
        makeTransfers(2);
        useQueueing(1);
        enableRetry(1, 1);
        addAll();
        _manager->transferDidFail(transfer(0));
        QTRY_COMPARE(transfer(0)->starts, 2);
        // B gets no turn during A's countdown or after the restart, because a waiting transfer
        // stays in the active list and counts against the limit.
        QCOMPARE(transfer(1)->starts, 0);
        QCOMPARE(_manager->queuedTransfers(), list({1}));
    }

    void stopDuringCountdownEndsTheTransferQuietly()
    {
        makeTransfers(2);
        useQueueing(1);
        enableRetry(3, 1000);
        addAll();
        FakeTransfer* t = transfer(0);
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        // The long interval makes this the first of many ticks, so the stop falls in the middle of
        // the countdown. Unlike a final failure, it ends the transfer without a doneTransfer
        // signal.
        t->onTick = [&] { _manager->transferWillStop(t); };
        _manager->transferDidFail(t);
        QTRY_COMPARE(t->ticks.size(), 1);
        QVERIFY(!_manager->isRetrying(t));
        QCOMPARE(done.count(), 0);
        QCOMPARE(_manager->doneTransfers(), list({0}));
        // The freed place goes to the queue; the stopped transfer never starts again.
        QCOMPARE(transfer(1)->starts, 1);
        QTRY_COMPARE(_manager->isRetrying(transfer(1)), false);
        QCOMPARE(t->starts, 1);
    }

    void removingAWaitingTransferSilencesItsCountdown()
    {
        makeTransfers(2);
        enableRetry(1, 3);
        addAll();
        FakeTransfer* removed = transfer(0);
        removed->onTick = [&] {
            _manager->remove(removed);
            QVERIFY(!_manager->isRetrying(removed));
        };
        _manager->transferDidFail(removed);
        _manager->transferDidFail(transfer(1));
        // The other countdown, started later, runs to its end meanwhile.
        QTRY_COMPARE(transfer(1)->starts, 2);
        // An interval of 3 would tick 2, 1, 0; the removal inside the first tick cuts off the
        // other two and the restart.
        QCOMPARE(transfer(0)->ticks, QList<int>{2});
        QCOMPARE(transfer(0)->starts, 1);
    }

    void removingFromWithinATickIsSafe()
    {
        makeTransfers(1);
        enableRetry(1, 0);
        addAll();
        FakeTransfer* t = transfer(0);
        // With an interval of 0 this tick is also the one that would restart the transfer, so the
        // manager must notice the removal after the handler returns and before it starts anything.
        t->onTick = [&] { _manager->remove(t); };
        _manager->transferDidFail(t);
        QTRY_COMPARE(t->ticks.size(), 1);
        QVERIFY(!_manager->isRetrying(t));
        QCOMPARE(t->starts, 1);
    }

    // With an interval of 0 the first tick is the last; what its handler does to the transfer
    // decides whether the countdown's own start still follows.
    void lastTickHandledByTheApplication_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("retrying");
        QTest::addColumn<bool>("done");

        // The handler's start() reports transferWillStart(), and the countdown then leaves out its
        // own start: 2 starts in total, not 3.
        QTest::newRow("started by the user") << "start" << 2 << true << false;
        QTest::newRow("stopped by the user") << "stop" << 1 << false << true;
    }

    void lastTickHandledByTheApplication()
    {
        QFETCH(QString, action);
        makeTransfers(1);
        enableRetry(2, 0);
        addAll();
        FakeTransfer* t = transfer(0);
        t->onTick = [&] {
            if (action == "start")
                t->start();
            else
                _manager->transferWillStop(t);
        };
        _manager->transferDidFail(t);
        // The countdown's own start would follow within the same tick.
        QTRY_COMPARE(t->ticks, QList<int>{0});
        QTEST(t->starts, "starts");
        QTEST(_manager->isRetrying(t), "retrying");
        QTEST(_manager->doneTransfers().contains(t), "done");
    }

    void userStopIsNotUndoneByARetryableCancelError()
    {
        makeTransfers(1);
        enableRetry(3, 0);
        addAll();
        FakeTransfer* t = transfer(0);
        QSignalSpy done(_manager.get(), &TransferManagerImpl::doneTransfer);
        // A stop of an active transfer leaves it in the active list until its end is reported, but
        // the manager remembers it. Retry is enabled with attempts left and the transfer is
        // retryable, so that memory alone makes the next failure final.
        _manager->transferWillStop(t);
        QCOMPARE(_manager->activeTransfers(), list({0}));
        _manager->transferDidFail(t);
        QCOMPARE(done.count(), 1);
        QVERIFY(!_manager->isRetrying(t));

        // Run again, the transfer retries as usual.
        _manager->transferAsksToRun(t);
        _manager->transferDidFail(t);
        QVERIFY(_manager->isRetrying(t));
        QTRY_COMPARE(t->starts, 3);
    }

    void frontForwardsAndReemitsDone()
    {
        // Created before the front so that it is already recording at trace level when the calls
        // checked at the end are made.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Trace);

        makeTransfers(3);
        TransferManager front;
        front.setQueueing(true);
        front.setConcurrencyLimit(1);
        front.setRetryEnabled(true);
        front.setRetryAttempts(1);
        front.setRetryInterval(0);
        front.setRetryTickInterval(1);
        QSignalSpy done(&front, &TransferManager::doneTransfer);
        for (auto& t : _transfers)
            front.add(t.get());
        QCOMPARE(_journal, QStringList({"A start", "B queued", "C queued"}));

        // The manager the transfers report to is reached through the transfer itself, as a real
        // transfer would do it. The reports go there, and the front's own signal and isRetrying()
        // must reflect them.
        ITransferManager* impl = transfer(0)->manager();
        impl->transferDidFail(transfer(0));
        QVERIFY(front.isRetrying(transfer(0)));
        QTRY_COMPARE(transfer(0)->starts, 2);
        impl->transferDidFinish(transfer(0));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).value<IManagedTransfer*>(), transfer(0));
        QCOMPARE(transfer(1)->starts, 1);
        front.remove(transfer(2));
        QCOMPARE(transfer(2)->manager(), nullptr);

        // These entries depend on the steps above: the retry and tick lines come from A's failure
        // and countdown, and the remove line from taking out C. Dropping a step would lose its
        // lines.
        for (const char* text : {"Trace: TransferManagerImpl::add()", "Trace: TransferManagerImpl::onRetry()",
                                 "Trace: TransferManagerImpl::onTick()", "Trace: RetryAttempt::onTimeout()",
                                 "Trace: TransferManagerImpl::transferDidFail()",
                                 "Trace: TransferManagerImpl::transferWillStart()",
                                 "Trace: TransferManagerImpl::transferDidFinish()",
                                 "Trace: TransferManagerImpl::onDoneTransfers()",
                                 "Trace: TransferManagerImpl::numberOfActiveTransfers()",
                                 "Trace: TransferManagerImpl::shouldDequeue()",
                                 "Trace: TransferManagerImpl::remove()"})
            QVERIFY2(log.lines().contains(QString::fromLatin1(text)), text);
    }

    void instanceIsOneFront()
    {
        QVERIFY(TransferManager::instance());
        QCOMPARE(TransferManager::instance(), TransferManager::instance());
    }
};

SKYLET_TEST_MAIN(TestTransferManager)
#include "tst_transfermanager.moc"
