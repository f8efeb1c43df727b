/*
 * Checks the bm string functions that convert between UTF-8 and UTF-16, measure, validate and
 * repair text, working from tables of hand-picked byte sequences. Qt Test runs each _data method
 * first, then the test of the same name once per row. The rows pin down the result code, the size
 * reported back and the text produced, at the edges of well-formed UTF-8. Output buffers are
 * filled with a marker value before many of the calls, so that a write which should not happen
 * shows up.
 */
#include "TestMain.h"

#include <bm/bm.h>

#include <vector>

// Test data is written as byte strings; these turn them into the library's types.
static QByteArray bytes(const char* text)
{
    // The text ends at its first zero byte, so a row cannot hold an embedded NUL.
    return QByteArray(text);
}

// The appended zero ends the string, since the conversion functions are given no length for their
// source.
static std::vector<bm_wchar_t> units(std::initializer_list<unsigned> list)
{
    std::vector<bm_wchar_t> v;
    for (unsigned u : list)
        v.push_back(static_cast<bm_wchar_t>(u));
    v.push_back(0);
    return v;
}

class TestBmUtf8 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sizes are in bytes and include the terminator: "A" needs two units, so 4 bytes. Only a
    // buffer that is too small (122) changes the size, to the one needed; success and malformed
    // input (22) leave it as passed, as "e acute" shows with 8 in and 8 out although 4 are used.
    void toUtf16_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<unsigned>("sizeAfter");
        QTest::addColumn<QList<unsigned>>("expected");
        QTest::newRow("A too small") << bytes("A") << 0 << 2u << 122 << 4u << QList<unsigned>();
        QTest::newRow("A fits") << bytes("A") << 0 << 4u << 0 << 4u << QList<unsigned>{ 'A' };
        QTest::newRow("size query") << bytes("ab") << 0 << 0u << 122 << 6u << QList<unsigned>();
        QTest::newRow("empty") << bytes("") << 0 << 2u << 0 << 2u << QList<unsigned>();
        QTest::newRow("e acute") << bytes("\xC3\xA9") << 0 << 8u << 0 << 8u << QList<unsigned>{ 0xE9 };
        QTest::newRow("euro") << bytes("\xE2\x82\xAC") << 0 << 8u << 0 << 8u << QList<unsigned>{ 0x20AC };
        // A four-byte sequence becomes two units, which with the terminator take 6 bytes. The next
        // row offers 4 and is told 6.
        QTest::newRow("U+1F600 pair") << bytes("\xF0\x9F\x98\x80") << 0 << 6u << 0 << 6u
                                      << QList<unsigned>{ 0xD83D, 0xDE00 };
        QTest::newRow("pair needs 6") << bytes("\xF0\x9F\x98\x80") << 0 << 4u << 122 << 6u
                                      << QList<unsigned>();
        // C0 80 would decode to zero, which has a one-byte form, so it is refused as over-long.
        QTest::newRow("over-long NUL") << bytes("\xC0\x80") << 0 << 16u << 22 << 16u << QList<unsigned>();
        // ED A0 80 decodes to D800, half of a surrogate pair. It is refused in mode 0 and in mode
        // 1 alike, whereas the other direction accepts a lone surrogate in mode 1.
        QTest::newRow("surrogate strict") << bytes("\xED\xA0\x80") << 0 << 16u << 22 << 16u
                                          << QList<unsigned>();
        QTest::newRow("surrogate lenient") << bytes("\xED\xA0\x80") << 1 << 16u << 22 << 16u
                                           << QList<unsigned>();
        // F4 90 80 80 decodes to 110000 hex, one past the last code point.
        QTest::newRow("above U+10FFFF") << bytes("\xF4\x90\x80\x80") << 1 << 16u << 22 << 16u
                                        << QList<unsigned>();
        QTest::newRow("cut short") << bytes("a\xE2\x82") << 0 << 16u << 22 << 16u << QList<unsigned>();
        QTest::newRow("stray continuation") << bytes("\x80") << 0 << 16u << 22 << 16u
                                            << QList<unsigned>();
    }
    void toUtf16()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, mode);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(unsigned, sizeAfter);
        QFETCH(QList<unsigned>, expected);
        // The fill value lets the failure branch below see that the first unit was left alone.
        std::vector<bm_wchar_t> out(16, 0x7777);
        // A size of 0 goes with a null destination, which is how a caller asks for the size
        // needed.
        QCOMPARE(bm_utf8_to_utf16(text.constData(), mode, size ? out.data() : nullptr, &size), result);
        QCOMPARE(size, sizeAfter);
        if (result == 0) {
            for (int i = 0; i < expected.size(); ++i)
                QCOMPARE(unsigned(out[i]), expected[i]);
            // The terminator is checked by itself, because bm_utf16_len below depends on it.
            QCOMPARE(unsigned(out[expected.size()]), 0u);
            QCOMPARE(bm_utf16_len(out.data()), unsigned(expected.size()));
        } else {
            QCOMPARE(unsigned(out[0]), 0x7777u);
        }
    }

    // Here too the size counts the terminator: "hi" needs 3 bytes, and a surrogate pair needs four
    // plus one. Mode 1 writes a lone surrogate as a three-byte sequence, so DC00 becomes ED B0 80;
    // mode 0 answers 22.
    void toUtf8_data()
    {
        QTest::addColumn<QList<unsigned>>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<unsigned>("sizeAfter");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QList<unsigned>{ 'h', 'i' } << 0 << 3u << 0 << 3u << bytes("hi");
        QTest::newRow("too small") << QList<unsigned>{ 'h', 'i' } << 0 << 2u << 122 << 3u << bytes("");
        QTest::newRow("two and three bytes") << QList<unsigned>{ 0xE9, 0x20AC } << 0 << 16u << 0 << 16u
                                             << bytes("\xC3\xA9\xE2\x82\xAC");
        QTest::newRow("pair back") << QList<unsigned>{ 0xD83D, 0xDE00 } << 0 << 5u << 0 << 5u
                                   << bytes("\xF0\x9F\x98\x80");
        QTest::newRow("lone low strict") << QList<unsigned>{ 0xDC00 } << 0 << 16u << 22 << 16u << bytes("");
        QTest::newRow("lone low lenient") << QList<unsigned>{ 0xDC00 } << 1 << 16u << 0 << 16u
                                          << bytes("\xED\xB0\x80");
        // The expected literal is split because a hex escape takes every hex digit that follows,
        // and the "a" would become part of it.
        QTest::newRow("lone high lenient") << QList<unsigned>{ 0xD800, 'a' } << 1 << 16u << 0 << 16u
                                           << bytes("\xED\xA0\x80" "a");
        QTest::newRow("high at end strict") << QList<unsigned>{ 'a', 0xD800 } << 0 << 16u << 22 << 16u
                                            << bytes("");
    }
    void toUtf8()
    {
        QFETCH(QList<unsigned>, text);
        QFETCH(int, mode);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(unsigned, sizeAfter);
        QFETCH(QByteArray, expected);
        std::vector<bm_wchar_t> in;
        for (unsigned u : text)
            in.push_back(bm_wchar_t(u));
        in.push_back(0);
        char out[16];
        memset(out, 'x', sizeof out);
        QCOMPARE(bm_utf16_to_utf8(in.data(), mode, out, &size), result);
        QCOMPARE(size, sizeAfter);
        // Reading out as a C string also needs the terminator to be in place, since the rest of
        // the buffer is filled with 'x'.
        if (result == 0)
            QCOMPARE(QByteArray(out), expected);
        else
            QCOMPARE(out[0], 'x');
    }

    void strictForms()
    {
        bm_wchar_t out[4];
        unsigned size = sizeof out;
        // The two wchar forms take no mode and refuse lone surrogates, as mode 0 does.
        QCOMPARE(bm_utf8_to_wchar("\xED\xA0\x80", out, &size), 22);
        auto lone = units({ 0xDC00 });
        char text[8];
        size = sizeof text;
        QCOMPARE(bm_wchar_to_utf8(lone.data(), text, &size), 22);
        QCOMPARE(bm_utf8_to_utf16(nullptr, 0, out, &size), 22);
        // A null destination is malformed use when the size is not zero. With size 0 the same call
        // is a size query and gives 122.
        QCOMPARE(bm_utf8_to_utf16("a", 0, nullptr, &size), 22);
        // The length counts bytes, not characters: two for the accented letter and one for the
        // "x".
        QCOMPARE(bm_utf8_len("\xC3\xA9x"), 3u);
        QCOMPARE(bm_utf8_len(nullptr), 0u);
        QCOMPARE(bm_utf16_len(nullptr), 0u);
    }

    // Text is read up to its terminator or the limit, whichever comes first. Text that goes on
    // past the limit is invalid, and the well-formed length then stops before a sequence the limit
    // would cut: "a" plus a three-byte sequence with limit 3 gives 1.
    void validity_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("limit");
        QTest::addColumn<int>("valid");
        QTest::addColumn<unsigned>("wellFormed");
        QTest::newRow("empty") << bytes("") << 10u << 1 << 0u;
        QTest::newRow("ascii") << bytes("abc") << 10u << 1 << 3u;
        QTest::newRow("over limit") << bytes("abc") << 2u << 0 << 2u;
        QTest::newRow("sequence across limit") << bytes("a\xE2\x82\xAC") << 3u << 0 << 1u;
        QTest::newRow("euro") << bytes("a\xE2\x82\xAC") << 4u << 1 << 4u;
        QTest::newRow("over-long") << bytes("a\xC0\x80") << 10u << 0 << 1u;
        QTest::newRow("surrogate") << bytes("\xED\xA0\x80z") << 10u << 0 << 0u;
        QTest::newRow("F4 90") << bytes("ok\xF4\x90\x80\x80") << 10u << 0 << 2u;
        QTest::newRow("F4 8F") << bytes("\xF4\x8F\xBF\xBF") << 10u << 1 << 4u;
        // E0 9F 80 would decode to 7C0 hex, which fits in two bytes, so it is over-long.
        QTest::newRow("E0 low second") << bytes("\xE0\x9F\x80") << 10u << 0 << 0u;
        QTest::newRow("five-byte form") << bytes("\xF8\x88\x80\x80\x80") << 10u << 0 << 0u;
        QTest::newRow("cut") << bytes("ab\xC3") << 10u << 0 << 2u;
    }
    void validity()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, limit);
        QFETCH(int, valid);
        QFETCH(unsigned, wellFormed);
        QCOMPARE(bm_utf8_is_valid(text.constData(), limit), valid);
        QCOMPARE(bm_utf8_well_formed_length(text.constData(), limit), wellFormed);
    }

    // The pointer marks the last byte that still fitted, not the one that broke the sequence: a
    // bad second byte gives offset 0, a bad third gives 1. A bad first byte is marked itself, and
    // with nothing remaining the answer is null.
    void findInvalidByte_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("remaining");
        QTest::addColumn<int>("offset"); // -1: legal
        QTest::newRow("ascii") << bytes("a") << 1u << -1;
        QTest::newRow("complete") << bytes("\xE2\x82\xAC") << 3u << -1;
        QTest::newRow("bad first") << bytes("\xFF") << 1u << 0;
        QTest::newRow("C1 first") << bytes("\xC1\x81") << 2u << 0;
        QTest::newRow("bad second") << bytes("\xE2\x41") << 2u << 0;
        QTest::newRow("bad third") << bytes("\xE2\x82\x41") << 3u << 1;
        QTest::newRow("short of remaining") << bytes("\xE2\x82\xAC") << 2u << 1;
        QTest::newRow("zero remaining") << bytes("\xFF") << 0u << -1;
    }
    void findInvalidByte()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, remaining);
        QFETCH(int, offset);
        const char* hit = bm_utf8c_find_invalid_byte(text.constData(), remaining);
        QCOMPARE(hit ? int(hit - text.constData()) : -1, offset);
    }

    // Only an incomplete sequence at the very end is cut off. Continuation bytes with no lead byte
    // before them give 22 and leave the text as it was.
    void trimTrailingPartial_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << bytes("") << 0 << bytes("");
        QTest::newRow("ascii") << bytes("ab") << 0 << bytes("ab");
        QTest::newRow("E2 82 cut") << bytes("x\xE2\x82") << 0 << bytes("x");
        QTest::newRow("euro kept") << bytes("x\xE2\x82\xAC") << 0 << bytes("x\xE2\x82\xAC");
        QTest::newRow("lone lead") << bytes("ab\xC3") << 0 << bytes("ab");
        QTest::newRow("ascii before continuation") << bytes("a\x80") << 22 << bytes("a\x80");
        QTest::newRow("only continuation") << bytes("\x80\x80") << 22 << bytes("\x80\x80");
    }
    void trimTrailingPartial()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        QByteArray buffer = text;
        // Starts at 0 although the text may be longer: the function reports the new length here
        // and does not read the old one from it.
        unsigned length = 0;
        QCOMPARE(bm_utf8_trim_trailing_partial(buffer.data(), &length), result);
        QCOMPARE(QByteArray(buffer.constData()), expected);
        if (result == 0)
            QCOMPARE(length, unsigned(expected.size()));
    }

    // The size passed in includes room for the terminator, but the one handed back does not:
    // "abcdef" with 4 leaves "abc" and 3. When room runs out the result is 28677, and the output
    // ends before a sequence or replacement that does not fit whole.
    void replaceInvalid_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("replacement"); // empty: the default
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("default replacement") << bytes("a\xFF" "b") << QByteArray() << 16u << 0
                                             << bytes("a\xEF\xBF\xBD" "b");
        // The cut sequence E2 82 is replaced once, not once per byte.
        QTest::newRow("own replacement") << bytes("a\xE2\x82" "b") << bytes("?") << 16u << 0
                                         << bytes("a?b");
        QTest::newRow("legal kept") << bytes("\xC3\xA9t\xC3\xA9") << QByteArray() << 16u << 0
                                    << bytes("\xC3\xA9t\xC3\xA9");
        QTest::newRow("empty") << bytes("") << QByteArray() << 4u << 0 << bytes("");
        QTest::newRow("room runs out") << bytes("abcdef") << QByteArray() << 4u << 28677 << bytes("abc");
        QTest::newRow("no room for replacement") << bytes("ab\xFF") << QByteArray() << 5u << 28677
                                                 << bytes("ab");
        QTest::newRow("sequence not split") << bytes("a\xE2\x82\xAC") << QByteArray() << 4u << 28677
                                            << bytes("a");
    }
    void replaceInvalid()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, replacement);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        QByteArray out(32, 'x');
        unsigned n = size;
        QCOMPARE(bm_utf8_replace_invalid_sequence(out.data(), text.constData(), &n,
                                                  replacement.isEmpty() ? nullptr : replacement.constData(),
                                                  unsigned(replacement.size())),
                 result);
        QCOMPARE(QByteArray(out.constData()), expected);
        QCOMPARE(n, unsigned(expected.size()));
        // The byte just past the stated size must still hold the fill value, so an overrun by the
        // terminator is caught.
        QCOMPARE(out.at(int(size)), 'x');
    }

    void replaceInvalidRefuses()
    {
        char out[4];
        // Size 0 has no room even for the terminator, so the call is refused instead of being cut
        // short.
        unsigned size = 0;
        QCOMPARE(bm_utf8_replace_invalid_sequence(out, "a", &size, nullptr, 0), 22);
        size = 4;
        QCOMPARE(bm_utf8_replace_invalid_sequence(out, nullptr, &size, nullptr, 0), 22);
    }
};

SKYLET_TEST_MAIN(TestBmUtf8)
#include "tst_bm_utf8.moc"
