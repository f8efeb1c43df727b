/*
 * Checks that library error codes map to their texts and that interrupted-call codes are
 * recognised. Data-driven rows look a text up both directly in the exported table and through the
 * lookup function, so the two must agree. A further test pins the ends of the code range, where
 * the function must answer null.
 */
#include "TestMain.h"

#include <bm/bm.h>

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
        // The table is indexed by distance from BM_ERR_BASE, so a new entry in the middle would
        // shift the later texts.
        QCOMPARE(QByteArray(g_bm_err_table[code - BM_ERR_BASE]), text);
        QCOMPARE(QByteArray(bm_err_table_text(unsigned(code))), text);
    }

    void tableBounds()
    {
        // 22 entries cover BM_ERR_BASE to BM_ERR_BASE + 21; the codes just outside give null.
        QCOMPARE(g_bm_err_count, 22);
        QCOMPARE(BM_ERR_BASE + g_bm_err_count - 1, int(BM_ERR_BAD_PATHNAME));
        QCOMPARE(bm_err_table_text(BM_ERR_BASE - 1), nullptr);
        QCOMPARE(bm_err_table_text(unsigned(BM_ERR_BASE + g_bm_err_count)), nullptr);
    }

    void eintr_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        // Both EINTR (4) and its Winsock counterpart WSAEINTR (10004) count; WSAEWOULDBLOCK
        // (10035) does not.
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
