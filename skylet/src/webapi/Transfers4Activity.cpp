/*
 * Answers the v4 API's polls for transfer activity and its request for one transfer's stored
 * properties. activity() checks the JSON body step by step, asks the transfer manager for the
 * application's transfers since the given token, and turns each usable one into an item of the
 * reply. The reply carries a new token for the page's next poll. A body that fails a check goes
 * through refuseActivity(), which logs and answers in one place. info() is separate: it looks a
 * transfer up by id and returns its property map without the secrets.
 */
#include "Transfers4HttpHandler.h"

#include "services/TheCreator.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferPropertyMap.h"
#include "webapi/RequestMembers.h"

#include <bren/Json.h>
#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

#include <limits>

namespace Skylet {

namespace Http = Ux::Net::Http;

namespace {

// Names the settings object both in the request read by activity() and in each item sent back, so
// a change here alters both directions.
const QString SETTINGS_KEY = QStringLiteral("brenmar_skylet_settings");
// These two are compared with what statusText() returns and must keep its spelling, or failed
// transfers lose their error members.
const QString FAILED = QStringLiteral("failed");
const QString REMOVED = QStringLiteral("removed");
constexpr quint64 BITS_PER_KILOBIT = 1000;
constexpr quint64 USEC_PER_SECOND = 1000000;

// What info never hands out, even in scrambled form.
const QString SECRET_PROPERTIES[] = {TransferKeys::HOST_PASSWORD, TransferKeys::PASSPHRASE,
                                     TransferKeys::TOKEN, TransferKeys::COOKIE};

// A rate in bits per second as the 32-bit kilobits the API reports; past the field it
// saturates rather than wraps to a small rate.
uint kbps(quint64 bps)
{
    // Whole division drops the remainder: 1999 bits per second is reported as 1, and 999 as 0.
    const quint64 value = bps / BITS_PER_KILOBIT;
    return value > std::numeric_limits<uint>::max() ? std::numeric_limits<uint>::max()
                                                    : uint(value);
}

// Anything but an unsigned decimal (a sign, a fraction, an exponent, a value past 64 bits, a
// boolean) means from the beginning.
quint64 pollToken(const QVariant& value)
{
    bool ok = false;
    // A boolean arrives here as the word "true" or "false", and an object, array or null as "",
    // none of which parses; "42" gives 42.
    const quint64 token = RequestMembers::text(value).toULongLong(&ok, 10);
    return ok ? token : 0;
}

} // namespace

// Takes the raw body and returns true only when the poll was answered with 200. Each path responds
// exactly once before it returns.
bool Transfers4HttpHandler::activity(QString requestString)
{
    bool decoded = false;
    // Valid JSON that is not an object, such as [1], passes the decoded test but becomes an empty
    // map, so it is refused below with 404 rather than 406.
    const QVariantMap request = RequestMembers::map(Bren::Json::decode(requestString, decoded));
    if (!decoded) {
        return refuseActivity(
            Http::StatusCode::NotAcceptable,
            QStringLiteral("Transfers3HttpHandler::activity() - An error occurred parsing json "
                           "request: \n %1"),
            QStringLiteral("An error occured parsing json request: \n %1."), requestString);
    }
    const QVariantMap settings = RequestMembers::map(request.value(SETTINGS_KEY));
    const QString missingSettings =
        QStringLiteral("\"brenmar_skylet_settings\" not found or is empty in json request: \n %1");
    // Settings that are absent, not an object, or an empty object all look the same here and get
    // the same answer.
    if (settings.isEmpty())
        return refuseActivity(Http::StatusCode::NotFound, missingSettings, missingSettings,
                              requestString);
    // Trimming makes an id of blanks count as missing, and the trimmed text is also what the
    // transfers are looked up by.
    const QString appId = RequestMembers::text(settings.value(QStringLiteral("app_id"))).trimmed();
    if (appId.isEmpty()) {
        return refuseActivity(
            Http::StatusCode::NotFound,
            QStringLiteral("Transfers4HttpHandler::activity() - app_id not found in json "
                           "request: \n %1"),
            QStringLiteral("\"brenmar_skylet_settings.app_id\" not found in json request: \n %1"),
            requestString);
    }

    TransferManager* list = TheCreator::transferManager();
    const QList<QPointer<Transfer>> candidates =
        list->transfersFor(appId, pollToken(request.value(QStringLiteral("iteration_token"))));
    // Logged only when something was found, so idle polling does not fill the log. The id comes
    // from the request and is therefore escaped.
    if (!candidates.isEmpty())
        Ux::Core::info(QStringLiteral("V4 Activity found %1 transfers for app_id %2")
                           .arg(QString::number(candidates.size()), Http::escapeForLog(appId)));
    QVariantList items;
    for (const QPointer<Transfer>& transfer : candidates) {
        QVariantMap item;
        if (activityItem(transfer, &item))
            items << item;
    }
    // The count is taken from the items, not the candidates: three candidates of which one is
    // still unconnected give a result_count of 2.
    QVariantMap response{{QStringLiteral("result_count"), int(items.size())},
                         {QStringLiteral("transfers"), items},
                         {QStringLiteral("iteration_token"), list->nextIterationToken()}};
    // Pages poll all the time; a successful poll writes nothing.
    respond(response, Http::StatusCode::Ok, QString(), false);
    return true;
}

// Both texts are templates whose %1 takes the body: escaped for the log, as sent for the answer.
// The result is always false, so activity() can return it directly.
bool Transfers4HttpHandler::refuseActivity(quint16 code, const QString& logged,
                                           const QString& message, const QString& requestString)
{
    Ux::Core::error(logged.arg(Http::escapeForLog(requestString)));
    // respond() takes the map by reference and adds the error object to it, so even an empty
    // answer needs a named variable.
    QVariantMap response;
    respond(response, code, message.arg(requestString), true);
    return false;
}

// Fills *item and returns true, or returns false and leaves it untouched when the transfer has
// gone, is unconnected or has no file transfer yet.
bool Transfers4HttpHandler::activityItem(QPointer<Transfer> transfer, QVariantMap* item)
{
    // The pointer becomes null when its transfer is deleted, so this test has to come before the
    // first use.
    if (!transfer || transfer->state() == Transfer::Unconnected)
        return false;
    const QPointer<Brenmar::Transfer::KestFileTransfer> file = transfer->fileTransfer();
    if (!file)
        return false;
    const QString status = statusText(transfer->state());
    const QString previous = statusText(transfer->previousState());
    // Both the settings and the transfer spec of the item are taken from this one processed copy
    // of the transfer's input.
    const QVariantMap processed = responseTransferSpec(transfer->transferInputMap(), false);
    *item = {
        {QStringLiteral("uuid"), transfer->transferId()},
        {QStringLiteral("add_time"), transfer->addedTimeString()},
        {QStringLiteral("start_time"), transfer->startTimeString()},
        {QStringLiteral("modify_time"), transfer->modifiedTimeString()},
        {QStringLiteral("end_time"), transfer->endTimeString()},
        {QStringLiteral("status"), status},
        {QStringLiteral("previous_status"), previous},
        {QStringLiteral("title"), transfer->title()},
        {QStringLiteral("rate_policy"), transfer->policy()},
        {QStringLiteral("target_rate_kbps"), kbps(file->targetRate())},
        {QStringLiteral("min_rate_kbps"), kbps(file->minimumRate())},
        {QStringLiteral("target_rate_cap_kbps"), kbps(file->bandwidthCap())},
        {QStringLiteral("lock_rate_policy"), file->isPolicyLocked()},
        {QStringLiteral("lock_target_rate"), file->isTargetRateLocked()},
        {QStringLiteral("lock_min_rate"), file->isMinimumRateLocked()},
        {QStringLiteral("bytes_written"), file->bytesWritten()},
        {QStringLiteral("bytes_expected"), file->bytesExpected()},
        // A float variant is not a double in Qt 6.
        {QStringLiteral("percentage"), double(transfer->progress())},
        {QStringLiteral("calculated_rate_kbps"), kbps(file->calculatedRate())},
        // The file transfer counts both in whole seconds.
        {QStringLiteral("elapsed_usec"), file->elapsedUsec() * USEC_PER_SECOND},
        {QStringLiteral("remaining_usec"), file->remainingUsec() * USEC_PER_SECOND},
        {QStringLiteral("current_file"), file->kesttransfer()->currentFile()},
        {SETTINGS_KEY, processed.value(SETTINGS_KEY)},
        {_transferSpecKey, processed.value(_transferSpecKey)},
        {QStringLiteral("transfer_iteration_token"), transfer->iterationToken()},
    };
    // A transfer removed after failing keeps its error, while one removed after any other status
    // has neither error member, so readers must expect them to be absent.
    if (status == FAILED || (status == REMOVED && previous == FAILED)) {
        // Written as unsigned 32-bit, as pages have always read it: -1 comes out as 4294967295.
        item->insert(QStringLiteral("error_code"), uint(file->errorCode()));
        item->insert(QStringLiteral("error_desc"), transfer->errorDescription());
    }
    return true;
}

// Returns true with 200 when the id is known, and false with 404 otherwise; both answers are
// logged, unlike a successful poll.
bool Transfers4HttpHandler::info(QString transferId)
{
    Ux::Core::info(QStringLiteral("Transfers info requested (Undocumented). Transfer id: (%1)")
                       .arg(Http::escapeForLog(transferId)));
    QVariantMap response;
    const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(transferId);
    if (!transfer) {
        respond(response, Http::StatusCode::NotFound, QString(), true);
        return false;
    }
    // The record is a copy, so removing keys from it leaves the transfer's own credentials intact.
    // A new secret property must be added to SECRET_PROPERTIES, or it would be sent out here.
    QVariantMap record = transfer->propertyMap();
    for (const QString& key : SECRET_PROPERTIES)
        record.remove(key);
    response.insert(QStringLiteral("transfer_info"), record);
    respond(response, Http::StatusCode::Ok, QString(), true);
    return true;
}

} // namespace Skylet
