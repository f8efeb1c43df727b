/*
 * Runs a real HttpServer on a loopback port picked by the system and talks to it with raw request
 * bytes, comparing the raw answers, the log and the server's counters. Handlers are made by
 * factories inside the server, so they report to the tests through one global record that is reset
 * before each test and data row. Client and server mostly share the test's thread, so every wait
 * has to run the event loop for either side to advance. A client on its own thread covers the
 * cases where it must hold back reading or read while the server's thread is busy. Several
 * handlers run nested event loops to check that teardown spares objects still in use on the stack.
 */
#include "FeedDevice.h"
#include "LogRecorder.h"
#include "TestMain.h"

#include <ux/AbstractHttpRequest.h>
#include <ux/AbstractHttpResponse.h>
#include <ux/HandlerFactory.h>
#include <ux/HttpEnv.h>
#include <ux/HttpLimits.h>
#include <ux/HttpRequest.h>
#include <ux/HttpResponse.h>
#include <ux/HttpServer.h>
#include <ux/IHandler.h>
#include <ux/StatusCode.h>

#include <QBuffer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Ux::Net::Http;
using SkyletTest::LogRecorder;

namespace {

// What the test handlers saw; reset by each test.
struct Record
{
    // A handler is counted as created when it is constructed and as completed when its request is
    // fully in. Created without completed therefore means that the head was routed but the body
    // never finished.
    int created = 0;
    int completed = 0;
    int cancelled = 0;
    // True if both the handler and its request still existed when the nested loop returned.
    bool aliveAfterPrompt = false;
    // The prompt ended because the handler was cancelled, not by its own time limit.
    bool cancelledInPrompt = false;
    // Set just before the nested loop starts, so a test can tell that the prompt was reached.
    bool promptRan = false;
    // Run from inside the nested loop; when empty, the prompt just waits to be cancelled.
    std::function<void()> onPrompt;
    // Guarded pointers turn null when a handler is deleted, so tests can watch for the deletion
    // without owning the handler.
    QList<QPointer<QObject>> handlers;
};
// Global because a test never holds the handlers the factories create.
Record record;

// Connects itself to the response as the web-page handlers do and answers once the body is in.
class TestHandler : public IHandler
{
public:
    TestHandler()
    {
        ++record.created;
        record.handlers.append(this);
    }

    // The connections are made before the state is checked, so a body that arrives later is
    // reported by the signal, and one that is already in is handled by the direct call.
    // PromptHandler can reach the second case, since its prompt may run before this.
    void process(AbstractHttpRequest* request, AbstractHttpResponse* response) override
    {
        _request = request;
        connect(request, &AbstractHttpRequest::complete, this, &TestHandler::onComplete);
        connect(this, &IHandler::sendHeader, response, &AbstractHttpResponse::addHeader);
        connect(this, &IHandler::sendResponse, response, &AbstractHttpResponse::onResponseReceived);
        if (request->isComplete())
            onComplete(request->method(), request->env(EnvAppPath), request->body());
    }

    // Only records the call. A handler that is blocked in a nested loop has to end that loop
    // itself, as PromptHandler does.
    void cancel() override
    {
        ++record.cancelled;
        _cancelled = true;
    }

protected:
    // Called once the request is in, with the path that is left after the mount: "/echo/a" on the
    // mount "/echo" gives "/a".
    virtual void answer(const QString& method, const QString& path, const QString& body) = 0;

    // Guarded, because a handler that runs a nested loop could otherwise be left with a dangling
    // request.
    QPointer<AbstractHttpRequest> _request;
    bool _cancelled = false;

private:
    // Counts before answering, so the count is already up while answer() sits in a nested loop.
    void onComplete(const QString& method, const QString& path, const QString& body)
    {
        ++record.completed;
        answer(method, path, body);
    }
};

// The parts are joined by single spaces even when empty: a GET on the bare mount gives "GET" and
// two spaces, 5 bytes, and "hello" posted there gives "POST  hello".
class EchoHandler : public TestHandler
{
    void answer(const QString& method, const QString& path, const QString& body) override
    {
        Q_EMIT sendResponse(StatusCode::Ok, method + ' ' + path + ' ' + body);
    }
};

// Shows how the server split the target, as mount, bar, remaining path; the routing test compares
// this text.
class RouteHandler : public TestHandler
{
    void answer(const QString&, const QString& path, const QString&) override
    {
        Q_EMIT sendResponse(StatusCode::Ok, _request->env(EnvMountPath) + '|' + path);
    }
};

// Lists the attributes in a fixed order as key=value pairs, so one string comparison covers them
// all.
class EnvHandler : public TestHandler
{
    void answer(const QString&, const QString&, const QString&) override
    {
        QStringList values;
        for (const QString& key : {EnvRemoteAddress, EnvServerSoftware, EnvServerAddress,
                                   EnvServerPort, EnvProtocol})
            values << key + '=' + _request->env(key);
        Q_EMIT sendResponse(StatusCode::Ok, values.join(';'));
    }
};

// The header goes first because the answer writes the head at once and closes the response; a
// header sent after it would come too late.
class EmptyHandler : public TestHandler
{
    void answer(const QString&, const QString&, const QString&) override
    {
        Q_EMIT sendHeader("Allow", "GET, POST");
        Q_EMIT sendResponse(StatusCode::Ok, QString());
    }
};

// More than the kernel's socket buffers hold, so most of it waits in the server's own buffer.
class BigHandler : public TestHandler
{
public:
    // 16 MiB, or 16777216 characters. They are plain ASCII, so the body has the same number of
    // bytes.
    static constexpr int BodySize = 16 * 1024 * 1024;

private:
    void answer(const QString&, const QString&, const QString&) override
    {
        Q_EMIT sendResponse(StatusCode::Ok, QString(BodySize, QLatin1Char('x')));
    }
};

// Takes the request and never answers, so the connection stays open until the client or the server
// ends it.
class SilentHandler : public TestHandler
{
    void answer(const QString&, const QString&, const QString&) override {}
};

// Runs a nested event loop like a modal prompt until the client is gone. Inside the loop it
// forces the deferred deletes posted there, so an early teardown would free it under its feet.
class PromptHandler : public TestHandler
{
public:
    // answerBytes > 0: answer 202 with a body of that size before the prompt. inProcess: prompt
    // in process already, before the body is in; a cancelled handler then stops there.
    PromptHandler(int answerBytes, bool inProcess)
        : _answerBytes(answerBytes), _inProcess(inProcess)
    {
    }

    void process(AbstractHttpRequest* request, AbstractHttpResponse* response) override
    {
        // Set here already because prompt() watches the request, and the base class sets it only
        // after an early prompt has ended.
        _request = request;
        if (_inProcess) {
            prompt();
            // The client is gone by now. Going on would connect this handler to a response nobody
            // waits for.
            if (_cancelled)
                return;
        }
        TestHandler::process(request, response);
    }

    void cancel() override
    {
        TestHandler::cancel();
        // The quit is queued into the nested loop instead of done here, so whatever called
        // cancel() finishes its own teardown first. With the loop as context object, the timer is
        // dropped if the loop ends earlier.
        if (_loop)
            QTimer::singleShot(0, _loop, [loop = _loop] { flushAndQuit(loop); });
    }

private:
    // The deletes run before the loop quits, so prompt() sees on its return whether the handler
    // and request survived them. The null receiver covers all objects, not just the handler.
    static void flushAndQuit(QEventLoop* loop)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loop->quit();
    }

    // With a size given, the answer goes out before the prompt, so teardown can begin while this
    // function is still on the stack. A handler that prompted in process does not prompt again.
    void answer(const QString&, const QString&, const QString&) override
    {
        if (_answerBytes > 0)
            Q_EMIT sendResponse(StatusCode::Accepted, QString(_answerBytes, QLatin1Char('x')));
        if (!_inProcess)
            prompt();
    }

    void prompt()
    {
        // These guards live on the stack, not in the handler, so they can still be read if the
        // handler has been deleted meanwhile.
        QPointer<QObject> self(this);
        QPointer<QObject> request(_request);
        QEventLoop loop;
        _loop = &loop;
        // Sending a small answer can cancel the handler before _loop is set, and cancel() then
        // finds no loop to quit. The quit is queued here instead, or the prompt would run to its
        // time limit.
        if (_cancelled)
            QTimer::singleShot(0, &loop, [&loop] { flushAndQuit(&loop); });
        if (record.onPrompt)
            QTimer::singleShot(0, &loop, record.onPrompt);
        // Keeps a failing test from hanging. When this ends the prompt without a cancel,
        // cancelledInPrompt stays false and the test notices.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        record.promptRan = true;
        loop.exec();
        record.aliveAfterPrompt = self && request;
        // Members may be touched only if the handler is still there; the record is global and can
        // be written either way.
        if (self) {
            _loop = nullptr;
            record.cancelledInPrompt = _cancelled;
        }
    }

    int _answerBytes;
    bool _inProcess;
    // Set only while the prompt is running; cancel() uses it to tell whether there is a loop to
    // end.
    QEventLoop* _loop = nullptr;
};

// Holds its request in a nested event loop, as a question nobody has answered yet, until the
// test quits every such loop (or 10 s have passed); then answers. Each loop first runs
// onHeld with the number of requests held.
class HeldHandler : public TestHandler
{
public:
    // Shared by all handlers of this class, because the test cannot reach single instances. The
    // loops live on the stack and their entries turn null when they end, but the entries stay in
    // the list, so a test must clear it before counting.
    static inline QList<QPointer<QEventLoop>> loops;
    static inline std::function<void(int)> onHeld;

    // The loops are nested, so the innermost returns first; each outer one is told to quit now and
    // returns once control gets back to it.
    static void releaseAll()
    {
        for (const QPointer<QEventLoop>& loop : qAsConst(loops)) {
            if (loop)
                loop->quit();
        }
    }

private:
    void answer(const QString&, const QString&, const QString&) override
    {
        QEventLoop loop;
        loops.append(&loop);
        // The position in the list serves as the number of requests held: the third handler to
        // block sees 3.
        const int held = int(loops.size());
        if (onHeld)
            QTimer::singleShot(0, &loop, [held] { onHeld(held); });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // Sent even if the client left long ago, so the handler also exercises an answer that
        // comes after its connection has ended.
        Q_EMIT sendResponse(StatusCode::Ok, QStringLiteral("late"));
    }
};

// Makes a new handler on every call and keeps no pointer to it. The handler type needs a
// constructor without arguments.
template <class Handler>
class Factory : public HandlerFactory
{
public:
    IHandler* create() override { return new Handler; }
};

// Separate from the template because its handler takes arguments.
class PromptFactory : public HandlerFactory
{
public:
    PromptFactory(int answerBytes, bool inProcess)
        : _answerBytes(answerBytes), _inProcess(inProcess)
    {
    }
    IHandler* create() override { return new PromptHandler(_answerBytes, _inProcess); }

private:
    int _answerBytes;
    bool _inProcess;
};

// Stands for a mount whose factory fails; the server has to answer 500 for it.
class NullFactory : public HandlerFactory
{
public:
    IHandler* create() override { return nullptr; }
};

// A client on its own socket: connects, sends the bytes and collects everything until the
// server closes.
class Client
{
public:
    // Connecting is asynchronous, and bytes sent before it is done are held by the socket, so a
    // test may send right away. The spy for the close is a member and thus watches before the
    // connection starts.
    explicit Client(quint16 port)
    {
        QObject::connect(&_socket, &QIODevice::readyRead, [this] { _answer += _socket.readAll(); });
        _socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const QByteArray& bytes) { _socket.write(bytes); }
    bool waitForClose(int ms = 10000)
    {
        // The state is checked first because the spy waits for a new signal: for a socket that has
        // already closed it would run into its time limit. False means the connection was still
        // open after ms, which some tests use as the expected result.
        if (_socket.state() != QAbstractSocket::UnconnectedState && !_closed.wait(ms))
            return false;
        // Picks up bytes that came with the close and were not yet announced by readyRead.
        _answer += _socket.readAll();
        return true;
    }
    QByteArray answer() const { return _answer; }
    QTcpSocket& socket() { return _socket; }

private:
    QTcpSocket _socket;
    QSignalSpy _closed{&_socket, &QTcpSocket::disconnected};
    QByteArray _answer;
};

QByteArray exchange(quint16 port, const QByteArray& bytes)
{
    Client client(port);
    client.send(bytes);
    // The marker keeps a connection that stays open apart from one closed without an answer, which
    // gives an empty array.
    return client.waitForClose() ? client.answer() : QByteArray("<no close>");
}

// A client on a thread of its own, so that it can read while the server's thread blocks: it
// sends the request, waits until it may read, then reads until the server closes.
class ThreadClient
{
public:
    ThreadClient(quint16 port, const QByteArray& request)
        : _thread([this, port, request] { run(port, request); })
    {
    }
    // Reading is allowed first; otherwise the thread could wait on the promise forever and the
    // join would never return.
    ~ThreadClient()
    {
        allowReading();
        _thread.join();
    }

    void allowReading()
    {
        // A promise may be set only once and throws on a second call. The exchange lets just the
        // first caller through, so the destructor can call this after a test has.
        if (!_allowed.exchange(true))
            _mayRead.set_value();
    }
    bool finished() const { return _finished; }
    // Valid once finished.
    QByteArray answer() const { return _answer; }

private:
    // Uses plain blocking sockets, which need no event loop in this thread. If connecting or
    // sending fails, the answer stays empty and the client still counts as finished.
    void run(quint16 port, const QByteArray& request)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::send(fd, request.constData(), size_t(request.size()), 0) == request.size()) {
            // Until the test allows it nothing is read, so the answer fills the kernel's buffers
            // and the rest stays with the server.
            _mayRead.get_future().wait();
            char buffer[65536];
            ssize_t got;
            // Ends both on an orderly close, where recv returns 0, and on an error such as a
            // reset, where it returns -1.
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                _answer.append(buffer, got);
        }
        ::close(fd);
        // Set last: the atomic store makes the collected answer visible to the thread that sees
        // finished() return true, so no lock is needed.
        _finished = true;
    }

    std::promise<void> _mayRead;
    std::atomic<bool> _allowed{false};
    std::atomic<bool> _finished{false};
    QByteArray _answer;
    // Declared last so that the promise, flags and answer are already constructed when the thread
    // starts to use them.
    std::thread _thread;
};

// Only the uid is filled in; the other fields keep their defaults.
std::optional<Ux::Net::PeerSocket> ownerWithUid(uint uid)
{
    Ux::Net::PeerSocket peer;
    peer.uid = uid;
    return peer;
}

void mountTestHandlers(HttpServer* server)
{
    server->registerHandler("/echo", new Factory<EchoHandler>);
    server->registerHandler("/env", new Factory<EnvHandler>);
    server->registerHandler("/empty", new Factory<EmptyHandler>);
    server->registerHandler("/null", new NullFactory);
}

} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called by the test framework before each test function and each data row, so the counts
    // start from zero every time.
    void init() { record = Record(); }

    // Each row gives the bytes to send, the request time-out, the exact answer and how many
    // requests reached a handler complete. A count of 0 shows that the server answered without one
    // of the test handlers.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("completed");

        // Longer than the 10 s a client waits for the close, so a row using it cannot pass by way
        // of a time-out. The quick value is for rows that expect a 408.
        const int slow = 60000;
        const int quick = 100;
        const QByteArray close = "Connection: close\r\n";
        // Computes the length from the body, so "GET /a " is announced as 7 bytes.
        auto ok = [&](const QByteArray& version, const QByteArray& body) {
            return "HTTP/" + version + " 200 OK\r\n" + close + "Content-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        // The form of the error answers: no body and no Content-Length, ended by the close of the
        // connection.
        auto headOnly = [&](const QByteArray& statusLine) { return statusLine + "\r\n" + close + "\r\n"; };

        QTest::newRow("routed 1.1") << QByteArray("GET /echo/a HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n")
                                    << slow << ok("1.1", "GET /a ") << 1;
        // Only the 5 bytes announced belong to the body, so "EXTRA" must not reach the handler.
        QTest::newRow("1.0 without host, exact body")
            << QByteArray("POST /echo HTTP/1.0\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << slow
            << ok("1.0", "POST  hello") << 1;
        // This row and the next two show what a Host may look like to be served: a loopback name
        // in any case, an IPv6 address in brackets, with or without a port, which need not be the
        // server's own.
        QTest::newRow("host localhost") << QByteArray("GET /echo HTTP/1.1\r\nHost: localhost\r\n\r\n")
                                        << slow << ok("1.1", "GET  ") << 1;
        QTest::newRow("host in capitals with port")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: LocalHost:1234\r\n\r\n") << slow
            << ok("1.1", "GET  ") << 1;
        QTest::newRow("host [::1] with port")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: [::1]:9\r\n\r\n") << slow
            << ok("1.1", "GET  ") << 1;
        // The server's own Connection header comes before the handler's, and an empty body is
        // still announced with length 0.
        QTest::newRow("header and empty body")
            << QByteArray("GET /empty HTTP/1.1\r\n\r\n") << slow
            << QByteArray("HTTP/1.1 200 OK\r\n" + close + "Allow: GET, POST\r\nContent-Length: 0\r\n\r\n")
            << 1;

        QTest::newRow("no mount") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << slow
                                  << headOnly("HTTP/1.1 404 Not Found") << 0;
        // Read with the next row, this shows that the 404 waits for the body: with all 3 bytes in,
        // the answer is 404; with only one it is the 408 of the time-out.
        QTest::newRow("no mount, after the body")
            << QByteArray("POST /nothing HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << slow
            << headOnly("HTTP/1.1 404 Not Found") << 0;
        QTest::newRow("no mount, body never comes")
            << QByteArray("POST /nothing HTTP/1.1\r\nContent-Length: 3\r\n\r\na") << quick
            << QByteArray("HTTP/1.1 408 Request Time-out\r\n" + close + close + "\r\n") << 0;
        QTest::newRow("routed, body never comes")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 30\r\n\r\nabc") << quick
            << QByteArray("HTTP/1.1 408 Request Time-out\r\n" + close + close + "\r\n") << 0;
        // Without a complete head there is no version to repeat, so the answer falls back to
        // HTTP/1.0. The two rows above had their head read and are answered with 1.1.
        QTest::newRow("idle connection") << QByteArray() << quick
                                         << headOnly("HTTP/1.0 408 Request Time-out") << 0;
        QTest::newRow("head never ends") << QByteArray("GET /echo HTTP/1.1\r\nHost: x") << quick
                                         << headOnly("HTTP/1.0 408 Request Time-out") << 0;

        // An unsupported version is not repeated either: the refusal goes out as HTTP/1.0. In the
        // two rows that follow, anything after "1.1" on the line makes the version unsupported as
        // well.
        QTest::newRow("version 2.0") << QByteArray("GET /echo HTTP/2.0\r\n\r\n") << slow
                                     << headOnly("HTTP/1.0 505 HTTP Version Not Supported") << 0;
        QTest::newRow("version with junk") << QByteArray("GET /echo HTTP/1.1 x\r\n\r\n") << slow
                                           << headOnly("HTTP/1.0 505 HTTP Version Not Supported")
                                           << 0;
        QTest::newRow("version smuggling a line")
            << QByteArray("GET /echo HTTP/1.1\nX-Injected: 1\r\n\r\n") << slow
            << headOnly("HTTP/1.0 505 HTTP Version Not Supported") << 0;
        QTest::newRow("bad request line") << QByteArray("GARBAGE\r\n\r\n") << slow
                                          << headOnly("HTTP/1.0 400 Bad Request") << 0;
        // No line end is ever sent, so the refusal has to come from the length alone. The same
        // holds for the header block in the next row.
        QTest::newRow("request line too long") << QByteArray(3000, 'a') << slow
                                               << headOnly("HTTP/1.0 414 Request-URI Too Large") << 0;
        QTest::newRow("headers too large")
            << QByteArray("GET /echo HTTP/1.1\r\n" + QByteArray(17000, 'h')) << slow
            << headOnly("HTTP/1.0 413 Request Entity Too Large") << 0;
        // One byte above 16 MiB (16777216). Only 3 bytes of body are sent, so the announced length
        // is enough for the refusal.
        QTest::newRow("body too large")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 16777217\r\n\r\nabc") << slow
            << headOnly("HTTP/1.0 413 Request Entity Too Large") << 0;

        const QByteArray badRequest = headOnly("HTTP/1.0 400 Bad Request");
        // Repeated lengths are accepted only when they agree, as in the next row; with 3 and 4 it
        // would be unclear where the body ends.
        QTest::newRow("content lengths differ")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd")
            << slow << badRequest << 0;
        QTest::newRow("content lengths agree")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc")
            << slow << ok("1.1", "POST  abc") << 1;
        QTest::newRow("folded header line")
            << QByteArray("GET /echo HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n") << slow << badRequest << 0;
        QTest::newRow("header line without colon")
            << QByteArray("GET /echo HTTP/1.1\r\nHost localhost\r\n\r\n") << slow << badRequest
            << 0;
        // The length is passed because the literal contains a NUL, at which a plain string
        // constructor would stop. It is the whole request: 20 bytes of request line, 16 of Host
        // line and 4 of line ends.
        QTest::newRow("NUL in a header")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: local\0host\r\n\r\n", 40) << slow
            << badRequest << 0;
        // Answered at once, not left to the head's deadline.
        QTest::newRow("lines ending in bare LF")
            << QByteArray("GET /echo HTTP/1.1\nHost: localhost\n\n") << slow << badRequest << 0;
        QTest::newRow("header lines ending in bare LF")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: localhost\n\n") << slow << badRequest << 0;

        // The head is well formed here, so the 403 carries the request's own version, unlike the
        // 400 answers above.
        QTest::newRow("foreign host")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: attacker.example\r\n\r\n") << slow
            << headOnly("HTTP/1.1 403 Forbidden") << 0;
        // The name has to match as a whole; beginning like a loopback address is not enough.
        QTest::newRow("loopback name as a prefix")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: 127.0.0.1.attacker.example\r\n\r\n") << slow
            << headOnly("HTTP/1.1 403 Forbidden") << 0;
        QTest::newRow("port not a number")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: localhost:80x\r\n\r\n") << slow
            << headOnly("HTTP/1.1 403 Forbidden") << 0;
        // Every Host line counts, so a good first one does not make up for a foreign second one.
        QTest::newRow("second host foreign")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: localhost\r\nHost: evil\r\n\r\n") << slow
            << headOnly("HTTP/1.1 403 Forbidden") << 0;
        // The host is judged before the path: the answer is 403, not the 404 that the path alone
        // would get.
        QTest::newRow("foreign host, unmatched path")
            << QByteArray("GET /nothing HTTP/1.1\r\nHost: evil\r\n\r\n") << slow
            << headOnly("HTTP/1.1 403 Forbidden") << 0;

        QTest::newRow("factory gives no handler") << QByteArray("GET /null/x HTTP/1.1\r\n\r\n") << slow
                                                  << headOnly("HTTP/1.1 500 Internal Server Error")
                                                  << 0;
    }

    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, timeoutMs);
        HttpServer server;
        mountTestHandlers(&server);
        server.setRequestTimeout(timeoutMs);
        // Port 0 lets the system choose a free port, so tests do not collide with each other or
        // with a running server.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTEST(exchange(server.serverPort(), request), "answer");
        QTEST(record.completed, "completed");
        // The connection is torn down through the event loop after the client has seen the close,
        // so the count needs a moment to drop.
        QTRY_COMPARE(server.connectionCount(), 0);
        // Every handler a request got is gone with its connection.
        for (const QPointer<QObject>& handler : qAsConst(record.handlers))
            QTRY_VERIFY(handler.isNull());
    }

    // The head has its own deadline from the accept; bytes that trickle in do not move it.
    void headMustArriveInTime_data()
    {
        // The first part is sent at once, the second again and again. An empty second part turns
        // the trickle off.
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("trickle");
        QTest::newRow("nothing sent") << QByteArray() << QByteArray();
        QTest::newRow("request line trickled") << QByteArray("GET /echo") << QByteArray("o");
        QTest::newRow("header block trickled")
            << QByteArray("GET /echo HTTP/1.1\r\nX-Slow: ") << QByteArray("a");
    }
    void headMustArriveInTime()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, trickle);
        HttpServer server;
        mountTestHandlers(&server);
        // Far longer than the test takes: only the head's deadline can end these requests.
        server.setRequestTimeout(60000);
        server.setHeadTimeout(200);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client(server.serverPort());
        client.send(start);
        QTimer trickler;
        // One byte every 10 ms gives about 20 bytes before the 200 ms deadline, far too few to run
        // into a size limit instead.
        QObject::connect(&trickler, &QTimer::timeout, [&] { client.send(trickle); });
        if (!trickle.isEmpty())
            trickler.start(10);
        QVERIFY(client.waitForClose());
        QCOMPARE(client.answer(), QByteArray("HTTP/1.0 408 Request Time-out\r\nConnection: close\r\n\r\n"));
        // The head was never complete, so there was nothing to route and no handler was made.
        QCOMPARE(record.created, 0);
        QTRY_COMPARE(server.connectionCount(), 0);
    }

    void bodyIsNotHeldToTheHeadDeadline()
    {
        HttpServer server;
        mountTestHandlers(&server);
        server.setRequestTimeout(60000);
        server.setHeadTimeout(100);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client(server.serverPort());
        client.send("POST /echo HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
        // The handler exists as soon as the head is in, so from here on only the body is
        // outstanding.
        QTRY_COMPARE(record.created, 1);
        // Well past the head's deadline, the body still has the request's time-out.
        QVERIFY(!client.waitForClose(500));
        // Completes the 4 bytes announced; the handler must get both parts joined, "abcd".
        client.send("cd");
        QVERIFY(client.waitForClose());
        QVERIFY(client.answer().endsWith("\r\n\r\nPOST  abcd"));
    }

    // However the body trickles in, it must be complete within the interval from its head.
    void trickledBodyEndsAtItsDeadline()
    {
        HttpServer server;
        mountTestHandlers(&server);
        // At one byte every 20 ms about 15 of the 1000 bytes arrive within 300 ms, and the full
        // body would need some 20 s. The head's deadline is set far away so that it cannot be what
        // ends the request.
        server.setRequestTimeout(300);
        server.setHeadTimeout(60000);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client(server.serverPort());
        client.send("POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
        QTimer trickler;
        QObject::connect(&trickler, &QTimer::timeout, [&] { client.send("a"); });
        trickler.start(20);
        QVERIFY(client.waitForClose());
        trickler.stop();
        QCOMPARE(client.answer(), QByteArray("HTTP/1.1 408 Request Time-out\r\nConnection: close\r\n"
                                             "Connection: close\r\n\r\n"));
        // The head was routed, so the handler was made, but it never got a complete request.
        QCOMPARE(record.created, 1);
        QCOMPARE(record.completed, 0);
        QTRY_COMPARE(server.connectionCount(), 0);
    }

    // The bodies that requests in flight announce share one budget: past it a request is refused
    // at once, and a request that ends gives its share back.
    void bodiesInFlightShareOneBudget()
    {
        HttpServer server;
        mountTestHandlers(&server);
        server.setRequestTimeout(60000);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        // Four such bodies add up to exactly the limit, which must still be accepted.
        const qint64 share = BodyBudgetLimit / 4;
        // Announced, never sent: the budget counts what a request may come to hold.
        const QByteArray head =
            "POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(share) + "\r\n\r\n";
        std::vector<std::unique_ptr<Client>> pending;
        for (int n = 0; n < 4; ++n) {
            pending.push_back(std::make_unique<Client>(port));
            pending.back()->send(head);
        }
        // Waits until all four heads have been processed; only then is the budget known to be
        // full.
        QTRY_COMPARE(record.created, 4);
        QCOMPARE(server.bodyBytesInFlight(), BodyBudgetLimit);

        // With the budget used up, a single byte more is refused, and before a handler is made, as
        // the unchanged count below shows.
        QCOMPARE(exchange(port, "POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\n"),
                 QByteArray("HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n\r\n"));
        QCOMPARE(record.created, 4);
        // A request without a body takes nothing.
        QVERIFY(exchange(port, "GET /echo HTTP/1.1\r\n\r\n").endsWith("\r\n\r\nGET  "));

        pending.front()->socket().abort();
        // The aborted client's share comes back once the server notices the disconnect, hence the
        // wait.
        QTRY_COMPARE(server.bodyBytesInFlight(), 3 * share);
        QVERIFY(exchange(port, "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                    .endsWith("\r\n\r\nPOST  abc"));
        // The 3 bytes of the finished request have been given back as well; only the three pending
        // shares are left.
        QCOMPARE(server.bodyBytesInFlight(), 3 * share);
        // Destroying the clients closes their sockets, which must release the remaining shares.
        pending.clear();
        QTRY_COMPARE(server.bodyBytesInFlight(), qint64(0));
        QTRY_COMPARE(server.connectionCount(), 0);
    }

    // An answer its client does not take is not kept: the connection is cut off and freed.
    void answerNotTakenIsCutOff()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        HttpServer server;
        server.registerHandler("/big", new Factory<BigHandler>);
        // Short, so the test need not wait long. The client has no leave to read yet, and 16 MiB
        // do not fit the kernel's buffers, so the answer is bound to get stuck.
        server.setAnswerTimeout(200);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        ThreadClient client(server.serverPort(), "GET /big HTTP/1.0\r\n\r\n");
        // The handler has given its whole answer by now; what follows concerns only the delivery.
        QTRY_COMPARE(record.completed, 1);
        QTRY_COMPARE(server.connectionCount(), 0);
        QTRY_VERIFY(record.handlers.value(0).isNull());
        QVERIFY(log.lines().contains("Warning: HTTP client did not take its answer within 200ms; "
                                     "closing the connection."));
        // Reading starts only after the cut-off, so the client gets what the kernel still held,
        // which must be less than the full body.
        client.allowReading();
        QTRY_VERIFY(client.finished());
        QVERIFY(client.answer().size() < BigHandler::BodySize);
    }

    // Connections beyond the cap are closed unanswered; the Warning comes once per flood.
    void liveConnectionsAreCapped_data()
    {
        // 0 leaves the server's own limit in place, and the test then fills up to
        // MaxLiveConnections.
        QTest::addColumn<int>("cap");
        QTest::newRow("default") << 0;
        QTest::newRow("lowered") << 3;
    }
    void liveConnectionsAreCapped()
    {
        QFETCH(int, cap);
        LogRecorder log(Ux::Core::Logger::Warning);
        HttpServer server;
        mountTestHandlers(&server);
        server.setRequestTimeout(60000);
        server.setHeadTimeout(60000);
        if (cap > 0)
            server.setMaxConnections(cap);
        else
            cap = MaxLiveConnections;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        // A request line without the blank line that ends the head. The connection stays open and
        // counted until a later "\r\n" completes it; the long time-outs keep it from ending
        // sooner.
        const QByteArray unfinished = "GET /echo HTTP/1.0\r\n";
        const QByteArray ok = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nGET  ";
        const QString warning =
            QStringLiteral("Warning: HTTP server refusing new connections while %1 are open.").arg(cap);
        std::vector<std::unique_ptr<Client>> live;
        auto addLive = [&] {
            live.push_back(std::make_unique<Client>(port));
            live.back()->send(unfinished);
        };
        for (int n = 0; n < cap; ++n)
            addLive();
        QTRY_COMPARE(server.connectionCount(), cap);

        // Three refusals in a row, each a close without a single byte. The log check below expects
        // one Warning for all of them.
        for (int n = 0; n < 3; ++n)
            QCOMPARE(exchange(port, "GET /echo HTTP/1.0\r\n\r\n"), QByteArray());
        QCOMPARE(server.connectionCount(), cap);
        QCOMPARE(log.lines(), QStringList{warning});

        // A finished request frees its slot for the next one.
        live.front()->send("\r\n");
        QVERIFY(live.front()->waitForClose());
        QCOMPARE(live.front()->answer(), ok);
        // Waits for the slot to be free on the server's side; the client's view of the close can
        // come earlier.
        QTRY_COMPARE(server.connectionCount(), cap - 1);
        // Uses the free slot and gives it back by finishing, so one more pending client fills the
        // server again.
        QCOMPARE(exchange(port, "GET /echo HTTP/1.0\r\n\r\n"), ok);

        // Full again: a new flood, a new Warning.
        addLive();
        QTRY_COMPARE(server.connectionCount(), cap);
        QCOMPARE(exchange(port, "GET /echo HTTP/1.0\r\n\r\n"), QByteArray());
        // The second Warning shows that being below the cap in between ended the first flood.
        QCOMPARE(log.lines(), (QStringList{warning, warning}));
    }

    // Requests held under nested questions whose clients have gone give their places back at
    // once, though their handlers are still on the stack: the server keeps answering others.
    void goneClientsFreeTheirPlaces()
    {
        // The cap equals the number of held requests, so no other client can be served until their
        // places are free.
        constexpr int cap = 3;
        HttpServer server;
        mountTestHandlers(&server);
        server.registerHandler("/held", new Factory<HeldHandler>);
        server.setMaxConnections(cap);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        std::vector<std::unique_ptr<Client>> clients;
        for (int n = 0; n < cap; ++n) {
            clients.push_back(std::make_unique<Client>(port));
            clients.back()->send("GET /held HTTP/1.0\r\n\r\n");
        }
        QByteArray answered;
        int countAfterAborts = -1;
        bool checked = false;
        // The list outlives single tests, and old entries would spoil the count that triggers the
        // check.
        HeldHandler::loops.clear();
        // Runs in the innermost loop, with every held handler on the stack below it.
        HeldHandler::onHeld = [&](int held) {
            // Each held handler runs this with its own number; only the last one, with all the
            // others waiting below it, goes on.
            if (held != cap)
                return;
            for (auto& client : clients)
                client->socket().abort();
            // If this times out it returns from the lambda only; checked then stays false, and the
            // outer wait fails the test.
            QTRY_COMPARE_WITH_TIMEOUT(record.cancelled, cap, 5000);
            countAfterAborts = server.connectionCount();
            // A complete request served from inside the innermost nested loop, while the three
            // handlers are still blocked. The result is kept and compared outside, where a failed
            // check ends the test itself.
            answered = exchange(port, "GET /echo HTTP/1.0\r\n\r\n");
            checked = true;
            HeldHandler::releaseAll();
        };
        // Nothing has been served yet at this point: this wait runs the event loop in which the
        // three requests arrive and nest.
        QTRY_VERIFY(checked);
        // The function refers to local variables of this test and must not outlive them.
        HeldHandler::onHeld = nullptr;
        QCOMPARE(countAfterAborts, 0);
        QCOMPARE(answered,
                 QByteArray("HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nGET  "));
        // Once their loops have returned, the handlers must go too; freeing the place early must
        // not leak them.
        for (const QPointer<QObject>& handler : qAsConst(record.handlers))
            QTRY_VERIFY(handler.isNull());
        QCOMPARE(server.connectionCount(), 0);
    }

    // Another user's process, or one nobody can name, never gets a byte read: the socket closes
    // before a handler exists. The Warning comes once per burst of such connections.
    void strangersAreClosedUnread_data()
    {
        // Covers both ways to be a stranger: a known owner with another uid, and a lookup that
        // finds no owner at all.
        QTest::addColumn<bool>("ownerKnown");
        QTest::newRow("another user") << true;
        QTest::newRow("unknown owner") << false;
    }
    void strangersAreClosedUnread()
    {
        QFETCH(bool, ownerKnown);
        LogRecorder log(Ux::Core::Logger::Warning);
        HttpServer server;
        mountTestHandlers(&server);
        // One above our own effective uid is certain to differ from it; an empty optional stands
        // for an owner that could not be found.
        const HttpServer::OwnerLookup stranger = [ownerKnown](const QTcpSocket&) {
            return ownerKnown ? ownerWithUid(uint(geteuid()) + 1)
                              : std::optional<Ux::Net::PeerSocket>();
        };
        server.setOwnerLookup(stranger);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        const QByteArray request = "GET /echo HTTP/1.0\r\n\r\n";
        const QByteArray ok =
            "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nGET  ";
        const QString warning =
            QStringLiteral("Warning: Refused a local API connection of another user.");

        // An empty answer means closed without a byte. The second refusal belongs to the same
        // burst and must not add a Warning.
        QCOMPARE(exchange(port, request), QByteArray());
        QCOMPARE(exchange(port, request), QByteArray());
        QCOMPARE(record.created, 0);
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(log.lines(), QStringList{warning});

        // Our own user ends the burst; the next stranger starts a new one.
        server.setOwnerLookup([](const QTcpSocket& socket) { return Ux::Net::peerSocket(socket); });
        // Served again with the real lookup, since this process connects to itself.
        QCOMPARE(exchange(port, request), ok);
        server.setOwnerLookup(stranger);
        QCOMPARE(exchange(port, request), QByteArray());
        QCOMPARE(log.lines(), (QStringList{warning, warning}));
        // Of all these connections, only our own ever got a handler.
        QCOMPARE(record.created, 1);
    }

    // The kernel's own lookup knows this process as our own user.
    void ownConnectionsAreServedByDefault()
    {
        // No owner lookup is set, so this exercises the one the server starts with.
        HttpServer server;
        mountTestHandlers(&server);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QVERIFY(exchange(server.serverPort(), "GET /echo HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 200 OK"));
    }

    // An answer still in the server's buffer when it closes (the agent quits right after its
    // answer to a quit request) reaches the client whole.
    void closeLetsWrittenAnswersDrain()
    {
        HttpServer server;
        server.registerHandler("/big", new Factory<BigHandler>);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        ThreadClient client(server.serverPort(), "GET /big HTTP/1.0\r\n\r\n");
        // The answer has been handed over, but the client is not reading yet, so most of it still
        // waits in the server.
        QTRY_COMPARE(record.completed, 1);

        // Allowed before the close, because this thread is inside close() while the answer drains
        // and could not give leave then.
        client.allowReading();
        server.close();

        QTRY_VERIFY(client.finished());
        const QByteArray head = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: "
                                + QByteArray::number(BigHandler::BodySize) + "\r\n\r\n";
        // Compares the size first: every byte must have arrived, the head plus 16777216 bytes of
        // body.
        QCOMPARE(client.answer().size(), head.size() + BigHandler::BodySize);
        QVERIFY(client.answer().startsWith(head));
    }

    // Calls processRequest() directly with a request that has already failed to parse, so no
    // socket or connection takes part.
    void requestThatFailedIsAnswered400()
    {
        FeedDevice device;
        HttpRequest request(&device);
        request.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        device.feed("NOT A REQUEST\r\n");
        QVERIFY(!request.isValid());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        HttpResponse response(&buffer);
        response.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        HttpServer server;
        // Mounted at the root, so the handler would be found for any path. That none is created
        // shows the failed request was not routed.
        server.registerHandler("/", new Factory<EchoHandler>);
        // The caller takes over the handler it gets back, here one of the server's own that
        // answers the error.
        std::unique_ptr<IHandler> handler(server.processRequest(&request, &response));
        QVERIFY(handler);
        // No Connection header here: the response was set up by the test, not by a server
        // connection.
        QCOMPARE(buffer.data(), QByteArray("HTTP/1.0 400 Bad Request\r\n\r\n"));
        QCOMPARE(record.created, 0);
    }

    void keepsServingAfterBadInput()
    {
        HttpServer server;
        mountTestHandlers(&server);
        // Some of the inputs below are never complete, such as a header block that stops after
        // "X"; they are answered by this time-out.
        server.setRequestTimeout(100);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        // Every input must get some HTTP answer, not just a close. The proper request afterwards
        // goes to the same server and must be served as usual.
        for (const QByteArray& bad : {QByteArray("\r\n\r\n"), QByteArray("GET\r\n"),
                                      QByteArray(5000, '\0'), QByteArray("GET / HTTP/1.1\r\nX"),
                                      QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n"),
                                      QByteArray("\xff\xfe / HTTP/1.1\r\n\r\n")})
            QVERIFY(exchange(port, bad).startsWith("HTTP/1."));
        QCOMPARE(exchange(port, "GET /echo HTTP/1.0\r\n\r\n"),
                 QByteArray("HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nGET  "));
    }

    // The expected text is the mount, a bar and the rest of the path, as RouteHandler sends it.
    void routing_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("expected");
        // Both "/v4" and "/v4/transfers" match; the longer mount wins.
        QTest::newRow("longest mount") << QByteArray("/v4/transfers/start") << QByteArray("/v4/transfers|/start");
        // A mount must end at a segment boundary, so "transfersx" is not under "transfers" and
        // falls to "/v4".
        QTest::newRow("whole segments only") << QByteArray("/v4/transfersx") << QByteArray("/v4|/transfersx");
        QTest::newRow("bare mount") << QByteArray("/v4") << QByteArray("/v4|");
        QTest::newRow("trailing slash") << QByteArray("/v4/transfers/") << QByteArray("/v4/transfers|/");
        // The root mount includes the leading slash, so the rest is "other", whereas below the
        // other mounts the rest keeps its slash.
        QTest::newRow("root takes the rest") << QByteArray("/other") << QByteArray("/|other");
        QTest::newRow("root, two segments") << QByteArray("/a/b") << QByteArray("/|a/b");
        QTest::newRow("root itself") << QByteArray("/") << QByteArray("/|");
        QTest::newRow("query and fragment") << QByteArray("/v4/transfers/start?x=1#f")
                                            << QByteArray("/v4/transfers|/start");
        // %66 is "f". Decoding comes before the search for a mount, otherwise this would end up
        // under "/v4".
        QTest::newRow("percent-decoded") << QByteArray("/v4/trans%66ers/a") << QByteArray("/v4/transfers|/a");
        QTest::newRow("case-sensitive") << QByteArray("/V4/transfers") << QByteArray("/|V4/transfers");
        QTest::newRow("doubled slash") << QByteArray("/v4//transfers/start") << QByteArray("/v4/transfers|/start");
        // With a full URL as the target, only its path takes part in routing.
        QTest::newRow("absolute form") << QByteArray("http://127.0.0.1/v4/transfers/start")
                                       << QByteArray("/v4/transfers|/start");
    }

    void routing()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, expected);
        HttpServer server;
        QVERIFY(server.registerHandler("/v4/transfers", new Factory<RouteHandler>));
        QVERIFY(server.registerHandler("/v4", new Factory<RouteHandler>));
        QVERIFY(server.registerHandler("/", new Factory<RouteHandler>));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray answer = exchange(server.serverPort(), "GET " + target + " HTTP/1.1\r\n\r\n");
        // Skips the head: the body begins 4 bytes after the start of the first blank-line
        // sequence.
        QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), expected);
    }

    void registeringTwiceKeepsTheFirst()
    {
        LogRecorder log(Ux::Core::Logger::Info);
        HttpServer server;
        QVERIFY(server.registerHandler("/x", new Factory<RouteHandler>));
        // On the stack, since a factory that was refused stays with the caller.
        Factory<EchoHandler> second;
        QVERIFY(!server.registerHandler("/x", &second));
        // Checked before listening, which adds a log line of its own.
        QCOMPARE(log.lines(), (QStringList{"Info: Registered HTTP handler for path: /x",
                                           "Warning: An existing HTTP handler is already "
                                           "registered for path: /x"}));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray answer = exchange(server.serverPort(), "GET /x/y HTTP/1.1\r\n\r\n");
        // The bar shows that the first factory still serves the path; an echo would have begun
        // with the method.
        QVERIFY(answer.endsWith("\r\n\r\n/x|/y"));
    }

    void attributesForTheHandler()
    {
        HttpServer server;
        mountTestHandlers(&server);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray answer = exchange(server.serverPort(), "GET /env HTTP/1.1\r\n\r\n");
        QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4),
                 "Remote-Address=127.0.0.1;Server-Software=;Server-Address=127.0.0.1;Server-Port=" +
                     QByteArray::number(server.serverPort()) + ";Protocol=HTTP/1.1");
    }

    void listenLogsThePortChosen()
    {
        LogRecorder log(Ux::Core::Logger::Info);
        HttpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QVERIFY(server.isListening());
        // The port in the line is the one actually bound, not the 0 that was asked for.
        QCOMPARE(log.lines().last(), QStringLiteral("Info: HTTP server listening on 127.0.0.1:%1.")
                                         .arg(server.serverPort()));
        HttpServer other;
        // The port is taken by the first server, so the second must report failure and log the
        // port it was asked for.
        QVERIFY(!other.listen(QHostAddress::LocalHost, server.serverPort()));
        QCOMPARE(log.lines().last(), QStringLiteral("Error: HTTP server failed to listen on "
                                                    "127.0.0.1:%1.")
                                         .arg(server.serverPort()));
    }

    void loggedRequestTextIsEscaped()
    {
        LogRecorder log(Ux::Core::Logger::Trace);
        HttpServer server;
        server.registerHandler("/echo", new Factory<EchoHandler>);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        // %0D%0A in the path decodes to a line break. Logged raw, it would start a new line that
        // looks like an entry of its own.
        QVERIFY(exchange(port, "GET /%0D%0AError:%20forged HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
        // Here the break is a bare carriage return inside a header value. It is no line end to the
        // parser, so the value reaches the host check and the Warning whole.
        QVERIFY(exchange(port, "GET /echo HTTP/1.1\r\nHost: evil\rError: forged\r\n\r\n")
                    .startsWith("HTTP/1.1 403"));
        QVERIFY(log.lines().contains("Error: No HTTP handler found to service request for URI: "
                                     "/\\r\\nError: forged"));
        QVERIFY(log.lines().contains("Warning: Refused HTTP request for host: evil\\rError: forged"));
        // Checks every recorded line, not just the two above, since other messages may quote the
        // request as well.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
    }

    // The lines one request leaves in the log, in order (other lines may come between them).
    void logLinesOfOneRequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QStringList>("lines");

        // At trace level much more is logged; the rows list only lines that must appear, in this
        // order.
        const QString accepted = "Trace: HTTP server accepted connection from 127.0.0.1.";
        const QString gone = "Trace: HttpConnection::~HttpConnection()";
        QTest::newRow("routed") << QByteArray("GET /echo/a?q=1 HTTP/1.1\r\n\r\n") << 60000
                                << QStringList{accepted,
                                               "Trace: Processing HTTP request for URI: /echo/a",
                                               "Trace: HttpResponse::close()",
                                               "Trace: HttpConnection::onDisconnected()", gone};
        // Without a mount the server's own ErrorHandler takes the request, so it shows the same
        // steps as any handler: process, complete and, on the disconnect, cancel.
        QTest::newRow("no mount")
            << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << 60000
            << QStringList{accepted, "Trace: Processing HTTP request for URI: /nothing",
                           "Error: No HTTP handler found to service request for URI: /nothing",
                           "Trace: ErrorHandler::process()", "Trace: ErrorHandler::onComplete()",
                           "Trace: HttpResponse::close()", "Trace: HttpConnection::onDisconnected()",
                           "Trace: ErrorHandler::cancel()", gone};
        // The error arises while the head is read, so no "Processing" line is expected.
        QTest::newRow("bad request line")
            << QByteArray("GARBAGE\r\n\r\n") << 60000
            << QStringList{accepted, "Warning: Connection received request error",
                           "Warning: Request Error: 400", "Trace: HttpResponse::close()", gone};
        QTest::newRow("unsupported version")
            << QByteArray("GET / HTTP/2.0\r\n\r\n") << 60000
            << QStringList{"Warning: Connection received request error",
                           "Warning: Request Error: 505"};
        // Only 3 of the 9 bytes announced are sent, so the 50 ms time-out has to end the request.
        QTest::newRow("time-out")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc") << 50
            << QStringList{"Debug: HttpRequest::onTimeOut() 50ms",
                           "Error: Request timeout of 50ms before completion, emitting error",
                           "Warning: Connection received request error",
                           "Warning: Request Error: 408", "Trace: HttpConnection::onDisconnected()",
                           gone};
    }
    void logLinesOfOneRequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, timeoutMs);
        QFETCH(QStringList, lines);
        LogRecorder log(Ux::Core::Logger::Trace);
        {
            // The inner scope destroys the server before the log is examined, while the recorder
            // lives on.
            HttpServer server;
            mountTestHandlers(&server);
            server.setRequestTimeout(timeoutMs);
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            QVERIFY(exchange(server.serverPort(), request).startsWith("HTTP/1."));
            // The client sees the close before the server has torn the connection down, so the
            // last expected line may still be on its way.
            QTRY_VERIFY(log.lines().contains(lines.last()));
        }
        qsizetype from = 0;
        for (const QString& line : lines) {
            // The search resumes just after the previous match. This enforces the order, lets
            // other lines come between, and never uses one log line for two expected ones.
            const qsizetype at = log.lines().indexOf(line, from);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            from = at + 1;
        }
    }

    void teardownWaitsForANestedEventLoop_data()
    {
        QTest::addColumn<int>("answerBytes");
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<QString>("duringPrompt");
        // The small answer leaves at once, so the socket closes inside sendResponse; the large
        // one is still being sent when the client goes away under the prompt.
        QTest::newRow("client leaves during the prompt") << 0 << false << "abort";
        QTest::newRow("server closes during the prompt") << 0 << false << "close";
        QTest::newRow("small answer, then prompt") << 3 << false << "";
        // 8 MiB is more than leaves at once, so the abort comes while the answer is still going
        // out.
        QTest::newRow("large answer, client leaves during the prompt")
            << 8 * 1024 * 1024 << false << "abort";
        QTest::newRow("client leaves during a prompt in process") << 0 << true << "abort";
        QTest::newRow("server closes during a prompt in process") << 0 << true << "close";
    }

    void teardownWaitsForANestedEventLoop()
    {
        QFETCH(int, answerBytes);
        QFETCH(bool, inProcess);
        QFETCH(QString, duringPrompt);
        HttpServer server;
        server.registerHandler("/prompt", new PromptFactory(answerBytes, inProcess));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client(server.serverPort());
        // The action runs inside the nested loop, when the handler is on the stack. For the row
        // without one, the cancel comes from the connection closing after the small answer.
        if (duringPrompt == "close")
            record.onPrompt = [&server] { server.close(); };
        else if (duringPrompt == "abort")
            record.onPrompt = [&client] { client.socket().abort(); };
        client.send("POST /prompt HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
        QTRY_VERIFY(record.promptRan);
        // Exactly one cancel, however the connection ended.
        QTRY_COMPARE(record.cancelled, 1);
        // Recorded only once the nested loop has returned, hence the wait. The loop forced pending
        // deletes before quitting, so true means that none had been posted for the handler or
        // request yet.
        QTRY_VERIFY(record.aliveAfterPrompt);
        // Rules out that the prompt merely ran into its own time limit.
        QVERIFY(record.cancelledInPrompt);
        // Postponed is not forgotten: after the prompt the handler must be deleted and the
        // connection released.
        QTRY_VERIFY(record.handlers.value(0).isNull());
        QTRY_COMPARE(server.connectionCount(), 0);
        if (duringPrompt.isEmpty()) {
            // The prompt must not have cost the client its small answer, which has to arrive
            // whole.
            QVERIFY(client.waitForClose());
            QVERIFY(client.answer().startsWith("HTTP/1.1 202 Accepted\r\n"));
            QVERIFY(client.answer().endsWith("\r\n\r\nxxx"));
        }
    }

    void closeEndsEveryConnection()
    {
        auto* server = new HttpServer;
        server->registerHandler("/silent", new Factory<SilentHandler>);
        QVERIFY(server->listen(QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<Client>(server->serverPort()));
            clients.back()->send("GET /silent HTTP/1.1\r\n\r\n");
        }
        // Waits until all three requests are with their handlers, so that the close meets requests
        // in progress.
        QTRY_COMPARE(record.completed, 3);
        QCOMPARE(server->connectionCount(), 3);
        server->close();
        QVERIFY(!server->isListening());
        // Compared without waiting: the connections must be off the count when close() returns.
        // The handlers below may be deleted a little later.
        QCOMPARE(server->connectionCount(), 0);
        for (auto& client : clients)
            QVERIFY(client->waitForClose());
        QCOMPARE(record.cancelled, 3);
        // The server is still alive here, so the handlers must go because of the close, not
        // because the server is destroyed.
        for (const QPointer<QObject>& handler : qAsConst(record.handlers))
            QTRY_VERIFY(handler.isNull());
        delete server;
    }

    void destroyingTheServerEndsItsConnections()
    {
        auto* server = new HttpServer;
        server->registerHandler("/silent", new Factory<SilentHandler>);
        QVERIFY(server->listen(QHostAddress::LocalHost, 0));
        Client client(server->serverPort());
        client.send("GET /silent HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(record.completed, 1);
        // No close() beforehand: the destructor alone has to end the connection and see that the
        // handler is deleted.
        delete server;
        QVERIFY(client.waitForClose());
        QTRY_VERIFY(record.handlers.value(0).isNull());
    }
};

// As the test class is defined in this .cpp file, its moc output is included right after it.
SKYLET_TEST_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
