#include "TestMain.h"

#include <bm/bm.h>
#include <bm/bm_reg.h>
#include <bm/bm_sync.h>

#include <functional>

static void quiet(const char*) {}

// Calls that meet a null pointer the function needs; each returns what the function gave.
static const std::function<qint64()> k_nullCalls[] = {
    [] {
        char out[8] = "x";
        return qint64(bm_str_printf_to(out, sizeof out, nullptr, nullptr));
    },
    [] { return qint64(bm_str_wildcards_present(nullptr)); },
    [] { return qint64(bm_platform_uname(0, nullptr, 8)); },
    [] { return qint64(bm_platform_gname(0, nullptr, 8)); },
    [] { return qint64(bm_str_wildcard_strcmp(nullptr, "a")); },
    [] {
        unsigned size = 8;
        return qint64(bm_utf8_to_utf16("a", 0, nullptr, &size));
    },
    [] { return qint64(bm_time_gettimeofday(nullptr, nullptr)); },
    [] { return qint64(bm_mutex_acquire(nullptr)); },
    [] { return qint64(bm_named_mutex_release(nullptr)); },
    [] { return qint64(bm_platform_locale(nullptr)); },
    [] { return qint64(bm_reg_get(BM_HKEY_CURRENT_USER, nullptr, "a", nullptr, nullptr)); },
};

class TestBmErr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("first") << 28672 << QByteArray("Invalid doc root path");
        QTest::newRow("token") << int(BM_ERR_TOKEN) << QByteArray("Invalid command or token separator mismatch");
        QTest::newRow("no space") << int(BM_ERR_NO_SPACE) << QByteArray("Insufficient buffer space");
        QTest::newRow("end of dir") << 28678 << QByteArray("End or directory reached");
        QTest::newRow("locale") << int(BM_ERR_LOCALE) << QByteArray("Could not read locale info");
        QTest::newRow("user") << int(BM_ERR_USER_NAME) << QByteArray("Invalid user name");
        QTest::newRow("unimplemented") << int(BM_ERR_UNIMPLEMENTED) << QByteArray("Unimplemented function");
        QTest::newRow("last") << int(BM_ERR_BAD_PATHNAME) << QByteArray("Bad pathname");
    }
    void table()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray(g_bm_err_table[code - BM_ERR_BASE]), text);
        QCOMPARE(QByteArray(bm_err_table_text(unsigned(code))), text);
    }

    void tableBounds()
    {
        QCOMPARE(g_bm_err_count, 22);
        QCOMPARE(BM_ERR_BASE + g_bm_err_count - 1, int(BM_ERR_BAD_PATHNAME));
        QCOMPARE(bm_err_table_text(BM_ERR_BASE - 1), nullptr);
        QCOMPARE(bm_err_table_text(unsigned(BM_ERR_BASE + g_bm_err_count)), nullptr);
    }

    void nullArgumentsAreCounted_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<qint64>("result");
        QTest::newRow("printf_to format") << 0 << qint64(22);
        QTest::newRow("wildcards_present") << 1 << qint64(0);
        QTest::newRow("uname") << 2 << qint64(0);
        QTest::newRow("gname") << 3 << qint64(0);
        QTest::newRow("wildcard_strcmp") << 4 << qint64(1);
        QTest::newRow("utf8_to_utf16") << 5 << qint64(22);
        QTest::newRow("gettimeofday") << 6 << qint64(22);
        QTest::newRow("mutex_acquire") << 7 << qint64(22);
        QTest::newRow("named_mutex_release") << 8 << qint64(22);
        QTest::newRow("locale") << 9 << qint64(22);
        QTest::newRow("reg_get") << 10 << qint64(22);
    }
    void nullArgumentsAreCounted()
    {
        QFETCH(int, call);
        QFETCH(qint64, result);
        bm_log_init_function(quiet);
        const int before = g_bm_asserts_skipped;
        QCOMPARE(k_nullCalls[call](), result);
        QCOMPARE(g_bm_asserts_skipped, before); // counted only while the checks are off
        g_bm_asserts_active = 0;
        const qint64 got = k_nullCalls[call]();
        g_bm_asserts_active = 1;
        QCOMPARE(got, result);
        QCOMPARE(g_bm_asserts_skipped, before + 1);
    }

    void eintr_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        QTest::newRow("4") << 4 << 1;
        QTest::newRow("10004") << 10004 << 1;
        QTest::newRow("10035") << 10035 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("22") << 22 << 0;
    }
    void eintr()
    {
        QFETCH(int, code);
        QFETCH(int, expected);
        QCOMPARE(bm_err_is_eintr(code), expected);
    }
};

SKYLET_TEST_MAIN(TestBmErr)
#include "tst_bm_err.moc"
