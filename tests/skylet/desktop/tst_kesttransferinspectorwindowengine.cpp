#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "LogRecorder.h"
#include "MonitoredRun.h"
#include "TestMain.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>


using Bren::Gui::TransferMonitor;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::KestTransferInspectorWindow;
using Skylet::Transfer;
using SkyletTest::graphOf;
using SkyletTest::MonitoredRun;
using SkyletTest::policyBoxOf;

namespace {

constexpr int RunTimeout = MonitoredRun::RunTimeout;
// About 100 KB/s: a copy of a few megabytes is still running when the test acts on it.
constexpr char SlowLinkKbps[] = "800";
constexpr int SlowFileBytes = 4 * 1024 * 1024;

// Whether the file transfer reported, from an engine confirmation, this target.
bool confirmed(const QSignalSpy& rates, quint64 target)
{
    for (const QList<QVariant>& report : rates) {
        if (report.at(0).toULongLong() == target)
            return true;
    }
    return false;
}

} // namespace

// The monitor window over transfers that the list admits and the stand-in engine runs.
class TestKestTransferInspectorWindowEngine : public QObject
{
    Q_OBJECT

    MonitoredRun _run;
    QPointer<KestTransferInspectorWindow> _window;

    KestFileTransfer* file() const { return _run.file(); }
    TransferMonitor* graph() const { return graphOf(_window); }

    // Admits the download and shows its monitor once the engine copies and has said its rates.
    void startShown(const QVariantMap& extra = {})
    {
        QVERIFY(_run.admit(extra));
        QSignalSpy confirmations(file(), &KestFileTransfer::ratesChanged);
        _window = _run.showMonitor(50);
        QVERIFY(_window);
        QVERIFY(QTest::qWaitForWindowExposed(_window));
        QTRY_COMPARE_WITH_TIMEOUT(_run.transfer->state(), int(Transfer::Transferring),
                                  RunTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!confirmations.isEmpty(), RunTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath() + "/kestxfer").isExecutable(),
                 "the stand-in engine is not linked beside the tests");
        SkyletTest::TransferRowFixture::startServices(
            static_cast<Skylet::SkyletApplication*>(qApp));
    }
    void cleanup() { _run.finish(); }

    // The user drags the target handle down: the engine gets the rate, confirms it, the lines
    // follow the confirmation and the copy slows down.
    void draggingTheTargetSlowsTheCopy()
    {
        QVERIFY(_run.prepare(SlowFileBytes, SlowLinkKbps));
        startShown();
        QTRY_VERIFY_WITH_TIMEOUT(_run.engine()->currentRate() > 600000, RunTimeout);
        QCOMPARE(graph()->targetRate(), file()->targetRate());
        QVERIFY(graph()->isTargetMovable());
        QVERIFY(graph()->maximumRate() > 0);

        QSignalSpy confirmations(file(), &KestFileTransfer::ratesChanged);
        const quint64 wanted = graph()->maximumRate() / 5;
        SkyletTest::dragTargetTo(graph(), wanted);
        const quint64 dragged = graph()->targetRate();
        QVERIFY2(dragged > wanted * 9 / 10 && dragged < wanted * 11 / 10,
                 qPrintable(QString::number(dragged)));

        const quint64 granted = dragged / 1000 * 1000;
        QTRY_VERIFY_WITH_TIMEOUT(confirmed(confirmations, granted), RunTimeout);
        QCOMPARE(graph()->targetRate(), granted);
        QCOMPARE(_run.engine()->targetRate(), quint32(granted / 1000));
        QTRY_VERIFY_WITH_TIMEOUT(_run.engine()->currentRate() < 2 * granted, RunTimeout);
        QCOMPARE(_run.transfer->state(), int(Transfer::Transferring));
    }

    // The timer keeps the graph's curve on the engine's history, shown or hidden.
    void theCurveFollowsTheEngineWhileTransferring()
    {
        QVERIFY(_run.prepare(SlowFileBytes, SlowLinkKbps));
        startShown();
        _window->close();
        const qsizetype seen = graph()->rateSamples().size();
        QTRY_VERIFY_WITH_TIMEOUT(graph()->rateSamples().size() > seen + 2, RunTimeout);
        QVERIFY(!graph()->isFinished());
    }

    void aPolicyChoiceReachesTheEngine_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::newRow("fixed") << "fair" << 0 << int(Bren::Kest::Fixed) << 2;
        QTest::newRow("high") << "fair" << 1 << int(Bren::Kest::Fair) << 1;
        QTest::newRow("fair") << "high" << 2 << int(Bren::Kest::Fair) << 2;
        QTest::newRow("low") << "fair" << 3 << int(Bren::Kest::Trickle) << 2;
        // A priority of -1: whatever the engine had.
        QTest::newRow("the entry already selected") << "low" << 3 << int(Bren::Kest::Trickle)
                                                    << -1;
    }
    void aPolicyChoiceReachesTheEngine()
    {
        QFETCH(QString, requested);
        QFETCH(int, index);
        QFETCH(int, policy);
        QFETCH(int, priority);
        QVERIFY(_run.prepare(SlowFileBytes, SlowLinkKbps));
        startShown({{"policy", requested}});
        QVERIFY(policyBoxOf(_window)->isEnabled());
        QSignalSpy confirmations(file(), &KestFileTransfer::ratesChanged);

        policyBoxOf(_window)->setCurrentIndex(index);
        Q_EMIT policyBoxOf(_window)->activated(index);

        QTRY_VERIFY_WITH_TIMEOUT(!confirmations.isEmpty(), RunTimeout);
        QCOMPARE(confirmations.last().at(2).value<Bren::Kest::Policy>(),
                 Bren::Kest::Policy(policy));
        if (priority != -1)
            QCOMPARE(_run.engine()->priority(), priority);
        QCOMPARE(policyBoxOf(_window)->currentIndex(), index);
        QCOMPARE(graph()->isMinimumVisible(), policy != Bren::Kest::Fixed);
    }

    // Over HTTP the engine takes no rate changes: lines without handles, and no policy box.
    void overHttpTheRatesAreShownOnly()
    {
        QVERIFY(_run.prepare(SlowFileBytes, SlowLinkKbps));
        qputenv("KESTXFER_STANDIN_TRANSPORT", "HTTP");
        startShown({{"http_fallback", true}});
        QTRY_VERIFY_WITH_TIMEOUT(_run.engine()->isHttpTransport(), RunTimeout);
        _window->hide();
        _window->show();
        QVERIFY(graph()->isTargetVisible());
        QVERIFY(graph()->isMinimumVisible());
        QVERIFY(!graph()->isTargetMovable());
        QVERIFY(!graph()->isMinimumMovable());
        QVERIFY(!policyBoxOf(_window)->isEnabled());
        QCOMPARE(_run.transfer->state(), int(Transfer::Transferring));
    }

    // A finished transfer's curve stays closed down to the baseline, its controls frozen, and
    // the timer stops.
    void aFinishedTransferKeepsItsCurveClosed()
    {
        QVERIFY(_run.prepare(256 * 1024, "4000"));
        QSignalSpy completed(MonitoredRun::list(), &Skylet::TransferManager::transferCompleted);
        QVERIFY(_run.admit());
        _window = _run.showMonitor(50);
        QVERIFY(_window);
        QVERIFY(completed.wait(RunTimeout));
        QCOMPARE(_run.transfer->state(), int(Transfer::Finished));
        QVERIFY(graph()->isFinished());
        QVERIFY(!graph()->rateSamples().isEmpty());
        QCOMPARE(graph()->rateSamples(), file()->rateSamples());
        QVERIFY(graph()->isTargetVisible());
        QVERIFY(!graph()->isTargetMovable());
        QVERIFY(!graph()->isMinimumMovable());
        QVERIFY(!policyBoxOf(_window)->isEnabled());
        // Unlike the transfers list, the monitor keeps the finished transfer's full bar.
        auto* bar = _window->findChild<QProgressBar*>();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), bar->maximum());
        const auto timers = _window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(timers.size(), 1);
        QVERIFY(!timers.first()->isActive());
    }

    // The list shows the one window of a transfer and deletes it with the transfer's removal.
    void theListShowsAndRemovesTheWindow()
    {
        QVERIFY(_run.prepare(SlowFileBytes, SlowLinkKbps));
        startShown();
        QVERIFY(_window->isVisible());
        QCOMPARE(MonitoredRun::list()->inspectorWindow(_run.transfer), _window.data());
        QVERIFY(MonitoredRun::list()->showInspector(_run.transfer->transferId()));
        QCOMPARE(MonitoredRun::list()->inspectorWindow(_run.transfer), _window.data());

        QVERIFY(MonitoredRun::list()->remove(_run.transfer));
        QVERIFY(_window.isNull() || !_window->isVisible());
        QTRY_VERIFY(_window.isNull());
    }
};

SKYLET_TEST_MAIN(TestKestTransferInspectorWindowEngine)
#include "tst_kesttransferinspectorwindowengine.moc"
