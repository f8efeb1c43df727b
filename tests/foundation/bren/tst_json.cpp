/*
 * Pins down both directions of the JSON code: a lenient decoder that turns text into a QVariant
 * tree, and an encoder with a fixed layout. Most tests are tables, with decoded trees compared
 * through a typed text form and encoded bytes also handed to Qt's strict parser. The smaller
 * steps, such as token reading and number scanning, are tested alone as well, because they pass a
 * shared index along and each must leave it exactly where the next one starts. Several decoder
 * rows record tolerance of malformed input, so a stricter decoder would fail them.
 */
#include "TestMain.h"

#include <bren/Json.h>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace Bren;

namespace {

// A typed text form of a decoded tree, so that a number text and a number, or an empty map and
// an invalid value, never compare equal by accident.
QString describe(const QVariant& v)
{
    // The exact type id decides, not whether a conversion exists. A type the decoder is not
    // expected to produce falls to the default and shows up as a question mark with its name, so
    // it cannot match an expected tree by chance.
    switch (v.typeId()) {
    case QMetaType::UnknownType: return "null";
    case QMetaType::Bool: return v.toBool() ? "true" : "false";
    case QMetaType::QString: {
        QString s = v.toString();
        // A NUL would be invisible in a failure message and would cut an expected literal short,
        // so it is written out.
        s.replace(QChar(0), "<NUL>");
        return "s'" + s + "'";
    }
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << describe(item);
        return "[" + items.join(",") + "]";
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = v.toMap();
        // A QVariantMap iterates in key order, so the text does not depend on the order of keys in
        // the input.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + "=" + describe(it.value());
        return "{" + items.join(",") + "}";
    }
    default: return QString("?") + v.typeName();
    }
}

// A type known to QVariant but with no conversion to a string, used to make the encoder fail.
struct NoTextForm
{
    int x = 0;
};

} // namespace

Q_DECLARE_METATYPE(NoTextForm)

class TestJson : public QObject
{
    Q_OBJECT

private:
    // Wrapping the text in brackets lets a bare scalar such as null pass the check as [null]. A
    // failed check returns only from this helper: the test is marked as failed, but its caller
    // runs on.
    static void verifyValidJson(const QByteArray& encoded)
    {
        // The checker only takes arrays and objects at the top.
        QJsonParseError error;
        QJsonDocument::fromJson("[" + encoded + "]", &error);
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(error.errorString() + ": " + QString::fromUtf8(encoded)));
    }

private Q_SLOTS:
    // The tree column holds for failures too. A failure before any container opens gives null,
    // while one inside a container gives that container's empty form, so the result alone does not
    // tell failure from an empty list or map; the flag does.
    void decodeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("tree");

        QTest::newRow("empty") << "" << false << "null";
        QTest::newRow("only blanks") << " \t\r\n" << false << "null";
        QTest::newRow("number stays text") << "{\"a\":5}" << true << "{a=s'5'}";
        QTest::newRow("keys sorted") << "{\"b\":1,\"a\":2}" << true << "{a=s'2',b=s'1'}";
        QTest::newRow("last key wins") << "{\"a\":1,\"a\":2}" << true << "{a=s'2'}";
        QTest::newRow("leading plus") << "+5" << false << "null";
        QTest::newRow("lone minus") << "-" << true << "s'-'";
        QTest::newRow("unchecked number") << "1.2.3e--" << true << "s'1.2.3e--'";
        // The number run stops at the t, which is not a number character, and the word is then
        // read as a second element although no comma parts them.
        QTest::newRow("number then word") << "[12true]" << true << "[s'12',true]";
        QTest::newRow("loose commas in array") << "[,1,,2,]" << true << "[s'1',s'2']";
        QTest::newRow("missing commas") << "[1 2 \"x\"]" << true << "[s'1',s'2',s'x']";
        QTest::newRow("loose commas in object")
            << "{,\"a\":1,,\"b\":2,}" << true << "{a=s'1',b=s'2'}";
        QTest::newRow("blanks everywhere")
            << " \t\n\r{ \"a\" :\r\n[ true , false , null ] }" << true << "{a=[true,false,null]}";
        QTest::newRow("object cut short") << "{\"a\":1" << false << "{}";
        QTest::newRow("object without colon") << "{\"a\" 1}" << false << "{}";
        QTest::newRow("object with bad value") << "{\"a\":]}" << false << "{}";
        QTest::newRow("array cut short") << "[1,[2]" << false << "[]";
        QTest::newRow("array closed by brace") << "[1}" << false << "[]";
        // The inner map fails at its closing brace. The failure passes up through the list to the
        // outer map, and the entries read so far are dropped on the way.
        QTest::newRow("nested failure empties all")
            << "{\"a\":[1,{\"b\":}]}" << false << "{}";
        // The first character of a key is skipped without a look at what it is. Here the minus
        // takes the place of the opening quote, and the real quote then closes an empty key.
        QTest::newRow("key quote not checked") << "{-\":1}" << true << "{=s'1'}";
        // By the same rule the 1 is skipped as if it were the quote, which leaves b as the key.
        QTest::newRow("unquoted key loses first char") << "{1b\":1}" << true << "{b=s'1'}";
        QTest::newRow("lone backslash at end") << "\"abc\\" << false << "null";
        QTest::newRow("unterminated string") << "\"abc" << false << "null";
        QTest::newRow("short unicode escape") << "\"\\u12\"" << false << "null";
        QTest::newRow("unicode escapes") << "\"\\u0041\\u00e9\\u00E9\"" << true
                                         << QString::fromUtf8("s'A\xc3\xa9\xc3\xa9'");
        QTest::newRow("surrogate pair")
            << "\"\\ud83d\\ude00\"" << true << QString::fromUtf8("s'\xf0\x9f\x98\x80'");
        // The four characters after the u are consumed even when they are not hex digits, and the
        // result is character zero. Reading goes on at the b.
        QTest::newRow("non-hex escape gives NUL") << "\"a\\u00zzb\"" << true << "s'a<NUL>b'";
        QTest::newRow("simple escapes")
            << "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"" << true << "s'\"\\/\b\f\n\r\t'";
        // Both the backslash and the character after it vanish.
        QTest::newRow("unknown escape dropped") << "\"a\\xb\"" << true << "s'ab'";
        QTest::newRow("raw control kept") << "\"a\nb\x01\"" << true << "s'a\nb\x01'";
        QTest::newRow("empty string") << "\"\"" << true << "s''";
        // Nothing after the first complete value is looked at, so the X does no harm here. In the
        // next row the list still needs a comma, an element or a bracket, and the X is none of
        // them.
        QTest::newRow("word prefix at top") << "trueX" << true << "true";
        QTest::newRow("word prefix in array") << "[trueX]" << false << "[]";
        QTest::newRow("words are case-sensitive") << "True" << false << "null";
        QTest::newRow("short word") << "nul" << false << "null";
        QTest::newRow("trailing text ignored") << "[1] ]]garbage" << true << "[s'1']";
        QTest::newRow("closing token first") << "}" << false << "null";
        QTest::newRow("colon first") << ":1" << false << "null";
        QTest::newRow("nested") << "{\"a\":[{\"b\":null},[]],\"c\":{}}" << true
                                << "{a=[{b=null},[]],c={}}";
    }
    void decodeTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, tree);
        // Starting from the opposite of the expected result makes the test fail if the decoder
        // leaves the flag untouched.
        bool decodedOk = !ok;
        const QVariant value = Json::decode(text, decodedOk);
        QCOMPARE(decodedOk, ok);
        QCOMPARE(describe(value), tree);
    }

    // A null string succeeds with an invalid value, whereas the empty but non-null string in the
    // table above fails with the same value. Only the flag tells the two apart.
    void decodeNullTextIsNoFailure()
    {
        bool ok = false;
        const QVariant value = Json::decode(QString(), ok);
        QVERIFY(ok);
        QVERIFY(!value.isValid());
    }

    // The flag goes in as false, so success has to be written and not merely left alone.
    void decodeResetsTheFlag()
    {
        bool ok = false;
        Json::decode("[1]", ok);
        QVERIFY(ok);
    }

    void decodeEmptyStringIsNotNull()
    {
        bool ok = false;
        const QVariant value = Json::decode("{\"a\":\"\"}", ok);
        QVERIFY(ok);
        // The typed text form shows null and empty strings alike, so this difference needs a check
        // of its own.
        QVERIFY(!value.toMap().value("a").toString().isNull());
    }

    // Only lists and maps count towards the depth; the number in the innermost one does not. With
    // a depth of 2, the array rows would give [[1]].
    void nestingDepth_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("ok");
        QTest::newRow("arrays at the limit") << "[" << "]" << Json::maxDepth << true;
        QTest::newRow("arrays past the limit") << "[" << "]" << Json::maxDepth + 1 << false;
        QTest::newRow("objects at the limit") << "{\"k\":" << "}" << Json::maxDepth << true;
        QTest::newRow("objects past the limit") << "{\"k\":" << "}" << Json::maxDepth + 1 << false;
        // With no closing brackets at all, the decoder has to give up at the depth limit while
        // still going inwards. Recursing once for each of the four million brackets could exhaust
        // the stack.
        QTest::newRow("a flood of brackets") << "[" << "" << 4000000 << false;
    }
    void nestingDepth()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(int, depth);
        QFETCH(bool, ok);
        const QString text = open.repeated(depth) + "1" + close.repeated(depth);
        bool decodedOk = !ok;
        const QVariant value = Json::decode(text, decodedOk);
        QCOMPARE(decodedOk, ok);
        // A refused text yields the empty form of its outermost container, a list or a map
        // depending on the row.
        if (!ok)
            QVERIFY(describe(value) == "[]" || describe(value) == "{}");
    }

    // What counts: every scalar, list and map, the outermost one included, and every map key.
    void valueLimit_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("ok");
        // The outer list is one value; each row's items and tail make up the rest.
        const int inside = Json::maxValues - 1;
        // The items fill the limit exactly: the outer list plus maxValues - 1 numbers. The comma
        // after the last item adds no value, as loose commas are skipped.
        QTest::newRow("numbers at the limit") << "0," << inside << "" << true;
        QTest::newRow("numbers past the limit") << "0," << inside << "0" << false;
        QTest::newRow("words past the limit") << "null," << inside << "true" << false;
        // The extra value is in the count here and the tail stays empty, unlike in the
        // neighbouring rows.
        QTest::newRow("strings past the limit") << "\"\"," << inside + 1 << "" << false;
        QTest::newRow("lists at the limit") << "[]," << inside << "" << true;
        QTest::newRow("lists past the limit") << "[]," << inside << "[]" << false;
        QTest::newRow("maps past the limit") << "{}," << inside << "{}" << false;
        // A map, its key and its value are three values.
        QTest::newRow("entries at the limit") << "{\"k\":0}," << inside / 3 << "" << true;
        // This passes the limit only if maxValues - 1 divides by three. Otherwise the rounded-down
        // count leaves room for the extra number, and the row would have to change along with the
        // limit.
        QTest::newRow("entries past the limit") << "{\"k\":0}," << inside / 3 << "0" << false;
        // Each item is a list and its number, so two values. Even if the halving drops one, the
        // tail's two values still go past the limit.
        QTest::newRow("nested past the limit") << "[0]," << inside / 2 << "[0]" << false;
    }
    void valueLimit()
    {
        QFETCH(QString, item);
        QFETCH(int, count);
        QFETCH(QString, tail);
        QFETCH(bool, ok);
        const QString text = '[' + item.repeated(count) + tail + ']';
        bool decodedOk = !ok;
        const QVariant value = Json::decode(text, decodedOk);
        QCOMPARE(decodedOk, ok);
        // A tail is one more element, whatever it holds; without one the size is just the repeat
        // count.
        if (ok)
            QCOMPARE(value.toList().size(), qsizetype(count + (tail.isEmpty() ? 0 : 1)));
        else
            QCOMPARE(describe(value), QStringLiteral("[]"));
    }

    // Keeps the value limit high enough for a large transfer. Each path entry counts as five
    // values: the map, two keys and two strings. With 15 for the surrounding structure, 100000
    // entries come to 500015.
    void transferSpecWithManyPathsDecodes()
    {
        const int pathCount = 100000;
        QString paths;
        for (int n = 0; n < pathCount; ++n) {
            // Both places marked %1 are filled by the one argument. The comma left after the last
            // entry relies on the decoder's tolerance.
            paths += QStringLiteral("{\"source\":\"/data/projects/run-7/part-%1.bin\","
                                    "\"destination\":\"incoming/run-7/part-%1.bin\"},")
                         .arg(n);
        }
        const QString text = "{\"transfer_spec\":{\"direction\":\"send\",\"remote_host\":"
                             "\"transfer.example.com\",\"tags\":{\"client\":{\"job\":7}},"
                             "\"paths\":[" + paths + "]}}";
        bool ok = false;
        const QVariant value = Json::decode(text, ok);
        QVERIFY(ok);
        const QVariantList decoded =
            value.toMap().value("transfer_spec").toMap().value("paths").toList();
        QCOMPARE(decoded.size(), qsizetype(pathCount));
        QCOMPARE(decoded.last().toMap().value("source").toString(),
                 QStringLiteral("/data/projects/run-7/part-99999.bin"));
    }

    // The kinds are compared as plain numbers, so renumbering the tokens breaks these rows. Kind 0
    // stands for both the end of the text and an unknown character; the index tells them apart, as
    // it equals the text length only at the end.
    void readToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("after");
        QTest::newRow("end") << "  " << 0 << 0 << 2;
        QTest::newRow("brace") << " {" << 0 << 1 << 2;
        QTest::newRow("close brace") << "}" << 0 << 2 << 1;
        QTest::newRow("bracket") << "[" << 0 << 3 << 1;
        QTest::newRow("close bracket") << "]" << 0 << 4 << 1;
        QTest::newRow("colon") << ":" << 0 << 5 << 1;
        QTest::newRow("comma") << "\t," << 0 << 6 << 2;
        QTest::newRow("quote") << "\"x\"" << 0 << 7 << 1;
        // For a number or a quote the index moves past one character only, leaving the rest to the
        // number or string decoder. Words are consumed whole.
        QTest::newRow("number takes one char") << "123" << 0 << 8 << 1;
        QTest::newRow("minus") << "-1" << 0 << 8 << 1;
        QTest::newRow("true") << "xtrue" << 1 << 9 << 5;
        QTest::newRow("false") << "falsey" << 0 << 10 << 5;
        QTest::newRow("null") << "null" << 0 << 11 << 4;
        // The leading blanks are skipped even though no token follows, but the unknown character
        // itself is not consumed.
        QTest::newRow("unknown keeps index") << "  x" << 0 << 0 << 2;
        QTest::newRow("cut word") << "tru" << 0 << 0 << 0;
    }
    void readToken()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, kind);
        QFETCH(int, after);
        int index = start;
        QCOMPARE(Json::readToken(text, index), kind);
        QCOMPARE(index, after);
    }

    // The end is the index of the last character in the run, not the one after it. Without a run
    // it is start - 1, which makes the length end - start + 1 come out as zero.
    void numberEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("run to end") << "12e+5" << 0 << 4;
        QTest::newRow("run then comma") << "[1.5,2]" << 1 << 3;
        QTest::newRow("no run") << "x" << 0 << -1;
        QTest::newRow("mid text") << "ab-3" << 2 << 3;
    }
    void numberEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QCOMPARE(Json::numberEnd(text, start), end);
        int index = start;
        const QVariant number = Json::decodeNumber(text, index);
        // For the second row, start 1 and end 3 give a length of 3 and the text 1.5, and the index
        // moves on to the comma at 4. Without a run the text is empty and the index stays put.
        QCOMPARE(number.toString(), text.mid(start, end - start + 1));
        QCOMPARE(index, end + 1);
    }

    // Each helper must leave the index just behind what it consumed, since its caller carries on
    // from there. The string spans 2 to 5 and leaves 6.
    void helpersMoveTheIndex()
    {
        const QString text = "  \"ab\" ,";
        int index = 0;
        Json::skipWhitespace(text, index);
        QCOMPARE(index, 2);
        bool ok = true;
        QCOMPARE(Json::decodeString(text, index, ok).toString(), QString("ab"));
        QVERIFY(ok);
        QCOMPARE(index, 6);

        const QString array = "x [1,{\"a\":[]}] y";
        // Index 1 is the blank before the bracket, so the list decoder has to skip blanks by
        // itself. The closing bracket is at 13, hence 14 afterwards.
        index = 1;
        QCOMPARE(describe(Json::decodeArray(array, index, ok)), QString("[s'1',{a=[]}]"));
        QVERIFY(ok);
        QCOMPARE(index, 14);
        const QString object = "{\"k\":true}";
        index = 0;
        QCOMPARE(describe(Json::decodeObject(object, index, ok)), QString("{k=true}"));
        QCOMPARE(index, object.size());
        index = 0;
        QCOMPARE(describe(Json::decodeValue(" null", index, ok)), QString("null"));
        QVERIFY(ok);
        QCOMPARE(index, 5);
    }

    // Fixes the layout byte for byte. Brackets have a blank on their inner side, and an empty list
    // or map keeps both of them, which gives two blanks in a row.
    void encodeLayout_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("json");

        const QString control = QString("a") + QChar(1) + QChar(0x1f) + QChar(0x7f) + "b";
        QTest::newRow("invalid") << QVariant() << QByteArray("null");
        QTest::newRow("null pointer") << QVariant::fromValue(nullptr) << QByteArray("null");
        QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("[  ]");
        QTest::newRow("empty map") << QVariant(QVariantMap()) << QByteArray("{  }");
        QTest::newRow("list") << QVariant(QVariantList{1, "a", true, QVariant()})
                              << QByteArray("[ 1, \"a\", true, null ]");
        QTest::newRow("string list") << QVariant(QStringList{"x", "y\"z"})
                                     << QByteArray("[ \"x\", \"y\\\"z\" ]");
        QTest::newRow("empty string list") << QVariant(QStringList()) << QByteArray("[  ]");
        QTest::newRow("map sorted") << QVariant(QVariantMap{{"b", 1}, {"a", QVariantList{}}})
                                    << QByteArray("{ \"a\" : [  ], \"b\" : 1 }");
        QTest::newRow("nested")
            << QVariant(QVariantMap{{"k", QVariantList{QVariantMap{{"x", false}}}}})
            << QByteArray("{ \"k\" : [ { \"x\" : false } ] }");
        // A whole double keeps a decimal part, so it stays distinct from an integer in the output.
        QTest::newRow("double whole") << QVariant(2.0) << QByteArray("2.0");
        QTest::newRow("double hundred") << QVariant(100.0) << QByteArray("100.0");
        QTest::newRow("double half") << QVariant(0.5) << QByteArray("0.5");
        // Doubles are written with six significant digits, so the seventh is rounded away and the
        // exponent form appears. The value does not survive exactly.
        QTest::newRow("double six digits") << QVariant(1234567.0) << QByteArray("1.23457e+06");
        QTest::newRow("double large") << QVariant(1e21) << QByteArray("1e+21");
        QTest::newRow("double negative") << QVariant(-3.25) << QByteArray("-3.25");
        // JSON has no form for NaN or the infinities, so they become null without the encoding
        // counting as failed.
        QTest::newRow("double nan")
            << QVariant(std::numeric_limits<double>::quiet_NaN()) << QByteArray("null");
        QTest::newRow("double infinity")
            << QVariant(std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("double minus infinity")
            << QVariant(-std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("float whole") << QVariant(1.0f) << QByteArray("1.0");
        QTest::newRow("float fraction") << QVariant(0.25f) << QByteArray("0.25");
        QTest::newRow("float nan")
            << QVariant(std::numeric_limits<float>::quiet_NaN()) << QByteArray("null");
        QTest::newRow("bool") << QVariant(false) << QByteArray("false");
        // This value has no exact double form, so 64-bit integers must not take the path through a
        // double.
        QTest::newRow("unsigned 64 max")
            << QVariant(std::numeric_limits<quint64>::max()) << QByteArray("18446744073709551615");
        QTest::newRow("signed 64 min")
            << QVariant(std::numeric_limits<qint64>::min()) << QByteArray("-9223372036854775808");
        QTest::newRow("unsigned int") << QVariant(4294967295u) << QByteArray("4294967295");
        QTest::newRow("int") << QVariant(-7) << QByteArray("-7");
        // Single characters are encoded as their code number, not as a one-letter string.
        QTest::newRow("char") << QVariant::fromValue(char('A')) << QByteArray("65");
        QTest::newRow("character") << QVariant(QChar('A')) << QByteArray("65");
        QTest::newRow("enumeration") << QVariant::fromValue(Qt::AlignRight) << QByteArray("2");
        QTest::newRow("byte array") << QVariant(QByteArray("b\"q")) << QByteArray("\"b\\\"q\"");
        QTest::newRow("date") << QVariant(QDate(2024, 1, 2)) << QByteArray("\"2024-01-02\"");
        QTest::newRow("url") << QVariant(QUrl("http://h/p?q")) << QByteArray("\"http://h/p?q\"");
        // Text ends at the first NUL, so the c after it is lost while the closing quote is still
        // written.
        QTest::newRow("tab and NUL") << QVariant(QString("a\tb") + QChar(0) + "c")
                                     << QByteArray("\"a\\tb\"");
        QTest::newRow("short escapes") << QVariant(QString("\\\"\b\f\n\r\t/"))
                                       << QByteArray("\"\\\\\\\"\\b\\f\\n\\r\\t/\"");
        // Only characters below 0x20 need escaping in JSON, so 0x7f goes out raw. The literal is
        // split because the b would otherwise be read as one more hex digit.
        QTest::newRow("other controls") << QVariant(control)
                                        << QByteArray("\"a\\u0001\\u001f\x7f" "b\"");
        QTest::newRow("non-ascii")
            << QVariant(QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"))
                                   << QByteArray("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
        // Half a surrogate pair has no UTF-8 form, so the replacement character takes its place.
        QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xd800)) + "x")
                                        << QByteArray("\"\xef\xbf\xbdx\"");
        // Keys follow the same escaping and cutting rules as string values. Two keys that differ
        // only after a NUL would therefore come out alike.
        QTest::newRow("key escaped and cut")
            << QVariant(QVariantMap{{QString("k\"") + QChar(0) + "rest", 1}})
            << QByteArray("{ \"k\\\"\" : 1 }");
    }
    void encodeLayout()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, json);
        const QByteArray encoded = Json::encode(value);
        QCOMPARE(encoded, json);
        bool ok = false;
        // Both entry points must give the same bytes; the flag starts as false so that success has
        // to be reported.
        QCOMPARE(Json::encodeValue(value, ok), json);
        QVERIFY(ok);
        verifyValidJson(encoded);
    }

    // A hash is refused although a map with the same content is accepted. A single such value
    // anywhere in the tree makes the whole encoding fail, so no partial text comes out.
    void encodeFailure_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("hash") << QVariant(QVariantHash{{"a", 1}});
        QTest::newRow("type without text")
            << QVariant::fromValue(NoTextForm());
        QTest::newRow("hash in list") << QVariant(QVariantList{1, QVariantHash{{"a", 1}}});
        QTest::newRow("hash in map")
            << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{QVariantHash{}}}});
    }
    void encodeFailure()
    {
        QFETCH(QVariant, value);
        // This entry point has no flag, so a null array is its only sign of failure.
        QVERIFY(Json::encode(value).isNull());
        bool ok = true;
        QVERIFY(Json::encodeValue(value, ok).isNull());
        QVERIFY(!ok);
    }

    // Decoding keeps numbers as text, so encoding the result puts them in quotes. Decoding and
    // encoding again therefore does not restore the original types.
    void numberTextsComeBackAsStrings()
    {
        bool ok = false;
        const QVariant value = Json::decode("{\"a\":5,\"b\":[1.5e3]}", ok);
        QVERIFY(ok);
        QCOMPARE(Json::encode(value), QByteArray("{ \"a\" : \"5\", \"b\" : [ \"1.5e3\" ] }"));
    }

    // Every character a file name may hold must survive a round trip through a strict reader.
    void everyCharacterStaysValidJson()
    {
        // The loop starts at 1 because a NUL would cut the text, and runs through all characters
        // that take one or two bytes in UTF-8. The one added afterwards takes four bytes and a
        // surrogate pair.
        QString all;
        for (int c = 1; c < 0x800; ++c)
            all += QChar(c);
        all += QString::fromUtf8("\xf0\x9f\x98\x80");
        const QByteArray encoded = Json::encode(QVariantList{all});
        verifyValidJson(encoded);
        const QJsonDocument strict = QJsonDocument::fromJson("[" + encoded + "]");
        // The first step takes off the brackets added for the strict parser, the second opens the
        // encoded list itself.
        QCOMPARE(strict.array().at(0).toArray().at(0).toString(), all);
        bool ok = false;
        QCOMPARE(Json::decode(QString::fromUtf8(encoded), ok).toList().value(0).toString(), all);
        QVERIFY(ok);
    }

    void quoteString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "abc" << "\"abc\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("backslash and quote") << "a\\\"" << "\"a\\\\\\\"\"";
        QTest::newRow("short escapes") << "\b\f\n\r\t" << "\"\\b\\f\\n\\r\\t\"";
        QTest::newRow("other control") << QString(QChar(0x1b)) << "\"\\u001b\"";
        // The quote after the NUL is dropped with the rest, and the closing quote still follows
        // what is left.
        QTest::newRow("cut at NUL") << QString("ab") + QChar(0) + "\"" << "\"ab\"";
        QTest::newRow("slash and non-ascii")
            << QString::fromUtf8("a/\xc3\xa9") << QString::fromUtf8("\"a/\xc3\xa9\"");
    }
    void quoteString()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(Json::quoteString(text), quoted);
    }

    // A separator is added only once the result holds something. A leading empty part therefore
    // leaves no trace, while an inner one shows as two separators in a row: after a and the empty
    // part the result is already "a, ", and b adds another.
    void joinBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("none") << QList<QByteArray>{} << QByteArray();
        QTest::newRow("two") << QList<QByteArray>{"a", "b"} << QByteArray("a, b");
        QTest::newRow("leading empty") << QList<QByteArray>{"", "a", "b"} << QByteArray("a, b");
        QTest::newRow("inner empty") << QList<QByteArray>{"a", "", "b"} << QByteArray("a, , b");
    }
    void joinBytes()
    {
        QFETCH(QList<QByteArray>, parts);
        QFETCH(QByteArray, joined);
        QCOMPARE(Json::joinBytes(parts, ", "), joined);
    }
};

SKYLET_TEST_MAIN(TestJson)
#include "tst_json.moc"
