/*
 * Checks the exact texts of the rate, size and duration formatters against tables of input and
 * expected output. The rows sit on the borders where the unit changes, where rounding carries into
 * the next thousand and where the type ends. The tables run in this process with its own locale,
 * while the last test starts a helper program under a German locale and compares the lines it
 * prints.
 */
#include "TestMain.h"

#include <bren/gui/Formatters.h>

#include <limits>

// The test environment sets the C locale, whose numbers read like English ones.
class TestFormatters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The steps are powers of 1000, with no decimals for bps, one for Kbps and two from Mbps on.
    void formatRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 bps";
        QTest::newRow("negative") << -5.0 << "-5 bps";
        // 999.6 is below 1000, so the unit stays bps, and only then does rounding make it 1,000.
        QTest::newRow("rounds up in bps") << 999.6 << "1,000 bps";
        QTest::newRow("exactly 1000") << 1000.0 << "1.0 Kbps";
        // 999999 / 1000 = 999.999, which one decimal rounds to 1,000.0; the unit does not move on
        // to Mbps.
        QTest::newRow("unit chosen before rounding") << 999999.0 << "1,000.0 Kbps";
        QTest::newRow("mega") << 1500000.0 << "1.50 Mbps";
        QTest::newRow("giga") << 2.5e9 << "2.50 Gbps";
        QTest::newRow("no unit above tera") << 5e15 << "5,000.00 Tbps";
        // Each ordering comparison with NaN is false, and the text expected for it carries the
        // last unit, not the first.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan Tbps";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "inf Tbps";
        // Below any limit, so it gets bps just as -5 does.
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << "-inf bps";
    }
    void formatRate()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(Bren::Gui::formatRate(rate), text);
    }

    void formatSizeProgress_data()
    {
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<QString>("text");
        // Typed as quint64 because 2 * 1024 * 1024 * 1024 overflows an int, and because QtTest
        // checks each value against the type of its column.
        const quint64 KB = 1024;
        const quint64 MB = 1024 * KB;
        const quint64 GB = 1024 * MB;
        QTest::newRow("nothing of nothing") << quint64(0) << quint64(0) << "0.0 / 0.0 KB";
        // Sizes go by 1024: 512 / 1024 = 0.5 and 1000 / 1024 = 0.98, shown as 1.0. The unit is
        // written once when both counts share it.
        QTest::newRow("kilobytes") << quint64(512) << quint64(1000) << "0.5 / 1.0 KB";
        // One byte short of a megabyte: 1048575 / 1024 = 1023.999 is still in KB and rounds to
        // 1,024.0.
        QTest::newRow("total unit chosen before rounding")
                << quint64(0) << quint64(1048575) << "0.0 / 1,024.0 KB";
        QTest::newRow("done above a kilobyte total stays in KB")
                << 5 * MB << quint64(100) << "5,120.0 / 0.1 KB";
        QTest::newRow("kilobytes of megabytes, no blank before the slash")
                << quint64(1000) << 2 * MB << "1.0 KB/ 2.0 MB";
        QTest::newRow("done unit chosen before rounding")
                << quint64(1048575) << 2 * MB << "1,024.0 KB/ 2.0 MB";
        QTest::newRow("exactly one megabyte") << MB << MB << "1.0 / 1.0 MB";
        // The total sets the largest unit that done may use: 2 GB is written as 2048 MB.
        QTest::newRow("done never in GB of a megabyte total")
                << 2 * GB << 500 * MB << "2,048.0 / 500.0 MB";
        QTest::newRow("kilobytes of gigabytes") << quint64(512) << 2 * GB << "0.5 KB / 2.0 GB";
        QTest::newRow("megabytes of gigabytes") << 5 * MB << 2 * GB << "5.0 MB / 2.0 GB";
        QTest::newRow("gigabytes") << GB + GB / 2 << 2 * GB << "1.5 / 2.0 GB";
        const quint64 most = std::numeric_limits<quint64>::max();
        // (2^64 - 1) / 2^30 is just under 2^34 = 17,179,869,184, which is what one decimal shows.
        QTest::newRow("largest counts") << most << most
                                        << "17,179,869,184.0 / 17,179,869,184.0 GB";
    }
    void formatSizeProgress()
    {
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(QString, text);
        QCOMPARE(Bren::Gui::formatSizeProgress(done, total), text);
    }

    void formatDuration_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint32(0) << "" << "0:00";
        QTest::newRow("under a minute") << quint32(59) << "" << "0:59";
        QTest::newRow("under an hour") << quint32(3599) << "" << "59:59";
        QTest::newRow("one hour") << quint32(3600) << "" << "1:00:00";
        // 90061 = 25 * 3600 + 1 * 60 + 1; the hours run on and are not split into days.
        QTest::newRow("hours beyond a day") << quint32(90061) << "" << "25:01:01";
        // 4294967295 = 1193046 * 3600 + 1695, and 1695 = 28 * 60 + 15.
        QTest::newRow("largest count") << std::numeric_limits<quint32>::max() << ""
                                       << "1193046:28:15";
        // The suffix brings its own blank; none is put in for it.
        QTest::newRow("suffix follows directly") << quint32(61) << " left" << "1:01 left";
        QTest::newRow("suffix without blank") << quint32(3661) << "s" << "1:01:01s";
    }
    void formatDuration()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        QCOMPARE(Bren::Gui::formatDuration(seconds, suffix), text);
    }

    // A process reads its locale once, so the German texts come from a child started with it.
    void followsTheSystemLocale()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed so that these inherited settings cannot compete with LC_ALL.
        for (const char* variable : {"LC_NUMERIC", "LANG", "LANGUAGE"})
            environment.remove(variable);
        environment.insert("LC_ALL", "de_DE.UTF-8");
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationDirPath() + "/formatprobe", QStringList());
        // Also false when the helper could not be started.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        // The number texts match rows of the tables above with point and comma exchanged. The
        // duration has neither and stays as it was.
        const QStringList expected = {"1.000,0 Kbps", "2.048,0 / 500,0 MB", "25:01:01"};
        // The newline at the end would otherwise add an empty string to the list.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 expected);
    }
};

SKYLET_TEST_MAIN(TestFormatters)
#include "tst_formatters.moc"
