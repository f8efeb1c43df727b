/*
 * Answers each request by finding the handler factory mounted on the longest matching prefix of
 * its path and starting the handler which that factory makes. Before routing, processRequest
 * refuses an invalid request and one with a Host value that is not loopback. Those refusals, like
 * a path without a mount, go through answerWithStatus, so every outcome ends in startHandler,
 * which announces the handler and then runs it. The mount lookup and App-Path use the same segment
 * list, which keeps the two in step.
 */
#include "AbstractHttpServer.h"

#include "AbstractHttpRequest.h"
#include "AbstractHttpResponse.h"
#include "ErrorHandlerFactory.h"
#include "HttpEnv.h"
#include "HttpLog.h"
#include "IHandler.h"
#include "LoopbackHosts.h"
#include "StatusCode.h"

#include <ux/Logger.h>

#include <QUrl>

#include <algorithm>

namespace Ux {
namespace Net {
namespace Http {

namespace {

// Only the loopback names, with or without a port: a page that reaches the port under a
// rebound DNS name of its own sends that name and is refused. An IPv6 name comes in brackets.
bool isLoopbackHost(QStringView host)
{
    QStringView name = host;
    QStringView port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // For "[::1]:8080" the closing bracket is at index 4, which gives the name "::1" and the
        // port ":8080".
        name = host.sliced(1, close - 1);
        // Brackets are accepted around IPv6 names only, so "[localhost]" is refused.
        if (!name.contains(QLatin1Char(':')))
            return false;
        port = host.sliced(close + 1);
    } else if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0) {
        name = host.first(colon);
        port = host.sliced(colon);
    }
    if (!isLoopbackName(name))
        return false;
    if (port.isEmpty())
        return true;
    // The size counts the colon, so 2 to 6 means one to five digits; "localhost:" fails here.
    if (!port.startsWith(QLatin1Char(':')) || port.size() < 2 || port.size() > 6)
        return false;
    return std::all_of(port.begin() + 1, port.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A request without Host (HTTP/1.0) is served; every Host value it carries must be loopback.
bool hasForeignHost(const AbstractHttpRequest* request)
{
    const QList<QString> hosts = request->headerValues(QStringLiteral("host"));
    // Looking at header() alone would miss a foreign value that is followed by a loopback one.
    for (const QString& host : hosts) {
        if (!isLoopbackHost(host))
            return true;
    }
    return false;
}

// The path rebuilt from its segments, so that doubled slashes cannot shift where App-Path is
// cut: "/" + the segments, and a trailing "/" when the path had one.
QString normalisedPath(const QStringList& segments, const QString& path)
{
    // Only the leading empty segment is there, as for the paths "", "/" and "//".
    if (segments.size() == 1)
        return QStringLiteral("/");
    QString normalised = segments.join(QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')))
        normalised += QLatin1Char('/');
    return normalised;
}

} // namespace

AbstractHttpServer::AbstractHttpServer(QObject* parent)
    : QObject(parent), _errorFactory(new ErrorHandlerFactory)
{
}

AbstractHttpServer::~AbstractHttpServer()
{
    delete _errorFactory;
    // The mounted factories are owned here, so one factory must not be mounted on two paths: it
    // would be deleted twice.
    qDeleteAll(_handlers);
}

bool AbstractHttpServer::registerHandler(const QString& path, HandlerFactory* factory)
{
    if (_handlers.contains(path)) {
        Core::logWarning(LogCategory,
                         QStringLiteral("An existing HTTP handler is already registered for path: %1")
                             .arg(path));
        return false;
    }
    _handlers.insert(path, factory);
    Core::logInfo(LogCategory, QStringLiteral("Registered HTTP handler for path: %1").arg(path));
    return true;
}

IHandler* AbstractHttpServer::processRequest(AbstractHttpRequest* request,
                                             AbstractHttpResponse* response)
{
    // Set before the checks, so that refusals carry the request's version too.
    response->setVersion(request->version());
    if (!request->isValid())
        return answerWithStatus(request, response, StatusCode::BadRequest);
    if (hasForeignHost(request)) {
        Core::logWarning(LogCategory, QStringLiteral("Refused HTTP request for host: %1")
                                          .arg(escapeForLog(request->header(QStringLiteral("host")))));
        return answerWithStatus(request, response, StatusCode::Forbidden);
    }

    // The query is cut off and percent-escapes are decoded, so an encoded slash separates segments
    // as well.
    const QString path = QUrl(request->uri()).path();
    QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    segments.prepend(QString());
    if (traceEnabled()) {
        Core::logTrace(LogCategory, QStringLiteral("Processing HTTP request for URI: %1")
                                        .arg(escapeForLog(path)));
    }

    // Longest prefix first: "/a//b/" has the segments "", "a" and "b" and tries "/a/b", "/a" and
    // then "/", which stands for the empty join at n = 1.
    for (qsizetype n = segments.size(); n >= 1; --n) {
        QString key = segments.first(n).join(QLatin1Char('/'));
        if (key.isEmpty())
            key = QStringLiteral("/");
        HandlerFactory* factory = _handlers.value(key);
        if (!factory)
            continue;
        IHandler* handler = factory->create();
        if (!handler) {
            Core::logError(LogCategory, QStringLiteral("No HTTP handler created for URI: %1")
                                            .arg(escapeForLog(path)));
            // A factory that makes nothing ends the search; shorter mounts are not tried.
            return answerWithStatus(request, response, StatusCode::InternalServerError);
        }
        request->setEnv(EnvMountPath, key);
        // The key is a prefix of the rebuilt path, so cutting by length is exact: "/a//b/" under
        // the mount "/a" leaves "/b/". Under "/" the rest has no leading slash: "/a/b" leaves
        // "a/b".
        request->setEnv(EnvAppPath, normalisedPath(segments, path).mid(key.size()));
        startHandler(handler, request, response);
        return handler;
    }

    Core::logError(LogCategory, QStringLiteral("No HTTP handler found to service request for URI: %1")
                                    .arg(escapeForLog(path)));
    return answerWithStatus(request, response, StatusCode::NotFound);
}

IHandler* AbstractHttpServer::answerWithStatus(AbstractHttpRequest* request,
                                               AbstractHttpResponse* response, quint16 status)
{
    // The status must be in place before the handler starts, since ErrorHandler may close the
    // response inside process.
    response->setStatusCode(status);
    IHandler* handler = _errorFactory->create();
    startHandler(handler, request, response);
    return handler;
}

void AbstractHttpServer::startHandler(IHandler* handler, AbstractHttpRequest* request,
                                      AbstractHttpResponse* response)
{
    Q_EMIT handlerCreated(request, handler);
    handler->process(request, response);
}

} // namespace Http
} // namespace Net
} // namespace Ux
