#include "HttpHandler.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <bren/Json.h>
#include <ux/AbstractHttpRequest.h>
#include <ux/AbstractHttpResponse.h>
#include <ux/HttpEnv.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

const QString ERROR_KEY = QStringLiteral("error");
const QString ALLOW_HEADER = QStringLiteral("Allow");
const QString GET = QStringLiteral("GET");

// What a page may send that never goes back to it or into the log.
const QString SECRET_REQUEST_KEYS[] = {
    QStringLiteral("remote_password"), QStringLiteral("content_protection_passphrase"),
    QStringLiteral("authorization_key"), QStringLiteral("token"), QStringLiteral("cookie")};

// The start route hands an unparsed request body back under this key; it may hold passwords.
const QString RAW_SPEC_KEY = QStringLiteral("transfer_spec");

bool carriesNoError(quint16 code)
{
    return code == Http::StatusCode::Ok || code == Http::StatusCode::Accepted;
}

QVariantMap errorObject(quint16 code, const QString& userMessage)
{
    QVariantMap error{{QStringLiteral("code"), int(code)},
                      {QStringLiteral("internal_message"), Http::statusReasonPhrase(code)}};
    if (!userMessage.isEmpty())
        error.insert(QStringLiteral("user_message"), userMessage);
    return error;
}

// A location's "system" credentials keep their user but never send their password back.
void removeSystemPassword(QVariantMap& data)
{
    const QString locationKey = QStringLiteral("remote_location");
    const QString systemKey = QStringLiteral("system");
    QVariantMap location = data.value(locationKey).toMap();
    QVariantMap system = location.value(systemKey).toMap();
    if (location.isEmpty() || system.isEmpty())
        return;
    system.remove(QStringLiteral("password"));
    location.insert(systemKey, system);
    data.insert(locationKey, location);
}

QVariantMap mapForLog(QVariantMap data)
{
    const auto spec = data.constFind(RAW_SPEC_KEY);
    if (spec != data.constEnd() && spec->typeId() == QMetaType::QString)
        data.remove(RAW_SPEC_KEY);
    return data;
}

} // namespace

struct HttpHandler::Route
{
    QLatin1String path;
    void (HttpHandler::*handle)(const Call&);
};

// Each path is also taken with one trailing "/".
const HttpHandler::Route HttpHandler::ROUTES[] = {
    {QLatin1String("/version"), &HttpHandler::onVersion},
};

HttpHandler::HttpHandler() = default;

HttpHandler::~HttpHandler() = default;

void HttpHandler::process(Http::AbstractHttpRequest* request, Http::AbstractHttpResponse* response)
{
    if (!request || !response)
        return;
    disconnect(this, nullptr, nullptr, nullptr);
    _cancelled = false;
    // The virtual slot: the connection reaches the override of the handler's own class.
    connect(request, &Http::AbstractHttpRequest::complete, this, &HttpHandler::processPath,
            Qt::DirectConnection);
    connect(this, &Http::IHandler::sendHeader, response, &Http::AbstractHttpResponse::addHeader);
    connect(this, &Http::IHandler::sendResponse, response,
            &Http::AbstractHttpResponse::onResponseReceived, Qt::DirectConnection);
    if (request->isComplete())
        processPath(request->method(), request->env(Http::EnvAppPath), request->body());
}

void HttpHandler::cancel()
{
    _cancelled = true;
}

QVariantMap HttpHandler::stripPasswords(QVariantMap map)
{
    for (const QString& key : SECRET_REQUEST_KEYS)
        map.remove(key);
    return map;
}

void HttpHandler::respond(QVariantMap& data, quint16 code, QString userMessage, bool log)
{
    if (_cancelled)
        return;
    // A second answer would go out as a body without a head.
    if (_responded) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("HttpHandler::respond() - a response was already sent; ignored."));
        return;
    }
    _responded = true;
    const bool isError = !carriesNoError(code);
    if (isError)
        data.insert(ERROR_KEY, errorObject(code, userMessage));
    removeSystemPassword(data);
    Q_EMIT sendResponse(code, QString::fromUtf8(Bren::Json::encode(data)));

    const int level = isError ? Ux::Core::Logger::Error : Ux::Core::Logger::Debug;
    if ((isError || log) && Ux::Core::Logger::instance()->isEnabled(level, QString())) {
        const QString text = QStringLiteral("Sent response data: Code: %1, Response: %2\n ")
                                 .arg(QString::number(code),
                                      TheCreator::utils()->prettyPrintMap(mapForLog(data), 1));
        if (isError)
            Ux::Core::error(text);
        else
            Ux::Core::debug(text);
    }
}

void HttpHandler::processPath(QString method, QString path, QString requestString)
{
    Call call;
    call.method = method.toUpper();
    call.path = path.toLower();
    call.body = requestString;
    const QVariant decoded = Bren::Json::decode(requestString, call.decoded);
    if (decoded.typeId() == QMetaType::QVariantMap)
        call.request = decoded.toMap();
    for (const Route& route : ROUTES) {
        const QStringView rest = QStringView(call.path).mid(route.path.size());
        if (call.path.startsWith(route.path) && (rest.isEmpty() || rest == QLatin1String("/"))) {
            (this->*route.handle)(call);
            return;
        }
    }
    QVariantMap response;
    respond(response, Http::StatusCode::NotFound, QString(), false);
}

// Request text goes into these lines with its control characters escaped, so that no client
// can start a forged line.
void HttpHandler::onVersion(const Call& call)
{
    Ux::Core::info(QStringLiteral("/version: %1 %2 %3")
                       .arg(Http::escapeForLog(call.method), Http::escapeForLog(call.path),
                            Http::escapeForLog(call.body)));
    QVariantMap response;
    if (call.method != GET) {
        Q_EMIT sendHeader(ALLOW_HEADER, GET);
        respond(response, Http::StatusCode::MethodNotAllowed, QString(), false);
        return;
    }
    const SkyletApplication* application = TheCreator::application();
    response.insert(QStringLiteral("internal_version"), application->internalVersion());
    response.insert(QStringLiteral("release_version"), application->releaseVersion());
    respond(response, Http::StatusCode::Ok, QString(), false);
}

} // namespace Skylet
