/*
 * Pins down the bm text helpers: bounded copying and appending, number parsing and formatting,
 * wildcards, tokens, hex and base64. Most tests are tables whose rows give an input, a buffer
 * size, the numeric result and the expected text. Output goes into buffers with filler behind the
 * permitted size, so a write past the end shows up. A collector installed once in initTestCase()
 * gathers the library's log lines, and init() empties it so that a test sees its own lines. Tests
 * that change global state, such as the locale or the assert switch, put it back before their last
 * comparisons.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm.h>

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstring>

// A plain char pointer streamed into a row is stored as a QString, which does not fit a QByteArray
// column. The text ends at its first NUL, so inputs containing one are built with an explicit
// length instead.
static QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// A buffer with a guard zone behind `size`, to see that nothing is written past it.
struct GuardedBuffer
{
    // In the initializers size means the parameter, so the buffer's length does not depend on the
    // order of the members.
    explicit GuardedBuffer(unsigned size) : size(size), data(int(size) + 16, '#') {}
    char* get() { return data.data(); }
    QByteArray text() const { return QByteArray(data.constData()); }
    // Takes in all bytes from size to the end: for size 4 these are bytes 4 to 19, which must
    // still hold the filler.
    bool guardIntact() const { return data.mid(int(size)) == QByteArray(16, '#'); }
    unsigned size;
    QByteArray data;
};

// The copies that stop at the buffer's size and report the length they wrote.
using BoundedCopy = int (*)(char* dst, const char* src, unsigned size, unsigned* length);

// Rows must stream their values in this order and with these exact types, which is why sizes carry
// the u suffix.
static void addBoundedCopyColumns()
{
    QTest::addColumn<QByteArray>("src");
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("expected");
}

// Copies the row's source into a guarded buffer of the row's size; a buffer of size 0 has no
// room for a text to compare.
static void checkBoundedCopy(BoundedCopy copy)
{
    QFETCH(QByteArray, src);
    QFETCH(unsigned, size);
    QFETCH(int, result);
    QFETCH(QByteArray, expected);
    GuardedBuffer dst(size);
    // The length goes in as 0 because bm_str_to takes it as the position to write at, as
    // strToRunningLength shows.
    unsigned length = 0;
    QCOMPARE(copy(dst.get(), src.constData(), size, &length), result);
    if (size) {
        QCOMPARE(dst.text(), expected);
        // The length counts bytes without the NUL, and after a cut it counts what was kept and not
        // what was asked for.
        QCOMPARE(length, unsigned(expected.size()));
    }
    QVERIFY(dst.guardIntact());
}

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

class TestBmStr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The collector is installed for the whole run, so lines arrive from all tests and not
        // just from those that look at them.
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
    }

    // Clearing here makes index 0 the first line that the current test or row caused.
    void init() { libraryLogLines.clear(); }

    void copyFailureLogsTheLengthNotTheText()
    {
        char dst[4];
        // A length equal to the buffer's size leaves no position to write at, so the call is
        // refused and logged instead of cutting the text.
        unsigned length = 4;
        QCOMPARE(bm_str_to(dst, "hunter2-secret", sizeof dst, &length), 22);
        QCOMPARE(libraryLogLines.size(), 1);
        // The addresses differ from run to run, so they are matched by pattern. The rest is fixed:
        // size 4, length 4, and the 14 characters of the source given as a count.
        QVERIFY2(QRegularExpression(QStringLiteral("^LOG Warning: bm_str_to failure, args 0x[0-9a-f]+ 0x[0-9a-f]+ 4 4 '14 bytes'$"))
                     .match(QString::fromUtf8(libraryLogLines[0])).hasMatch(),
                 libraryLogLines[0].constData());
        QVERIFY(!libraryLogLines[0].contains("hunter2"));
        QCOMPARE(bm_str_ncpy(dst, nullptr, sizeof dst), 22);
        // value() yields an empty array when the line is missing, so the check fails with a
        // message where an index past the end would stop the program.
        QVERIFY2(libraryLogLines.value(1).endsWith(" 4 0 '(nil)'"), libraryLogLines.value(1).constData());
        QCOMPARE(bm_trimmed_str_to(dst, nullptr, sizeof dst, nullptr), 22);
        // This function reports with the ERR prefix, while the first line above came as a LOG
        // warning.
        QVERIFY2(libraryLogLines.value(2).startsWith("ERR bm_trimmed_str_to failure, args "), libraryLogLines.value(2).constData());
    }

    // The number picks a call in failureLines(), since the functions under test take different
    // arguments and cannot share one pointer type.
    void failureLines_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("ndup") << 0 << QByteArray("ERR bm_str_ndup() called with null string");
        QTest::newRow("hex") << 1 << QByteArray("ERR Invalid char in hex string: 'g' (0x67)");
        // Both characters of the second pair are bad, but the line names just the first and
        // decoding ends there.
        QTest::newRow("hex second of pair") << 2 << QByteArray("ERR Invalid char in hex string: 'z' (0x7A)");
        QTest::newRow("base64") << 3 << QByteArray("ERR bm_str_base64_to_buf(): illegal input char *");
    }
    void failureLines()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, line);
        char out[16];
        unsigned written = 0;
        switch (which) {
        case 0: QCOMPARE(bm_str_ndup(nullptr, 1), nullptr); break;
        // With -1 as the length the text is read up to its NUL.
        case 1: QCOMPARE(bm_str_base16_to_buf("0g", -1, out, sizeof out, &written), 22); break;
        case 2: QCOMPARE(bm_str_base16_to_buf("00zz", -1, out, sizeof out, &written), 22); break;
        default: QCOMPARE(bm_str_base64_to_buf("YW*j", 4, out, sizeof out, &written), 22); break;
        }
        // Comparing the whole list also rules out a second line for the same failure.
        QCOMPARE(libraryLogLines, QList<QByteArray>{ line });
    }

    void strTo_data()
    {
        addBoundedCopyColumns();
        QTest::newRow("fits") << bytes("abc") << 4u << 0 << bytes("abc");
        // The size includes the NUL, so 4 leaves room for three bytes.
        QTest::newRow("cut") << bytes("abcdef") << 4u << 28677 << bytes("abc");
        // Three bytes would fit, but the third is the first half of a two-byte character, so the
        // cut moves back to "ab". With one byte more, the next row holds the whole character.
        QTest::newRow("cut before e acute") << bytes("ab\xC3\xA9") << 4u << 28677 << bytes("ab");
        QTest::newRow("e acute fits") << bytes("ab\xC3\xA9") << 5u << 0 << bytes("ab\xC3\xA9");
        // Room for three bytes would hold the letter and two of the euro sign's three bytes, so
        // the whole sign is dropped.
        QTest::newRow("cut inside euro") << bytes("a\xE2\x82\xAC") << 4u << 28677 << bytes("a");
        // The single byte goes to the NUL. This counts as a cut, while size 0 has no room even for
        // that and is refused as a bad argument.
        QTest::newRow("size 1") << bytes("a") << 1u << 28677 << bytes("");
        QTest::newRow("size 0") << bytes("a") << 0u << 22 << bytes("");
        QTest::newRow("empty") << bytes("") << 1u << 0 << bytes("");
    }
    void strTo()
    {
        checkBoundedCopy(bm_str_to);

        QFETCH(QByteArray, src);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        // The variant without a length must give the same result for the same row. It gets a fresh
        // buffer, so nothing left by the first copy can hide a difference.
        GuardedBuffer plain(size);
        QCOMPARE(bm_str_ncpy(plain.get(), src.constData(), size), result);
        QVERIFY(plain.guardIntact());
    }

    void strToRunningLength()
    {
        char dst[8];
        // The length is both input and output. The first call writes at 0 and leaves 1, and the
        // second continues there, which gives "ab" and 2.
        unsigned length = 0;
        QCOMPARE(bm_str_to(dst, "a", sizeof dst, &length), 0);
        QCOMPARE(bm_str_to(dst, "b", sizeof dst, &length), 0);
        QCOMPARE(QByteArray(dst), bytes("ab"));
        QCOMPARE(length, 2u);
        // Position 8 lies outside the 8-byte buffer. The refusal also empties the text, so a
        // caller that ignores the result does not go on with the old content.
        length = 8;
        QCOMPARE(bm_str_to(dst, "c", sizeof dst, &length), 22);
        QCOMPARE(QByteArray(dst), bytes(""));
        QCOMPARE(bm_str_to(dst, nullptr, sizeof dst, nullptr), 22);
        QCOMPARE(bm_str_to(nullptr, "a", sizeof dst, nullptr), 22);
    }

    void nullArgumentsAreCountedWhileAssertsOff()
    {
        // The counter is global and other tests may have raised it, so the checks are relative to
        // this value.
        const int before = g_bm_asserts_skipped;
        QCOMPARE(bm_str_ncpy(nullptr, "a", 4), 22);
        // While asserts are active, a null argument is refused without being counted.
        QCOMPARE(g_bm_asserts_skipped, before);
        g_bm_asserts_active = 0;
        QCOMPARE(bm_str_ncpy(nullptr, "a", 4), 22);
        QCOMPARE(bm_utf8_trim_trailing_partial(nullptr, nullptr), 22);
        // Switched back on ahead of the comparison, because a failing QCOMPARE returns at once and
        // would leave the asserts off for later tests.
        g_bm_asserts_active = 1;
        QCOMPARE(g_bm_asserts_skipped, before + 2);
    }

    // The size is that of the whole buffer and not of the room left, unlike the count given to
    // strncat.
    void ncat_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("src");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("append") << bytes("ab") << bytes("cd") << 8u << 0 << bytes("abcd");
        // Three characters and the NUL fill the buffer, yet adding nothing is a success. The next
        // row adds one character to the same buffer and is cut to nothing added.
        QTest::newRow("empty src") << bytes("abc") << bytes("") << 4u << 0 << bytes("abc");
        QTest::newRow("already full") << bytes("abc") << bytes("d") << 4u << 28677 << bytes("abc");
        QTest::newRow("cut") << bytes("ab") << bytes("cdef") << 5u << 28677 << bytes("abcd");
        // Four bytes fit before the NUL: "abc" and half of the accented character, so that half is
        // left out.
        QTest::newRow("cut on boundary") << bytes("ab") << bytes("c\xC3\xA9") << 5u << 28677 << bytes("abc");
    }
    void ncat()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, src);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        GuardedBuffer dst(size);
        // The extra byte copies the NUL, by which the append finds the end of the text. A row's
        // start must therefore fit its size.
        memcpy(dst.get(), start.constData(), size_t(start.size()) + 1);
        QCOMPARE(bm_str_ncat(dst.get(), src.constData(), size), result);
        QCOMPARE(dst.text(), expected);
        QVERIFY(dst.guardIntact());
    }

    void trimmedStrTo_data()
    {
        addBoundedCopyColumns();
        // Blanks inside the text stay; those at the two ends go.
        QTest::newRow("both sides") << bytes(" \t ab c \r\n") << 16u << 0 << bytes("ab c");
        QTest::newRow("blank only") << bytes("   ") << 16u << 0 << bytes("");
        // Leading blanks are dropped before the room is used up, so three letters fit and not two
        // blanks and a letter.
        QTest::newRow("cut") << bytes("  abcdef  ") << 4u << 28677 << bytes("abc");
    }
    void trimmedStrTo() { checkBoundedCopy(bm_trimmed_str_to); }

    void printfTo_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fits") << bytes("") << 16u << bytes("abc") << 0 << bytes("<abc>");
        QTest::newRow("appends") << bytes("x=") << 16u << bytes("1") << 0 << bytes("x=<1>");
        // Five characters and the NUL make exactly 6, and one byte less cuts the closing bracket
        // in the next row.
        QTest::newRow("exactly fills") << bytes("") << 6u << bytes("abc") << 0 << bytes("<abc>");
        QTest::newRow("one too long") << bytes("") << 5u << bytes("abc") << 28677 << bytes("<abc");
        // Two bytes fit before the NUL, but the second would be half a character, so just the
        // bracket stays.
        QTest::newRow("cut on boundary") << bytes("") << 3u << bytes("\xC3\xA9") << 28677 << bytes("<");
        // The full buffer keeps its text and length, and the result still reports that something
        // was lost.
        QTest::newRow("already full") << bytes("abc") << 4u << bytes("d") << 28677 << bytes("abc");
    }
    void printfTo()
    {
        QFETCH(QByteArray, start);
        QFETCH(unsigned, size);
        QFETCH(QByteArray, argument);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        GuardedBuffer dst(size);
        memcpy(dst.get(), start.constData(), size_t(start.size()) + 1);
        // Goes in as the position to append at and comes back as the length of the whole text,
        // including what was there before.
        unsigned length = unsigned(start.size());
        QCOMPARE(bm_str_printf_to(dst.get(), size, &length, "<%s>", argument.constData()), result);
        QCOMPARE(dst.text(), expected);
        QCOMPARE(length, unsigned(expected.size()));
        QVERIFY(dst.guardIntact());
    }

    void printfToRefuses()
    {
        char dst[8] = "abc";
        // As with bm_str_to, a length equal to the size is refused and the old text is emptied.
        unsigned length = 8;
        QCOMPARE(bm_str_printf_to(dst, sizeof dst, &length, "%d", 1), 22);
        QCOMPARE(QByteArray(dst), bytes(""));
        QCOMPARE(bm_str_printf_to(nullptr, sizeof dst, nullptr, "%d", 1), 22);
    }

    void ndupNspnRepchr()
    {
        // The copy is a new allocation that the caller frees. It is terminated although the source
        // goes on after three characters.
        char* copy = bm_str_ndup("abcdef", 3);
        QCOMPARE(QByteArray(copy), bytes("abc"));
        free(copy);
        // A limit beyond the end is harmless, since copying stops at the NUL.
        copy = bm_str_ndup("ab", 10);
        QCOMPARE(QByteArray(copy), bytes("ab"));
        free(copy);
        QCOMPARE(bm_str_ndup(nullptr, 3), nullptr);

        // Counts leading characters that belong to the set: a, a and b, then x ends the count
        // although another a follows. The next call is ended by its limit of 2 instead.
        QCOMPARE(bm_str_nspn("aabxa", 10, "ab"), 3u);
        QCOMPARE(bm_str_nspn("aaaa", 2, "a"), 2u);
        QCOMPARE(bm_str_nspn("", 5, "a"), 0u);

        // The replacement works in place, so the text is a writable array and not a literal.
        char text[] = "a/b/c";
        bm_str_repchr(text, '/', '\\');
        QCOMPARE(QByteArray(text), bytes("a\\b\\c"));

        char line[] = "k=v;x";
        // The position is kept in this variable between calls. The first call passes the line and
        // the later ones pass null to continue it.
        char* context = nullptr;
        QCOMPARE(QByteArray(bm_str_tok(line, "=;", &context)), bytes("k"));
        QCOMPARE(QByteArray(bm_str_tok(nullptr, "=;", &context)), bytes("v"));
        QCOMPARE(QByteArray(bm_str_tok(nullptr, "=;", &context)), bytes("x"));
        QCOMPARE(bm_str_tok(nullptr, "=;", &context), nullptr);
    }

    // The end offset tells where reading stopped, on failure too. The base follows from the start
    // of the digits: 0x or 0X for hex, a leading 0 for octal, % for binary, otherwise decimal.
    void ahtoll_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("endOffset");
        QTest::newRow("hex") << bytes("0x1F") << 0 << qint64(31) << 4;
        QTest::newRow("hex upper") << bytes("0XfF") << 0 << qint64(255) << 4;
        QTest::newRow("octal") << bytes("017") << 0 << qint64(15) << 3;
        QTest::newRow("binary") << bytes("%101") << 0 << qint64(5) << 4;
        // The blank, the minus sign and two digits are used, so reading stops at offset 4.
        // Trailing letters are not an error.
        QTest::newRow("blank minus letters") << bytes(" -12abc") << 0 << qint64(-12) << 4;
        // A lone zero is a number, whereas "09" further down is taken as octal with no valid digit
        // after the 0 and is refused at offset 1.
        QTest::newRow("zero") << bytes("0") << 0 << qint64(0) << 1;
        // The lowest value has no positive counterpart in 64 bits, so it cannot be reached by
        // reading the digits as a signed number and negating it.
        QTest::newRow("min") << bytes("-9223372036854775808") << 0 << qint64(INT64_MIN) << 20;
        QTest::newRow("max") << bytes("9223372036854775807") << 0 << qint64(INT64_MAX) << 19;
        QTest::newRow("max plus one") << bytes("9223372036854775808") << 122 << qint64(0) << 19;
        QTest::newRow("min minus one") << bytes("-9223372036854775809") << 122 << qint64(0) << 20;
        // All 23 digits are consumed even after the overflow, so the end still points behind the
        // number.
        QTest::newRow("long overflow") << bytes("99999999999999999999999x") << 122 << qint64(0) << 23;
        QTest::newRow("plus refused") << bytes("+5") << 22 << qint64(0) << 0;
        QTest::newRow("octal without digit") << bytes("09") << 22 << qint64(0) << 1;
        // A prefix without digits is refused, but the end has already moved past it.
        QTest::newRow("bare prefix") << bytes("0x") << 22 << qint64(0) << 2;
        QTest::newRow("empty") << bytes("") << 22 << qint64(0) << 0;
        QTest::newRow("binary stops at 2") << bytes("%12") << 0 << qint64(1) << 2;
    }
    void ahtoll()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(qint64, value);
        QFETCH(int, endOffset);
        // A value that no row produces, to show that a failure leaves the caller's variable
        // untouched.
        int64_t got = 4242;
        const char* end = nullptr;
        QCOMPARE(bm_str_ahtoll_err(text.constData(), &got, &end), result);
        QCOMPARE(int(end - text.constData()), endOffset);
        QCOMPARE(qint64(got), result == 0 ? value : qint64(4242));
        // The short form turns a failure into 0, so its caller cannot tell it from the text "0".
        QCOMPARE(qint64(bm_str_ahtoll(text.constData())), result == 0 ? value : qint64(0));
    }

    // The same text is read both ways, so each limit is seen from both sides: 2147483648 is too
    // large for int but fits unsigned, and -1 the other way round.
    void ahtoiAndAhtou_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("intResult");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<int>("unsignedResult");
        QTest::addColumn<unsigned>("unsignedValue");
        QTest::newRow("small") << bytes("42") << 0 << 42 << 0 << 42u;
        QTest::newRow("minus one") << bytes("-1") << 0 << -1 << 122 << 0u;
        QTest::newRow("int max") << bytes("2147483647") << 0 << INT_MAX << 0 << 2147483647u;
        QTest::newRow("above int") << bytes("2147483648") << 122 << 0 << 0 << 2147483648u;
        QTest::newRow("int min") << bytes("-2147483648") << 0 << INT_MIN << 122 << 0u;
        // The bits would fit an int as -1, but the value is judged by its size and refused instead
        // of wrapping.
        QTest::newRow("unsigned max") << bytes("0xFFFFFFFF") << 122 << 0 << 0 << 4294967295u;
        QTest::newRow("above unsigned") << bytes("4294967296") << 122 << 0 << 122 << 0u;
        QTest::newRow("no digits") << bytes("z") << 22 << 0 << 22 << 0u;
    }
    void ahtoiAndAhtou()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, intResult);
        QFETCH(int, intValue);
        QFETCH(int, unsignedResult);
        QFETCH(unsigned, unsignedValue);
        // Both start at 0, which is also the expected value in the failing rows. The same column
        // then serves the short form, which returns 0 on failure.
        int i = 0;
        unsigned u = 0;
        QCOMPARE(bm_str_ahtoi_err(text.constData(), &i, nullptr), intResult);
        QCOMPARE(i, intValue);
        QCOMPARE(bm_str_ahtoi(text.constData()), intValue);
        QCOMPARE(bm_str_ahtou_err(text.constData(), &u, nullptr), unsignedResult);
        QCOMPARE(u, unsignedValue);
    }

    void runtimeConversions()
    {
        // A leading blank is passed over and reading stops at the first character that is not a
        // digit.
        QCOMPARE(bm_str_atoi(" 12x"), 12);
        QCOMPARE(bm_str_atol("-7"), -7L);
        QCOMPARE(qint64(bm_str_atoll("9223372036854775807")), qint64(INT64_MAX));
        QCOMPARE(bm_str_atof("1.5"), 1.5);
    }

    void numbersIgnoreTheDecimalComma()
    {
        // Qt applies the environment's locale; a decimal comma must not reach the library. The
        // German locale is compiled into a folder of this test, so no system locale is needed.
        QTemporaryDir locales;
        QVERIFY(locales.isValid());
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), { QStringLiteral("-i"), QStringLiteral("de_DE"),
                                                       QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                       locales.filePath(QStringLiteral("de_DE.UTF-8")) });
        // Compiling a locale can be slow, hence the long wait. The result is also false when the
        // tool cannot be started.
        QVERIFY(localedef.waitForFinished(120000));
        QCOMPARE(localedef.exitCode(), 0);
        // The C library looks for locales in this folder, so it must be set before setlocale()
        // asks for the name.
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        QVERIFY(setlocale(LC_NUMERIC, "de_DE.UTF-8"));
        char printed[8];
        snprintf(printed, sizeof printed, "%.1f", 1.5);
        QCOMPARE(QByteArray(printed), bytes("1,5")); // the fixture does change the runtime's view

        char out[BM_STR_FLOAT_SIZE];
        // Both results are kept and compared after the locale is back. A QCOMPARE failing here
        // would return with the comma still in force for later tests.
        const QByteArray formatted = bm_str_ftoa(1.5, out);
        const double read = bm_str_atof("2.25");
        setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
        QCOMPARE(formatted, bytes("1.500000"));
        QCOMPARE(read, 2.25);
    }

    void numberFormatting()
    {
        // The longest texts below have 20 characters, the lowest signed and the highest unsigned
        // 64-bit value, so with the NUL at least 21 bytes are needed.
        char out[BM_STR_INT_SIZE];
        QCOMPARE(QByteArray(bm_str_itoa(-42, out)), bytes("-42"));
        QCOMPARE(QByteArray(bm_str_uitoa(4294967295u, out)), bytes("4294967295"));
        QCOMPARE(QByteArray(bm_str_lltoa(INT64_MIN, out)), bytes("-9223372036854775808"));
        QCOMPARE(QByteArray(bm_str_ulltoa(UINT64_MAX, out)), bytes("18446744073709551615"));
        // The largest double stays inside the documented room.
        QByteArray wide(BM_STR_FLOAT_SIZE + 8, '#');
        // Written out in full, this number has a sign, 309 digits, a point and six decimals: 317
        // characters and the NUL.
        bm_str_ftoa(-1.7976931348623157e308, wide.data());
        // The last 8 bytes lie behind the documented size and must keep their filler.
        QCOMPARE(wide.mid(BM_STR_FLOAT_SIZE), QByteArray(8, '#'));
        QVERIFY(QByteArray(wide.constData()).startsWith("-179769313486231570"));
        QCOMPARE(QByteArray(bm_str_ftoa(0.25, wide.data())), bytes("0.250000"));
    }

    // The result follows strcmp: 0 for a match and 1 otherwise. The whole text has to be covered,
    // so a pattern that matches just the beginning fails.
    void wildcard_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::newRow("a*c abc") << bytes("a*c") << bytes("abc") << 0;
        QTest::newRow("a*c ac") << bytes("a*c") << bytes("ac") << 0;
        QTest::newRow("a*c ab") << bytes("a*c") << bytes("ab") << 1;
        QTest::newRow("a?c abc") << bytes("a?c") << bytes("abc") << 0;
        QTest::newRow("a?c ac") << bytes("a?c") << bytes("ac") << 1;
        QTest::newRow("escaped star") << bytes("a\\*") << bytes("a*") << 0;
        QTest::newRow("escaped star literal only") << bytes("a\\*") << bytes("ab") << 1;
        QTest::newRow("final star empty rest") << bytes("a*") << bytes("a") << 0;
        // The second star has nothing left to take, which must still count as a match.
        QTest::newRow("double star") << bytes("a**") << bytes("a") << 0;
        QTest::newRow("inner double star") << bytes("a**c") << bytes("abbc") << 0;
        QTest::newRow("star alone") << bytes("*") << bytes("") << 0;
        QTest::newRow("exact") << bytes("abc") << bytes("abc") << 0;
        QTest::newRow("text longer") << bytes("ab") << bytes("abc") << 1;
        QTest::newRow("pattern longer") << bytes("abc") << bytes("ab") << 1;
        QTest::newRow("star then missing") << bytes("*x") << bytes("abc") << 1;
        // The last star must not settle for the first b, since "zb" would be left over. It has to
        // go on to the final one.
        QTest::newRow("backtracking") << bytes("*a*b") << bytes("xaybzb") << 0;
        QTest::newRow("escaped question") << bytes("\\?") << bytes("x") << 1;

        // Star-heavy patterns, where a later star must take up what an earlier one left.
        const QByteArray stars = QByteArray("*?").repeated(15) + "**?*X";
        // The pattern has 15 * 2 + 5 = 35 bytes with 16 question marks and an X, so it needs at
        // least 17 characters. Here 21 are enough in number but lack the X.
        QTest::newRow("35-byte pattern, no X") << stars << QByteArray(21, 'a') << 1;
        QTest::newRow("35-byte pattern, X last") << stars << QByteArray(20, 'a') + "X" << 0;
        // 15 letters and the X make 16 characters, one below the 17 needed.
        QTest::newRow("35-byte pattern, text one short") << stars << QByteArray(15, 'a') + "X" << 1;
        QTest::newRow("stars and questions need three") << bytes("*?*?*?") << bytes("ab") << 1;
        QTest::newRow("stars and questions take three") << bytes("*?*?*?") << bytes("abc") << 0;
        // The four letters can be placed in many ways among the 27, and none of them helps because
        // the text has no b.
        QTest::newRow("repeated letter never ends in b")
            << bytes("*a*a*a*a*b") << QByteArray(27, 'a') << 1;
        QTest::newRow("repeated letter ends in b")
            << bytes("*a*a*a*a*b") << bytes("aaaaaaaaab") << 0;
        QTest::newRow("stars between letters") << bytes("a*b*c*d") << bytes("abcd") << 0;
        QTest::newRow("letters out of order") << bytes("a*b*c*d") << bytes("adcb") << 1;
        // The escaped star stands for itself, so the pattern asks for a text with a star somewhere
        // in it.
        QTest::newRow("escaped star between stars") << bytes("*\\**") << bytes("ab*cd") << 0;
        QTest::newRow("escaped star missing") << bytes("*\\**") << bytes("abcd") << 1;
        QTest::newRow("stars around question, empty") << bytes("**?**") << bytes("") << 1;
        QTest::newRow("stars around question, one") << bytes("**?**") << bytes("x") << 0;
        QTest::newRow("star question letter") << bytes("*?x") << bytes("xx") << 0;
        QTest::newRow("star question letter, too short") << bytes("*?x") << bytes("x") << 1;
        // The second "ab" must lie at the very end, so the last star has to take up the pairs in
        // between. The next text ends in a single a and has no such ending.
        QTest::newRow("repeated tail") << bytes("*ab*ab") << bytes("abababab") << 0;
        QTest::newRow("repeated tail cut") << bytes("*ab*ab") << bytes("ababa") << 1;
        QTest::newRow("question then star, empty") << bytes("?*") << bytes("") << 1;
        // The a is the last character, which leaves nothing for the question mark.
        QTest::newRow("letter and one more at the end") << bytes("*a?") << bytes("ba") << 1;
        QTest::newRow("letter and one more inside") << bytes("*a?") << bytes("bab") << 0;
    }
    void wildcard()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QCOMPARE(bm_str_wildcard_strcmp(pattern.constData(), text.constData()), result);
    }

    void wildcardsPresent_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<int>("present");
        QTest::newRow("none") << bytes("abc") << 0;
        QTest::newRow("star") << bytes("a*") << 1;
        QTest::newRow("question") << bytes("?") << 1;
        QTest::newRow("escaped") << bytes("a\\*\\?") << 0;
        // The pattern holds two backslashes and a star. The first backslash escapes the second, so
        // the star is a live wildcard.
        QTest::newRow("escaped backslash then star") << bytes("\\\\*") << 1;
        // Nothing follows the backslash, so the scan must end at the NUL and not step over it as
        // an escaped character.
        QTest::newRow("trailing backslash") << bytes("a\\") << 0;
    }
    void wildcardsPresent()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(int, present);
        QCOMPARE(bm_str_wildcards_present(pattern.constData()), present);
    }

    void tokenize_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<QByteArray>>("tokens");
        QTest::newRow("quotes") << bytes("one \"two three\" 'four'") << 0
                                << QList<QByteArray>{ "one", "two three", "four" };
        QTest::newRow("blanks around") << bytes("  a\t b  ") << 0 << QList<QByteArray>{ "a", "b" };
        // Quotes make an empty token, while plain blanks make none.
        QTest::newRow("empty quoted") << bytes("\"\" x") << 0 << QList<QByteArray>{ "", "x" };
        // Inside double quotes a single quote is an ordinary character.
        QTest::newRow("other quote inside") << bytes("\"it's\"") << 0 << QList<QByteArray>{ "it's" };
        // An open quote fails the whole text: the finished token a is not handed over either.
        QTest::newRow("unclosed") << bytes("a \"b c") << 28673 << QList<QByteArray>();
        QTest::newRow("nothing") << bytes("   ") << 0 << QList<QByteArray>();
    }
    void tokenize()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QList<QByteArray>, tokens);
        // Both outputs start with values no call would return, so the test sees that they are set
        // on success, on failure and for a blank text.
        char** list = reinterpret_cast<char**>(0x1);
        unsigned count = 77;
        QCOMPARE(bm_str_tokenize(text.constData(), &list, &count), result);
        QCOMPARE(count, unsigned(tokens.size()));
        // Without tokens the list is null and there is nothing to release, whether the call failed
        // or the text was blank.
        if (tokens.isEmpty()) {
            QCOMPARE(list, nullptr);
            return;
        }
        for (int i = 0; i < tokens.size(); ++i)
            QCOMPARE(QByteArray(list[i]), tokens[i]);
        // One call gives back the list together with its tokens.
        QCOMPARE(bm_str_tokcleanup(list), 0);
    }

    void tokenizeLimit()
    {
        QByteArray many;
        // Exactly the permitted number of tokens must pass. The text ends in a blank, so the word
        // added later becomes one more token and not part of the last.
        for (int i = 0; i < BM_STR_MAX_TOKENS; ++i)
            many += "t ";
        char** list = nullptr;
        unsigned count = 0;
        QCOMPARE(bm_str_tokenize(many.constData(), &list, &count), 0);
        QCOMPARE(count, unsigned(BM_STR_MAX_TOKENS));
        // Released before the next call overwrites the pointer.
        bm_str_tokcleanup(list);
        many += "last";
        QCOMPARE(bm_str_tokenize(many.constData(), &list, &count), 28673);
        QCOMPARE(count, 0u);
        QCOMPARE(list, nullptr);
    }

    void base16()
    {
        QCOMPARE(QByteArray(bm_str_hex_chars), bytes("0123456789ABCDEF"));
        QCOMPARE(QByteArray(bm_str_hex_lc_chars), bytes("0123456789abcdef"));
        int mapped = 0;
        for (int c = 0; c < 256; ++c)
            mapped += _bm_str_base16_lookup[c] != 0xFF;
        // Ten digits and the letters a to f in both cases make 22 entries, and all others hold
        // 0xFF.
        QCOMPARE(mapped, 22);
        QCOMPARE(int(_bm_str_base16_lookup['f']), 15);

        const unsigned char raw[] = { 0x00, 0xAB, 0x7F };
        char out[7];
        // Three bytes need six digits and a NUL. With room for 6 the call refuses and does not
        // shorten the output.
        QCOMPARE(bm_str_buf_to_base16(raw, 3, out, 6), 28677);
        QCOMPARE(bm_str_buf_to_base16(raw, 3, out, 7), 0);
        QCOMPARE(QByteArray(out), bytes("00AB7F"));
    }

    // The written count is not a success sign: it keeps its 99 when the length is odd, and gives
    // the decoded size when there is no room or a bad character turns up.
    void base16ToBuf_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<unsigned>("written");
        QTest::addColumn<QByteArray>("expected");
        // Three bytes fill a room of 3 exactly, so no NUL is added behind decoded bytes.
        QTest::newRow("mixed case") << bytes("00aB7f") << 3u << 0 << 3u << QByteArray("\x00\xAB\x7F", 3);
        QTest::newRow("odd") << bytes("abc") << 8u << 22 << 99u << QByteArray();
        QTest::newRow("no room") << bytes("0011") << 1u << 28677 << 2u << QByteArray();
        QTest::newRow("bad char") << bytes("0g") << 8u << 22 << 1u << QByteArray();
    }
    void base16ToBuf()
    {
        QFETCH(QByteArray, hex);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(unsigned, written);
        QFETCH(QByteArray, expected);
        QByteArray out(16, '#');
        unsigned n = 99;
        QCOMPARE(bm_str_base16_to_buf(hex.constData(), -1, out.data(), size, &n), result);
        QCOMPARE(n, written);
        if (result == 0)
            QCOMPARE(out.left(expected.size()), expected);
        // The first byte behind the permitted size must keep its filler.
        QCOMPARE(out.at(int(size)), '#');
    }

    void base64Encode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("standard");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("abc") << bytes("abc") << bytes("YWJj") << bytes("YWJj");
        QTest::newRow("ab") << bytes("ab") << bytes("YWI=") << bytes("YWI");
        QTest::newRow("a") << bytes("a") << bytes("YQ==") << bytes("YQ");
        // These three bytes split into the values 62, 62, 63 and 63, the two places where the
        // alphabets differ.
        QTest::newRow("alphabet ends") << QByteArray("\xFB\xEF\xFF", 3) << bytes("++//") << bytes("--__");
        QTest::newRow("four") << bytes("abcd") << bytes("YWJjZA==") << bytes("YWJjZA");
    }
    void base64Encode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, standard);
        QFETCH(QByteArray, url);
        char out[32];
        const unsigned n = unsigned(input.size());
        // Each started group of three bytes becomes four characters: for 4 bytes this is 4 * (6 /
        // 3) = 8, and the NUL makes 9.
        const unsigned room = 4 * ((n + 2) / 3);
        QCOMPARE(bm_str_buf_to_base64(input.constData(), n, out, room), 28677);
        QCOMPARE(bm_str_buf_to_base64(input.constData(), n, out, room + 1), 0);
        QCOMPARE(QByteArray(out), standard);
        // The url form is refused with the same room although it writes no padding. For one byte,
        // "YQ" and its NUL would fit in 4, yet 5 are asked for.
        QCOMPARE(bm_str_buf_to_base64url(input.constData(), n, out, room), 28677);
        QCOMPARE(bm_str_buf_to_base64url(input.constData(), n, out, room + 1), 0);
        QCOMPARE(QByteArray(out), url);

        // Round trips through each decoder.
        char back[32];
        unsigned written = 0;
        QCOMPARE(bm_str_base64_to_buf(standard.constData(), unsigned(standard.size()), back, sizeof back, &written), 0);
        // The length is passed because decoded data may hold any byte, including NUL.
        QCOMPARE(QByteArray(back, int(written)), input);
        QCOMPARE(bm_str_base64url_to_buf(url.constData(), unsigned(url.size()), back, sizeof back, &written), 0);
        QCOMPARE(QByteArray(back, int(written)), input);
    }

    // Having no input bytes is an error for both forms and does not yield an empty text.
    void base64EncodeRefusesEmpty()
    {
        char out[8];
        QCOMPARE(bm_str_buf_to_base64("", 0, out, sizeof out), 22);
        QCOMPARE(bm_str_buf_to_base64url("", 0, out, sizeof out), 22);
    }

    // The strict form skips white space and refuses other foreign characters; the mime form skips
    // those too. For "YQ==YWJj" the strict form decodes two groups, a and abc. The lenient one
    // drops the padding and reads YQYW and Jj, which gives the bytes 61 06 16 and 26 in hex.
    void base64Decode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("strictResult");
        QTest::addColumn<QByteArray>("strictBytes");
        QTest::addColumn<int>("mimeResult");
        QTest::addColumn<QByteArray>("mimeBytes");
        QTest::newRow("plain") << bytes("YWJj") << 8u << 0 << bytes("abc") << 0 << bytes("abc");
        QTest::newRow("padded") << bytes("YWI=") << 8u << 0 << bytes("ab") << 0 << bytes("ab");
        QTest::newRow("line breaks") << bytes("YW\r\nJj\tYQ ==") << 8u << 0 << bytes("abca") << 0 << bytes("abca");
        QTest::newRow("noise") << bytes("YW*Jj") << 8u << 22 << bytes("") << 0 << bytes("abc");
        // The mime form fills up the missing padding itself.
        QTest::newRow("unpadded end") << bytes("YWI") << 8u << 22 << bytes("") << 0 << bytes("ab");
        // One character carries 6 bits, too few for a byte, so even the lenient form refuses.
        QTest::newRow("second is pad") << bytes("Y===") << 8u << 22 << bytes("") << 22 << bytes("");
        // The lenient form passes over inner padding, so the groups shift.
        QTest::newRow("padded group inside") << bytes("YQ==YWJj") << 8u << 0 << bytes("aabc") << 0
                                             << QByteArray("a\x06\x16&");
        // A group of nothing but padding ends the data without an error.
        QTest::newRow("stops at pad group") << bytes("YWJj====") << 8u << 0 << bytes("abc") << 0 << bytes("abc");
        // The strict form wants more room than the three decoded bytes, while the mime form fills
        // the buffer to its last byte.
        QTest::newRow("strict room") << bytes("YWJj") << 3u << 28677 << bytes("") << 0 << bytes("abc");
        // The text decodes to six bytes. The mime form keeps the four that fit and reports the
        // cut, so its output is also compared on failure.
        QTest::newRow("mime full") << bytes("YWJjYWJj") << 4u << 28677 << bytes("") << 28677 << bytes("abca");
    }
    void base64Decode()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, size);
        QFETCH(int, strictResult);
        QFETCH(QByteArray, strictBytes);
        QFETCH(int, mimeResult);
        QFETCH(QByteArray, mimeBytes);
        QByteArray out(16, '#');
        unsigned written = 0;
        QCOMPARE(bm_str_base64_to_buf(text.constData(), unsigned(text.size()), out.data(), size, &written),
                 strictResult);
        if (strictResult == 0)
            QCOMPARE(out.left(int(written)), strictBytes);
        QCOMPARE(out.at(int(size)), '#');
        // The buffer is refilled so that bytes from the strict call cannot pass for output of the
        // second one.
        out.fill('#');
        written = 0;
        QCOMPARE(bm_str_mime_base64_to_buf(text.constData(), unsigned(text.size()), out.data(), size, &written),
                 mimeResult);
        QCOMPARE(out.left(int(written)), mimeBytes);
        QCOMPARE(out.at(int(size)), '#');
    }

    void base64UrlDecode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("two chars") << bytes("YQ") << 4u << 0 << bytes("a");
        QTest::newRow("url chars") << bytes("--__") << 4u << 0 << QByteArray("\xFB\xEF\xFF", 3);
        // The lengths 1 and 5 leave a single character over, whose 6 bits do not make a byte.
        QTest::newRow("one char") << bytes("Y") << 8u << 22 << QByteArray();
        QTest::newRow("five chars") << bytes("YWJjZ") << 8u << 22 << QByteArray();
        // The standard alphabet's characters are foreign here, just as the url ones are foreign to
        // the standard check in base64Pieces().
        QTest::newRow("standard char") << bytes("++//") << 8u << 22 << QByteArray();
        QTest::newRow("padding refused") << bytes("YQ==") << 8u << 22 << QByteArray();
        // As in the strict standard form, room for exactly the three decoded bytes is refused.
        QTest::newRow("no room") << bytes("YWJj") << 3u << 28677 << QByteArray();
    }
    void base64UrlDecode()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        QByteArray out(16, '#');
        unsigned written = 0;
        QCOMPARE(bm_str_base64url_to_buf(text.constData(), unsigned(text.size()), out.data(), size, &written),
                 result);
        if (result == 0)
            QCOMPARE(out.left(int(written)), expected);
        QCOMPARE(out.at(int(size)), '#');
    }

    void base64Pieces()
    {
        QCOMPARE(bm_str_base64_valid_char('+'), 1);
        QCOMPARE(bm_str_base64_valid_char('-'), 0);
        // Padding does not count as an alphabet character, so code that looks for data has to
        // treat it separately.
        QCOMPARE(bm_str_base64_valid_char('='), 0);
        QCOMPARE(bm_str_base64_valid_char(0), 0);

        const char text[] = "a\n=b";
        const char* p = text;
        char group[4];
        // With 1 as the last argument the line break and the padding are passed over, and the two
        // missing places are filled with '='. With 0, below, the same four characters are taken as
        // they stand.
        QCOMPARE(bm_str_base64_next_chars(group, &p, text + 4, 1), 0);
        QCOMPARE(QByteArray(group, 4), bytes("ab=="));
        // The call receives the pointer's address and may move it, so it is set back to the start.
        p = text;
        QCOMPARE(bm_str_base64_next_chars(group, &p, text + 4, 0), 0);
        QCOMPARE(QByteArray(group, 4), bytes("a\n=b"));

        unsigned char out[2];
        unsigned char* o = out;
        // The third argument marks the end of the room. Two decoded bytes fit exactly and move the
        // write position by 2.
        QCOMPARE(bm_str_base64_chars_to_buf("YWI=", &o, out + 2), 0);
        QCOMPARE(o - out, 2);
        o = out;
        // This group holds three bytes, one more than the room allows.
        QCOMPARE(bm_str_base64_chars_to_buf("YWJj", &o, out + 2), 28677);
        o = out;
        QCOMPARE(bm_str_base64_chars_to_buf("Y*==", &o, out + 2), 22);
    }
};

// The generated .moc file must come after the class, because Q_OBJECT is used in a source file
// here.
SKYLET_TEST_MAIN(TestBmStr)
#include "tst_bm_str.moc"
