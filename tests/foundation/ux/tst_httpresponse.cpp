/*
 * Checks what an HttpResponse writes to the device beneath it, byte for byte, and what it logs on
 * the way. The tests share a small fixture that puts the response on top of an in-memory buffer,
 * so the output can be compared without a socket. An answer leaves either through
 * onResponseReceived(), which writes the head and body and closes the response, or through a bare
 * close(), which writes the head alone. Version, status and headers therefore have to be set
 * before either call. The tests on failure and tracing also install a log recorder before the
 * response does any work.
 */
#include "LogRecorder.h"
#include "TestMain.h"

#include <ux/HttpResponse.h>
#include <ux/StatusCode.h>

#include <QBuffer>

using namespace Ux::Net::Http;
using SkyletTest::LogRecorder;

namespace {

// The buffer is declared before the response, so it exists when its address is handed over and is
// destroyed after the response. Both are opened in the constructor, the lower device first, so a
// test can write at once.
struct Fixture
{
    QBuffer buffer;
    HttpResponse response{&buffer};

    Fixture()
    {
        buffer.open(QIODevice::WriteOnly);
        response.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Decodes the bytes as UTF-8 for comparison with string literals. Where the byte count itself
    // matters, tests read buffer.data() instead.
    QString written() const { return QString::fromUtf8(buffer.data()); }
};

} // namespace

class TestHttpResponse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The codes with "Unknown Reason" pin the fallback: gaps between known codes (299, 306, 418)
    // and both ends of the 16-bit range, 0 and 65535. The wording is matched exactly, for example
    // "Request Time-out" with its hyphen.
    void reasonPhrases_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("100") << 100 << "Continue";
        QTest::newRow("200") << 200 << "OK";
        QTest::newRow("203") << 203 << "Non-Authoritative Information";
        QTest::newRow("206") << 206 << "Partial Content";
        QTest::newRow("305") << 305 << "Use Proxy";
        QTest::newRow("306 is not known") << 306 << "Unknown Reason";
        QTest::newRow("307") << 307 << "Temporary Redirect";
        QTest::newRow("400") << 400 << "Bad Request";
        QTest::newRow("408") << 408 << "Request Time-out";
        QTest::newRow("413") << 413 << "Request Entity Too Large";
        QTest::newRow("414") << 414 << "Request-URI Too Large";
        QTest::newRow("417") << 417 << "Expectation Failed";
        QTest::newRow("418") << 418 << "Unknown Reason";
        QTest::newRow("299") << 299 << "Unknown Reason";
        QTest::newRow("504") << 504 << "Gateway Time-out";
        QTest::newRow("505") << 505 << "HTTP Version Not Supported";
        QTest::newRow("900") << 900 << "Encryption At Rest Passphrase Required";
        QTest::newRow("0") << 0 << "Unknown Reason";
        QTest::newRow("65535") << 65535 << "Unknown Reason";
    }

    void reasonPhrases()
    {
        QFETCH(int, code);
        // The cast loses nothing, because the rows stay within 0 to 65535.
        QTEST(statusReasonPhrase(quint16(code)), "phrase");
    }

    // Content-Length is added by the response itself, after the headers the caller set, and the
    // response closes itself once the answer is out.
    void answerInOneWrite()
    {
        Fixture f;
        f.response.setVersion("1.1");
        f.response.addHeader("Connection", "close");
        f.response.onResponseReceived(StatusCode::Ok, "abc");
        QCOMPARE(f.written(), QStringLiteral("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                             "Content-Length: 3\r\n\r\nabc"));
        QVERIFY(!f.response.isOpen());
    }

    // The body is one character but two bytes in UTF-8, so the length must be 2. Counting
    // characters would announce 1 and cut the body short for the client.
    void contentLengthCountsUtf8Bytes()
    {
        Fixture f;
        f.response.onResponseReceived(StatusCode::Accepted, QString::fromUtf8("\xc3\xa4"));
        QCOMPARE(f.buffer.data(),
                 QByteArray("HTTP/1.0 202 Accepted\r\nContent-Length: 2\r\n\r\n\xc3\xa4"));
    }

    void emptyAnswerStillAnnouncesItsLength()
    {
        LogRecorder log(Ux::Core::Logger::Error);
        Fixture f;
        f.response.onResponseReceived(StatusCode::Ok, QString());
        QCOMPARE(f.written(), QStringLiteral("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"));
        // The whole list is compared, so an empty body must leave exactly this one line. It
        // reports a size of 0 although the head was written in full.
        QCOMPARE(log.lines(), QStringList{"Error: AbstractHttpResponse::onResponseReceived() - "
                                          "error writing to socket:\n 0 bytes"});
    }

    // A code without a known phrase is still sent as it is; only the phrase falls back.
    void unknownStatus()
    {
        Fixture f;
        f.response.onResponseReceived(299, "x");
        QVERIFY(f.written().startsWith("HTTP/1.0 299 Unknown Reason\r\n"));
    }

    // Closing a response that was never answered still sends the status line and headers, here
    // without a Content-Length because no body was given.
    void closeWritesHeadOnly()
    {
        Fixture f;
        f.response.setStatusCode(StatusCode::NotFound);
        f.response.addHeader("Connection", "close");
        f.response.close();
        QCOMPARE(f.written(), QStringLiteral("HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\n"));
    }

    void emptyVersionKeepsTheDefault()
    {
        Fixture f;
        f.response.setVersion("");
        QCOMPARE(f.response.version(), QStringLiteral("1.0"));
        f.response.setVersion("1.1");
        QCOMPARE(f.response.version(), QStringLiteral("1.1"));
    }

    // Header names are trimmed and each run of white space in a value, line breaks included,
    // becomes one space, so "a   b\r\nInjected: 1" stays a single header line. Names keep the
    // order of their first use, while the values of one name come out newest first: "second"
    // precedes "a b Injected: 1".
    void headersSimplifiedInOrderLastValueFirst()
    {
        Fixture f;
        f.response.addHeader("  X-First ", "a   b\r\nInjected: 1");
        f.response.addHeader("Allow", "GET");
        f.response.addHeader("X-First", "second");
        f.response.addHeader("Allow", "POST");
        f.response.close();
        QCOMPARE(f.written(), QStringLiteral("HTTP/1.0 200 OK\r\n"
                                             "X-First: second\r\nX-First: a b Injected: 1\r\n"
                                             "Allow: POST\r\nAllow: GET\r\n\r\n"));
    }

    void answeredOnlyOnce()
    {
        Fixture f;
        f.response.onResponseReceived(StatusCode::Ok, "one");
        // A copy taken before the later calls; the buffer's further writes would not change it.
        const QByteArray first = f.buffer.data();
        f.response.onResponseReceived(StatusCode::Ok, "two");
        f.response.close();
        QCOMPARE(f.buffer.data(), first);
    }

    // The fixture is not used here because the buffer must die while the response is still open.
    // The failure shows twice in the log: once from the low-level write, then from the answer with
    // the 3 bytes of body it could not send.
    void deviceGone()
    {
        LogRecorder log(Ux::Core::Logger::Error);
        auto* buffer = new QBuffer;
        buffer->open(QIODevice::WriteOnly);
        HttpResponse response(buffer);
        response.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        delete buffer;
        response.onResponseReceived(StatusCode::Ok, "abc");
        QCOMPARE(log.lines(), (QStringList{"Error: HttpResponse::writeData() device is NULL.",
                                           "Error: AbstractHttpResponse::onResponseReceived() - "
                                           "error writing to socket:\n 3 bytes"}));
        // A failed write must not leave the response open, or a second answer could be attempted.
        QVERIFY(!response.isOpen());
    }

    void traceShowsTheHeadButOnlyTheBodySize()
    {
        LogRecorder log(Ux::Core::Logger::Trace);
        Fixture f;
        f.response.onResponseReceived(StatusCode::Ok, "{ \"pass\" : \"s3cret\" }");
        // Shows first that the body did go out, so its absence from the log below is not just an
        // answer that was never sent.
        QVERIFY(f.written().endsWith("s3cret\" }"));
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains("s3cret"), qPrintable(line));
        // The head is logged with its line breaks escaped, which keeps it on one log line. The
        // body is represented by its size alone, 21 bytes; the "wrote" line counts head and body
        // together, 39 + 21 = 60.
        QVERIFY(log.lines().contains("Trace: HTTP/1.0 200 OK\\r\\nContent-Length: 21\\r\\n\\r\\n"));
        QVERIFY(log.lines().contains("Trace: 21 bytes of body"));
        QVERIFY(log.lines().contains(QStringLiteral("Trace:   wrote: %1").arg(f.buffer.size())));
        QVERIFY(log.lines().contains("Trace: HttpResponse::close()"));
    }
};

// The test class carries Q_OBJECT inside a .cpp file, so the moc output has to be included after
// the class definition.
SKYLET_TEST_MAIN(TestHttpResponse)
#include "tst_httpresponse.moc"
