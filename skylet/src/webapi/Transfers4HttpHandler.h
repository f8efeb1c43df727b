#pragma once

#include "webapi/HttpHandler.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace Skylet {

class Transfer;

// The JSON transfers API under "/v4/transfers": one handler per request. A start turns the
// page's transfer specification into a transfer, has its hosts approved unless the request
// carries this run's authorization key, and hands it to the transfer list.
class Transfers4HttpHandler : public HttpHandler
{
    Q_OBJECT

public:
    // The largest rate a page may give, in kilobits per second.
    static constexpr quint64 MAX_RATE_KBPS = 100000000000ULL;

    Transfers4HttpHandler();
    ~Transfers4HttpHandler() override;

    // The transfer from the first item of "transfer_specs", with its input map set; empty, with
    // *code and *error for the answer, when the request is refused.
    virtual QList<QPointer<Skylet::Transfer>> parseTransferSpecs(QVariantMap request,
                                                                 quint16* code, QString* error);
    // A new transfer from one specification and the settings' properties already in
    // *properties; null (406 and *error) at the first member refused.
    virtual QPointer<Skylet::Transfer> parseTransferSpec(QVariantMap spec, QVariantMap* properties,
                                                         quint16* code, QString* error);
    // The word the API reports for a transfer state.
    virtual QString statusText(int state);

    // A copy without secrets and, on request, without paths (also those of a nested
    // "transfer_spec"): fit to go back to a page.
    QVariantMap responseTransferSpec(QVariantMap map, bool withoutPaths);
    // Maps the rate members of source into *target; false with 406 at the first one refused.
    bool parseRates(QVariantMap source, QVariantMap* target, quint16* code, QString* error);
    // One rate in kilobits per second, stored in bits per second. Absent: false with *ok true.
    static bool validateAndMapKbpsField(QString key, QVariantMap source, QString propertyKey,
                                        QVariantMap* target, bool* ok, QString* error,
                                        bool logging);

    // The operations of the routes; each answers and returns whether it answered 200.
    virtual bool start(QString requestString);
    virtual bool stop(QString transferId);
    // Starts a stopped or failed transfer again, with the body's credentials when it has any.
    virtual bool resume(QString transferId, QString requestString);
    virtual bool modify(QString transferId, QString requestString);
    virtual bool remove(QString transferId);
    // A page's poll: its application's transfers that changed since its token, and the running
    // ones.
    virtual bool activity(QString requestString);
    // The whole record of one transfer, without its secrets.
    bool info(QString transferId);

protected:
    void processPath(QString method, QString path, QString requestString) override;

private:
    struct Route;
    static const Route ROUTES[];

    // POST /start: refused while a folder dialog is open, which the user must close first.
    void onStart(const QString& id, const QString& requestString);
    // One activity item; false for a transfer that is not reported.
    bool activityItem(QPointer<Skylet::Transfer> transfer, QVariantMap* item);
    // The refusal of a poll's request: logged with the request text, answered with message.
    bool refuseActivity(quint16 code, const QString& logged, const QString& message,
                        const QString& requestString);
    // The members of the settings object; false at the first one refused.
    bool parseSettings(const QVariantMap& settings, QVariantMap* properties, QString* error);
    // The members between the paths and the credentials; false at the first one refused.
    bool parseDirectionAndHost(const QVariantMap& spec, QVariantMap* properties, QString* error);
    // The members after the rates; false at the first one refused.
    bool parseEngineOptions(const QVariantMap& spec, QVariantMap* properties, QString* error);

    QString _transferSpecKey = QStringLiteral("transfer_spec");
    QElapsedTimer _elapsed;
};

} // namespace Skylet
