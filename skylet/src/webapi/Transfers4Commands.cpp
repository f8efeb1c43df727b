/*
 * Carries out the page's commands on a transfer already in the list: stop, remove, resume and a
 * change of rates. The id is the last segment of the request path, which processPath has put in
 * lower case. Resume and modify check their body before they look the transfer up, so a malformed
 * body gets 406 even when the id is unknown. They then gather the new values in a map of their own
 * and hand it to the transfer in one call, so a member refused while parsing leaves the transfer
 * untouched.
 */
#include "Transfers4HttpHandler.h"

#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferPropertyMap.h"
#include "webapi/RequestMembers.h"

#include <bren/Json.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

// The percentage flags that parseRates may set, with the member a page wrote them in.
struct PercentFlag
{
    // A reference, so the table copies no key while static objects are still being set up, in an
    // order that is unspecified across source files.
    const QString& property;
    const char* key;
};
const PercentFlag PERCENT_FLAGS[] = {
    {TransferKeys::TARGET_RATE_AS_PERCENT, "target_rate_kbps"},
    {TransferKeys::MINIMUM_RATE_AS_PERCENT, "min_rate_kbps"},
};

void logRequested(const char* command, const QString& transferId)
{
    // The id is text from the page, hence the escaping. Both arguments go through one arg call, so
    // a "%1" inside the id is not taken for a placeholder.
    Ux::Core::info(QStringLiteral("Transfers %1 requested. Transfer id: (%2)")
                       .arg(QLatin1String(command), Http::escapeForLog(transferId)));
}

// A rate change takes absolute rates only: a page that asked for a percentage is told so in the
// log, since the answer is a plain 200.
void warnOfPercentages(const QVariantMap& rates)
{
    for (const PercentFlag& flag : PERCENT_FLAGS) {
        // A flag that was not set reads as an invalid QVariant, which toBool turns into false.
        if (rates.value(flag.property).toBool())
            Ux::Core::Logger::instance()->warning(
                QStringLiteral("Transfers modify: percentage of \"%1\" is not applied; the value "
                               "is taken as kbps.")
                    .arg(QLatin1String(flag.key)));
    }
}

} // namespace

bool Transfers4HttpHandler::stop(QString transferId)
{
    logRequested("stop", transferId);
    QVariantMap response;
    // The list answers false for an id it does not hold.
    if (TheCreator::transferManager()->stop(transferId)) {
        respond(response, Http::StatusCode::Ok, QString(), true);
        return true;
    }
    respond(response, Http::StatusCode::NotFound, QString(), true);
    return false;
}

bool Transfers4HttpHandler::remove(QString transferId)
{
    logRequested("remove", transferId);
    TransferManager* list = TheCreator::transferManager();
    QVariantMap response;
    // Looked up first so that the log tells an unknown id from a removal the list refused; the
    // page gets 404 for both.
    if (!list->contains(transferId)) {
        Ux::Core::error(QStringLiteral("Error: Transfer id not found."));
        respond(response, Http::StatusCode::NotFound, QString(), true);
        return false;
    }
    if (!list->remove(transferId)) {
        Ux::Core::error(QStringLiteral("Error: Couldn't remove transfer."));
        respond(response, Http::StatusCode::NotFound, QString(), true);
        return false;
    }
    respond(response, Http::StatusCode::Ok, QString(), true);
    return true;
}

bool Transfers4HttpHandler::resume(QString transferId, QString requestString)
{
    logRequested("resume", transferId);
    bool decoded = false;
    const QVariantMap request = RequestMembers::map(Bren::Json::decode(requestString, decoded));
    QVariantMap response;
    // No body at all asks for a plain restart.
    if (!decoded && !requestString.isEmpty()) {
        const QString message = QStringLiteral("An error occurred parsing json request.");
        Ux::Core::error(message);
        respond(response, Http::StatusCode::NotAcceptable, message, true);
        return false;
    }
    // responseTransferSpec takes the secrets out of the copy that is logged; the body itself must
    // not be written here.
    Ux::Core::info(QStringLiteral("Request (passwords removed): ")
                   + TheCreator::utils()->prettyPrintMap(responseTransferSpec(request, false), 1));
    const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(transferId);
    if (!transfer) {
        respond(response, Http::StatusCode::NotFound, QString(), true);
        return false;
    }
    QVariantMap credentials;
    quint16 code = Http::StatusCode::NotAcceptable;
    QString error;
    const bool parsed = parseAuthentication(request, &credentials, &code, &error);
    // Put in before the outcome is looked at, so a 406 below carries the specification too. It is
    // the input map as stored before the new credentials; false leaves in what paths it holds,
    // which a start with "return_paths" false has already dropped.
    response.insert(_transferSpecKey, responseTransferSpec(transfer->transferInputMap(), false));
    // Whatever code the credentials' check chose, a refused resume is 406.
    if (!parsed || !transfer->updateCredentials(credentials, &error)) {
        respond(response, Http::StatusCode::NotAcceptable, error, true);
        return false;
    }
    respond(response, Http::StatusCode::Ok, QString(), true);
    return true;
}

bool Transfers4HttpHandler::modify(QString transferId, QString requestString)
{
    logRequested("modify", transferId);
    bool decoded = false;
    const QVariantMap request = RequestMembers::map(Bren::Json::decode(requestString, decoded));
    QVariantMap response;
    // Unlike resume, an empty body or "{}" is refused, since it names no rate to change.
    if (!decoded || request.isEmpty()) {
        Ux::Core::error(QStringLiteral("Transfers3HttpHandler::modify(): An error occurred "
                                       "parsing modify options: \n %1")
                            .arg(Http::escapeForLog(requestString)));
        respond(response, Http::StatusCode::NotAcceptable,
                QStringLiteral("Error parsing JSON input"), true);
        return false;
    }
    Ux::Core::info(QStringLiteral("request: \n")
                   + TheCreator::utils()->prettyPrintMap(responseTransferSpec(request, false), 1));
    const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(transferId);
    if (!transfer) {
        respond(response, Http::StatusCode::NotFound, QString(), true);
        return false;
    }
    QVariantMap rates;
    quint16 code = Http::StatusCode::NotAcceptable;
    QString error;
    if (!parseRates(request, &rates, &code, &error)) {
        respond(response, Http::StatusCode::NotAcceptable, error, true);
        return false;
    }
    // A "target_rate_kbps" of "50p" gets here as 50000 bits per second with its flag set, and both
    // go on to modifyRates.
    warnOfPercentages(rates);
    if (!transfer->modifyRates(rates, &error)) {
        respond(response, Http::StatusCode::NotAcceptable, error, true);
        return false;
    }
    respond(response, Http::StatusCode::Ok, QString(), true);
    return true;
}

} // namespace Skylet
