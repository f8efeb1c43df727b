#include "HttpHandler.h"

#include "app/SkyletApplication.h"
#include "services/HostsModel.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferPropertyMap.h"
#include "webapi/RequestMembers.h"

#include <bren/Json.h>
#include <ux/AbstractHttpRequest.h>
#include <ux/AbstractHttpResponse.h>
#include <ux/HttpEnv.h>
#include <ux/HttpLimits.h>
#include <ux/HttpLog.h>
#include <ux/LoopbackHosts.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

#include <QTimer>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

const QString ERROR_KEY = QStringLiteral("error");
const QString ALLOW_HEADER = QStringLiteral("Allow");
const QString GET = QStringLiteral("GET");
const QString POST = QStringLiteral("POST");

// What a page may send that never goes back to it or into the log.
const QString SECRET_REQUEST_KEYS[] = {
    QStringLiteral("remote_password"), QStringLiteral("content_protection_passphrase"),
    QStringLiteral("authorization_key"), QStringLiteral("token"), QStringLiteral("cookie")};

// The start route hands an unparsed request body back under this key; it may hold passwords.
const QString RAW_SPEC_KEY = QStringLiteral("transfer_spec");

// A request member copied into a transfer property as trimmed text of at most maxLength
// characters; logged says whether its validator writes its Debug lines.
struct TextField
{
    const char* key;
    const QString& property;
    int maxLength;
    bool logged;
};

constexpr int MAX_CREDENTIAL_TEXT = 1 << 30;
constexpr uint MAX_PORT = 65535;
constexpr int MAX_SECRET_TEXT = 63;

const TextField CREDENTIAL_FIELDS[] = {
    {"token", TransferKeys::TOKEN, MAX_CREDENTIAL_TEXT, false},
    {"cookie", TransferKeys::COOKIE, MAX_CREDENTIAL_TEXT, false},
    {"remote_user", TransferKeys::HOST_USER, MAX_CREDENTIAL_TEXT, true},
};
const TextField SECRET_FIELDS[] = {
    {"remote_password", TransferKeys::HOST_PASSWORD, MAX_SECRET_TEXT, false},
    {"content_protection_passphrase", TransferKeys::PASSPHRASE, MAX_SECRET_TEXT, false},
};

struct AuthenticationWord
{
    QLatin1String word;
    QLatin1String method;
};
const AuthenticationWord AUTHENTICATION_WORDS[] = {
    {QLatin1String("password"), QLatin1String("password")},
    {QLatin1String("token"), QLatin1String("public_key")},
};

// Only text is text: Qt would turn a list into the text of its single item, and a map into "".
QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

template <std::size_t N>
bool mapTextFields(const TextField (&fields)[N], const QVariantMap& request,
                   QVariantMap* properties, QString* error)
{
    Utils* utils = TheCreator::utils();
    for (const TextField& field : fields) {
        bool ok = true;
        utils->validateAndMapStringField(QLatin1String(field.key), request, field.property,
                                         properties, &ok, error, field.maxLength, field.logged);
        if (!ok)
            return false;
    }
    return true;
}

bool refuse(quint16* code, quint16 status)
{
    if (code)
        *code = status;
    return false;
}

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

// Without an early exit on the first difference: how long a comparison takes tells a caller
// nothing about how much of the key it guessed.
bool sameKey(const QString& given, const QString& key)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = key.toUtf8();
    unsigned difference = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(char(a.at(i) ^ (i < b.size() ? b.at(i) : 0)));
    return difference == 0 && !key.isEmpty();
}

// Cuts every connection the transfer sends on; its deletion then kills a test login it runs.
void dispose(Transfer* transfer)
{
    if (!transfer)
        return;
    transfer->disconnectAll();
    transfer->deleteLater();
}

// "<route>: <method> <path> <body>". Request text goes in with its control characters escaped,
// so that no client can start a forged line.
void logCall(const QString& route, const QString& method, const QString& path,
             const QString& body)
{
    Ux::Core::info(QStringLiteral("%1: %2 %3 %4")
                       .arg(route, Http::escapeForLog(method), Http::escapeForLog(path),
                            Http::escapeForLog(body)));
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
    {QLatin1String("/exit"), &HttpHandler::onExit},
    {QLatin1String("/authenticate"), &HttpHandler::onAuthenticate},
};

HttpHandler::HttpHandler() = default;

HttpHandler::~HttpHandler()
{
    disposeOfTestTransfer();
}

void HttpHandler::process(Http::AbstractHttpRequest* request, Http::AbstractHttpResponse* response)
{
    if (!request || !response)
        return;
    disconnect(this, nullptr, nullptr, nullptr);
    _cancelled = false;
    _pageHost.clear();
    _hasPageHost = CrossOriginAccess::findPageHost(request, &_pageHost);
    _crossOrigin = CrossOriginAccess(request);
    _response = response;
    connect(request, &Http::AbstractHttpRequest::complete, this, &HttpHandler::onRequestComplete,
            Qt::DirectConnection);
    connect(this, &Http::IHandler::sendHeader, response, &Http::AbstractHttpResponse::addHeader);
    connect(this, &Http::IHandler::sendResponse, response,
            &Http::AbstractHttpResponse::onResponseReceived, Qt::DirectConnection);
    connect(this, &Http::IHandler::sendResponseBytes, response,
            &Http::AbstractHttpResponse::onResponseBytesReceived, Qt::DirectConnection);
    if (request->isComplete())
        onRequestComplete(request->method(), request->env(Http::EnvAppPath), request->body());
}

void HttpHandler::onRequestComplete(QString method, QString path, QString requestString)
{
    if (_crossOrigin.isPreflight())
        answerPreflight();
    else
        processPath(method, path, requestString);
}

void HttpHandler::answerPreflight()
{
    const bool allowed = _crossOrigin.isAllowed();
    Ux::Core::info(QStringLiteral("Preflight request from page %1 %2.")
                       .arg(Http::escapeForLog(_crossOrigin.origin()),
                            allowed ? QStringLiteral("allowed") : QStringLiteral("refused")));
    if (!allowed) {
        QVariantMap response;
        respond(response, Http::StatusCode::Forbidden, QString(), false);
        return;
    }
    if (_cancelled || _responded || !_response)
        return;
    _responded = true;
    sendHeaders(_crossOrigin.preflightHeaders());
    // The head alone: a 204 carries no body and announces no length.
    _response->setStatusCode(Http::StatusCode::NoContent);
    _response->close();
}

void HttpHandler::sendHeaders(const QList<CrossOriginAccess::Header>& headers)
{
    for (const CrossOriginAccess::Header& header : headers)
        Q_EMIT sendHeader(header.first, header.second);
}

void HttpHandler::cancel()
{
    _cancelled = true;
    disposeOfTestTransfer();
}

bool HttpHandler::pagePasses()
{
    if (!_hasPageHost)
        return true;
    return !_pageHost.isEmpty()
           && (Http::isLoopbackName(_pageHost) || TheCreator::hostsModel()->isTrusted(_pageHost));
}

bool HttpHandler::approvePageHost(quint16* code, QString* error, bool* allowed)
{
    if (allowed)
        *allowed = false;
    if (pagePasses())
        return true;
    HostsModel* hosts = TheCreator::hostsModel();
    // A page the user has restricted asks nothing: any page could otherwise raise the window
    // again and again.
    if (!_pageHost.isEmpty() && hosts->isRestricted(_pageHost)) {
        if (error)
            *error = QStringLiteral("User denied transfers from this host.");
        return refuse(code, Http::StatusCode::Unauthorized);
    }
    // An empty host is refused there without a window.
    if (!TheCreator::transferManager()->approveHost(_pageHost, code, error))
        return false;
    // The page may now read what the agent answers it, also this very request.
    hosts->allowForRun(_pageHost);
    if (allowed)
        *allowed = true;
    return true;
}

bool HttpHandler::approveHosts(QPointer<Transfer> transfer, quint16* code, QString* error)
{
    bool pageAllowed = false;
    if (!approvePageHost(code, error, &pageAllowed))
        return false;
    // The prompt ran a nested event loop.
    if (!transfer) {
        *code = Http::StatusCode::InternalServerError;
        *error = QStringLiteral("Internal transfer error.");
        return false;
    }
    const QString host = transfer->host();
    // The user has just allowed this very host.
    if (pageAllowed && HostsModel::canonicalHost(host) == _pageHost)
        return true;
    return TheCreator::transferManager()->approveHost(host, code, error);
}

bool HttpHandler::hasAuthorizationKey(const QVariantMap& request)
{
    const QString given =
        RequestMembers::text(request.value(QStringLiteral("authorization_key"))).trimmed();
    if (given.isEmpty()) {
        Ux::Core::info(QStringLiteral("\"authorization_key\" field not found or is empty. "
                                      "Proceeding with normal approval process."));
        return false;
    }
    if (sameKey(given, TheCreator::application()->authorizationKey())) {
        Ux::Core::info(QStringLiteral("\"authorization_key\" success."));
        return true;
    }
    Ux::Core::Logger::instance()->warning(
        QStringLiteral("\"authorization_key\" failed.  Proceeding with normal approval process."));
    return false;
}

QVariantMap HttpHandler::stripPasswords(QVariantMap map)
{
    for (const QString& key : SECRET_REQUEST_KEYS)
        map.remove(key);
    return map;
}

bool HttpHandler::parseAuthentication(QVariantMap request, QVariantMap* properties,
                                      quint16* code, QString* error)
{
    QVariantMap scratch;
    QVariantMap& mapped = properties ? *properties : scratch;
    if (!mapTextFields(CREDENTIAL_FIELDS, request, &mapped, error))
        return refuse(code, Http::StatusCode::NotAcceptable);

    const QString authenticationKey = QStringLiteral("authentication");
    if (request.contains(authenticationKey)) {
        const QString given = textOf(request.value(authenticationKey)).trimmed();
        const QString word = given.toLower();
        const AuthenticationWord* found = nullptr;
        for (const AuthenticationWord& entry : AUTHENTICATION_WORDS) {
            if (word == entry.word)
                found = &entry;
        }
        if (!found) {
            if (error) {
                *error = QStringLiteral("\"authentication\" contains invalid values.  Accepts "
                                        "\"password\" or \"token\". Given :%1")
                             .arg(given);
            }
            return refuse(code, Http::StatusCode::NotAcceptable);
        }
        mapped.insert(TransferKeys::AUTHENTICATION_METHOD, QString(found->method));
        Ux::Core::debug(QStringLiteral("Valid key \"%1\" -> %2. Inserting %3 -> %4")
                            .arg(authenticationKey, given, TransferKeys::AUTHENTICATION_METHOD,
                                 found->method));
    } else {
        Ux::Core::debug(QStringLiteral("Does not contain \"authentication\""));
    }

    if (!mapTextFields(SECRET_FIELDS, request, &mapped, error))
        return refuse(code, Http::StatusCode::NotAcceptable);
    mapped.insert(TransferKeys::HOST_PASSWORD_IS_SCRAMBLED, false);
    return true;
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
    sendHeaders(_crossOrigin.answerHeaders());
    const QByteArray bytes = Bren::Json::encode(data);
    // A large answer (an echoed request body) goes as it is: its text would cost two more
    // copies, and the socket's buffer shares the bytes.
    if (bytes.size() >= Http::SharedBodyMinimum)
        Q_EMIT sendResponseBytes(code, bytes);
    else
        Q_EMIT sendResponse(code, QString::fromUtf8(bytes));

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

void HttpHandler::onVersion(const Call& call)
{
    logCall(QStringLiteral("/version"), call.method, call.path, call.body);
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

void HttpHandler::onExit(const Call& call)
{
    logCall(QStringLiteral("/exit"), call.method, call.path, call.body);
    QVariantMap response;
    if (call.method != POST) {
        Q_EMIT sendHeader(ALLOW_HEADER, POST);
        respond(response, Http::StatusCode::MethodNotAllowed, QString(), false);
        return;
    }
    // Any page can send this without asking its browser first: only pages the user trusts, and
    // callers that name no page or know this run's key, may quit the agent.
    if (!pagePasses() && !hasAuthorizationKey(call.request)) {
        respond(response, Http::StatusCode::Forbidden,
                QStringLiteral("Exit request not allowed from a page that Brenmar Skylet does not "
                               "trust."),
                false);
        return;
    }
    // The question about active transfers runs a nested event loop; a client gone meanwhile has
    // cancelled this handler, and respond then sends nothing.
    const bool quitting = TheCreator::application()->quitTriggered();
    respond(response, quitting ? Http::StatusCode::Ok : Http::StatusCode::Forbidden, QString(),
            false);
}

void HttpHandler::onAuthenticate(const Call& call)
{
    QVariantMap properties;
    if (!mapAuthentication(call, &properties))
        return;
    QVariantMap response;
    QPointer<Transfer> transfer = new Transfer;
    if (!transfer->deSerialize(properties, false)) {
        respond(response, Http::StatusCode::NotAcceptable, QString(), false);
        dispose(transfer);
        return;
    }
    QString error;
    if (!transfer->validatePaths(&error)) {
        respond(response, Http::StatusCode::NotAcceptable, error, false);
        dispose(transfer);
        return;
    }
    // The host as the transfer holds it (lower case, cut at a NUL), as a start approves it, so
    // that a host remembered here is the one a later start looks for. The page is checked as for
    // a start, or a page could test passwords for any trusted server.
    quint16 code = Http::StatusCode::Forbidden;
    const bool checkPage = !pagePasses() && !hasAuthorizationKey(call.request);
    const bool approved =
        checkPage ? approveHosts(transfer, &code, &error)
                  : TheCreator::transferManager()->approveHost(transfer->host(), &code, &error);
    if (!approved) {
        respond(response, code, error, false);
        dispose(transfer);
        return;
    }
    // Approval may have asked the user; the client may have left meanwhile.
    if (_cancelled || !transfer) {
        dispose(transfer);
        return;
    }
    startCredentialTest(transfer);
}

bool HttpHandler::mapAuthentication(const Call& call, QVariantMap* properties)
{
    QVariantMap response;
    if (!call.decoded || call.request.isEmpty()) {
        const QString message = QStringLiteral("An error occurred parsing json request.");
        Ux::Core::error(message);
        respond(response, Http::StatusCode::NotAcceptable, message, false);
        return false;
    }
    Utils* utils = TheCreator::utils();
    Ux::Core::info(QStringLiteral("Request (passwords removed): ")
                   + utils->prettyPrintMap(stripPasswords(call.request), 1));
    QString host = textOf(call.request.value(QStringLiteral("remote_host"))).trimmed();
    if (host.isEmpty()) {
        respond(response, Http::StatusCode::NotAcceptable,
                QStringLiteral("\"remote_host\" is empty or doesn't exist."), false);
        return false;
    }
    bool ok = true;
    QString error;
    utils->validateAndMapQUIntField(QStringLiteral("ssh_port"), call.request,
                                    TransferKeys::HOST_PORT, properties, 0, MAX_PORT, &ok, &error,
                                    true);
    if (!ok) {
        respond(response, Http::StatusCode::NotAcceptable, error, false);
        return false;
    }
    // Every occurrence, not only a prefix, as a transfer's credentials take the host.
    host.remove(QStringLiteral("http://"));
    host.remove(QStringLiteral("https://"));
    properties->insert(TransferKeys::HOST, host);
    quint16 code = Http::StatusCode::NotAcceptable;
    if (!parseAuthentication(call.request, properties, &code, &error)) {
        respond(response, code, error, false);
        return false;
    }
    return true;
}

// A test that fails before it starts (no user, a test login that cannot be started) reports
// through the transfer's failure only, so that is watched as well as the result.
void HttpHandler::startCredentialTest(QPointer<Transfer> transfer)
{
    _testTransfer = transfer;
    connect(transfer, &Transfer::testCredentialsResult, this,
            &HttpHandler::onTestCredentialsResult);
    connect(transfer, &Transfer::stateChanged, this, &HttpHandler::onTestTransferStateChanged);
    if (!_credentialTestTimer) {
        _credentialTestTimer = new QTimer(this);
        _credentialTestTimer->setSingleShot(true);
        connect(_credentialTestTimer, &QTimer::timeout, this,
                &HttpHandler::onCredentialTestTimeout);
    }
    _credentialTestTimer->start(_credentialTestTimeout);
    transfer->testCredentials();
}

void HttpHandler::onTestCredentialsResult(bool success)
{
    if (!qobject_cast<Transfer*>(sender())) {
        QVariantMap response;
        respond(response, Http::StatusCode::InternalServerError, QString(), false);
        return;
    }
    if (success)
        answerCredentialTest(Http::StatusCode::Ok, QString());
    else
        answerCredentialTest(Http::StatusCode::NotAcceptable,
                             QStringLiteral("Authentication Failed"));
}

void HttpHandler::onTestTransferStateChanged(int state)
{
    if (state != Transfer::Failed || !_testTransfer)
        return;
    const QPointer<Brenmar::Transfer::KestFileTransfer> file = _testTransfer->fileTransfer();
    const bool authentication = file && file->errorCode() == Transfer::AUTHENTICATION_ERROR;
    answerCredentialTest(authentication ? Http::StatusCode::NotAcceptable
                                        : Http::StatusCode::InternalServerError,
                         _testTransfer->errorDescription());
}

void HttpHandler::onCredentialTestTimeout()
{
    answerCredentialTest(Http::StatusCode::InternalServerError,
                         QStringLiteral("Credential test timed out."));
}

void HttpHandler::answerCredentialTest(quint16 code, const QString& message)
{
    disposeOfTestTransfer();
    QVariantMap response;
    respond(response, code, message, false);
}

void HttpHandler::disposeOfTestTransfer()
{
    if (_credentialTestTimer)
        _credentialTestTimer->stop();
    dispose(_testTransfer);
    _testTransfer = nullptr;
}

} // namespace Skylet
