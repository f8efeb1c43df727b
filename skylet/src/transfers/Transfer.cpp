#include "Transfer.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "transfers/WordTable.h"

#include <bren/PathHelpers.h>
#include <kest/KestTransfer.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QAuthenticator>
#include <QDateTime>

namespace Skylet {

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;

namespace {

// In the order in which texts are parsed; "stopping" is read before "finished".
constexpr TransferWord StateWords[] = {
    {"unconnected", Transfer::Unconnected}, {"initiating", Transfer::Initiating},
    {"transferring", Transfer::Transferring}, {"retrying", Transfer::Retrying},
    {"stopped", Transfer::Stopped},         {"stopping", Transfer::Stopping},
    {"finished", Transfer::Finished},       {"failed", Transfer::Failed},
    {"queued", Transfer::Queued},           {"removed", Transfer::Removed},
};

// What an engine state's arrival does beyond taking the mapped state.
enum class EngineEnd { None, Cancelled, Finished, Failed };

struct EngineStateRow
{
    int engineState;
    int state;
    EngineEnd end;
};

constexpr EngineStateRow EngineStates[] = {
    {KestTransfer::Idle, Transfer::Unconnected, EngineEnd::None},
    {KestTransfer::Initiating, Transfer::Initiating, EngineEnd::None},
    {KestTransfer::Authenticating, Transfer::Initiating, EngineEnd::None},
    {KestTransfer::MeasuringBandwidth, Transfer::Initiating, EngineEnd::None},
    {4, Transfer::Initiating, EngineEnd::None},
    {KestTransfer::Transferring, Transfer::Transferring, EngineEnd::None},
    {KestTransfer::Cancelling, Transfer::Stopping, EngineEnd::None},
    {KestTransfer::Cancelled, Transfer::Stopped, EngineEnd::Cancelled},
    {KestTransfer::Finished, Transfer::Finished, EngineEnd::Finished},
    {KestTransfer::Failed, Transfer::Failed, EngineEnd::Failed},
};

const EngineStateRow* engineStateRow(int engineState)
{
    for (const EngineStateRow& row : EngineStates) {
        if (row.engineState == engineState)
            return &row;
    }
    return nullptr;
}

const QString WORK_FOLDERS = QStringLiteral("filelists");
const QString WORK_FOLDER_PREFIX = QStringLiteral("brenmarskylet-");

} // namespace

Transfer::Transfer()
{
    _fileTransfer = new KestFileTransfer(this);
    setFileTransfer(_fileTransfer);
    ensureDefaultPropertyMap();
}

Transfer::Transfer(QPointer<KestFileTransfer> fileTransfer, QString transferId, QString appId)
    : _fileTransfer(fileTransfer), _appId(appId)
{
    if (KestTransfer* kest = engine())
        kest->setUserString(transferId);
    setFileTransfer(_fileTransfer);
    ensureDefaultPropertyMap();
}

Transfer::~Transfer()
{
    // The title is a file name of the request.
    Ux::Core::debug(QStringLiteral("Transfer deleted from memory: %1, %2")
                        .arg(transferId(), Ux::Net::Http::escapeForLog(title())));
    if (_fileTransfer) {
        QObject::disconnect(_fileTransfer.data(), nullptr, nullptr, nullptr);
        delete _fileTransfer.data();
    }
}

bool Transfer::checkValid()
{
    return engine() != nullptr;
}

KestTransfer* Transfer::engine() const
{
    return _fileTransfer ? _fileTransfer->kesttransfer() : nullptr;
}

QPointer<KestFileTransfer> Transfer::fileTransfer()
{
    return _fileTransfer;
}

void Transfer::setFileTransfer(QPointer<KestFileTransfer> fileTransfer)
{
    if (!fileTransfer || !fileTransfer->kesttransfer())
        return;
    _fileTransfer = fileTransfer;
    KestTransfer* kest = fileTransfer->kesttransfer();
    connect(fileTransfer, &KestFileTransfer::authenticationRequired, this,
            &Transfer::onAuthenticationRequired);
    connect(fileTransfer, &KestFileTransfer::authenticationFailure, this,
            &Transfer::onAuthenticationFailure);
    connect(fileTransfer, &KestFileTransfer::stateChanged, this, &Transfer::onStateChanged);
    connect(fileTransfer, &KestFileTransfer::transferProgress, this,
            &Transfer::onTransferProgress);
    // Direct: the engine reports rate changes from inside its management handling.
    connect(kest, &KestTransfer::ratesChanged, this, &Transfer::onRateUpdated,
            Qt::DirectConnection);
    connect(kest, &KestTransfer::testCredentialsResult, this, &Transfer::onTestCredentialsResult);
    connect(fileTransfer, &KestFileTransfer::passphraseRequired, this,
            &Transfer::onPassphraseRequired);
    connect(fileTransfer, &KestFileTransfer::measuredBandwidth, this,
            &Transfer::onMeasuredBandwidth);

    // The engine request's password is in clear: it goes to the engine as it is.
    Password fromRequest;
    fromRequest.setHost(fileTransfer->host());
    fromRequest.setUser(kest->user());
    setCredentials(fromRequest, kest->password());

    SetTargetRate(fileTransfer->targetRate(), true);
    connect(this, &Transfer::stateChanged, this, &Transfer::onManagedStateChanged);
    kest->setLogDir(TheCreator::application()->logDir());
    updateWorkFolder();
}

int Transfer::state()
{
    return _state;
}

int Transfer::previousState()
{
    return _previousState;
}

QString Transfer::stateString(int state)
{
    const QString text = wordOf(StateWords, state, QString());
    if (text.isNull()) {
        Ux::Core::error(
            QStringLiteral("Transfer stateString unrecognized: %1 for transfer %2.  return empty.")
                .arg(state)
                .arg(transferId()));
        return QStringLiteral("");
    }
    return text;
}

QString Transfer::stateString()
{
    return stateString(state());
}

QString Transfer::previousStateString()
{
    return stateString(previousState());
}

void Transfer::setState(int state, bool emitSignal)
{
    if (state == _state)
        return;
    if (state != Failed && state != Removed) {
        Ux::Core::debug(QStringLiteral("Zero out transfer errorcode."));
        if (KestTransfer* kest = engine())
            kest->resetError();
    }
    setPreviousState(_state);
    _state = state;
    if (emitSignal)
        emit stateChanged(_state);
}

void Transfer::setPreviousState(int state)
{
    if (state != Removed)
        _previousState = state;
}

bool Transfer::setStateFromString(QString text)
{
    int state = Unconnected;
    if (!valueOf(StateWords, text.toLower(), &state)) {
        Ux::Core::error(QStringLiteral("Transfer setStateFromString unrecognized state string: "
                                       "\"%1\" for transfer %2.  State not set.")
                            .arg(text, transferId()));
        return false;
    }
    setState(state, false);
    return true;
}

bool Transfer::setPrevStateFromString(QString text)
{
    int state = Unconnected;
    if (!valueOf(StateWords, text.toLower(), &state)) {
        Ux::Core::error(QStringLiteral("Transfer setPrevStateFromString unrecognized: %1 for "
                                       "transfer %2.  Setting to setting state %3.")
                            .arg(text, transferId(), stateString()));
        setPreviousState(this->state());
        return false;
    }
    setPreviousState(state);
    return true;
}

QString Transfer::transferId()
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::transferId() checkValid failed."));
        return QStringLiteral("");
    }
    return engine()->userString();
}

void Transfer::setTransferId(QString id)
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::setTransferId(%1) checkValid failed.").arg(id));
        return;
    }
    Ux::Core::debug(QStringLiteral("Transfer::setTransferId() - %1").arg(id));
    engine()->setUserString(id.toLower());
    updateWorkFolder();
}

QString Transfer::workFolderFor(const QString& id) const
{
    const QString folders =
        Bren::Core::joinPath(TheCreator::application()->appDataDir(), WORK_FOLDERS);
    return Bren::Core::joinPath(folders, WORK_FOLDER_PREFIX + id);
}

void Transfer::updateWorkFolder()
{
    const QString id = transferId();
    if (!id.isEmpty())
        engine()->setWorkFolder(workFolderFor(id));
}

bool Transfer::removeWorkFiles(QPointer<Transfer> transfer)
{
    if (!transfer || !transfer->checkValid())
        return false;
    KestTransfer* kest = transfer->engine();
    const QString id = kest->userString();
    // The folder is removed with everything in it: anything but the transfer's own folder (an
    // empty one would be the current directory) is refused. An id with a slash could climb out.
    if (id.isEmpty() || id.contains(QLatin1Char('/'))
        || kest->workFolder() != transfer->workFolderFor(id)) {
        Ux::Core::error(
            QStringLiteral("Transfer::removeWorkFiles() - not the work folder of transfer %1: %2")
                .arg(id, kest->workFolder()));
        return false;
    }
    return kest->cleanup();
}

void Transfer::fail(int code, QString description)
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::fail() checkValid failed."));
        return;
    }
    Ux::Core::debug(QStringLiteral("Transfer::fail(%1,%2)").arg(code).arg(description));
    _storeCredentials = false;
    _engineRestartPending = false;
    QPointer<Transfer> self(this);
    if (_manager)
        _manager->transferWillStop(this);
    if (self && _fileTransfer)
        _fileTransfer->fail(code, description);
}

void Transfer::stop()
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::stop() checkValid failed."));
        return;
    }
    Ux::Core::info(QStringLiteral("Transfer stop requested."));
    _storeCredentials = false;
    _engineRestartPending = false;
    QPointer<Transfer> self(this);
    if (_manager)
        _manager->transferWillStop(this);
    if (!self || !checkValid())
        return;
    // Nothing runs in the engine while the transfer waits in the queue or for a retry.
    if (_state == Queued || _state == Retrying)
        setState(Stopped, true);
    else
        _fileTransfer->stop();
}

bool Transfer::isRetryable()
{
    return checkValid() && _fileTransfer->isRetryable();
}

void Transfer::setManager(Brenmar::Transfer::ITransferManager* manager)
{
    Ux::Core::trace(QStringLiteral("Transfer::setManager()"));
    _manager = manager;
}

void Transfer::wasQueued()
{
    setState(Queued, true);
}

void Transfer::willRetry(int attemptsLeft, int intervalSeconds)
{
    Ux::Core::info(QStringLiteral("Transfer will retry. Transfer id %1").arg(transferId()));
    _retryAttemptsLeft = attemptsLeft;
    _retryInterval = intervalSeconds;
    _freshStart = false;
    _retryAnnounced = true;
}

void Transfer::retryTimerDidTick(int secondsLeft)
{
    Ux::Core::trace(QStringLiteral("Transfer::retryTimerDidTick()"));
    if (_state == Failed)
        setState(Retrying, true);
    _freshStart = false;
    emit retryTimerTick(secondsLeft);
}

void Transfer::disconnectAll()
{
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (_fileTransfer)
        QObject::disconnect(_fileTransfer.data(), nullptr, nullptr, nullptr);
    if (KestTransfer* kest = engine())
        QObject::disconnect(kest, nullptr, nullptr, nullptr);
}

void Transfer::onStateChanged(int engineState)
{
    const EngineStateRow* row = engineStateRow(engineState);
    if (!row)
        return;
    const int oldState = _state;
    _state = row->state;
    // The asked-for start has begun; any failure from now on is the new run's.
    if (row->end != EngineEnd::Failed)
        _engineRestartPending = false;
    // The manager hears of the end while the transfer already holds its new state, before
    // stateChanged; what it does may remove this transfer.
    QPointer<Transfer> self(this);
    switch (row->end) {
    case EngineEnd::None:
        break;
    case EngineEnd::Cancelled:
        _endTime = QDateTime::currentMSecsSinceEpoch();
        onFinished();
        break;
    case EngineEnd::Finished:
        _endTime = QDateTime::currentMSecsSinceEpoch();
        _progress = 1.0f;
        emit transferProgress(_progress);
        if (self)
            onFinished();
        break;
    case EngineEnd::Failed:
        _endTime = QDateTime::currentMSecsSinceEpoch();
        onError();
        break;
    }
    if (self && _state != oldState) {
        _previousState = oldState;
        emit stateChanged(_state);
    }
}

void Transfer::onManagedStateChanged(int state)
{
    _modifiedTime = QDateTime::currentMSecsSinceEpoch();
    if (state != Retrying)
        _freshStart = true;
}

void Transfer::onTransferProgress(float progress)
{
    if (progress > 0)
        storeProvedCredentials(true);
    _progress = progress;
    emit transferProgress(progress);
}

void Transfer::onFinished()
{
    Ux::Core::trace(QStringLiteral("Transfer::onFinished()"));
    storeProvedCredentials(true);
    if (_manager)
        _manager->transferDidFinish(this);
}

void Transfer::onError()
{
    Ux::Core::trace(QStringLiteral("Transfer::onError()"));
    // A refused password never proves the credentials.
    const int code = checkValid() ? _fileTransfer->errorCode() : -1;
    if (code != -1 && code != AUTHENTICATION_ERROR)
        storeProvedCredentials(true);
    // A refused login answered with other credentials goes on as the same run: the framework
    // keeps counting it, and hears of its finish or failure later.
    if (_engineRestartPending)
        return;
    QPointer<Transfer> self(this);
    _retryAnnounced = false;
    if (_manager)
        _manager->transferDidFail(this);
    // The INIT time-out leaves the engine running for a late INIT. A run given up keeps none: a
    // late INIT would revive it outside the framework, past its limit. A retry starts afresh.
    if (self && !_retryAnnounced && code == KestTransfer::ErrorInitTimeout && _fileTransfer)
        _fileTransfer->stop();
}

void Transfer::onRateUpdated(quint32)
{
    emit ratesChanged();
}

void Transfer::onAuthenticationRequired(QString hostname, quint16 port,
                                        QAuthenticator* authenticator)
{
    Ux::Core::trace(QStringLiteral("Transfer::onAuthenticationRequired()"));
    emit authenticationRequired(hostname, port, authenticator);
}

void Transfer::onAuthenticationFailure()
{
    Ux::Core::trace(QStringLiteral("Transfer::onAuthenticationFailure()"));
    emit authenticationFailure();
}

void Transfer::onPassphraseRequired(bool skippable)
{
    Ux::Core::trace(QStringLiteral("Transfer::onPassphraseRequired()"));
    emit passphraseRequired(skippable);
}

void Transfer::onMeasuredBandwidth(quint64 down, quint64 up)
{
    Ux::Core::trace(QStringLiteral("Transfer::onMeasuredBandwidth()"));
    emit measuredBandwidth(down, up);
}

} // namespace Skylet
