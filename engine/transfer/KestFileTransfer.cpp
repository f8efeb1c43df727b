/*
 * Adapts one engine transfer to the framework's interface: commands and getters go to the engine,
 * and the engine's signals come back through slots that re-emit them. Configured rates are
 * kilobits on the engine's side and bits per second on this side, so they are converted at this
 * border. A requested target rate first passes limitRate, which holds it to the network capacity
 * and the bandwidth cap, while rate reports from the engine can raise the capacity or lift the
 * cap. Apart from setKesttransfer and setRequest, the calls that reach the engine need one to be
 * in place.
 */
#include "KestFileTransfer.h"

#include <transfer/FileTransferOptions.h>
#include <transfer/TransferLogging.h>
#include <ux/Logger.h>

#include <QAuthenticator>

#include <limits>

namespace Brenmar {
namespace Transfer {

using Bren::Kest::KestTransfer;

const QString KestFileTransfer::FixedPolicyWord = QStringLiteral("fixed");
const QString KestFileTransfer::FairPolicyWord = QStringLiteral("fair");
const QString KestFileTransfer::TricklePolicyWord = QStringLiteral("trickle");

namespace {

// Decimal kilobits, not 1024: 45000 on the engine's side is 45000000 bits per second here.
constexpr quint64 BitsPerKilobit = 1000;

quint64 toBps(quint32 kbps)
{
    // Widened before the multiplication, because 5000000 kbps gives 5000000000, which no longer
    // fits in 32 bits.
    return quint64(kbps) * BitsPerKilobit;
}

// Rates beyond the engine's 32-bit field saturate rather than wrap to a small rate.
quint32 toKbps(quint64 bps)
{
    // The division drops the remainder, so 1999 bps becomes 1 kbps and anything below 1000 bps
    // becomes 0.
    const quint64 kbps = bps / BitsPerKilobit;
    return kbps > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max()
                                                      : quint32(kbps);
}

// An unsigned decimal option value; anything else reads as 0.
quint64 readBps(const QString& text)
{
    bool ok = false;
    // The whole text must be a number: "10M" is rejected and reads as 0, which setOptions takes as
    // an unknown bandwidth.
    const quint64 value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

// The policy words the framework accepts; priority 0 leaves the engine's priority alone.
struct PolicyWord
{
    const char* word;
    int policy;
    int priority;
};

// The words must be lower case here, since setPolicy lowers its input before comparing. Several
// words share a policy, so the way back is not exact: "high" selects Fair with priority 1, but
// policy() names Fair as "fair"; likewise "low" comes back as "trickle".
constexpr PolicyWord PolicyWords[] = {
    {"fair", Bren::Kest::Fair, 2},
    {"high", Bren::Kest::Fair, 1},
    {"fixed", Bren::Kest::Fixed, 0},
    {"trickle", Bren::Kest::Trickle, 0},
    {"low", Bren::Kest::Trickle, 0},
};

} // namespace

KestFileTransfer::KestFileTransfer(QObject* parent) : AbstractFileTransfer(parent)
{
    setKesttransfer(Bren::Kest::createKestTransfer(Bren::Kest::KestRequest()));
}

// A null engine is only logged by setKesttransfer and leaves this object without one; setRequest
// can still create it later.
KestFileTransfer::KestFileTransfer(KestTransfer* engine, QObject* parent)
    : AbstractFileTransfer(parent)
{
    setKesttransfer(engine);
}

KestFileTransfer::~KestFileTransfer()
{
    // The QPointer turns null when the engine is destroyed elsewhere, and deleting null does
    // nothing, so the engine is not deleted twice.
    delete _kesttransfer.data();
}

// Listeners connect to this object's signals, not to the engine's, so their connections survive a
// change of engine. A null argument keeps the current engine.
void KestFileTransfer::setKesttransfer(QPointer<KestTransfer> engine)
{
    if (!engine) {
        Ux::Core::error(QStringLiteral("KestFileTransfer::setKesttransfer() - input is null"));
        return;
    }
    // Without this return, passing the current engine again would disconnect it and schedule it
    // for deletion while it is still in use.
    if (engine == _kesttransfer)
        return;
    // One engine per file transfer: a replaced one must neither keep reporting nor linger. It may
    // be in the middle of its own signal chain, so it goes through the event loop.
    if (_kesttransfer) {
        _kesttransfer->disconnect(this);
        _kesttransfer->deleteLater();
    }
    _kesttransfer = engine;
    connect(engine, &KestTransfer::authenticationRequired, this,
            &KestFileTransfer::onAuthenticationRequired);
    connect(engine, &KestTransfer::authenticationFailure, this,
            &KestFileTransfer::onAuthenticationFailure);
    connect(engine, &KestTransfer::passphraseRequired, this,
            &KestFileTransfer::onPassphraseRequired);
    connect(engine, &KestTransfer::transferProgress, this,
            &KestFileTransfer::onTransferProgress);
    connect(engine, &KestTransfer::finished, this, &KestFileTransfer::onFinished);
    connect(engine, &KestTransfer::cancelled, this, &KestFileTransfer::onCancelled);
    connect(engine, &KestTransfer::error, this, &KestFileTransfer::onError);
    connect(engine, &KestTransfer::stateChanged, this, &KestFileTransfer::onStateChanged);
    connect(engine, &KestTransfer::ratesChanged, this, &KestFileTransfer::onRatesChanged);
    connect(engine, &KestTransfer::measuredBandwidth, this,
            &KestFileTransfer::onMeasuredBandwidth);
}

// An existing engine is kept together with its connections and only gets the new request; an
// engine is created just when there is none.
void KestFileTransfer::setRequest(const Bren::Kest::KestRequest& request)
{
    if (_kesttransfer)
        _kesttransfer->setRequest(request);
    else
        setKesttransfer(Bren::Kest::createKestTransfer(request));
}

void KestFileTransfer::start()
{
    trace("KestFileTransfer::start()");
    _kesttransfer->requestStart();
}

// When the engine answers with its cancelled signal, onCancelled passes that on as finished().
void KestFileTransfer::stop()
{
    trace("KestFileTransfer::stop()");
    _kesttransfer->cancel();
}

void KestFileTransfer::proceedWithCredentials(const QString& user, const QString& password)
{
    trace("KestFileTransfer::proceedWithCredentials()");
    // The login has to be stored before the start is requested, so that the new attempt can use
    // it.
    _kesttransfer->setCredentials(user, password);
    _kesttransfer->requestStart();
}

void KestFileTransfer::proceedWithPassphrase(const QString& passphrase)
{
    trace("KestFileTransfer::proceedWithPassphrase()");
    _kesttransfer->setFilePassphrase(passphrase);
    _kesttransfer->requestStart();
}

// The measured bandwidth is read last and therefore wins over the capacity: with a capacity of
// 100000000 and a measured 40000000 the cap becomes 40000 kbps. An option that is absent leaves
// its stored value alone.
void KestFileTransfer::setOptions(const QHash<QString, QString>& options)
{
    quint32 kbps = 0;
    if (options.contains(NetworkCapacityOption)) {
        _networkCapacity = readBps(options.value(NetworkCapacityOption));
        kbps = toKbps(_networkCapacity);
    }
    if (options.contains(MeasuredBandwidthOption)) {
        _measuredBandwidth = readBps(options.value(MeasuredBandwidthOption));
        kbps = toKbps(_measuredBandwidth);
    }
    // A cap of 0 would set both rates to 0: without a known bandwidth nothing is capped.
    if (kbps != 0)
        _kesttransfer->applyBandwidthCap(kbps);
}

void KestFileTransfer::setToken(const QString& token)
{
    _kesttransfer->setToken(token);
}

int KestFileTransfer::state() const
{
    return _kesttransfer->state();
}

QString KestFileTransfer::host() const
{
    return _kesttransfer->host();
}

void KestFileTransfer::setHost(const QString& host)
{
    _kesttransfer->setHost(host);
}

quint16 KestFileTransfer::hostPort() const
{
    return quint16(_kesttransfer->sshPort());
}

quint64 KestFileTransfer::calculatedRate() const
{
    return _kesttransfer->currentRate();
}

quint64 KestFileTransfer::bytesWritten() const
{
    return _kesttransfer->bytesWritten();
}

quint64 KestFileTransfer::bytesExpected() const
{
    return _kesttransfer->bytesTotal();
}

quint64 KestFileTransfer::elapsedUsec() const
{
    return _kesttransfer->elapsedSeconds();
}

quint64 KestFileTransfer::remainingUsec() const
{
    return _kesttransfer->remainingSeconds();
}

QList<quint64> KestFileTransfer::rateSamples() const
{
    return _kesttransfer->rateHistory();
}

// The numbers are those the plug-in puts into the request, 0 for a download and 1 for an upload.
// With any other value both this and isUpload are false.
bool KestFileTransfer::isDownload() const
{
    return _kesttransfer->direction() == 0;
}

bool KestFileTransfer::isUpload() const
{
    return _kesttransfer->direction() == 1;
}

bool KestFileTransfer::isRetryable() const
{
    return _kesttransfer->isRetryable();
}

bool KestFileTransfer::isResumable() const
{
    return _kesttransfer->isResumable();
}

int KestFileTransfer::errorCode() const
{
    return _kesttransfer->errorCode();
}

QString KestFileTransfer::errorDescription() const
{
    return _kesttransfer->errorDescription();
}

void KestFileTransfer::fail(int code, const QString& description)
{
    _kesttransfer->fail(code, description);
}

Bren::Kest::KestRequest KestFileTransfer::request() const
{
    return _kesttransfer->request();
}

KestTransfer* KestFileTransfer::kesttransfer() const
{
    return _kesttransfer.data();
}

quint64 KestFileTransfer::networkCapacity() const
{
    return _networkCapacity;
}

// Only limitRate and onRatesChanged use this value; the engine is not told. 0 means that the
// capacity is unknown and limits nothing.
void KestFileTransfer::setNetworkCapacity(quint64 bps)
{
    _networkCapacity = bps;
}

// 0 means that no cap is set, and callers must test for it before comparing a rate with the
// result.
quint64 KestFileTransfer::bandwidthCap() const
{
    return toBps(_kesttransfer->maxRate());
}

quint64 KestFileTransfer::targetRate() const
{
    return toBps(_kesttransfer->targetRate());
}

quint64 KestFileTransfer::minimumRate() const
{
    return toBps(_kesttransfer->minRate());
}

Bren::Kest::Policy KestFileTransfer::kestPolicy() const
{
    return Bren::Kest::Policy(_kesttransfer->policy());
}

QString KestFileTransfer::policy() const
{
    switch (_kesttransfer->policy()) {
    case Bren::Kest::Fixed:
        return FixedPolicyWord;
    case Bren::Kest::Trickle:
        return TricklePolicyWord;
    // Any policy other than Fixed and Trickle is reported as fair.
    default:
        return FairPolicyWord;
    }
}

void KestFileTransfer::setKestPolicy(Bren::Kest::Policy policy)
{
    _kesttransfer->setPolicy(policy);
}

// Matches in any letter case. An unknown word changes neither policy nor priority and is not
// reported.
void KestFileTransfer::setPolicy(const QString& word)
{
    const QString lower = word.toLower();
    for (const PolicyWord& entry : PolicyWords) {
        if (lower != QLatin1String(entry.word))
            continue;
        _kesttransfer->setPolicy(entry.policy);
        if (entry.priority != 0)
            _kesttransfer->setPriority(entry.priority);
        return;
    }
}

// With a capacity of 100000000 and a cap of 50000000, a request for 120000000 is first cut to
// 100000000 and then to 50000000, and the result is false. With automatic rate on, the capacity
// step is skipped but the cap still holds.
bool KestFileTransfer::limitRate(quint64 requested, quint64* granted) const
{
    quint64 rate = requested;
    if (_networkCapacity != 0 && rate > _networkCapacity && !_kesttransfer->isAutoRate())
        rate = _networkCapacity;
    // The rate already held to the capacity is compared, so the lower limit wins.
    const quint64 cap = bandwidthCap();
    if (cap != 0 && rate > cap)
        rate = cap;
    // A caller that only wants the yes or no may pass null.
    if (granted)
        *granted = rate;
    return rate == requested;
}

void KestFileTransfer::setTargetRate(quint64 bps)
{
    quint64 granted = bps;
    limitRate(bps, &granted);
    // Compared after limiting, so a request that is cut down to the rate already in force does not
    // touch the engine.
    if (granted == targetRate())
        return;
    _kesttransfer->setTargetRate(toKbps(granted));
    // The rate is read back from the engine instead of reusing granted, so the cap is based on
    // what the engine holds, already in kilobits.
    _kesttransfer->applyBandwidthCap(_kesttransfer->targetRate());
}

// Unlike the target rate, the minimum is passed on without going through limitRate.
void KestFileTransfer::setMinimumRate(quint64 bps)
{
    _kesttransfer->setMinRate(toKbps(bps));
}

void KestFileTransfer::setTargetRatePct(bool isPercent)
{
    _kesttransfer->setTargetRateIsPercent(isPercent);
}

void KestFileTransfer::setMinimumRatePct(bool isPercent)
{
    _kesttransfer->setMinRateIsPercent(isPercent);
}

void KestFileTransfer::setBwCap(quint64 bps)
{
    Ux::Core::debug(QStringLiteral("KestFileTransfer::setBwCap(%1 bps)").arg(bps));
    _kesttransfer->setMaxRate(toKbps(bps));
}

void KestFileTransfer::requirePassphrase()
{
    _kesttransfer->setContentEncrypted();
}

void KestFileTransfer::sendRate()
{
    _kesttransfer->updateRates();
}

bool KestFileTransfer::isTargetRatePct() const
{
    return _kesttransfer->targetRateIsPercent();
}

bool KestFileTransfer::isMinimumRatePct() const
{
    return _kesttransfer->minRateIsPercent();
}

bool KestFileTransfer::isPolicyLocked() const
{
    return _kesttransfer->lockPolicy();
}

bool KestFileTransfer::isTargetRateLocked() const
{
    return _kesttransfer->lockTargetRate();
}

bool KestFileTransfer::isMinimumRateLocked() const
{
    return _kesttransfer->lockMinRate();
}

// Passed on at once, within the engine's own emission: sent through the event loop, the
// authenticator could be gone before a listener fills it in.
void KestFileTransfer::onAuthenticationRequired(QString hostname, quint16 port,
                                                QAuthenticator* authenticator)
{
    emit authenticationRequired(hostname, port, authenticator);
}

// Listeners get two signals, first the specific one, which lets them ask for a new login, then the
// general error().
void KestFileTransfer::onAuthenticationFailure()
{
    trace("KestFileTransfer::onAuthenticationFailure()");
    // The receiver may prompt, and the prompt's nested event loop may remove this object.
    const QPointer<KestFileTransfer> self(this);
    emit authenticationFailure();
    if (self)
        emit error();
}

void KestFileTransfer::onPassphraseRequired(bool skippable)
{
    emit passphraseRequired(skippable);
}

void KestFileTransfer::onTransferProgress(float progress)
{
    emit transferProgress(progress);
}

void KestFileTransfer::onFinished()
{
    trace("KestFileTransfer::onFinished()");
    emit finished();
}

// A cancelled run reads as finished, never as an error.
void KestFileTransfer::onCancelled()
{
    trace("KestFileTransfer::onCancelled()");
    emit finished();
}

void KestFileTransfer::onError()
{
    trace("KestFileTransfer::onError()");
    emit error();
}

// The engine's state as it stands now: a handler earlier in the chain may have moved it on.
void KestFileTransfer::onStateChanged(int)
{
    emit stateChanged(_kesttransfer->state());
}

// Takes over rates reported by the engine. The capacity and the cap are adjusted before the signal
// goes out, so a listener that reads them sees the new values.
void KestFileTransfer::onRatesChanged(quint32 targetKbps, quint32 minimumKbps,
                                      Bren::Kest::Policy policy)
{
    const quint64 target = toBps(targetKbps);
    // The capacity only grows here: a target of 200000000 raises a capacity of 100000000 to
    // 200000000, and a lower target leaves it alone. An unknown capacity of 0 takes the first
    // target above 0.
    if (target > _networkCapacity)
        _networkCapacity = target;
    const quint64 cap = bandwidthCap();
    // A target given as a percentage may exceed the cap; the cap is then lifted by setting it to
    // 0. An absolute target leaves the cap in place.
    if (target > cap && cap != 0 && _kesttransfer->targetRateIsPercent())
        setBwCap(0);
    emit ratesChanged(target, toBps(minimumKbps), policy);
}

void KestFileTransfer::onMeasuredBandwidth(quint32 downKbps, quint32 upKbps)
{
    // Only the figure for this transfer's own direction is stored, while the signal carries both.
    _measuredBandwidth = toBps(isDownload() ? downKbps : upKbps);
    emit measuredBandwidth(toBps(downKbps), toBps(upKbps));
}

void KestFileTransfer::onRateCheckTimer()
{
    const quint64 requested = targetRate();
    quint64 granted = requested;
    if (limitRate(requested, &granted))
        return;
    Ux::Core::Logger::instance()->warning(
            QStringLiteral("KestFileTransfer::onRateCheckTimer(%1) requested rate by the server "
                           "will be limited to %2 bps")
                    .arg(requested)
                    .arg(granted));
    // The granted rate is already within the limits, so the second limitRate pass inside
    // setTargetRate leaves it as it is.
    setTargetRate(granted);
}

} // namespace Transfer
} // namespace Brenmar
