#include "WindowsHttpHandler.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "transfers/TransferManager.h"

#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

const QString GET = QStringLiteral("GET");

} // namespace

struct WindowsHttpHandler::Route
{
    QLatin1String path;
    // Exact routes take the path and the path with one "/" after it; the others any path that
    // begins with theirs, and the id after its last "/".
    bool exact;
    void (*handle)(WindowsHttpHandler& handler, const QString& id);
};

// Exact paths first, then the prefixes, "/finder/" before "/transfer-monitor/".
const WindowsHttpHandler::Route WindowsHttpHandler::ROUTES[] = {
    {QLatin1String("/transfer-manager"), true,
     [](WindowsHttpHandler& h, const QString&) { h.onShow(&SkyletApplication::showTransfersWindow); }},
    {QLatin1String("/preferences"), true,
     [](WindowsHttpHandler& h, const QString&) {
         h.onShow(&SkyletApplication::showPreferencesWindow);
     }},
    {QLatin1String("/about"), true,
     [](WindowsHttpHandler& h, const QString&) { h.onShow(&SkyletApplication::showAboutWindow); }},
    {QLatin1String("/finder/"), false,
     [](WindowsHttpHandler& h, const QString& id) { h.onFinder(id); }},
    {QLatin1String("/transfer-monitor/"), false,
     [](WindowsHttpHandler& h, const QString& id) { h.onTransferMonitor(id); }},
};

void WindowsHttpHandler::processPath(QString method, QString path, QString requestString)
{
    method = method.toUpper();
    path = path.toLower();
    Ux::Core::info(QStringLiteral("Window request: %1 %2 %3")
                       .arg(Http::escapeForLog(method), Http::escapeForLog(path),
                            Http::escapeForLog(requestString)));
    if (method != GET) {
        const QString message =
            QStringLiteral("Error: Request method %1 not allowed.  Use GET.").arg(method);
        Ux::Core::error(Http::escapeForLog(message));
        Q_EMIT sendHeader(QStringLiteral("Allow"), GET);
        QVariantMap response;
        respond(response, Http::StatusCode::MethodNotAllowed, message, true);
        return;
    }
    for (const Route& route : ROUTES) {
        const bool matches = route.exact ? path == route.path || path == route.path + QLatin1Char('/')
                                         : path.startsWith(route.path);
        if (matches) {
            route.handle(*this, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
            return;
        }
    }
    answer(Http::StatusCode::NotFound);
}

// The page has its answer before a window comes up; a prompt that holds the window back
// changes nothing of it.
void WindowsHttpHandler::onShow(void (SkyletApplication::*show)())
{
    answer(Http::StatusCode::Ok);
    (TheCreator::application()->*show)();
}

// An unknown id is still handed on: explorePath itself does nothing for it.
void WindowsHttpHandler::onFinder(const QString& id)
{
    const bool known = TheCreator::transferManager()->contains(id);
    answer(known ? Http::StatusCode::Ok : Http::StatusCode::NotFound);
    TheCreator::application()->explorePath(id);
}

void WindowsHttpHandler::onTransferMonitor(const QString& id)
{
    TransferManager* list = TheCreator::transferManager();
    if (!list->contains(id)) {
        answer(Http::StatusCode::NotFound);
        return;
    }
    answer(list->showInspector(id) ? Http::StatusCode::Ok : Http::StatusCode::InternalServerError);
}

void WindowsHttpHandler::answer(quint16 code)
{
    QVariantMap response;
    respond(response, code, QString(), true);
}

} // namespace Skylet
