#include "TestMain.h"

#include <ux/HttpLimits.h>
#include <ux/RequestHeadParser.h>

using namespace Ux::Net::Http;

Q_DECLARE_METATYPE(HeadParseResult::Status)

namespace {

// "name=value" pairs, sorted: the table does not keep an order across names.
QStringList headerPairs(const QMultiHash<QString, QString>& headers)
{
    QStringList pairs;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    pairs.sort();
    return pairs;
}

QByteArray headerBlockOf(qsizetype size)
{
    // Lines of "X: aaa...\r\n" adding up to exactly size bytes.
    QByteArray block;
    while (block.size() + 80 < size)
        block += "X: " + QByteArray(75, 'a') + "\r\n";
    block += "Y: " + QByteArray(size - block.size() - 5, 'b') + "\r\n";
    return block;
}

const QByteArray Line = "GET / HTTP/1.1\r\n";

} // namespace

class TestRequestHeadParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HeadParseResult::Status>("status");
        QTest::addColumn<HttpRequest::ParseError>("error");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("used");

        const auto ok = HeadParseResult::Complete;
        const auto more = HeadParseResult::Incomplete;
        const auto bad = HeadParseResult::Failed;
        const auto none = HttpRequest::NoError;

        QTest::newRow("no headers") << QByteArray("GET / HTTP/1.0\r\n\r\n") << ok << none << "GET"
                                    << "/" << "1.0" << QStringList() << 18;
        QTest::newRow("body bytes are not used")
            << QByteArray("POST /v4/x?a=%20 HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody") << ok
            << none << "POST" << "/v4/x?a=%20" << "1.1" << QStringList{"content-length=4"} << 48;
        QTest::newRow("method case kept") << QByteArray("get /a HTTP/1.1\r\n\r\n") << ok << none
                                          << "get" << "/a" << "1.1" << QStringList() << 19;
        QTest::newRow("names lower-cased, values trimmed")
            << QByteArray("GET / HTTP/1.1\r\nX-Some-Name:   a  b \t\r\nHost:\r\n\r\n") << ok << none
            << "GET" << "/" << "1.1" << QStringList{"host=", "x-some-name=a  b"} << 48;
        QTest::newRow("value keeps later colons")
            << QByteArray("GET / HTTP/1.1\r\nHost: localhost:8080\r\n\r\n") << ok << none << "GET"
            << "/" << "1.1" << QStringList{"host=localhost:8080"} << 40;
        QTest::newRow("two-digit minor version") << QByteArray("GET / HTTP/1.10\r\n\r\n") << ok
                                                 << none << "GET" << "/" << "1.10" << QStringList()
                                                 << 19;

        QTest::newRow("nothing yet") << QByteArray() << more << none << "" << "" << ""
                                     << QStringList() << 0;
        QTest::newRow("request line without CRLF") << QByteArray("GET / HTTP/1.1") << more << none
                                                   << "" << "" << "" << QStringList() << 0;
        QTest::newRow("head without blank line")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << more << none << "" << "" << ""
            << QStringList() << 0;

        QTest::newRow("method only") << QByteArray("GET\r\n\r\n") << bad
                                     << HttpRequest::BadRequestLine << "" << "" << ""
                                     << QStringList() << 0;
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << bad
                                    << HttpRequest::BadRequestLine << "" << "" << ""
                                    << QStringList() << 0;
        QTest::newRow("not HTTP/") << QByteArray("GET / FTP/1.0\r\n\r\n") << bad
                                   << HttpRequest::BadRequestLine << "" << "" << ""
                                   << QStringList() << 0;
        QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << bad
                                    << HttpRequest::BadRequestLine << "" << "" << ""
                                    << QStringList() << 0;
        QTest::newRow("bad line before headers end") << QByteArray("BAD\r\nHost: x") << bad
                                                     << HttpRequest::BadRequestLine << "" << ""
                                                     << "" << QStringList() << 0;
        QTest::newRow("version 2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << bad
                                     << HttpRequest::UnsupportedVersion << "" << "" << ""
                                     << QStringList() << 0;
        QTest::newRow("lower-case http") << QByteArray("GET / http/1.1\r\n\r\n") << bad
                                         << HttpRequest::BadRequestLine << "" << "" << ""
                                         << QStringList() << 0;
        QTest::newRow("version 1. alone") << QByteArray("GET / HTTP/1.\r\n\r\n") << bad
                                          << HttpRequest::UnsupportedVersion << "" << "" << ""
                                          << QStringList() << 0;
        QTest::newRow("version with letters") << QByteArray("GET / HTTP/1.1x\r\n\r\n") << bad
                                              << HttpRequest::UnsupportedVersion << "" << "" << ""
                                              << QStringList() << 0;
        QTest::newRow("version with trailing blank") << QByteArray("GET / HTTP/1.1 \r\n\r\n") << bad
                                                     << HttpRequest::UnsupportedVersion << "" << ""
                                                     << "" << QStringList() << 0;
        QTest::newRow("version smuggling a header")
            << QByteArray("GET / HTTP/1.1\nSet-Cookie: x\r\n\r\n") << bad
            << HttpRequest::UnsupportedVersion << "" << "" << "" << QStringList() << 0;

        QTest::newRow("request line 2048 bytes waits")
            << QByteArray(RequestLineLimit, 'a') << more << none << "" << "" << ""
            << QStringList() << 0;
        QTest::newRow("request line 2049 bytes") << QByteArray(RequestLineLimit + 1, 'a') << bad
                                                 << HttpRequest::RequestLineTooLong << "" << ""
                                                 << "" << QStringList() << 0;
        const QByteArray longUri = "/" + QByteArray(5000, 'u');
        QTest::newRow("long request line with its CRLF")
            << QByteArray("GET " + longUri + " HTTP/1.1\r\n\r\n") << ok << none << "GET"
            << QString::fromLatin1(longUri) << "1.1" << QStringList() << 5018;
        QTest::newRow("request line above the ceiling")
            << QByteArray("GET /" + QByteArray(HeadCeiling, 'u') + " HTTP/1.1\r\n\r\n") << bad
            << HttpRequest::RequestLineTooLong << "" << "" << "" << QStringList() << 0;

        QTest::newRow("header block 16384 bytes waits")
            << QByteArray(Line + headerBlockOf(HeaderBlockLimit)) << more << none << "" << ""
            << "" << QStringList() << 0;
        QTest::newRow("header block 16385 bytes")
            << QByteArray(Line + headerBlockOf(HeaderBlockLimit + 1)) << bad
            << HttpRequest::HeadersTooLarge << "" << "" << "" << QStringList() << 0;
        const QByteArray bigBlock = headerBlockOf(HeaderBlockLimit * 2);
        QTest::newRow("large header block with its blank line")
            << QByteArray(Line + "A: 1\r\n" + bigBlock + "\r\n") << ok << none << "GET" << "/"
            << "1.1" << QStringList() << int(Line.size() + 6 + bigBlock.size() + 2);
        QTest::newRow("head above the ceiling")
            << QByteArray(Line + headerBlockOf(HeadCeiling) + "\r\n") << bad
            << HttpRequest::HeadersTooLarge << "" << "" << "" << QStringList() << 0;

        QTest::newRow("body at the limit")
            << QByteArray(Line + "Content-Length: " + QByteArray::number(BodyLimit) + "\r\n\r\n")
            << ok << none << "GET" << "/" << "1.1"
            << QStringList{"content-length=" + QString::number(BodyLimit)} << 44;
        QTest::newRow("body above the limit")
            << QByteArray(Line + "Content-Length: " + QByteArray::number(BodyLimit + 1) +
                          "\r\n\r\n")
            << bad << HttpRequest::BodyTooLarge << "" << "" << "" << QStringList() << 0;
        QTest::newRow("huge body announced twice")
            << QByteArray(Line + "Content-Length: 99999999999999\r\nContent-Length: 99999999999999\r\n\r\n")
            << bad << HttpRequest::BodyTooLarge << "" << "" << "" << QStringList() << 0;

        // Framing that two readers could take differently is refused at once.
        const auto badHeader = HttpRequest::BadHeader;
        QTest::newRow("equal content lengths")
            << QByteArray(Line + "Content-Length: 3\r\ncontent-length: 3\r\n\r\n") << ok << none
            << "GET" << "/" << "1.1" << QStringList{"content-length=3", "content-length=3"} << 56;
        QTest::newRow("differing content lengths")
            << QByteArray(Line + "Content-Length: 1\r\nContent-Length: 99999999999999\r\n\r\n")
            << bad << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("content lengths differing in text")
            << QByteArray(Line + "Content-Length: 3\r\nContent-Length: 03\r\n\r\n") << bad
            << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("folded line, space") << QByteArray(Line + "A: 1\r\n 2\r\n\r\n") << bad
                                            << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("folded line, tab") << QByteArray(Line + "A: 1\r\n\t2\r\n\r\n") << bad
                                          << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("first line folded") << QByteArray(Line + " A: 1\r\n\r\n") << bad
                                           << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("line without colon")
            << QByteArray(Line + "no colon here\r\nA: 1\r\n\r\n") << bad << badHeader << ""
            << "" << "" << QStringList() << 0;
        QTest::newRow("NUL in a value") << QByteArray(Line + QByteArray("A: x\0y\r\n\r\n", 10))
                                        << bad << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("NUL in a name") << QByteArray(Line + QByteArray("A\0B: 1\r\n\r\n", 10))
                                       << bad << badHeader << "" << "" << "" << QStringList() << 0;
        QTest::newRow("bare LF inside a line")
            << QByteArray(Line + "A: 1\nB: 2\r\n\r\n") << bad << badHeader << "" << "" << ""
            << QStringList() << 0;
        QTest::newRow("header lines ending in bare LF")
            << QByteArray(Line + "Host: x\n\n") << bad << badHeader << "" << "" << ""
            << QStringList() << 0;
        QTest::newRow("every line ending in bare LF")
            << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << bad << HttpRequest::BadRequestLine
            << "" << "" << "" << QStringList() << 0;
        QTest::newRow("request line ending in bare LF, nothing more")
            << QByteArray("GET / HTTP/1.1\n") << bad << HttpRequest::BadRequestLine << "" << ""
            << "" << QStringList() << 0;
        QTest::newRow("bare LF in the target")
            << QByteArray("GET /a\nb HTTP/1.1\r\n\r\n") << bad << HttpRequest::BadRequestLine
            << "" << "" << "" << QStringList() << 0;
        QTest::newRow("CR alone is no line end")
            << QByteArray(Line + "A: 1\r") << more << none << "" << "" << "" << QStringList() << 0;
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HeadParseResult::Status, status);
        QFETCH(HttpRequest::ParseError, error);

        const HeadParseResult result = parseRequestHead(bytes);
        QCOMPARE(result.status, status);
        QCOMPARE(result.error, error);
        if (status != HeadParseResult::Complete)
            return;
        QTEST(result.head.method, "method");
        QTEST(result.head.uri, "uri");
        QTEST(result.head.version, "version");
        QFETCH(QStringList, headers);
        if (!QByteArray(QTest::currentDataTag()).startsWith("large"))
            QCOMPARE(headerPairs(result.head.headers), headers);
        QTEST(int(result.used), "used");
    }

    void requestLineDoneWhileHeadersPending()
    {
        QVERIFY(!parseRequestHead("GET / HTTP/1.1").requestLineDone);
        QVERIFY(parseRequestHead("GET / HTTP/1.1\r\nA: 1").requestLineDone);
    }

    void repeatedHeaderKeepsEveryValueLastFirst()
    {
        const HeadParseResult result =
            parseRequestHead("GET / HTTP/1.1\r\nAccept: a\r\naccept: b\r\nACCEPT: c\r\n\r\n");
        QCOMPARE(result.head.headers.values("accept"), (QList<QString>{"c", "b", "a"}));
    }

    void contentLength_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("absent") << QStringList() << qint64(0);
        QTest::newRow("number") << QStringList{"42"} << qint64(42);
        QTest::newRow("last wins") << QStringList{"10", "3"} << qint64(3);
        QTest::newRow("not a number") << QStringList{"12abc"} << qint64(0);
        QTest::newRow("hex is not base 10") << QStringList{"0x10"} << qint64(0);
        QTest::newRow("negative") << QStringList{"-5"} << qint64(-5);
        QTest::newRow("64-bit") << QStringList{"4294967318"} << qint64(4294967318LL);
    }

    void contentLength()
    {
        QFETCH(QStringList, values);
        QMultiHash<QString, QString> headers;
        for (const QString& value : values)
            headers.insert("content-length", value);
        QTEST(contentLengthOf(headers), "expected");
    }
};

SKYLET_TEST_MAIN(TestRequestHeadParser)
#include "tst_requestheadparser.moc"
