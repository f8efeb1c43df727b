#include "TestMain.h"

#include <bren/gui/Formatters.h>

#include <limits>

// The test environment sets the C locale, whose numbers read like English ones.
class TestFormatters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 bps";
        QTest::newRow("negative") << -5.0 << "-5 bps";
        QTest::newRow("rounds up in bps") << 999.6 << "1,000 bps";
        QTest::newRow("exactly 1000") << 1000.0 << "1.0 Kbps";
        QTest::newRow("unit chosen before rounding") << 999999.0 << "1,000.0 Kbps";
        QTest::newRow("mega") << 1500000.0 << "1.50 Mbps";
        QTest::newRow("giga") << 2.5e9 << "2.50 Gbps";
        QTest::newRow("no unit above tera") << 5e15 << "5,000.00 Tbps";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan Tbps";
    }
    void formatRate()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(Bren::Gui::formatRate(rate), text);
    }
};

SKYLET_TEST_MAIN(TestFormatters)
#include "tst_formatters.moc"
