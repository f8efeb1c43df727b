#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "MonitoredRun.h"
#include "Screenshot.h"
#include "TestMain.h"

using Skylet::Transfer;
using SkyletTest::MonitoredRun;

// The monitor of a transfer that the stand-in engine runs, on a real X display, for a person to
// look at: while it copies and once it has finished.
class TestKestTransferInspectorWindowScreenshot : public QObject
{
    Q_OBJECT

    MonitoredRun _run;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        SkyletTest::TransferRowFixture::startServices(
            static_cast<Skylet::SkyletApplication*>(qApp));
    }
    void cleanup() { _run.finish(); }

    void aRunningTransfer()
    {
        QVERIFY(_run.prepare(4 * 1024 * 1024, "800"));
        QVERIFY(_run.admit());
        QWidget* window = _run.showMonitor(50);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Bren::Gui::TransferMonitor* graph = SkyletTest::graphOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(graph->rateSamples().size() > 60, MonitoredRun::RunTimeout);
        // Halved on the display as a user halves it; the curve then shows the slower copy.
        SkyletTest::dragTargetTo(graph, graph->maximumRate() * 2 / 5);
        QTRY_VERIFY_WITH_TIMEOUT(_run.engine()->currentRate() < 500000, MonitoredRun::RunTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(graph->rateSamples().size() > 120, MonitoredRun::RunTimeout);
        QVERIFY(SkyletTest::saveScreenshot(window, "transfer-monitor-running"));
    }

    void aFinishedTransfer()
    {
        QVERIFY(_run.prepare(1024 * 1024, "1000"));
        QSignalSpy completed(MonitoredRun::list(), &Skylet::TransferManager::transferCompleted);
        QVERIFY(_run.admit());
        QWidget* window = _run.showMonitor(50);
        QVERIFY(window);
        QVERIFY(completed.wait(MonitoredRun::RunTimeout));
        QTRY_VERIFY(SkyletTest::graphOf(window)->isFinished());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(SkyletTest::saveScreenshot(window, "transfer-monitor-finished"));
    }
};

SKYLET_TEST_MAIN(TestKestTransferInspectorWindowScreenshot)
#include "tst_kesttransferinspectorwindow_screenshot.moc"
