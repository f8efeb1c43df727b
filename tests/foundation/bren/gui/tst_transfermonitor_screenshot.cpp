#include "Screenshot.h"
#include "TestMain.h"

#include <bren/gui/TransferMonitor.h>

#include <cmath>

using Bren::Gui::TransferMonitor;

// The rate graph of a running transfer on a real X display, for a person to look at.
class TestTransferMonitorScreenshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void rateGraph()
    {
        TransferMonitor monitor;
        monitor.setWindowTitle("Rate graph");
        monitor.setFrameStyle(QFrame::Box | QFrame::Sunken);
        monitor.resize(588, 340);
        monitor.setMaximumRate(10000000);
        monitor.setBandwidthCap(8000000);
        monitor.setTargetRate(5000000);
        monitor.setMinimumRate(2000000);
        // A start that climbs to the target, then a rate that wanders around it.
        QList<quint64> samples;
        for (int i = 0; i < 400; ++i) {
            const double climb = std::min(1.0, i / 60.0);
            const double wander = 0.06 * std::sin(i / 7.0) + 0.03 * std::sin(i / 2.3);
            samples << quint64(5000000 * climb * (0.95 + wander));
        }
        monitor.setRateSamples(samples);

        monitor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&monitor));
        QVERIFY(SkyletTest::saveScreenshot(&monitor, "rate-graph"));
    }
};

SKYLET_TEST_MAIN(TestTransferMonitorScreenshot)
#include "tst_transfermonitor_screenshot.moc"
