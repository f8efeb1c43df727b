#include "CrossOriginAccess.h"

#include "services/HostsModel.h"
#include "services/TheCreator.h"
#include "webapi/HttpServer.h"

#include <ux/AbstractHttpRequest.h>
#include <ux/HttpEnv.h>
#include <ux/LoopbackHosts.h>

#include <QUrl>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

const QString ORIGIN = QStringLiteral("origin");
const QString REQUEST_METHOD = QStringLiteral("access-control-request-method");
const QString REQUEST_PRIVATE_NETWORK = QStringLiteral("access-control-request-private-network");

// The older /transfers and /windows routes stay unreadable by other origins, as they always were.
bool isReadableMount(const QString& mount)
{
    return mount == HttpServer::API_MOUNT || mount == HttpServer::TRANSFERS4_MOUNT
           || mount == HttpServer::WINDOWS4_MOUNT;
}

const QString REFERER = QStringLiteral("referer");

// One value of the header, or several that agree; differing values name nobody.
QString singleValue(const Http::AbstractHttpRequest* request, const QString& name)
{
    const QList<QString> values = request->headerValues(name);
    if (values.isEmpty())
        return QString();
    const QString first = values.first().trimmed();
    for (const QString& value : values) {
        if (value.trimmed() != first)
            return QString();
    }
    return first;
}

} // namespace

QString CrossOriginAccess::pageHostOf(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    return parsed.isValid() ? HostsModel::canonicalHost(parsed.host()) : QString();
}

bool CrossOriginAccess::findPageHost(const Http::AbstractHttpRequest* request, QString* host)
{
    for (const QString& name : {ORIGIN, REFERER}) {
        if (request->headerValues(name).isEmpty())
            continue;
        *host = pageHostOf(singleValue(request, name));
        return true;
    }
    return false;
}

CrossOriginAccess::CrossOriginAccess(const Http::AbstractHttpRequest* request)
    : _origin(singleValue(request, ORIGIN)),
      _host(pageHostOf(_origin)),
      _readableRoute(isReadableMount(request->env(Http::EnvMountPath)))
{
    _preflight = _readableRoute && request->method().toUpper() == QLatin1String("OPTIONS")
                 && !request->headerValues(REQUEST_METHOD).isEmpty();
    _privateNetwork =
        request->header(REQUEST_PRIVATE_NETWORK).trimmed().compare(QLatin1String("true"),
                                                                   Qt::CaseInsensitive)
        == 0;
}

// In the order the start route approves a page: a trusted page passes before the restricted
// list is looked at, and only then counts what the user allowed during this run.
bool CrossOriginAccess::isAllowed() const
{
    if (!_readableRoute || _host.isEmpty())
        return false;
    if (Http::isLoopbackName(_host))
        return true;
    HostsModel* hosts = TheCreator::hostsModel();
    if (hosts->isTrusted(_host))
        return true;
    return !hosts->isRestricted(_host) && hosts->isAllowedForRun(_host);
}

QList<CrossOriginAccess::Header> CrossOriginAccess::answerHeaders() const
{
    if (!isAllowed())
        return {};
    return {{QStringLiteral("Access-Control-Allow-Origin"), _origin},
            {QStringLiteral("Vary"), QStringLiteral("Origin")}};
}

QList<CrossOriginAccess::Header> CrossOriginAccess::preflightHeaders() const
{
    QList<Header> headers = answerHeaders();
    if (headers.isEmpty())
        return headers;
    headers.append({QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("GET, POST")});
    headers.append({QStringLiteral("Access-Control-Allow-Headers"), QStringLiteral("Content-Type")});
    headers.append(
        {QStringLiteral("Access-Control-Max-Age"), QString::number(PREFLIGHT_MAX_AGE_S)});
    // A page of a public site asks before it reaches this machine's loopback.
    if (_privateNetwork)
        headers.append({QStringLiteral("Access-Control-Allow-Private-Network"),
                        QStringLiteral("true")});
    return headers;
}

} // namespace Skylet
