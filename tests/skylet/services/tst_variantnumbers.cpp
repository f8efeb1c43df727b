/*
 * Checks that variantToUInt, variantToInt and variantToUInt64 accept a QVariant only when its
 * number fits the target type unchanged, and otherwise return 0 with the flag set to false. Each
 * check is a pair of slots: the _data slot fills a table of values, flags and results, and Qt Test
 * runs the slot of the same name once per row. The rows share no state, so a new case is one more
 * line in a table.
 */
#include "TestMain.h"

#include <services/VariantNumbers.h>

using namespace Skylet;

class TestVariantNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unsignedReads_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("expected");
        QTest::newRow("int") << QVariant(42) << true << 42u;
        QTest::newRow("uint max") << QVariant(4294967295u) << true << 4294967295u;
        QTest::newRow("text") << QVariant(QStringLiteral("17")) << true << 17u;
        QTest::newRow("text with blanks") << QVariant(QStringLiteral(" 5 ")) << true << 5u;
        // Qt 6's own conversion turns this into 22.
        QTest::newRow("text above 32 bits") << QVariant(QStringLiteral("4294967318")) << false << 0u;
        // One above the largest uint. Its low 32 bits are all zero, so a truncated result would
        // equal the 0 of a failed read, and just the flag tells the two apart.
        QTest::newRow("2^32") << QVariant(QStringLiteral("4294967296")) << false << 0u;
        QTest::newRow("negative int") << QVariant(-1) << false << 0u;
        QTest::newRow("negative text") << QVariant(QStringLiteral("-3")) << false << 0u;
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << false << 0u;
        QTest::newRow("hex is not decimal") << QVariant(QStringLiteral("0x10")) << false << 0u;
        // The cast comes before the shift because shifting a 32-bit int by 40 is undefined.
        QTest::newRow("long long too big") << QVariant(qlonglong(1) << 40) << false << 0u;
        QTest::newRow("whole double") << QVariant(7.0) << true << 7u;
        QTest::newRow("fractional double") << QVariant(7.5) << false << 0u;
        QTest::newRow("null text") << QVariant(QString()) << false << 0u;
        QTest::newRow("invalid") << QVariant() << false << 0u;
        // This variant has a numeric type but holds no value, while the invalid one above has no
        // type either. Both must fail rather than read as a genuine 0.
        QTest::newRow("null long long") << QVariant(QMetaType(QMetaType::LongLong), nullptr)
                                        << false << 0u;
        QTest::newRow("list") << QVariant(QVariantList{1}) << false << 0u;
    }
    void unsignedReads()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        QFETCH(uint, expected);
        // Starts as the opposite of the expected flag, so a conversion that forgets to write it
        // fails the last comparison.
        bool converted = !ok;
        QCOMPARE(variantToUInt(value, &converted), expected);
        QCOMPARE(converted, ok);
    }

    void signedReads_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expected");
        QTest::newRow("negative") << QVariant(-5) << true << -5;
        QTest::newRow("int min text") << QVariant(QStringLiteral("-2147483648")) << true
                                      << std::numeric_limits<int>::min();
        QTest::newRow("below int min") << QVariant(QStringLiteral("-2147483649")) << false << 0;
        // This is 2^31, one above the largest int; the same 32 bits read as signed would give
        // -2147483648.
        QTest::newRow("uint above int max") << QVariant(2147483648u) << false << 0;
        // This is 2^32 + 1, so keeping just the low 32 bits would yield a plausible 1.
        QTest::newRow("wraps in Qt") << QVariant(QStringLiteral("4294967297")) << false << 0;
        QTest::newRow("bool") << QVariant(true) << true << 1;
    }
    void signedReads()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        QFETCH(int, expected);
        bool converted = !ok;
        QCOMPARE(variantToInt(value, &converted), expected);
        QCOMPARE(converted, ok);
    }

    void wideUnsignedReads_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("expected");
        // The value is above the signed 64-bit range and a double cannot hold it exactly, so the
        // text has to be parsed as unsigned.
        QTest::newRow("max text") << QVariant(QStringLiteral("18446744073709551615")) << true
                                  << std::numeric_limits<quint64>::max();
        QTest::newRow("above max") << QVariant(QStringLiteral("18446744073709551616")) << false
                                   << quint64(0);
        QTest::newRow("epoch ms") << QVariant(qlonglong(1700000000123)) << true
                                  << quint64(1700000000123);
        // A plain cast of -1 would give 18446744073709551615, the very number that the first row
        // accepts.
        QTest::newRow("negative") << QVariant(qlonglong(-1)) << false << quint64(0);
    }
    void wideUnsignedReads()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        QFETCH(quint64, expected);
        bool converted = !ok;
        QCOMPARE(variantToUInt64(value, &converted), expected);
        QCOMPARE(converted, ok);
    }
};

SKYLET_TEST_MAIN(TestVariantNumbers)
#include "tst_variantnumbers.moc"
