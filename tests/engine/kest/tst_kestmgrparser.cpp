/*
 * Feeds byte streams to the management protocol parser and checks the messages and the state it
 * ends in. The helper feed() appends a piece, takes out the messages that are complete and moves
 * the parser on with next() before the following piece. The same input is run whole and in small
 * pieces where the split matters, since both size limits concern data that is still waiting for
 * its end. An invalid stream is final: the parser neither recovers nor keeps buffering.
 */
#include "TestMain.h"

#include <kest/KestmgrMessage.h>
#include <kest/KestmgrParser.h>

#include <QBuffer>

using namespace Bren::Kest::Mgr;

// Makes the state known as a meta type, so that it can serve as the type of a test data column.
Q_DECLARE_METATYPE(KestmgrParser::State)

namespace {

// A message as "version|name=value|..." in write order; the version is read back from the
// header the message would write.
QString describe(const KestmgrMessage& message)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    message.write(&buffer);
    const QByteArray header = buffer.data().left(buffer.data().indexOf('\n'));
    // Skips the eight characters of the word and its blank, so "KESTMGR 2" leaves "2".
    QStringList parts{QString::fromUtf8(header.mid(8))};
    for (const QString& name : message.fieldNames())
        parts.append(name + QLatin1Char('=') + message.value(name));
    return parts.join(QLatin1Char('|'));
}

// Feeds the input in pieces of the given size (0: all at once), parsing after each piece the
// way the connection does, and collects the messages.
QStringList feed(KestmgrParser& parser, const QByteArray& input, int chunk)
{
    QStringList messages;
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, input.size());
    for (qsizetype pos = 0; pos < input.size(); pos += step) {
        parser.append(input.mid(pos, step));
        // The state has to be checked as well, because parse() also returns true on an invalid
        // stream. The loop is needed since one piece may complete several messages.
        while (parser.parse() && parser.state() == KestmgrParser::Complete) {
            messages.append(describe(*parser.message()));
            parser.next();
        }
    }
    return messages;
}

// Returns exactly the given number of bytes. For 65535 that is 32767 lines of two bytes and a
// final "x", so the text ends inside a line and a line feed pair appended to it ends the message.
QByteArray fieldFiller(qsizetype size)
{
    // Lines without a colon and without an empty line among them.
    QByteArray filler;
    while (filler.size() + 2 <= size)
        filler += "x\n";
    if (filler.size() < size)
        filler += 'x';
    return filler;
}

} // namespace

class TestKestmgrParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streams_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<KestmgrParser::State>("state");

        // Ends in the Header state because, after next(), the parser is waiting for another
        // message.
        const QByteArray init("KESTMGR 2\nType: INIT\nUserStr: u-1\n\n");
        QTest::newRow("one read") << init << 0 << QStringList{"2|Type=INIT|UserStr=u-1"}
                                  << KestmgrParser::Header;
        QTest::newRow("byte by byte") << init << 1 << QStringList{"2|Type=INIT|UserStr=u-1"}
                                      << KestmgrParser::Header;
        QTest::newRow("two in one read")
                << QByteArray("KESTMGR 2\nType: STATS\nFile: a\n\nKESTMGR 2\nType: DONE\n\n") << 0
                << QStringList{"2|Type=STATS|File=a", "2|Type=DONE"} << KestmgrParser::Header;
        QTest::newRow("two in odd pieces")
                << QByteArray("KESTMGR 2\nType: STATS\nFile: a\n\nKESTMGR 2\nType: DONE\n\n") << 7
                << QStringList{"2|Type=STATS|File=a", "2|Type=DONE"} << KestmgrParser::Header;
        // Sixteen bytes without a line feed may still become a header; the next row adds one byte
        // and is refused.
        QTest::newRow("header waits at 16") << QByteArray("KESTMGR 23456789") << 0 << QStringList()
                                            << KestmgrParser::Header;
        QTest::newRow("header refused at 17") << QByteArray("KESTMGR 234567890") << 0
                                              << QStringList() << KestmgrParser::Invalid;
        // The length limit applies only while the line feed is outstanding. Here it arrives in the
        // same read, so the long header is accepted and its leading zeros are ignored.
        QTest::newRow("long header with its LF")
                << QByteArray("KESTMGR 00000000000002\nType: X\n\n") << 0
                << QStringList{"2|Type=X"} << KestmgrParser::Header;
        // The same bytes one at a time reach 17 without a line feed and are refused, so the
        // outcome depends on how the data is split.
        QTest::newRow("long header trickled")
                << QByteArray("KESTMGR 00000000000002\nType: X\n\n") << 1 << QStringList()
                << KestmgrParser::Invalid;
        // An unreadable version does not spoil the message: it is delivered with version 0.
        QTest::newRow("version not a number") << QByteArray("KESTMGR two\nType: X\n\n") << 0
                                              << QStringList{"0|Type=X"} << KestmgrParser::Header;
        // One more than a 16-bit number can hold, so this too falls back to 0.
        QTest::newRow("version too large") << QByteArray("KESTMGR 65536\nType: X\n\n") << 0
                                           << QStringList{"0|Type=X"} << KestmgrParser::Header;
        QTest::newRow("word without blank") << QByteArray("KESTMGR\nType: X\n\n") << 0
                                            << QStringList() << KestmgrParser::Invalid;
        // At 15 bytes the line is under the length limit; it is refused for its content as soon as
        // the line feed is there.
        QTest::newRow("other protocol") << QByteArray("GET / HTTP/1.1\n") << 0 << QStringList()
                                        << KestmgrParser::Invalid;
        QTest::newRow("trimmed") << QByteArray("KESTMGR 2\n  Type  :   INIT \t\n\n") << 0
                                 << QStringList{"2|Type=INIT"} << KestmgrParser::Header;
        QTest::newRow("first colon separates")
                << QByteArray("KESTMGR 2\nType: INIT\nFile: C:/x:y\n\n") << 0
                << QStringList{"2|Type=INIT|File=C:/x:y"} << KestmgrParser::Header;
        QTest::newRow("line without colon skipped")
                << QByteArray("KESTMGR 2\nType: INIT\nnothing here\nRate: 5\n\n") << 0
                << QStringList{"2|Type=INIT|Rate=5"} << KestmgrParser::Header;
        // Type leads the result although its line comes second in the input, as Type is listed
        // ahead of the other fields.
        QTest::newRow("last value wins")
                << QByteArray("KESTMGR 2\nRate: 1\nType: RATE\nRate: 2\n\n") << 0
                << QStringList{"2|Type=RATE|Rate=2"} << KestmgrParser::Header;
        // The explicit length carries the bytes after the NUL into the input; otherwise the array
        // would end there and the message would never be completed.
        QTest::newRow("value ends at NUL")
                << QByteArray("KESTMGR 2\nType: IN\0IT\n\n", 24) << 0 << QStringList{"2|Type=IN"}
                << KestmgrParser::Header;
        QTest::newRow("UTF-8 value") << QByteArray("KESTMGR 2\nFile: caf\xc3\xa9\n\n") << 0
                                     << QStringList{QStringLiteral("2|File=caf\u00e9")}
                                     << KestmgrParser::Header;
        // The end of a message is two line feeds in a row, and here a carriage return stands
        // between them. The header itself passes, so the parser waits in Fields.
        QTest::newRow("CR LF never terminates")
                << QByteArray("KESTMGR 2\r\nType: INIT\r\n\r\n") << 0 << QStringList()
                << KestmgrParser::Fields;
        // The first line feed belongs to the header line, which leaves a single one in the field
        // part and thus no pair to end the message.
        QTest::newRow("no fields waits for a later pair")
                << QByteArray("KESTMGR 2\n\n") << 0 << QStringList() << KestmgrParser::Fields;
        // The pair at the end of the second message releases the first one. Its fields stop at its
        // own empty line, so CANCEL is not swallowed but read as a separate message.
        QTest::newRow("no fields delivered with the next")
                << QByteArray("KESTMGR 2\n\nKESTMGR 2\nType: CANCEL\n\n") << 0
                << QStringList{"2", "2|Type=CANCEL"} << KestmgrParser::Header;
        QTest::newRow("garbage after a good message")
                << QByteArray("KESTMGR 2\nType: INIT\n\nHELLO\n") << 0
                << QStringList{"2|Type=INIT"} << KestmgrParser::Invalid;
    }

    void streams()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, chunk);
        QFETCH(QStringList, messages);
        QFETCH(KestmgrParser::State, state);
        KestmgrParser parser;
        QCOMPARE(feed(parser, input, chunk), messages);
        // Checked after the messages, since a stream can deliver good messages and still end as
        // invalid.
        QCOMPARE(parser.state(), state);
    }

    void fieldLimit_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<KestmgrParser::State>("state");
        // One byte below the limit; the rows build on it to meet the limit from both sides.
        const QByteArray pending = fieldFiller(KestmgrParser::MaxFieldBytes - 1);
        QTest::newRow("65535 pending") << pending << 4096 << QStringList() << KestmgrParser::Fields;
        QTest::newRow("65536 refused") << pending + "x" << 4096 << QStringList()
                                       << KestmgrParser::Invalid;
        // With the line feed pair the field part has 65537 bytes and is still accepted, because a
        // finished message is not measured against the limit. The filler has no colons, so only
        // the version is left.
        QTest::newRow("terminated at the limit") << pending + "\n\n" << 4096 << QStringList{"2"}
                                                 << KestmgrParser::Header;
        // Here 65545 field bytes arrive in one read together with their end, and the Type line
        // behind the filler must still be found.
        QTest::newRow("terminated in one large read") << pending + "\nType: X\n\n" << 0
                                                      << QStringList{"2|Type=X"}
                                                      << KestmgrParser::Header;
    }

    void fieldLimit()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, chunk);
        QFETCH(QStringList, messages);
        QFETCH(KestmgrParser::State, state);
        KestmgrParser parser;
        QCOMPARE(feed(parser, "KESTMGR 2\n" + fields, chunk), messages);
        QCOMPARE(parser.state(), state);
    }

    void invalidStreamStopsBuffering()
    {
        KestmgrParser parser;
        feed(parser, "NOT A HEADER\n", 0);
        QCOMPARE(parser.state(), KestmgrParser::Invalid);
        // Remembered rather than assumed to be zero, as the parser may keep the bytes it had when
        // it gave up.
        const qsizetype buffered = parser.bufferedBytes();
        // One MiB sent after the failure must not be stored, or a peer could make memory grow on a
        // dead stream.
        parser.append(QByteArray(1 << 20, 'a'));
        QVERIFY(parser.parse());
        QCOMPARE(parser.bufferedBytes(), buffered);
        QCOMPARE(parser.state(), KestmgrParser::Invalid);
    }
};

SKYLET_TEST_MAIN(TestKestmgrParser)
#include "tst_kestmgrparser.moc"
