/*
 * Checks tick-rate reduction, tick-to-microsecond conversion, clock readings, arithmetic on second
 * and microsecond pairs, and calendar and file-time conversion. Most tests take their cases from a
 * data function of the same name and compare return codes and outputs with worked-out values. The
 * time zone is set to UTC once before the tests, which the calendar results depend on. Log lines
 * gather in a shared list that is emptied before each test or row, so their number can be checked
 * exactly.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm.h>
#include <bm/bm_time.h>

#include <ctime>

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

class TestBmTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
        qputenv("TZ", "UTC");
        // The C library picks up the changed variable here; without it, local time could still
        // follow the zone of the machine.
        tzset();
    }

    void init() { libraryLogLines.clear(); }

    // The expected rates are the frequency divided by a power of two until it is at most 4194304,
    // and the scale is 1000000 divided by the same power, rounded down. 10 MHz is divided by 4,
    // giving 2500000 and 250000; 1 GHz is divided by 256, giving 3906250 and 3906.
    void reduceRate_data()
    {
        QTest::addColumn<quint64>("frequency");
        QTest::addColumn<quint64>("tickRate");
        QTest::addColumn<quint64>("scale");
        QTest::newRow("10 MHz") << quint64(10000000) << quint64(2500000) << quint64(250000);
        QTest::newRow("at the bound") << quint64(4194304) << quint64(4194304) << quint64(1000000);
        QTest::newRow("ACPI timer") << quint64(3579545) << quint64(3579545) << quint64(1000000);
        QTest::newRow("1 GHz") << quint64(1000000000) << quint64(3906250) << quint64(3906);
    }
    void reduceRate()
    {
        QFETCH(quint64, frequency);
        QFETCH(quint64, tickRate);
        QFETCH(quint64, scale);
        uint64_t rate = 0, factor = 0;
        bm_time_reduce_rate(frequency, &rate, &factor);
        QCOMPARE(quint64(rate), tickRate);
        QCOMPARE(quint64(factor), scale);
    }

    // With the 10 MHz scale of 250000, a plain 64-bit product of ticks and scale overflows after
    // about 85.4 days. The 85-day row lies just below that point, and the two longer rows require
    // a conversion that gets past it.
    void ticksToUsecLongUptime_data()
    {
        QTest::addColumn<quint64>("seconds");
        QTest::newRow("one second") << quint64(1);
        QTest::newRow("85 days") << quint64(85) * 86400;
        QTest::newRow("100 days") << quint64(100) * 86400;
        QTest::newRow("20 years") << quint64(20) * 365 * 86400;
    }
    void ticksToUsecLongUptime()
    {
        QFETCH(quint64, seconds);
        uint64_t rate = 0, scale = 0;
        bm_time_reduce_rate(BM_TIME_TICK_FREQUENCY, &rate, &scale);
        // Ten extra ticks at 10 MHz are one microsecond, so the expected 1 at the end shows that
        // the small remainder survives even a large tick count.
        QCOMPARE(quint64(bm_time_ticks_to_usec(seconds * BM_TIME_TICK_FREQUENCY + 10, rate, scale)),
                 seconds * 1000000 + 1);
    }

    void clock()
    {
        QCOMPARE(bm_time_init(), 0);
        // A repeated init has to succeed as well.
        QCOMPARE(bm_time_init(), 0);
        uint64_t frequency = 0;
        QCOMPARE(bm_time_sys_tick_frequency(&frequency), 0);
        QCOMPARE(quint64(frequency), quint64(10000000));
        bm_timeval_t a, b;
        QCOMPARE(bm_time_gettimeofday(&a, nullptr), 0);
        QCOMPARE(bm_time_gettimeofday(&b, nullptr), 0);
        QVERIFY(a.tv_sec >= 0);
        QVERIFY(a.tv_usec >= 0 && a.tv_usec < 1000000);
        // The later reading goes first: the function gives the first argument minus the second.
        QVERIFY(bm_time_get_usec_diff(&b, &a) >= 0);
        QCOMPARE(bm_time_gettimeofday(nullptr, nullptr), 22);

        bm_time_print();
        // The two lines must come from the print call alone, so the calls before it, including the
        // refused one with null, may not log.
        QCOMPARE(libraryLogLines.size(), 2);
        QVERIFY(libraryLogLines[0].startsWith("LOG Time init: ticks per sec=10000000 start_ticks="));
        QCOMPARE(libraryLogLines[1], QByteArray("LOG            multipliers tick=2500000 usec=250000"));
    }

    void since()
    {
        bm_timeval_t start;
        QCOMPARE(bm_time_gettimeofday(&start, nullptr), 0);
        uint64_t elapsed = 99;
        QCOMPARE(bm_time_get_usec_since(&start, &elapsed), 0);
        uint64_t small = 0;
        QCOMPARE(bm_time_get_usec_since_small(&start, &small), 0);
        // All three functions measure from the same start and are called one after another, so
        // each result must be at least as large as the one before.
        QVERIFY(small >= elapsed);
        bm_timeval_t now;
        uint64_t stored = 0;
        QCOMPARE(bm_time_getnstore_usec_since(&start, &now, &stored), 0);
        // The stored count has to belong to the very reading returned in now, so the difference of
        // the two times gives exactly the same number.
        QCOMPARE(quint64(stored), quint64(bm_time_get_usec_diff(&now, &start)));
        QVERIFY(stored >= small);
    }

    // The number selects the function under test, and each function puts its own name into the log
    // line.
    void sinceInTheFuture_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("since") << 0 << QByteArray("ERR get_usec_since: big old ");
        QTest::newRow("small") << 1 << QByteArray("ERR get_usec_since_small: big old ");
        QTest::newRow("getnstore") << 2 << QByteArray("ERR getnstore_usec_since: big old ");
    }
    void sinceInTheFuture()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, prefix);
        bm_timeval_t future;
        QCOMPARE(bm_time_gettimeofday(&future, nullptr), 0);
        // A start 1000 seconds ahead cannot be overtaken during the test. Setting the microseconds
        // to 5 fixes the logged text, which shows them without leading zeros as ".5".
        future.tv_sec += 1000;
        future.tv_usec = 5;
        uint64_t result = 77;
        bm_timeval_t now;
        const int code = which == 0   ? bm_time_get_usec_since(&future, &result)
                         : which == 1 ? bm_time_get_usec_since_small(&future, &result)
                                      : bm_time_getnstore_usec_since(&future, &now, &result);
        QCOMPARE(code, 22);
        // The count is set to 0 in place of a negative difference, which in an unsigned result
        // would look like an enormous time span.
        QCOMPARE(quint64(result), quint64(0));
        QCOMPARE(libraryLogLines.size(), 1);
        QVERIFY2(libraryLogLines[0].startsWith(prefix + QByteArray::number(qint64(future.tv_sec)) + ".5 > "),
                 libraryLogLines[0].constData());
        QCOMPARE(bm_time_get_usec_since(nullptr, &result), 22);
    }

    // Only the third function takes a now pointer, so only it has a row with that one null.
    void sinceRefusesNull_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("nullSince");
        QTest::addColumn<bool>("nullNow");
        QTest::newRow("since without since") << 0 << true << false;
        QTest::newRow("small without since") << 1 << true << false;
        QTest::newRow("getnstore without since") << 2 << true << false;
        QTest::newRow("getnstore without now") << 2 << false << true;
    }
    void sinceRefusesNull()
    {
        QFETCH(int, which);
        QFETCH(bool, nullSince);
        QFETCH(bool, nullNow);
        bm_timeval_t start, now;
        QCOMPARE(bm_time_gettimeofday(&start, nullptr), 0);
        const bm_timeval_t* since = nullSince ? nullptr : &start;
        // A caller that ignores the code still finds no stale count in the result.
        uint64_t result = 77;
        const int code = which == 0   ? bm_time_get_usec_since(since, &result)
                         : which == 1 ? bm_time_get_usec_since_small(since, &result)
                                      : bm_time_getnstore_usec_since(since, nullNow ? nullptr : &now, &result);
        QCOMPARE(code, 22);
        QCOMPARE(quint64(result), quint64(0));
    }

    // The first row is 5.2 s minus 3.9 s: 2 * 1000000 + (200000 - 900000) = 1300000. The last
    // needs 64 bits throughout, as even its seconds exceed an unsigned 32-bit number.
    void usecDiff_data()
    {
        QTest::addColumn<qint64>("aSec");
        QTest::addColumn<int>("aUsec");
        QTest::addColumn<qint64>("bSec");
        QTest::addColumn<int>("bUsec");
        QTest::addColumn<qint64>("diff");
        QTest::newRow("positive") << qint64(5) << 200000 << qint64(3) << 900000 << qint64(1300000);
        QTest::newRow("negative") << qint64(3) << 0 << qint64(5) << 1 << qint64(-2000001);
        QTest::newRow("beyond 32 bits") << qint64(5000000000) << 0 << qint64(0) << 0 << qint64(5000000000000000);
    }
    void usecDiff()
    {
        QFETCH(qint64, aSec);
        QFETCH(int, aUsec);
        QFETCH(qint64, bSec);
        QFETCH(int, bUsec);
        QFETCH(qint64, diff);
        const bm_timeval_t a = { aSec, aUsec }, b = { bSec, bUsec };
        QCOMPARE(qint64(bm_time_get_usec_diff(&a, &b)), diff);
    }

    // In the borrow row, 200000 - 300000 is negative, so one second is taken over: 1200000 -
    // 300000 = 900000 and the seconds drop to 4. A decrement above one second counts as one
    // second, so 2500000 takes 5.2 s only to 4.2 s.
    void tvDec_data()
    {
        QTest::addColumn<qint64>("sec");
        QTest::addColumn<int>("usec");
        QTest::addColumn<uint>("minus");
        QTest::addColumn<qint64>("resultSec");
        QTest::addColumn<int>("resultUsec");
        QTest::newRow("borrow") << qint64(5) << 200000 << 300000u << qint64(4) << 900000;
        QTest::newRow("no borrow") << qint64(5) << 200000 << 100000u << qint64(5) << 100000;
        QTest::newRow("at most one second") << qint64(5) << 200000 << 2500000u << qint64(4) << 200000;
    }
    void tvDec()
    {
        QFETCH(qint64, sec);
        QFETCH(int, usec);
        QFETCH(uint, minus);
        QFETCH(qint64, resultSec);
        QFETCH(int, resultUsec);
        bm_timeval_t value = { sec, usec };
        // The value is changed in place, and the call also returns its new microsecond part.
        QCOMPARE(int(bm_time_tv_dec(&value, minus)), resultUsec);
        QCOMPARE(qint64(value.tv_sec), resultSec);
        QCOMPARE(int(value.tv_usec), resultUsec);
    }

    // Increments have no one-second limit: 900000 + 2300000 = 3200000 carries three seconds and
    // leaves 200000, turning 5 into 8.
    void tvIncr_data()
    {
        QTest::addColumn<qint64>("sec");
        QTest::addColumn<int>("usec");
        QTest::addColumn<quint64>("plus");
        QTest::addColumn<qint64>("resultSec");
        QTest::addColumn<int>("resultUsec");
        QTest::newRow("carry") << qint64(5) << 900000 << quint64(2300000) << qint64(8) << 200000;
        QTest::newRow("no carry") << qint64(5) << 100000 << quint64(300000) << qint64(5) << 400000;
        QTest::newRow("large") << qint64(0) << 0 << quint64(5000000000000001) << qint64(5000000000) << 1;
    }
    void tvIncr()
    {
        QFETCH(qint64, sec);
        QFETCH(int, usec);
        QFETCH(quint64, plus);
        QFETCH(qint64, resultSec);
        QFETCH(int, resultUsec);
        bm_timeval_t value = { sec, usec };
        bm_time_tv_incr(&value, plus);
        QCOMPARE(qint64(value.tv_sec), resultSec);
        QCOMPARE(int(value.tv_usec), resultUsec);
    }

    // The text has 16 characters and needs one more byte for the terminator, so 17 is just enough
    // and 16 gives 122. A size of 0 is refused with a different code, 22.
    void strftime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<uint>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("epoch") << qint64(0) << 32u << 0 << QByteArray("1970-01-01 00:00");
        QTest::newRow("after 2038") << qint64(4102444800) << 32u << 0 << QByteArray("2100-01-01 00:00");
        QTest::newRow("exact room") << qint64(0) << 17u << 0 << QByteArray("1970-01-01 00:00");
        QTest::newRow("too small") << qint64(0) << 16u << 122 << QByteArray();
        QTest::newRow("no size") << qint64(0) << 0u << 22 << QByteArray();
    }
    void strftime()
    {
        QFETCH(qint64, seconds);
        QFETCH(uint, size);
        QFETCH(int, result);
        QFETCH(QByteArray, text);
        // qint64 and int64_t can be different types of the same width, so a pointer to one may not
        // convert to a pointer to the other.
        const int64_t value = seconds;
        QByteArray out(40, '#');
        QCOMPARE(bm_time_strftime(&value, out.data(), size), result);
        if (result == 0)
            QCOMPARE(QByteArray(out.constData()), text);
        // The byte just past the stated size must keep its filler, which shows that nothing was
        // written beyond it. The 40-byte buffer keeps this index valid for the largest size, 32.
        QCOMPARE(out.at(int(size)), '#');
    }

    void brokenDownTime()
    {
        const int64_t y2100 = 4102444800;
        struct tm local = {}, utc = {};
        QCOMPARE(bm_time_localtime(&y2100, &local), 0);
        // tm_year counts from 1900, so 200 is the year 2100. The local result relies on the UTC
        // setting; in a zone west of it the moment would still fall in 2099.
        QCOMPARE(local.tm_year, 200);
        QCOMPARE(bm_time_gmtime(&y2100, &utc), 0);
        QCOMPARE(utc.tm_year, 200);
        QCOMPARE(utc.tm_mon, 0);
        QCOMPARE(bm_time_gmtime(nullptr, &utc), 22);
        int64_t back = 0;
        QCOMPARE(bm_time_mktime(&local, &back), 0);
        // Turning the local fields back into seconds must return the starting value, even though
        // it is beyond the signed 32-bit range.
        QCOMPARE(qint64(back), qint64(y2100));
        QCOMPARE(bm_time_mktime(nullptr, &back), 22);
    }

    // File times count 100-nanosecond steps from 1601, so a second is 10000000 steps and a day
    // 864000000000. Dividing the 1970 value by 10000000 gives 11644473600 seconds, which is why
    // file time 0 becomes that number with a minus sign.
    void convertEpoch_data()
    {
        QTest::addColumn<quint64>("fileTime");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("1970") << quint64(116444736000000000) << qint64(0);
        QTest::newRow("one day later") << quint64(116444736000000000) + quint64(864000000000) << qint64(86400);
        QTest::newRow("1601") << quint64(0) << qint64(-11644473600);
    }
    void convertEpoch()
    {
        QFETCH(quint64, fileTime);
        QFETCH(qint64, seconds);
        // Starts at 1 so that the 1970 row, which expects 0, cannot pass unless the function
        // writes its result.
        int64_t value = 1;
        QCOMPARE(bm_time_convert_epoch(&value, fileTime), 0);
        QCOMPARE(qint64(value), seconds);
    }
};

SKYLET_TEST_MAIN(TestBmTime)
#include "tst_bm_time.moc"
