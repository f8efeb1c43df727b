#include "HttpRequest.h"

#include "BodyBudget.h"
#include "CallDepth.h"
#include "HttpEnv.h"
#include "HttpLimits.h"
#include "HttpLog.h"
#include "RequestHeadParser.h"

#include <ux/Logger.h>

#include <QTimerEvent>

#include <cstring>

namespace Ux {
namespace Net {
namespace Http {

HttpRequest::HttpRequest(QIODevice* device)
    : _device(device),
      _timeoutMs(RequestTimeoutMs),
      _headTimeoutMs(HeadTimeoutMs),
      _deadline(RequestTimeoutMs),
      _headDeadline(HeadTimeoutMs)
{
    connect(device, &QIODevice::readyRead, this, &HttpRequest::onReadyRead);
    armTimer();
}

HttpRequest::~HttpRequest()
{
    if (_bodyBudget)
        _bodyBudget->giveBack(_bodyBudgetTaken);
}

bool HttpRequest::isValid() const { return _state != ErrorState; }
bool HttpRequest::isComplete() const { return _complete; }
QString HttpRequest::version() const { return _version; }
QString HttpRequest::uri() const { return _uri; }
QString HttpRequest::method() const { return _method; }
QMultiHash<QString, QString> HttpRequest::headers() const { return _headers; }
QString HttpRequest::body() const { return _body; }
QString HttpRequest::env(const QString& key) const { return _env.value(key); }

void HttpRequest::setEnv(const QString& key, const QString& value)
{
    _env.insert(key, value);
}

qint64 HttpRequest::contentLength() const
{
    return contentLengthOf(_headers);
}

void HttpRequest::setTimeoutInterval(int ms)
{
    // A running deadline starts again from now with the new interval.
    _timeoutMs = ms;
    if (!_deadline.isForever()) {
        _deadline.setRemainingTime(ms);
        armTimer();
    }
}

void HttpRequest::setHeadTimeoutInterval(int ms)
{
    _headTimeoutMs = ms;
    if (!_headDeadline.isForever()) {
        _headDeadline.setRemainingTime(ms);
        armTimer();
    }
}

void HttpRequest::armTimer()
{
    const QDeadlineTimer next = qMin(_deadline, _headDeadline);
    if (next.isForever()) {
        _timer.stop();
        _armedFor = next;
        return;
    }
    if (_timer.isActive() && !(next < _armedFor))
        return;
    _armedFor = next;
    _timer.start(int(next.remainingTime()), this);
}

void HttpRequest::stopTimers()
{
    _deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    _headDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    armTimer();
}

void HttpRequest::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _timer.timerId()) {
        AbstractHttpRequest::timerEvent(event);
        return;
    }
    _timer.stop();
    // The deadline that comes first, the request's on a tie, as two timers would have fired.
    const bool head = _headDeadline < _deadline;
    if (!(head ? _headDeadline : _deadline).hasExpired()) {
        armTimer();
        return;
    }
    if (head) {
        _headDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        armTimer();
        timeOut(_headTimeoutMs);
        return;
    }
    // The request's deadline repeats until the request ends.
    _deadline.setRemainingTime(_timeoutMs);
    armTimer();
    timeOut(_timeoutMs);
}

qint64 HttpRequest::bytesAvailable() const
{
    Core::logTrace(LogCategory, QStringLiteral("HttpRequest::bytesAvailable()"));
    return _buffer.size() + QIODevice::bytesAvailable();
}

qint64 HttpRequest::readData(char* data, qint64 maxSize)
{
    if (_buffer.isEmpty())
        return _complete ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, _buffer.size());
    std::memcpy(data, _buffer.constData(), size_t(n));
    _buffer.remove(0, n);
    return n;
}

qint64 HttpRequest::writeData(const char*, qint64)
{
    return -1;
}

void HttpRequest::onReadyRead()
{
    if (!_device)
        return;
    CallDepth::Scope scope(_callDepth);
    readDevice();
    if (_complete)
        return;
    if (_state == RequestLineState || _state == HeadersState)
        parseHead();
    if (_state == BodyState) {
        // A handler's process ran inside received; take what came meanwhile too.
        readDevice();
        completeIfBodyIn();
    }
    if (_state == ErrorState)
        fail(_error);
}

void HttpRequest::readDevice()
{
    if (!_device)
        return;
    if (_complete && _buffer.size() >= BodyLimit) {
        // Bytes after a complete request stay readable, but not without bound.
        disconnect(_device, nullptr, this, nullptr);
        return;
    }
    const QByteArray chunk = _device->readAll();
    if (chunk.isEmpty())
        return;
    _buffer += chunk;
}

void HttpRequest::parseHead()
{
    const HeadParseResult result = parseRequestHead(_buffer);
    switch (result.status) {
    case HeadParseResult::Incomplete:
        _state = result.requestLineDone ? HeadersState : RequestLineState;
        return;
    case HeadParseResult::Failed:
        _state = ErrorState;
        _error = result.error;
        return;
    case HeadParseResult::Complete:
        break;
    }
    _method = result.head.method;
    _uri = result.head.uri;
    _version = result.head.version;
    _headers = result.head.headers;
    if (!takeBodyBudget()) {
        _state = ErrorState;
        _error = BodyBudgetExceeded;
        return;
    }
    // Exactly the body's room: growing by chunks would double it.
    _buffer = _buffer.sliced(result.used);
    _buffer.reserve(qMax(contentLength(), qint64(_buffer.size())));
    _headDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    // The body's own deadline; chunks that trickle in do not move it.
    _deadline.setRemainingTime(_timeoutMs);
    armTimer();
    _state = HeadersDoneState;
    Q_EMIT received();
    if (_state == HeadersDoneState)
        _state = BodyState;
}

bool HttpRequest::takeBodyBudget()
{
    const qint64 length = qMax<qint64>(contentLength(), 0);
    if (!_bodyBudget || length == 0)
        return true;
    if (!_bodyBudget->take(length))
        return false;
    _bodyBudgetTaken = length;
    return true;
}

void HttpRequest::completeIfBodyIn()
{
    const qint64 length = qMax<qint64>(contentLength(), 0);
    if (_buffer.size() < length)
        return;
    _complete = true;
    stopTimers();
    // Cut at the first NUL; the buffer's pointer is never null, so no body gives an empty,
    // non-null text. Converted in place, and the body's bytes freed at once: a large body is
    // held twice over as text already.
    _body = QString::fromUtf8(_buffer.constData(), qstrnlen(_buffer.constData(), size_t(length)));
    _buffer = _buffer.sliced(length);
    Q_EMIT complete(_method, env(EnvAppPath), _body);
}

void HttpRequest::fail(ParseError code)
{
    // A time-out inside a handler's nested event loop may already have ended the request.
    if (_errorReported)
        return;
    _errorReported = true;
    stopTimers();
    if (_device)
        disconnect(_device, nullptr, this, nullptr);
    Q_EMIT error(code);
}

void HttpRequest::timeOut(int ms)
{
    CallDepth::Scope scope(_callDepth);
    Core::debug(QStringLiteral("HttpRequest::onTimeOut() %1ms").arg(ms));
    if (_complete || _state == ErrorState)
        return;
    Core::error(QStringLiteral("Request timeout of %1ms before completion, emitting error").arg(ms));
    // The time-out ends the request: nothing more is read and no handler is completed.
    _state = ErrorState;
    _error = Timeout;
    fail(Timeout);
}

} // namespace Http
} // namespace Net
} // namespace Ux
