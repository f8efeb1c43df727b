/*
 * Pins down the KEST error codes by their text and by whether a failed run may be retried. One
 * data-driven test compares single codes, among them gaps and numbers outside the table, while two
 * sweeps walk whole ranges so that a change to a code without a row of its own can show up too.
 * The functions under test take a plain int and the class has no members, so the tests do not
 * depend on their order.
 */
#include "TestMain.h"

#include <kest/KestErrors.h>

using namespace Bren::Kest;

class TestKestErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("none") << 0 << "No error" << false;
        QTest::newRow("kest") << 1 << "KEST error" << false;
        QTest::newRow("usage") << 8 << "Incorrect usage of Brenmar scp command" << false;
        QTest::newRow("gap 9") << 9 << "Undefined" << false;
        QTest::newRow("gap 10") << 10 << "Undefined" << false;
        QTest::newRow("ssh error") << 12
                                   << "Error establishing SSH connection (check SSH port and firewall)"
                                   << true;
        QTest::newRow("lost") << 16 << "Connection lost" << true;
        QTest::newRow("udp data") << 18 << "Network failure (receiver can't receive UDP data)" << true;
        QTest::newRow("authentication") << 19 << "Authentication failure" << false;
        QTest::newRow("file table") << 22 << "File table overflow" << false;
        QTest::newRow("files open") << 23 << "Too many files open" << true;
        QTest::newRow("cancelled") << 28 << "Cancelled by user" << false;
        QTest::newRow("gap 29") << 29 << "Undefined" << false;
        QTest::newRow("gap 30") << 30 << "Undefined" << false;
        QTest::newRow("socket") << 31 << "Unable to set up socket" << false;
        QTest::newRow("memory") << 32 << "Out of memory" << true;
        QTest::newRow("unauthorized") << 34 << "Unauthorized" << false;
        QTest::newRow("authorization") << 37 << "Authorization failure" << true;
        QTest::newRow("gap 38") << 38 << "Undefined" << false;
        QTest::newRow("aborted") << 39 << "Peer aborted session" << true;
        QTest::newRow("docroot") << 41 << "File location is outside 'docroot' hierarchy" << false;
        QTest::newRow("bandwidth") << 45 << "Bandwidth measurement fatal error" << true;
        QTest::newRow("vlink") << 46 << "Virtual link error" << false;
        QTest::newRow("http") << 47
                              << "Error establishing HTTP connection (check HTTP port and firewall)"
                              << true;
        QTest::newRow("passphrase") << 49 << "File decryption error, bad passphrase" << false;
        QTest::newRow("configuration") << 50 << "Invalid configuration" << false;
        // The table ends at 50, so 51, -1 and 1003 must get the fallback text and must not count
        // as retryable.
        QTest::newRow("above") << 51 << "Undefined" << false;
        QTest::newRow("negative") << -1 << "Undefined" << false;
        QTest::newRow("agent's own") << 1003 << "Undefined" << false;
    }

    void errorCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, retryable);
        QCOMPARE(QString::fromUtf8(errorText(code)), text);
        QCOMPARE(isRetryableError(code), retryable);
        // Expected for each row, even for code 0 and the undefined ones, so resuming does not
        // follow the retryable column.
        QVERIFY(isResumableError(code));
    }

    void retryableSetIsExact()
    {
        // Has to stay in ascending order: the loop collects codes that way and comparing lists
        // also compares positions.
        const QList<int> expected{12, 13, 14, 15, 16, 17, 18, 23, 32, 33, 35, 36, 37, 39, 40, 44, 45, 47};
        QList<int> found;
        // Reaches past both ends of the table, so a range check that let -1 or 51 through as
        // retryable would add an entry and fail.
        for (int code = -10; code <= 60; ++code) {
            if (isRetryableError(code))
                found.append(code);
        }
        QCOMPARE(found, expected);
    }

    void everyTableCodeHasText()
    {
        const QList<int> undefined{9, 10, 29, 30, 38};
        // Comparing two truth values tests both directions: 29 must give "Undefined" and 28 must
        // not. Giving a gap its own text therefore also means taking it out of the list.
        for (int code = 0; code <= 50; ++code)
            QCOMPARE(qstrcmp(errorText(code), "Undefined") == 0, undefined.contains(code));
    }
};

SKYLET_TEST_MAIN(TestKestErrors)
#include "tst_kesterrors.moc"
