// The start of one engine run: everything the run takes from the settings as they stand now.

#include "Transfer.h"

#include "services/HostsModel.h"
#include "services/PasswordsModel.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/WordTable.h"

#include <bren/Json.h>
#include <kest/KestTransfer.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QDateTime>

namespace Skylet {

using Bren::Kest::KestTransfer;

namespace {

// The schemes of the engine's proxy option by proxy.kest.type; other types set none.
constexpr TransferWord EngineProxySchemes[] = {{"dnat", Settings::Dnat},
                                               {"dnats", Settings::Dnats}};

// These keys nest: transfer_spec in the input map holds tags, tags holds the map under
// OWN_TAGS_KEY, and that one holds the transfer id and the retry budget.
const QString TRANSFER_SPEC_KEY = QStringLiteral("transfer_spec");
const QString TAGS_KEY = QStringLiteral("tags");
const QString OWN_TAGS_KEY = QStringLiteral("brenmar");
const QString XFER_ID_KEY = QStringLiteral("xfer_id");
const QString XFER_RETRY_KEY = QStringLiteral("xfer_retry");

// The HTTP-fallback proxy values in the order the engine takes them.
struct HttpProxy
{
    // chosenHttpProxy() fills the struct by position from the manual settings, so fields must not
    // be reordered on their own. Values left at their defaults are still passed on and clear what
    // an earlier run had set.
    QString user;
    QString password;
    QString proxyUser;
    QString proxyPassword;
    QString host;
    quint16 port = 0;
};

// Writes the empty values as well when no proxy is used; otherwise a proxy switched off since the
// last run would stay in the engine. A proxy counts as used only if it is switched on and has a
// host.
void applyEngineProxy(KestTransfer* kest)
{
    const bool used = Settings::proxyKestUse() && !Settings::proxyKestHost().isEmpty();
    if (!used) {
        kest->setProxyType(QString());
        kest->setProxyUser(QString());
        kest->setProxyPassword(QString());
        kest->setProxyHost(QString());
        kest->setProxyPort(0);
        return;
    }
    // The null default marks a type that is not in the table. In that case the engine's proxy type
    // is not touched, while user, password, host and port are still set.
    const QString scheme = wordOf(EngineProxySchemes, Settings::proxyKestType(), QString());
    if (!scheme.isNull())
        kest->setProxyType(scheme);
    kest->setProxyUser(Settings::proxyKestUser());
    kest->setProxyPassword(Settings::proxyKestPassword());
    kest->setProxyHost(Settings::proxyKestHost());
    kest->setProxyPort(Settings::proxyKestPort());
}

// Picks one of three sources: the proxy already in the engine, the effective one, or the manual
// settings. With the manual provider but the fallback or the manual proxy switched off, and an
// effective proxy present, none applies and the result stays empty with port 0.
HttpProxy chosenHttpProxy(const KestTransfer* kest)
{
    HttpProxy proxy;
    const bool usersOwn = Settings::hasEffectiveHttpProxy();
    // Without an HTTP proxy of the user's, the one the transfer request named (an XML request's
    // parameters) stays.
    if (!usersOwn) {
        proxy.host = kest->httpProxyHost();
        proxy.port = quint16(kest->httpProxyPort());
    }
    if (Settings::proxyProvider().toLower() != Settings::PROXY_PROVIDER_MANUAL) {
        Ux::Core::info(QStringLiteral("Using system http proxy settings."));
        if (usersOwn) {
            proxy.host = Settings::effectiveHttpProxyHost();
            proxy.port = Settings::effectiveHttpProxyPort();
        }
    } else if (kest->httpFallback() && Settings::proxyHttpUse()) {
        Ux::Core::info(QStringLiteral("Using manual http proxy settings."));
        // Replaces the whole struct, including a host and port taken over from the engine above.
        proxy = {Settings::proxyHttpUser(),      Settings::proxyHttpPassword(),
                 Settings::proxyHttpProxyUser(), Settings::proxyHttpProxyPassword(),
                 Settings::proxyHttpHost(),      Settings::proxyHttpPort()};
    }
    return proxy;
}

// The choice must be complete before the first setter runs, since it reads the host and port that
// these setters overwrite. User names and passwords come from the manual settings alone, so with
// the other sources they are cleared.
void applyHttpProxy(KestTransfer* kest)
{
    const HttpProxy proxy = chosenHttpProxy(kest);
    kest->setHttpUser(proxy.user);
    kest->setHttpPassword(proxy.password);
    kest->setHttpProxyUser(proxy.proxyUser);
    kest->setHttpProxyPassword(proxy.proxyPassword);
    kest->setHttpProxyHost(proxy.host);
    kest->setHttpProxyPort(proxy.port);
}

// What is in force for this run; the pretty-printer masks any secret that slips into a map.
void logSettingsInForce()
{
    Utils* utils = TheCreator::utils();
    Ux::Core::debug(QStringLiteral("Using custom settings: %1")
                        .arg(utils->prettyPrintMap(TheCreator::settings()->mapForLog(), 1)));
    Ux::Core::info(QStringLiteral("Using Host settings: %1")
                       .arg(utils->prettyPrintMap(TheCreator::hostsModel()->accessMap(), 1)));
    Ux::Core::info(QStringLiteral("Using Cached credentials: %1")
                       .arg(utils->prettyPrint(TheCreator::passwordsModel()->accountList(), 1)));
}

// Takes a QVariantMap and nothing else. An absent key, a text or a list gives an empty map, so
// tagsText() can walk the nested levels without checking each one.
QVariantMap mapOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

} // namespace

// Prepares the engine from the current settings, lets the manager react, passes on the credentials
// and marks the transfer as initiating. A call for an invalid, finished, transferring or removed
// transfer has no effect.
void Transfer::start()
{
    if (!checkValid() || _state == Finished || _state == Transferring || _state == Removed)
        return;
    if (_credentialTest == CredentialTest::Running)
        _credentialTest = CredentialTest::Abandoned;
    KestTransfer* kest = engine();
    kest->setLogLevel(quint16(Settings::loggingLevel()));
    applyEngineProxy(kest);
    applyHttpProxy(kest);
    if (kest->httpFallback())
        Ux::Core::info(QStringLiteral("Http Fallback is available."));
    Ux::Core::info(QStringLiteral("Starting transfer: %1").arg(transferId()));
    logSettingsInForce();
    Ux::Core::info(QStringLiteral("Priority: %1").arg(priority()));
    // Must come before tagsText(), which writes the retry budget computed from these counters into
    // the tags.
    loadRetryCounters();
    kest->setTags(tagsText());
    updateWorkFolder();
    Ux::Core::debug(QStringLiteral("Transfer target rate before setting. %1")
                        .arg(_fileTransfer->targetRate()));
    // Sends the present target through the checks again, because the user's limit may have changed
    // since it was set. A target of 50000000 with a limit now at 10000000 starts at 10000000, or
    // lower under a smaller cap. A percentage target is not clipped.
    SetTargetRate(_fileTransfer->targetRate(), true);
    Ux::Core::debug(QStringLiteral("Transfer target rate after setting. %1")
                        .arg(_fileTransfer->targetRate()));

    // The manager may delete or invalidate this transfer during transferWillStart(). The guard
    // turns null when the object is deleted, so it has to be tested before any member is touched
    // again.
    QPointer<Transfer> self(this);
    if (_manager)
        _manager->transferWillStart(this);
    if (!self || !checkValid())
        return;
    const Password credentials = this->credentials();
    Ux::Core::debug(QStringLiteral("Starting Transfer with User: %1,  Authmethod: %2")
                        .arg(Ux::Net::Http::escapeForLog(credentials.user()),
                             authenticationMethod()));
    // A stored password or public key authentication goes ahead at once. Otherwise the attempt
    // count starts from 0, so that attempts of an earlier run do not count against this one.
    if (!_password.isEmpty() || engine()->isPublicKeyAuth()) {
        proceedWithCredentials(credentials);
    } else {
        _credAttempts = 0;
        proceedWithoutCredentials();
    }
    // Clears the end of an earlier run, so a restarted transfer does not show an end that lies
    // before its new start.
    setEndTime(0);
    setStartTime(QDateTime::currentMSecsSinceEpoch());
    // The engine starts from the event loop. Until then the transfer reads as started already, so
    // that a stop or removal meanwhile cancels it, which withdraws the engine's start.
    setState(Initiating, true);
}

// Attempts left times the interval in seconds: 5 attempts at 30 seconds give 150. Negative values
// are raised to 0 before the cast, which would turn them into huge numbers, and the product is
// formed in 64 bits so that it cannot overflow an int.
quint64 Transfer::retryBudget() const
{
    return quint64(qMax(_retryAttemptsLeft, 0)) * quint64(qMax(_retryInterval, 0));
}

void Transfer::loadRetryCounters()
{
    // After a retry announcement the framework's counts stand; any other start takes fresh ones.
    if (_freshStart) {
        // The settings are read only on a fresh start, so changing them between two automatic
        // retries does not alter the counts of the retries under way.
        if (Settings::retryEnable()) {
            const uint attempts = Settings::retryAttempts();
            const uint interval = Settings::retryIntervalSeconds();
            Ux::Core::info(QStringLiteral("Retry enabled.  Getting Settings attempts: %1, "
                                          "Settings interval: %2, xfer_retry: %3")
                               .arg(attempts)
                               .arg(interval)
                               .arg(quint64(attempts) * interval));
            _retryInterval = int(interval);
            _retryAttemptsLeft = int(attempts);
        } else {
            Ux::Core::info(QStringLiteral("Retry disabled"));
            // Both counters go to 0, which makes the budget and with it the xfer_retry tag 0.
            _retryInterval = 0;
            _retryAttemptsLeft = 0;
        }
    }
    Ux::Core::info(QStringLiteral("Retries left: %1, Retry interval: %2, xfer_retry: %3")
                       .arg(_retryAttemptsLeft)
                       .arg(_retryInterval)
                       .arg(retryBudget()));
}

// Keeps the caller's tags and adds this transfer's id and retry budget in the map under
// OWN_TAGS_KEY. Other entries of that map survive, and the two keys are overwritten if present.
// The stored input map is not changed, because the work is done on copies.
QString Transfer::tagsText()
{
    QVariantMap tags = mapOf(mapOf(_transferInputMap.value(TRANSFER_SPEC_KEY)).value(TAGS_KEY));
    Ux::Core::info(QStringLiteral("start: ") + TheCreator::utils()->prettyPrint(tags, 1));
    QVariantMap own = mapOf(tags.value(OWN_TAGS_KEY));
    own.insert(XFER_ID_KEY, transferId());
    own.insert(XFER_RETRY_KEY, retryBudget());
    // own is a copy of the nested map, so without this insertion the two values would be lost.
    tags.insert(OWN_TAGS_KEY, own);
    return QString::fromUtf8(Bren::Json::encode(tags));
}

} // namespace Skylet
