#pragma once

#include "AbstractHttpRequest.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>

#include <memory>

namespace Ux {
namespace Net {
namespace Http {

class BodyBudget;
class CallDepth;

// One request read from the connection's socket: parses the head, collects exactly
// Content-Length body bytes and reports through received, then complete or error. One request
// per connection; no keep-alive, pipelining or chunked coding.
class HttpRequest : public AbstractHttpRequest
{
    Q_OBJECT
public:
    enum ParseError {
        NoError = 0,
        BadRequestLine = 1,
        HeadersTooLarge = 2,
        RequestLineTooLong = 3,
        UnsupportedVersion = 4,
        Timeout = 5,
        BodyTooLarge = 6,
        // Malformed header lines or disagreeing Content-Length values.
        BadHeader = 7,
        // The server's budget for bodies in flight has no room for this one.
        BodyBudgetExceeded = 8,
    };
    Q_ENUM(ParseError)

    // Reads the device; the caller opens the request ReadOnly | Unbuffered. The time-out runs
    // from construction, so a connection that never sends a byte ends too.
    explicit HttpRequest(QIODevice* device);
    // Gives back what the body took from the budget.
    ~HttpRequest() override;

    bool isValid() const override;
    bool isComplete() const override;
    QString version() const override;
    QString uri() const override;
    QString method() const override;
    QMultiHash<QString, QString> headers() const override;
    QString body() const override;
    QString env(const QString& key) const override;
    void setEnv(const QString& key, const QString& value) override;

    qint64 contentLength() const;
    ParseError parseError() const { return _error; }

    // The time-out from construction, and again from the head, within which the request must be
    // complete (RequestTimeoutMs); tests shorten it.
    void setTimeoutInterval(int ms);
    int timeoutInterval() const { return _timeoutMs; }
    // The time from construction within which the head must be complete (HeadTimeoutMs); tests
    // shorten it right after construction.
    void setHeadTimeoutInterval(int ms);
    int headTimeoutInterval() const { return _headTimeoutMs; }

    // The owner's call counter, raised while this request is handling its device or timer.
    void setCallDepth(CallDepth* depth) { _callDepth = depth; }
    // The budget that the body's announced length is taken from once the head is in; without
    // one, bodies are limited only by BodyLimit.
    void setBodyBudget(std::shared_ptr<BodyBudget> budget) { _bodyBudget = std::move(budget); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

Q_SIGNALS:
    void error(Ux::Net::Http::HttpRequest::ParseError code);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void onReadyRead();

private:
    enum State { RequestLineState = 0, ErrorState = 1, HeadersState = 2, HeadersDoneState = 3,
                 BodyState = 4 };

    void readDevice();
    void parseHead();
    bool takeBodyBudget();
    void completeIfBodyIn();
    void fail(ParseError code);
    void timeOut(int ms);
    // Arms the one timer for whichever deadline comes first. A deadline that moved later leaves
    // the timer as it is: it fires early and is armed again for the rest.
    void armTimer();
    void stopTimers();

    QPointer<QIODevice> _device;
    QByteArray _buffer;
    bool _complete = false;
    QString _version;
    QString _uri;
    QString _method;
    QString _body;
    QMultiHash<QString, QString> _headers;
    QHash<QString, QString> _env;
    int _state = RequestLineState;
    ParseError _error = NoError;
    bool _errorReported = false;
    // One timer for both deadlines: a request that never sends a byte costs no more than one.
    QBasicTimer _timer;
    // When _timer fires; forever while it is stopped.
    QDeadlineTimer _armedFor{QDeadlineTimer::Forever};
    int _timeoutMs;
    int _headTimeoutMs;
    QDeadlineTimer _deadline;
    // Not moved by data, so that a trickle of bytes cannot hold the connection.
    QDeadlineTimer _headDeadline;
    CallDepth* _callDepth = nullptr;
    // Shared: a connection may be deleted after its server.
    std::shared_ptr<BodyBudget> _bodyBudget;
    qint64 _bodyBudgetTaken = 0;
};

} // namespace Http
} // namespace Net
} // namespace Ux
