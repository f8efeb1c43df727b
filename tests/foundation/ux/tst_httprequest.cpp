/*
 * Drives an HttpRequest with bytes fed by hand and checks its signals, its parsed values and what
 * it leaves unread. Each feed() emits readyRead, and the request parses within that same call, so
 * most results can be compared on the next line without an event loop. A good request emits
 * received once its head is parsed and complete once its body is whole; a bad or late one emits
 * error and reads no further. The timeout tests are the ones that wait, with intervals shortened
 * to 20 ms.
 */
#include "FeedDevice.h"
#include "TestMain.h"

#include <ux/HttpEnv.h>
#include <ux/HttpRequest.h>

#include <QPointer>

using namespace Ux::Net::Http;

namespace {

struct Fixture
{
    // Declared before the request, which holds its address: members are built in this order and
    // destroyed in reverse, so the device outlives the request and the spies go first.
    FeedDevice device;
    HttpRequest request{&device};
    QSignalSpy received{&request, &HttpRequest::received};
    QSignalSpy complete{&request, &HttpRequest::complete};
    QSignalSpy error{&request, &HttpRequest::error};

    Fixture() { request.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    HttpRequest::ParseError lastError() const
    {
        // Needs at least one recorded error, as last() must not be called on an empty spy.
        return error.last().at(0).value<HttpRequest::ParseError>();
    }
};

// A head of exactly 40 bytes that announces 10 body bytes; the cut positions below are counted
// from its size.
const QByteArray Post = "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n";

} // namespace

class TestHttpRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headOnlyCompletesInTheSameCall()
    {
        Fixture f;
        // Two spies cannot tell which signal came first, so both handlers append to one list.
        QStringList order;
        connect(&f.request, &HttpRequest::received, [&] { order << "received"; });
        connect(&f.request, &HttpRequest::complete, [&] { order << "complete"; });
        f.device.feed("GET / HTTP/1.0\r\n\r\n");
        QCOMPARE(order, (QStringList{"received", "complete"}));
        QVERIFY(f.request.isComplete());
        QVERIFY(f.request.isValid());
        const QString body = f.complete.at(0).at(2).toString();
        QVERIFY(body.isEmpty());
        // The body of a request without one is empty but not null, both in the signal and in
        // body().
        QVERIFY(!body.isNull());
        QVERIFY(!f.request.body().isNull());
    }

    void completeCarriesMethodAppPathAndBody()
    {
        Fixture f;
        // The handler runs inside feed(), between received and complete. What it sets must
        // therefore already appear as the second argument of complete, in place of the full URI.
        connect(&f.request, &HttpRequest::received,
                [&] { f.request.setEnv(EnvAppPath, QStringLiteral("/start")); });
        f.device.feed("PUT /v4/x/start HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
        QCOMPARE(f.complete.size(), 1);
        QCOMPARE(f.complete.at(0), (QList<QVariant>{"PUT", "/start", "hi"}));
        QCOMPARE(f.request.method(), QStringLiteral("PUT"));
        QCOMPARE(f.request.uri(), QStringLiteral("/v4/x/start"));
        QCOMPARE(f.request.version(), QStringLiteral("1.1"));
        QCOMPARE(f.request.body(), QStringLiteral("hi"));
    }

    // Each row lists offsets at which the bytes are split. With a 40-byte head the body covers
    // offsets 40 to 49, so {40} parts head from body and {50} ends a chunk on the last body byte.
    void bodyIsExactlyContentLength_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        const int head = int(Post.size());
        QTest::newRow("one chunk") << QList<int>{};
        QTest::newRow("head, then body with extra") << QList<int>{head};
        QTest::newRow("inside the head") << QList<int>{5, head - 1};
        QTest::newRow("byte by byte into the body")
            << QList<int>{head + 1, head + 2, head + 3, head + 9};
        QTest::newRow("body ends at a cut") << QList<int>{head + 10};
    }

    void bodyIsExactlyContentLength()
    {
        QFETCH(QList<int>, cuts);
        const QByteArray bytes = Post + "0123456789EXTRA";
        Fixture f;
        int from = 0;
        const int bodyEnd = int(Post.size()) + 10;
        // The total size is added as the last cut, so the remaining bytes are fed too. Row {50}
        // feeds 50 bytes, then "EXTRA".
        for (int cut : cuts + QList<int>{int(bytes.size())}) {
            // Checked before each feed: completion must be absent while fewer than 50 bytes were
            // fed and present from then on, without waiting for more.
            QCOMPARE(f.complete.size(), from < bodyEnd ? 0 : 1);
            f.device.feed(bytes.mid(from, cut - from));
            from = cut;
        }
        QCOMPARE(f.received.size(), 1);
        QCOMPARE(f.complete.size(), 1);
        QCOMPARE(f.complete.at(0).at(2).toString(), QStringLiteral("0123456789"));
        // Bytes beyond the announced length are not lost; they stay readable through the request.
        QCOMPARE(f.request.readAll(), QByteArray("EXTRA"));
    }

    void bytesAfterCompletionStayReadable()
    {
        Fixture f;
        f.device.feed("GET / HTTP/1.1\r\n\r\n");
        f.device.feed("later");
        f.device.feed(" bytes");
        QCOMPARE(f.complete.size(), 1);
        // 5 bytes of "later" and 6 of " bytes", joined across two feeds.
        QCOMPARE(f.request.bytesAvailable(), qint64(11));
        QCOMPARE(f.request.readAll(), QByteArray("later bytes"));
        QCOMPARE(f.request.read(1), QByteArray());
    }

    void bodyEndsAtNul()
    {
        Fixture f;
        // The size is given because the literal holds a NUL, at which the length would otherwise
        // end. The head takes 38 bytes and the body 5; all five are taken, but the text stops
        // after "ab".
        f.device.feed(QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\0cd", 44));
        QCOMPARE(f.request.body(), QStringLiteral("ab"));
    }

    void bodyIsUtf8()
    {
        Fixture f;
        // Content-Length counts bytes, not characters: these 4 bytes decode to 2 letters.
        f.device.feed("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n\xc3\xa4\xc3\xb6");
        QCOMPARE(f.request.body(), QString::fromUtf8("\xc3\xa4\xc3\xb6"));
    }

    void oddContentLengthsCompleteAtOnce_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("negative") << QByteArray("-7");
        QTest::newRow("not a number") << QByteArray("ten");
        QTest::newRow("empty") << QByteArray("");
    }

    void oddContentLengthsCompleteAtOnce()
    {
        QFETCH(QByteArray, value);
        Fixture f;
        // Such a length is treated as 0, so the request completes at the end of its head and
        // "rest" stays unread.
        f.device.feed("POST / HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\nrest");
        QCOMPARE(f.complete.size(), 1);
        QCOMPARE(f.request.body(), QString(""));
        QCOMPARE(f.request.readAll(), QByteArray("rest"));
    }

    // Repeated lines that agree are one length; lines that differ leave the body's end unknown.
    void repeatedContentLengthMustAgree()
    {
        Fixture f;
        // Two equal lines mean 4 bytes, not 8: "ab" is not enough, and "cd" completes the body.
        f.device.feed("POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nab");
        QCOMPARE(f.complete.size(), 0);
        QCOMPARE(f.request.contentLength(), qint64(4));
        f.device.feed("cd");
        QCOMPARE(f.request.body(), QStringLiteral("abcd"));

        Fixture differing;
        differing.device.feed("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd");
        QCOMPARE(differing.error.size(), 1);
        QCOMPARE(differing.lastError(), HttpRequest::BadHeader);
        // The conflict is found while the head is parsed, so received is not emitted although
        // enough bytes for either length have arrived.
        QCOMPARE(differing.received.size(), 0);
    }

    void headerLookup()
    {
        Fixture f;
        f.device.feed("GET / HTTP/1.1\r\nX-Tag:  one  two \r\nx-tag: three\r\n\r\n");
        QCOMPARE(f.request.header("X-TAG"), QStringLiteral("three"));
        // Names match in any case and the latest line comes first. Blanks around a value are
        // trimmed, those inside it kept.
        QCOMPARE(f.request.headerValues("x-Tag"), (QList<QString>{"three", "one  two"}));
        QCOMPARE(f.request.header("missing"), QString());
        // Repeated names are kept as separate entries.
        QCOMPARE(f.request.headers().size(), 2);
    }

    void envStoresAndReplaces()
    {
        Fixture f;
        QCOMPARE(f.request.env("Remote-Address"), QString());
        f.request.setEnv("Remote-Address", "127.0.0.1");
        f.request.setEnv("Remote-Address", "::1");
        QCOMPARE(f.request.env("Remote-Address"), QStringLiteral("::1"));
    }

    void parseFailureIsReportedOnceAndStopsReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HttpRequest::ParseError>("code");
        QTest::newRow("bad line") << QByteArray("NONSENSE\r\n") << HttpRequest::BadRequestLine;
        QTest::newRow("version") << QByteArray("GET / HTTP/3\r\n") << HttpRequest::UnsupportedVersion;
        // No CRLF is needed for the error: the length of the waiting bytes alone decides.
        QTest::newRow("line too long") << QByteArray(3000, 'x') << HttpRequest::RequestLineTooLong;
        QTest::newRow("headers too large")
            << QByteArray("GET / HTTP/1.1\r\n" + QByteArray(17000, 'h'))
            << HttpRequest::HeadersTooLarge;
        // The announced length is refused by itself; no body byte is fed.
        QTest::newRow("body too large")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n")
            << HttpRequest::BodyTooLarge;
    }

    void parseFailureIsReportedOnceAndStopsReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HttpRequest::ParseError, code);
        Fixture f;
        f.device.feed(bytes);
        QCOMPARE(f.error.size(), 1);
        QCOMPARE(f.lastError(), code);
        QCOMPARE(f.request.parseError(), code);
        QVERIFY(!f.request.isValid());
        QCOMPARE(f.received.size(), 0);
        f.device.feed("GET / HTTP/1.1\r\n\r\n");
        // The second request is 18 bytes long and all of them remain in the device. The bytes that
        // failed were taken out, and nothing has been read since.
        QCOMPARE(f.device.unread(), qsizetype(18));
        QCOMPARE(f.error.size(), 1);
        QCOMPARE(f.complete.size(), 0);
    }

    void limitsAreCheckedPerChunk()
    {
        // 2048 bytes without CRLF keep waiting; the CRLF in a later chunk makes the line good.
        Fixture f;
        f.device.feed("GET /" + QByteArray(2043, 'a'));
        QCOMPARE(f.error.size(), 0);
        f.device.feed(" HTTP/1.1\r\n\r\n");
        QCOMPARE(f.error.size(), 0);
        QCOMPARE(f.complete.size(), 1);
    }

    void timeoutEndsAnUnfinishedBody()
    {
        Fixture f;
        f.request.setTimeoutInterval(20);
        f.device.feed(Post + "0123");
        // The head is whole, so received has fired; what runs out is the time for the 6 missing
        // body bytes.
        QCOMPARE(f.received.size(), 1);
        QVERIFY(f.error.wait());
        QCOMPARE(f.lastError(), HttpRequest::Timeout);
        QVERIFY(!f.request.isValid());
        // The rest of the body arrives too late: it is not read, nothing completes.
        f.device.feed("456789");
        QCOMPARE(f.device.unread(), qsizetype(6));
        // Waits well past the 20 ms interval to show that the error does not repeat.
        QVERIFY(!f.error.wait(100));
        QCOMPARE(f.error.size(), 1);
        QCOMPARE(f.complete.size(), 0);
        QVERIFY(!f.request.isComplete());
    }

    void timeoutIsAHundredSecondsUnlessShortened()
    {
        Fixture f;
        QCOMPARE(f.request.timeoutInterval(), 100000);
        f.request.setTimeoutInterval(20);
        QCOMPARE(f.request.timeoutInterval(), 20);
    }

    void headTimeoutIsTenSecondsUnlessShortened()
    {
        Fixture f;
        QCOMPARE(f.request.headTimeoutInterval(), 10000);
        f.request.setHeadTimeoutInterval(20);
        QCOMPARE(f.request.headTimeoutInterval(), 20);
    }

    void timeoutEndsAnIdleConnection()
    {
        Fixture f;
        f.request.setTimeoutInterval(20);
        // Not one byte was fed, so the general interval also runs before the head. The separate
        // head interval is still 10 s, longer than the 5 s that wait() allows, and cannot be the
        // cause.
        QVERIFY(f.error.wait());
        QCOMPARE(f.lastError(), HttpRequest::Timeout);
        QCOMPARE(f.received.size(), 0);
    }

    void completedRequestNeverTimesOut()
    {
        Fixture f;
        f.request.setTimeoutInterval(20);
        f.device.feed("GET / HTTP/1.1\r\n\r\n");
        // wait() returns false when no signal comes: completion has stopped the timer, although
        // 150 ms is far beyond the interval.
        QVERIFY(!f.error.wait(150));
        QCOMPARE(f.complete.size(), 1);
    }

    void lateBodyCompletesBeforeTimeout()
    {
        Fixture f;
        f.device.feed(Post + "0123");
        QCOMPARE(f.complete.size(), 0);
        // The second chunk brings exactly the 6 missing bytes, and the body is joined from both.
        f.device.feed("456789");
        QCOMPARE(f.complete.size(), 1);
        QCOMPARE(f.request.body(), QStringLiteral("0123456789"));
    }

    void deviceGoneMeansNothingMoreIsRead()
    {
        // Made by hand instead of with Fixture because the device must be deleted before the
        // request.
        auto* device = new FeedDevice;
        HttpRequest request(device);
        request.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QSignalSpy received(&request, &HttpRequest::received);
        delete device;
        // A deleted device cannot emit readyRead, so the slot is called by name. The request must
        // notice that its device is gone and read nothing.
        QMetaObject::invokeMethod(&request, "onReadyRead");
        QCOMPARE(received.size(), 0);
    }
};

SKYLET_TEST_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
