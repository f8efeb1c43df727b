#include "Transfers4HttpHandler.h"

#include "desktop/TransfersWindow.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "webapi/RequestMembers.h"

#include <bren/Json.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

const QString POST = QStringLiteral("POST");

// The word of each state, indexed by the state.
const QLatin1String STATUS_WORDS[] = {
    QLatin1String("queued"),    QLatin1String("initiating"), QLatin1String("running"),
    QLatin1String("willretry"), QLatin1String("cancelled"),  QLatin1String("completed"),
    QLatin1String("failed"),    QLatin1String("queued"),     QLatin1String("removed"),
    QLatin1String("running"),
};

// The refused transfer goes with every connection it sends on.
void dispose(QPointer<Transfer> transfer)
{
    if (!transfer)
        return;
    transfer->disconnectAll();
    transfer->deleteLater();
}

// "/stop/abc" gives "abc", "/stop/abc/" the empty id, "/stop/a/b" gives "b".
QString lastSegment(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::KeepEmptyParts).constLast();
}

} // namespace

struct Transfers4HttpHandler::Route
{
    QLatin1String path;
    // Exact routes take the path and the path with one "/" after it; the others any path that
    // begins with theirs.
    bool exact;
    void (*handle)(Transfers4HttpHandler& handler, const QString& id, const QString& body);
};

// First match wins.
const Transfers4HttpHandler::Route Transfers4HttpHandler::ROUTES[] = {
    {QLatin1String("/start"), true,
     [](Transfers4HttpHandler& h, const QString& id, const QString& body) { h.onStart(id, body); }},
    {QLatin1String("/stop/"), false,
     [](Transfers4HttpHandler& h, const QString& id, const QString&) { h.stop(id); }},
    {QLatin1String("/resume/"), false,
     [](Transfers4HttpHandler& h, const QString& id, const QString& body) { h.resume(id, body); }},
    {QLatin1String("/modify/"), false,
     [](Transfers4HttpHandler& h, const QString& id, const QString& body) { h.modify(id, body); }},
    {QLatin1String("/remove/"), false,
     [](Transfers4HttpHandler& h, const QString& id, const QString&) { h.remove(id); }},
    {QLatin1String("/activity"), true,
     [](Transfers4HttpHandler& h, const QString&, const QString& body) { h.activity(body); }},
    {QLatin1String("/info/"), false,
     [](Transfers4HttpHandler& h, const QString& id, const QString&) { h.info(id); }},
};

Transfers4HttpHandler::Transfers4HttpHandler()
{
    _apiVersion = QStringLiteral("4");
}

Transfers4HttpHandler::~Transfers4HttpHandler() = default;

void Transfers4HttpHandler::processPath(QString method, QString path, QString requestString)
{
    _elapsed.start();
    method = method.toUpper();
    path = path.toLower();
    const QString logged = Http::escapeForLog(method) + QLatin1Char(' ') + Http::escapeForLog(path);
    // Pages poll activity all the time.
    if (!path.contains(QLatin1String("activity")))
        Ux::Core::info(QStringLiteral("/V4 Transfers request: ") + logged);
    QVariantMap response;
    if (method != POST) {
        Q_EMIT sendHeader(QStringLiteral("Allow"), POST);
        Ux::Core::error(QStringLiteral("/V4 Transfers request method should be POST.  Given: ")
                        + logged);
        respond(response, Http::StatusCode::MethodNotAllowed,
                QStringLiteral("/V4 Transfers request method should be POST.  Given: %1 %2")
                    .arg(method, path),
                true);
        return;
    }
    for (const Route& route : ROUTES) {
        const bool matches = route.exact ? path == route.path || path == route.path + QLatin1Char('/')
                                         : path.startsWith(route.path);
        if (matches) {
            // A request without a body reads as the empty text, never as a null one, which the
            // JSON decoder would take for an empty object.
            route.handle(*this, lastSegment(path),
                         requestString.isNull() ? QStringLiteral("") : requestString);
            return;
        }
    }
    Ux::Core::error(QStringLiteral("/V4 Transfers request path not found.  Given: ") + logged);
    respond(response, Http::StatusCode::NotFound,
            QStringLiteral("/V4 Transfers request path not found.  Given: %1 %2").arg(method, path),
            true);
}

void Transfers4HttpHandler::onStart(const QString&, const QString& requestString)
{
    if (TheCreator::utils()->isFileDialogShowing()) {
        TheCreator::transfersWindow()->Display(true);
        QVariantMap response;
        respond(response, Http::StatusCode::Forbidden,
                QStringLiteral("Transfer start request not allowed when a folder dialog is open "
                               "in Brenmar Skylet."),
                true);
        return;
    }
    start(requestString);
    Ux::Core::debug(QStringLiteral("Transfers4HttpHandler::start() - end - elapsed time: %1")
                        .arg(_elapsed.elapsed()));
}

QString Transfers4HttpHandler::statusText(int state)
{
    const int count = int(std::size(STATUS_WORDS));
    return state >= 0 && state < count ? QString(STATUS_WORDS[state]) : QStringLiteral("unknown");
}

bool Transfers4HttpHandler::start(QString requestString)
{
    Ux::Core::info(QStringLiteral("Transfers start requested."));
    if (hasPageHost())
        Ux::Core::info(QStringLiteral("Start request from page host %1.")
                           .arg(Http::escapeForLog(pageHost())));
    bool decoded = false;
    const QVariantMap request = RequestMembers::map(Bren::Json::decode(requestString, decoded));
    if (!decoded || request.isEmpty()) {
        Ux::Core::error(QStringLiteral("Error: An error occurred parsing json request."));
        // Back to the page only: respond leaves an unparsed body out of its log line.
        QVariantMap response{{_transferSpecKey, requestString}};
        respond(response, Http::StatusCode::NotAcceptable,
                QStringLiteral("An error occurred parsing json request."), true);
        return false;
    }

    quint16 code = Http::StatusCode::NotAcceptable;
    QString error;
    const QList<QPointer<Transfer>> transfers = parseTransferSpecs(request, &code, &error);
    if (transfers.isEmpty()) {
        QVariantMap response;
        respond(response, code, error, true);
        return false;
    }
    const QPointer<Transfer> transfer = transfers.first();
    const QVariantList specs{transfer->transferInputMap()};
    QVariantMap response{{QStringLiteral("transfer_specs"), specs}};
    Ux::Core::info(QStringLiteral("Request (passwords removed): ")
                   + TheCreator::utils()->prettyPrint(specs, 1));

    if (!hasAuthorizationKey(request) && !approveHosts(transfer, &code, &error)) {
        Ux::Core::error(QStringLiteral("Transfer was denied. %1").arg(Http::escapeForLog(error)));
        dispose(transfer);
        respond(response, code, error, true);
        return false;
    }
    // Whatever the user answered stays answered; a client that left meanwhile only misses the
    // response, which respond then no longer sends.
    if (!transfer) {
        respond(response, Http::StatusCode::InternalServerError,
                QStringLiteral("Internal transfer error."), true);
        return false;
    }
    if (!TheCreator::transferManager()->add(transfer, false, &code, &error)) {
        // Admission has given up all but a transfer refused for the limit; deleted once either way.
        dispose(transfer);
        respond(response, code, error, true);
        return false;
    }
    respond(response, Http::StatusCode::Ok, QString(), true);
    return true;
}

} // namespace Skylet
