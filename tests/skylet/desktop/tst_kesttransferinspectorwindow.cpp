/*
 * Checks how the transfer monitor window keeps its graph, policy box and progress timer in step
 * with a transfer, and how the user's choices travel back to the engine. init() makes a transfer,
 * and window() builds the window on first use, so a test can set rates, policy or locks before the
 * window reads them. After that the tests change states, emit the senders' signals or call the
 * handlers directly, then read the graph and the engine. The window gets a plain pointer to the
 * transfer, so cleanup() destroys the window first; the last tests break that order or leave
 * senders out on purpose.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/TransferListSupport.h"
#include "ChildWidget.h"
#include "LogRecorder.h"
#include "PrefPageSupport.h"
#include "TestMain.h"

#include <desktop/KestTransferInspectorWindow.h>
#include <desktop/TransferStatusWidget.h>

#include <bren/gui/TransferMonitor.h>
#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>

#include <limits>
#include <memory>

using Bren::Gui::TransferMonitor;
using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::KestTransferInspectorWindow;
using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::child;

namespace {

// What the graph and the policy box let the user do.
struct Controls
{
    bool targetShown;
    bool minimumShown;
    bool targetMovable;
    bool minimumMovable;
    bool boxEnabled;
    // QTEST compares a result with its data column through this operator.
    bool operator==(const Controls& other) const
    {
        return targetShown == other.targetShown && minimumShown == other.minimumShown
            && targetMovable == other.targetMovable && minimumMovable == other.minimumMovable
            && boxEnabled == other.boxEnabled;
    }
};

char* toString(const Controls& c)
{
    return QTest::toString(QStringLiteral("lines %1/%2 handles %3/%4 box %5")
                               .arg(c.targetShown)
                               .arg(c.minimumShown)
                               .arg(c.targetMovable)
                               .arg(c.minimumMovable)
                               .arg(c.boxEnabled));
}

// Marks a row with no earlier state. The states in the rows start at 0, so -1 cannot be mistaken
// for one.
constexpr int None = -1;

} // namespace

// Needed for Controls to be a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Controls)

// The monitor window over transfers that no engine runs: the test sets their states and the
// engine's figures itself, as the engine's messages would.
class TestKestTransferInspectorWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;
    std::unique_ptr<Transfer> _transfer;
    // Declared after the transfer, so that it is also destroyed before it when the test object
    // goes.
    std::unique_ptr<KestTransferInspectorWindow> _window;

    // A download as a web page starts it, with the extra request fields.
    void makeTransfer(const QVariantMap& extra = {})
    {
        Skylet::TransferPropertyMap map =
            SkyletTest::requestMap(SkyletTest::newTransferId(), "app");
        // An extra field replaces a request field of the same name, so a row can override what
        // requestMap() supplies.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            map.insert(it.key(), it.value());
        // Replaces the transfer that init() made. This has to happen before the first window()
        // call, because an existing window would still point to the old one.
        _transfer = std::make_unique<Transfer>();
        QVERIFY(_transfer->deSerialize(map, true));
    }
    KestTransferInspectorWindow* window()
    {
        // Built only once per test. Every helper that looks for a child comes through here, so
        // even a call to box() creates the window.
        if (!_window)
            _window = std::make_unique<KestTransferInspectorWindow>(_transfer.get());
        return _window.get();
    }
    KestFileTransfer* file() const { return _transfer->fileTransfer(); }
    // Asks the file transfer at each call, so after setKesttransfer() it returns the new engine.
    // It needs a transfer with a file transfer and does not check for one.
    KestTransfer* engine() const { return file()->kesttransfer(); }
    TransferMonitor* graph() { return child<TransferMonitor>(window(), "_transferMonitor"); }
    QComboBox* box() { return child<QComboBox>(window(), "_policyCmb"); }
    // Finds the timer among the window's direct children, which leaves out timers of its child
    // widgets. With none or more than one the result is null, so a second timer would show up as a
    // failure.
    QTimer* progressTimer()
    {
        const QList<QTimer*> timers =
            window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        return timers.size() == 1 ? timers.first() : nullptr;
    }
    Controls controls()
    {
        return {graph()->isTargetVisible(), graph()->isMinimumVisible(),
                graph()->isTargetMovable(), graph()->isMinimumMovable(), box()->isEnabled()};
    }
    void showWindow()
    {
        window()->show();
        // A failure here is recorded but returns only from this helper; the calling test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }
    // What the graph shows and lets the user do.
    QVariantList graphState()
    {
        TransferMonitor* g = graph();
        // Collected in one list so that two moments can be compared in a single step.
        return {g->maximumRate(), g->targetRate(), g->minimumRate(), g->bandwidthCap(),
                QVariant::fromValue(g->rateSamples()), g->isFinished(), g->isTargetVisible(),
                g->isMinimumVisible(), g->isTargetMovable(), g->isMinimumMovable(),
                box()->isEnabled(), box()->currentIndex()};
    }
    // The graph as a window that knows no transfer leaves it.
    void verifyGraphUntouched()
    {
        // These are the figures of a graph that the window has not written to. callEveryHandler()
        // passes different ones, such as a target of 3000000 against 1500000 here, so a handler
        // that got through would be seen.
        QCOMPARE(graph()->maximumRate(), quint64(6000000));
        QCOMPARE(graph()->targetRate(), quint64(1500000));
        QCOMPARE(graph()->minimumRate(), quint64(0));
        QVERIFY(graph()->rateSamples().isEmpty());
        QVERIFY(!graph()->isFinished());
        QVERIFY(graph()->isTargetMovable());
        QCOMPARE(box()->currentIndex(), 0);
    }
    // Every handler of the window, as their senders and the transfer list would call them.
    void callEveryHandler()
    {
        window()->onStateChanged(Transfer::Transferring);
        window()->onTransferProgress(0.5f);
        window()->onRatesChanged(3000000, 1000000, Bren::Kest::Fair);
        window()->onMeasuredBandwidth(9000000, 8000000);
        // This rate is in kbps, while the other handlers here take bits per second: 2500 would
        // become 2500000 in the graph.
        window()->onRateUpdated(2500);
        window()->onRatesSlid(4000000, 1000000);
        window()->onPolicyChosen(1);
        window()->retranslate();
        // Called by name through the meta-object, which works for a slot whatever its access
        // level.
        QMetaObject::invokeMethod(window(), "onProgressTimer");
        window()->hide();
        window()->show();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        // One store serves all tests of the class; only the transfer and the window are made anew
        // for each.
        QVERIFY(_store.open(_storeDir.path()));
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }
    void init() { makeTransfer(); }
    void cleanup()
    {
        // The window first, as it still points to the transfer.
        _window.reset();
        _transfer.reset();
    }

    void theFormIsBuiltForItsTransfer()
    {
        QCOMPARE(window()->objectName(), QString("KestTransferInspectorWindow"));
        QCOMPARE(window()->windowTitle(), QString("Transfer Monitor"));
        QCOMPARE(window()->size(), QSize(600, 450));
        QCOMPARE(window()->minimumSize(), QSize(350, 200));
        QVERIFY(window()->isWindow());
        QVERIFY(!window()->windowIcon().isNull());
        QCOMPARE(graph()->frameShape(), QFrame::Box);
        QCOMPARE(graph()->frameShadow(), QFrame::Sunken);
        QStringList entries;
        for (int i = 0; i < box()->count(); ++i)
            entries << box()->itemText(i);
        // The order matters, since the other tests and the policy handler work with the index:
        // Fixed 0, High 1, Fair 2, Low 3.
        QCOMPARE(entries, (QStringList{"Fixed", "High", "Fair", "Low"}));
        auto* row = child<Skylet::TransferStatusWidget>(window(), "_transferStatusWidget");
        QCOMPARE(row->minimumWidth(), 20);
        QCOMPARE(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(row->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // The window is the monitor: its row offers no way to open it.
        QVERIFY(child<QWidget>(row, "_inspectBtn")->isHidden());
    }

    void controlsFollowTheState_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("state");
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<Controls>("expected");
        const QVariantMap fair{{"policy", "fair"}};
        const QVariantMap fixed{{"policy", "fixed"}};
        // The lines can be seen, but neither they nor the policy can be changed, as when a
        // transfer has not begun or has ended.
        const Controls frozen{true, true, false, false, false};
        const Controls steerable{true, true, true, true, true};
        const Controls off{false, false, false, false, false};
        QTest::newRow("unconnected") << None << 0 << fair << off;
        QTest::newRow("initiating") << None << 1 << fair << frozen;
        QTest::newRow("stopped") << None << 4 << fair << frozen;
        QTest::newRow("finished") << None << 5 << fair << frozen;
        QTest::newRow("failed") << None << 6 << fair << frozen;
        QTest::newRow("transferring") << None << 2 << fair << steerable;
        // Each lock takes away just its own control; the line stays visible and the other two
        // controls stay usable.
        QTest::newRow("transferring, target locked")
            << None << 2 << QVariantMap{{"policy", "fair"}, {"lock_target", true}}
            << Controls{true, true, false, true, true};
        QTest::newRow("transferring, minimum locked")
            << None << 2 << QVariantMap{{"policy", "fair"}, {"lock_minimum", true}}
            << Controls{true, true, true, false, true};
        QTest::newRow("transferring, policy locked")
            << None << 2 << QVariantMap{{"policy", "fair"}, {"lock_policy", true}}
            << Controls{true, true, true, true, false};
        // A fixed policy has no minimum, so that line and its handle are missing while the target
        // can still be moved.
        QTest::newRow("transferring, fixed") << None << 2 << fixed
                                             << Controls{true, false, true, false, true};
        QTest::newRow("stopped, fixed") << None << 4 << fixed
                                        << Controls{true, false, false, false, false};
        QTest::newRow("unconnected, fixed") << None << 0 << fixed << off;
        // States 3, 7, 8 and 9 change nothing and keep what the state before them left. That is
        // why these rows set two states: 2 then 3 stays steerable, 0 then 7 stays off.
        QTest::newRow("retrying after transferring") << 2 << 3 << fair << steerable;
        QTest::newRow("stopping after transferring") << 2 << 9 << fair << steerable;
        QTest::newRow("queued after unconnected") << 0 << 7 << fair << off;
        QTest::newRow("removed after stopped") << 4 << 8 << fair << frozen;
        QTest::newRow("queued after transferring, fixed")
            << 2 << 7 << fixed << Controls{true, false, true, false, true};
    }
    void controlsFollowTheState()
    {
        QFETCH(int, before);
        QFETCH(int, state);
        QFETCH(QVariantMap, request);
        makeTransfer(request);
        // The window must exist before the states are set, so that it goes through each change and
        // not just the last one.
        showWindow();
        if (before != None)
            _transfer->setState(before, true);
        _transfer->setState(state, true);
        QTEST(controls(), "expected");
    }

    // The timer runs in state 2 alone, hidden or shown, and at the interval the window holds.
    void theProgressTimerRunsOnlyWhileTransferring()
    {
        // Set before the state changes, so the first start of the timer already uses the 20 ms.
        window()->setProgressInterval(20);
        QVERIFY(progressTimer());
        QVERIFY(!progressTimer()->isActive());
        _transfer->setState(Transfer::Transferring, true);
        QVERIFY(progressTimer()->isActive());
        QCOMPARE(progressTimer()->interval(), 20);
        showWindow();
        // Closing only hides the window, and the timer runs on behind it.
        window()->close();
        QVERIFY(window()->isHidden());
        QVERIFY(progressTimer()->isActive());
        for (int state : {3, 4, 5, 6, 7, 9}) {
            // Going back to state 2 starts the timer again, so each pass checks that its state
            // stops a running timer.
            _transfer->setState(Transfer::Transferring, true);
            _transfer->setState(state, true);
            QVERIFY2(!progressTimer()->isActive(), qPrintable(QString::number(state)));
        }
    }

    // A finished transfer closes its curve for good.
    void theFinishedMarkIsNeverCleared()
    {
        // Builds the window now, so that it is there to hear the state change.
        window();
        _transfer->setState(Transfer::Finished, true);
        QVERIFY(graph()->isFinished());
        _transfer->setState(Transfer::Transferring, true);
        QVERIFY(graph()->isFinished());
    }

    void aPolicyChoiceSetsPolicyAndPriority_data()
    {
        QTest::addColumn<int>("priorityBefore");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::newRow("fixed") << 2 << 0 << int(Bren::Kest::Fixed) << 2;
        // High and Fair are the same engine policy and differ only in priority, 1 against 2. Each
        // row starts from the other priority, so a choice that failed to set it would be noticed.
        QTest::newRow("high") << 2 << 1 << int(Bren::Kest::Fair) << 1;
        QTest::newRow("fair") << 1 << 2 << int(Bren::Kest::Fair) << 2;
        // Low and Fixed leave the priority alone: the 1 set before is still there afterwards.
        QTest::newRow("low") << 1 << 3 << int(Bren::Kest::Trickle) << 1;
        // Index 4 lies past the last entry, so the policy from the request and the priority both
        // stay as they were.
        QTest::newRow("no entry") << 1 << 4 << int(Bren::Kest::Trickle) << 1;
    }
    void aPolicyChoiceSetsPolicyAndPriority()
    {
        QFETCH(int, priorityBefore);
        QFETCH(int, index);
        makeTransfer({{"policy", "low"}});
        engine()->setPriority(priorityBefore);
        _transfer->setState(Transfer::Transferring, true);
        // Qt emits activated only when a user picks an entry, not on setCurrentIndex(), so the
        // test emits it in the user's place.
        Q_EMIT box()->activated(index);
        QTEST(engine()->policy(), "policy");
        QTEST(engine()->priority(), "priority");
        // The controls follow the new policy at once.
        QCOMPARE(graph()->isMinimumVisible(), engine()->policy() != Bren::Kest::Fixed);
    }

    void theBoxShowsTheEnginePolicy_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("index");
        QTest::newRow("fixed") << 0 << 1 << 0;
        QTest::newRow("fair, priority 1") << 1 << 1 << 1;
        QTest::newRow("fair, priority 2") << 1 << 2 << 2;
        // Priority 1 alone gives High; every other value under the fair policy, here 0, is shown
        // as Fair.
        QTest::newRow("fair, other priority") << 1 << 0 << 2;
        QTest::newRow("trickle") << 2 << 1 << 3;
        QTest::newRow("unknown policy keeps the selection") << 7 << 1 << 2;
    }
    void theBoxShowsTheEnginePolicy()
    {
        QFETCH(int, policy);
        QFETCH(int, priority);
        // Starts at 2 because a fresh box stands at 0: for the unknown policy 7 this tells a kept
        // selection from one that fell back to the first entry.
        box()->setCurrentIndex(2);
        engine()->setPolicy(policy);
        engine()->setPriority(priority);
        // Showing the engine's policy must not look like a user's choice, or the window would send
        // it straight back to the engine.
        QSignalSpy activated(box(), &QComboBox::activated);
        showWindow();
        QTEST(box()->currentIndex(), "index");
        QCOMPARE(activated.size(), 0);
    }

    // Refilling the box for a new language must not show "Fixed" for a transfer that is not.
    void aLanguageChangeKeepsThePolicyShown()
    {
        // Trickle is index 3. A refilled combo box selects its first entry by itself, so with the
        // fixed policy a lost selection would go unnoticed.
        engine()->setPolicy(Bren::Kest::Trickle);
        showWindow();
        QCOMPARE(box()->currentIndex(), 3);
        {
            // The inner block ends the German texts, and the checks after it cover the way back to
            // English.
            SkyletTest::German german;
            QVERIFY(german.loaded());
            // Qt posts the language change to the windows, so the title changes only once the
            // event loop has run.
            QTRY_COMPARE(window()->windowTitle(), QString("Übertragungsmonitor"));
            QCOMPARE(box()->itemText(0), QString("Fest"));
            QCOMPARE(box()->currentIndex(), 3);
            QCOMPARE(box()->currentText(), QString("Niedrig"));
        }
        QTRY_COMPARE(window()->windowTitle(), QString("Transfer Monitor"));
        QCOMPARE(box()->currentText(), QString("Low"));
    }

    void theScaleFollowsTheRates_data()
    {
        QTest::addColumn<bool>("autoRate");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<quint32>("targetKbps");
        QTest::addColumn<quint32>("capKbps");
        QTest::addColumn<quint64>("maximum");
        // In automatic mode the scale is a round figure above the target: 1500 kbps and 1000 kbps
        // both give 10 Mbps, while 5 kbps gives 1 Mbps.
        QTest::newRow("automatic, 1.5 Mbps") << true << quint64(0) << 1500u << 0u
                                             << quint64(10000000);
        QTest::newRow("automatic, 1 Mbps") << true << quint64(0) << 1000u << 0u
                                           << quint64(10000000);
        QTest::newRow("automatic, slow") << true << quint64(0) << 5u << 0u << quint64(1000000);
        // The cap of 20000 kbps exceeds the 10 Mbps that the target alone would give, so the scale
        // rises to 20 Mbps to hold it.
        QTest::newRow("automatic, cap above") << true << quint64(0) << 1500u << 20000u
                                              << quint64(20000000);
        QTest::newRow("capacity") << false << quint64(8000000) << 1500u << 0u
                                  << quint64(8000000);
        // Without automatic mode the capacity is taken as it is, even when it is 0.
        QTest::newRow("no capacity") << false << quint64(0) << 1500u << 0u << quint64(0);
    }
    void theScaleFollowsTheRates()
    {
        QFETCH(bool, autoRate);
        QFETCH(quint64, capacity);
        QFETCH(quint32, targetKbps);
        QFETCH(quint32, capKbps);
        engine()->setAutoRate(autoRate);
        file()->setNetworkCapacity(capacity);
        // The engine's setters take kbps and the graph reports bits per second, so the 1500 set
        // here is read back as 1500000.
        engine()->setTargetRate(targetKbps);
        engine()->setMaxRate(capKbps);
        engine()->setMinRate(100);
        showWindow();
        QTEST(graph()->maximumRate(), "maximum");
        // Widened before the multiplication, which could overflow in 32 bits.
        QCOMPARE(graph()->bandwidthCap(), quint64(capKbps) * 1000);
        QCOMPARE(graph()->targetRate(), quint64(targetKbps) * 1000);
        QCOMPARE(graph()->minimumRate(), quint64(100000));
    }

    // A zero scale keeps the window's rule and its line, and the graph starts no drag from it.
    void aZeroScaleSendsNoRate()
    {
        engine()->setAutoRate(false);
        file()->setNetworkCapacity(0);
        engine()->setTargetRate(1500);
        // Only a transferring window has movable handles. In another state the missing drag would
        // prove nothing about the zero scale.
        _transfer->setState(Transfer::Transferring, true);
        // Has to exist before the window is shown, as the line it looks for is written then.
        SkyletTest::LogRecorder log;
        showWindow();
        QCOMPARE(graph()->maximumRate(), quint64(0));
        QVERIFY(log.contains("capacity: 0, bwcap: 0"));
        QSignalSpy slid(graph(), &TransferMonitor::ratesChanged);
        const int baseline = graph()->height() - 12;
        // At a zero scale the press lands one pixel above the baseline and is then dragged far up,
        // which would be a large change if a drag began.
        QTest::mousePress(graph(), Qt::LeftButton, {}, QPoint(70, baseline - 1));
        QTest::mouseMove(graph(), QPoint(70, 40));
        QTest::mouseRelease(graph(), Qt::LeftButton, {}, QPoint(70, 40));
        QCOMPARE(slid.size(), 0);
        QCOMPARE(file()->targetRate(), quint64(1500000));
    }

    void theLogLinesNameTheTransfer()
    {
        const QString id = _transfer->transferId();
        engine()->setTargetRate(1500);
        engine()->setPolicy(Bren::Kest::Fair);
        engine()->setPriority(2);
        file()->setNetworkCapacity(0);
        // The setters come before the recorder, so that the single line counted below is the one
        // from showing the window.
        SkyletTest::LogRecorder log;
        showWindow();
        QCOMPARE(log.count(QString("Info: TransferMonitor: Rates Updated: 1500000, capacity: 0, "
                                   "bwcap: 0, min: 0, policy: fair, priority: 2, transfer id: %1")
                               .arg(id)),
                 1);
        // One call is checked twice: the log line gives the target in kbps, and the graph gets it
        // times 1000.
        engine()->setTargetRate(2500);
        QCOMPARE(log.count(QString("Debug: TransferMonitor::onRateUpdated() - target 2500 kbps, "
                                   "Transfer id: %1")
                               .arg(id)),
                 1);
        QCOMPARE(graph()->targetRate(), quint64(2500000));
        Q_EMIT file()->ratesChanged(3000000, 1000000, Bren::Kest::Trickle);
        QCOMPARE(log.count(QString("Debug: TransferMonitor: Rates changed. Target:3000000, "
                                   "Minimum: 1000000, Policy: 2, Transfer Id: %1")
                               .arg(id)),
                 1);
        Q_EMIT graph()->ratesChanged(4000000, 1000000);
        // The blank after %1 belongs to the text that is looked up and must stay.
        QCOMPARE(log.count(QString("Info: Transfer monitor target rate 4000000 requested for "
                                   "transfer: %1 ")
                               .arg(id)),
                 1);
    }

    // The engine must never get a minimum above the target that the file transfer granted.
    void aSlidMinimumStaysAtTheGrantedTarget_data()
    {
        QTest::addColumn<quint32>("capKbps");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<quint64>("minimum");
        QTest::addColumn<quint64>("grantedTarget");
        QTest::addColumn<quint64>("grantedMinimum");
        QTest::newRow("no cap") << 0u << quint64(5000000) << quint64(4000000)
                                << quint64(5000000) << quint64(4000000);
        QTest::newRow("minimum under the cap") << 3000u << quint64(5000000) << quint64(2000000)
                                               << quint64(3000000) << quint64(2000000);
        // The cap of 3000 kbps cuts the target from 5000000 to 3000000. The wanted minimum of
        // 4000000 would then lie above it and is lowered to 3000000 as well.
        QTest::newRow("minimum above the cap") << 3000u << quint64(5000000) << quint64(4000000)
                                               << quint64(3000000) << quint64(3000000);
    }
    void aSlidMinimumStaysAtTheGrantedTarget()
    {
        QFETCH(quint32, capKbps);
        QFETCH(quint64, target);
        QFETCH(quint64, minimum);
        engine()->setAutoRate(true);
        engine()->setMaxRate(capKbps);
        // The window has to be there before the signal is sent, as it carries the two rates on to
        // the file transfer.
        window();
        Q_EMIT graph()->ratesChanged(target, minimum);
        QTEST(file()->targetRate(), "grantedTarget");
        QTEST(file()->minimumRate(), "grantedMinimum");
    }

    // Rate updates come from the engine of the window's start; one put in later is not heard.
    void onlyTheFirstEngineMovesTheTarget()
    {
        window();
        // Shows that the connection works at first; without this the unchanged target at the end
        // would prove nothing.
        engine()->setTargetRate(2500);
        QCOMPARE(graph()->targetRate(), quint64(2500000));
        file()->setKesttransfer(Bren::Kest::createKestTransfer(Bren::Kest::KestRequest()));
        // engine() now returns the replacement, so 700 goes to an engine the window never
        // connected to.
        engine()->setTargetRate(700);
        QCOMPARE(graph()->targetRate(), quint64(2500000));
    }

    void theMeasuredBandwidthOfTheDirectionIsTheScale()
    {
        // The handler is called directly with two unequal figures, and for this download the first
        // one becomes the scale.
        window()->onMeasuredBandwidth(9000000, 8000000);
        QCOMPARE(graph()->maximumRate(), quint64(9000000));
    }

    // The file transfer's measurements do not reach the window: nothing connects them.
    void aMeasuredBandwidthReportLeavesTheScale()
    {
        engine()->setAutoRate(false);
        file()->setNetworkCapacity(8000000);
        showWindow();
        // The same kind of report as in the test before, but sent as a signal. The scale stays at
        // the capacity of 8000000 that was set at the start.
        Q_EMIT file()->measuredBandwidth(9000000, 7000000);
        QCOMPARE(graph()->maximumRate(), quint64(8000000));
    }

    // The largest rates on the smallest window: drawn and dragged without a crash, and what a
    // drag sends keeps the minimum at or below the target.
    void extremeRatesOnTheSmallestWindow()
    {
        constexpr quint32 LargestKbps = std::numeric_limits<quint32>::max();
        engine()->setAutoRate(false);
        // The largest 64-bit value: adding anything to it while working out the scale or a
        // position would wrap around.
        file()->setNetworkCapacity(std::numeric_limits<quint64>::max());
        engine()->setTargetRate(LargestKbps);
        engine()->setMinRate(LargestKbps);
        engine()->setMaxRate(LargestKbps);
        _transfer->setState(Transfer::Transferring, true);
        window()->resize(window()->minimumSize());
        showWindow();
        window()->onRateUpdated(LargestKbps);
        // 4294967295 kbps is 4294967295000 bits per second, which needs the 64-bit type.
        QCOMPARE(graph()->targetRate(), quint64(LargestKbps) * 1000);
        // Grabbing renders the window at once, so the graph has to draw itself with these rates.
        QVERIFY(!window()->grab().isNull());
        QSignalSpy slid(graph(), &TransferMonitor::ratesChanged);
        // Three heights are tried, since the place of the handles depends on the scale. The last
        // point is one row below the widget, whose rows end at height - 1.
        for (const QPoint& at : {QPoint(70, 19), QPoint(70, 25), QPoint(70, graph()->height())}) {
            QTest::mousePress(graph(), Qt::LeftButton, {}, at);
            QTest::mouseMove(graph(), QPoint(70, graph()->height() / 2));
            QTest::mouseRelease(graph(), Qt::LeftButton, {}, QPoint(70, graph()->height() / 2));
        }
        QVERIFY(file()->minimumRate() <= file()->targetRate());
        QVERIFY(!window()->grab().isNull());
    }

    void theCloseKeyOnlyHides()
    {
        showWindow();
        // Key presses reach a shortcut only in the active window.
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), QKeySequence::keyBindings(QKeySequence::Close).first());
        QVERIFY(window()->isHidden());
        // The hidden window stays connected, so it is up to date when it is opened again.
        engine()->setTargetRate(2500);
        QCOMPARE(graph()->targetRate(), quint64(2500000));
    }

    // Without a file transfer or an engine at construction there is nothing to connect to:
    // no warning, and every handler leaves the graph alone.
    void missingSendersAreNotConnected_data()
    {
        QTest::addColumn<bool>("withFileTransfer");
        QTest::newRow("no file transfer") << false;
        QTest::newRow("no engine") << true;
    }
    void missingSendersAreNotConnected()
    {
        QFETCH(bool, withFileTransfer);
        // Set before the window is built, because connecting from a null sender makes Qt print a
        // warning, and any warning now fails the test.
        QTest::failOnWarning(QRegularExpression(".*"));
        // Stays null in the first row. It also becomes null if the object is deleted elsewhere, so
        // the delete at the end cannot free it a second time.
        QPointer<KestFileTransfer> file;
        if (withFileTransfer)
            file = new KestFileTransfer(nullptr, nullptr);
        // Takes the place of the transfer from init(); no window exists yet that could point to
        // the old one.
        _transfer = std::make_unique<Transfer>(file, SkyletTest::newTransferId(), "app");
        showWindow();
        callEveryHandler();
        verifyGraphUntouched();
        delete file.data();
    }

    void aNullTransferLeavesEveryHandlerIdle()
    {
        // Done before the first window() call, so the window is built with a null pointer.
        _transfer.reset();
        QTest::failOnWarning(QRegularExpression(".*"));
        showWindow();
        callEveryHandler();
        verifyGraphUntouched();
        // callEveryHandler() reported the transferring state, which would start the timer if there
        // were a transfer.
        QVERIFY(!progressTimer()->isActive());
    }

    void aTransferDeletedUnderTheWindowLeavesItIdle()
    {
        // Puts the box on index 3 and the state below frees the handles, so the picture to be kept
        // differs from that of an untouched window.
        engine()->setPolicy(Bren::Kest::Trickle);
        _transfer->setState(Transfer::Transferring, true);
        showWindow();
        const QVariantList before = graphState();
        // The reverse of the order in cleanup(): the window outlives its transfer and must notice
        // that its pointer is no longer valid.
        _transfer.reset();
        callEveryHandler();
        // The graph keeps its last figures; it is neither cleared nor moved by the handlers.
        QCOMPARE(graphState(), before);
    }
};

SKYLET_TEST_MAIN(TestKestTransferInspectorWindow)
#include "tst_kesttransferinspectorwindow.moc"
