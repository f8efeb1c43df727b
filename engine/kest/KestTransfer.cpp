/*
 * Runs one engine process per start and turns what the engine says over its management connection
 * into a run state, progress figures and signals. A queued start request launches the process; the
 * engine's connection is handed in later together with its first message, and each message then
 * goes through one dispatcher to the handler for its type. Process, session and server
 * registration are separate resources, so each way a run can end releases just those it must.
 * Receivers of the signals may cancel the run or delete the object, so code that goes on after an
 * emission first checks that the object and state still hold.
 */
#include "KestTransfer.h"

#include "EnginePaths.h"
#include "KestErrors.h"
#include "KestmgrConnection.h"
#include "KestmgrMessage.h"
#include "KestmgrVocabulary.h"
#include "MgmtServer.h"

#include <bren/ChildProcess.h>
#include <ux/Logger.h>
#include <ux/ProcessSockets.h>

#include <QAuthenticator>
#include <QDir>
#include <QHash>
#include <QTimerEvent>

#include <limits>

namespace Bren {
namespace Kest {

using Mgr::KestmgrConnection;
using Mgr::KestmgrMessage;

namespace {

void warn(const QString& message)
{
    Ux::Core::Logger::instance()->warning(message);
}

const QString InitFailedText = QStringLiteral("KEST process failed to initialize.");

// Handlers of the received message types, by their wire name.
using Handler = void (KestTransfer::*)(KestmgrMessage*);

// SIGKILL, then the short wait that reaps the child.
void killAndReap(QProcess* process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(1000);
}

// Idle does not count as ended; cancel() tests for it separately.
bool isRunEnded(int state)
{
    return state == KestTransfer::Cancelled || state == KestTransfer::Finished
        || state == KestTransfer::Failed;
}

// Unsigned decimal, 0 when missing or malformed.
quint32 readUInt(const QString& text)
{
    // A number above 32 bits fails the conversion as well: "4294967296" yields 0, not a wrapped or
    // clipped value.
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// The start signal is connected to this object's own slot through the event queue, so
// requestStart() returns before anything runs. That gap is what lets cancel() withdraw a start.
KestTransfer::KestTransfer(const KestRequest& request)
    : _request(request), _engineProgram(enginePath())
{
    // The credential test's process is made by the first test: most transfers never test.
    connect(this, &KestTransfer::startRequested, this, &KestTransfer::onStartRequested,
            Qt::QueuedConnection);
}

KestTransfer::~KestTransfer()
{
    // The session goes first, so that the engine's death cannot come back as a lost connection.
    // The main process has no parent and must be disposed of here, while the credential process is
    // a child object and only needs to be killed quietly.
    releaseSession();
    stopProcess(0);
    stopCredentialsProcess();
}

void KestTransfer::stopCredentialsProcess()
{
    if (!_credentialsProcess)
        return;
    // Blocked first, so that the kill does not reach onTestCredentialsFinished or onProcessError.
    // The object is kept, not deleted.
    _credentialsProcess->blockSignals(true);
    killAndReap(_credentialsProcess);
}

QProcess* KestTransfer::newCredentialsProcess()
{
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, &KestTransfer::onTestCredentialsFinished);
    watchProcessErrors(process);
    return process;
}

void KestTransfer::setRequest(const KestRequest& request)
{
    _request = request;
}

KestRequest KestTransfer::request() const
{
    return _request;
}

void KestTransfer::resetError()
{
    _errorCode = 0;
    _errorDescription = QStringLiteral("");
}

void KestTransfer::requestStart()
{
    // Counts queued starts, because a queued signal cannot be taken back. After two requests and a
    // cancel() the count is 0, and both queued slot calls return without doing anything.
    ++_startsPending;
    emit startRequested();
}

void KestTransfer::setState(int state)
{
    // Only the entry into Cancelling arms the timer; setting the same state again does not extend
    // the engine's time to answer. The comparison needs the old state, so it comes before the
    // assignment.
    if (state == Cancelling && _state != Cancelling)
        _cancelTimer.start(_cancelTimeout, this);
    _state = state;
}

void KestTransfer::armInitTimer()
{
    _initTimer.start(_initTimeout, this);
}

// A running time-out starts over with the new length.
void KestTransfer::setInitTimeout(int msecs)
{
    _initTimeout = msecs;
    if (_initTimer.isActive())
        armInitTimer();
}

int KestTransfer::initTimeout() const
{
    return _initTimeout;
}

void KestTransfer::setCancelTimeout(int msecs)
{
    _cancelTimeout = msecs;
    if (_cancelTimer.isActive())
        _cancelTimer.start(_cancelTimeout, this);
}

void KestTransfer::timerEvent(QTimerEvent* event)
{
    // A basic timer repeats until it is stopped, so stopping it first makes each time-out fire
    // once. The handler comes last because its signals may remove this object.
    if (event->timerId() == _initTimer.timerId()) {
        _initTimer.stop();
        onInitTimeout();
    } else if (event->timerId() == _cancelTimer.timerId()) {
        _cancelTimer.stop();
        onCancellingTimeout();
    } else {
        QObject::timerEvent(event);
    }
}

QString KestTransfer::engineProgram() const
{
    return _engineProgram;
}

void KestTransfer::setEngineProgram(const QString& program)
{
    _engineProgram = program;
}

void KestTransfer::setEngineProcessId(qint64 pid)
{
    // A non-zero id takes precedence over the id of the process started here when isOwnEngine()
    // looks for the socket's owner.
    _engineProcessId = pid;
}

bool KestTransfer::reportState()
{
    // Returns false when a receiver deleted this object during the signal; the caller must then
    // touch no member. A true result says nothing about the state, which a receiver may have
    // changed.
    const QPointer<KestTransfer> self(this);
    emit stateChanged(_state);
    return !self.isNull();
}

void KestTransfer::onStartRequested()
{
    if (_startsPending == 0)
        return;
    --_startsPending;
    // Whatever the old engine still says belongs to the old run.
    detachSession();
    setState(Initiating);
    // A receiver may have cancelled the run it was told of.
    if (!reportState() || _state != Initiating)
        return;
    // Without credentials no engine is launched: the run stays in Initiating and the method
    // returns. The authenticator lives on this stack frame, so receivers may use it only while the
    // signal is being delivered.
    if (needsCredentials()) {
        QAuthenticator authenticator;
        authenticator.setUser(user());
        authenticator.setPassword(password());
        emit authenticationRequired(host(), quint16(sshPort()), &authenticator);
        return;
    }
    resetError();
    // Gives a previous engine one millisecond to exit before it is killed, and stops both timers,
    // so that nothing of the old run can fire into the new one.
    stopProcess(1);
    prepareRun();
    // No engine can report to a management server that is not listening: fail now rather than on
    // the INIT time-out. The server logged why, once, when it started.
    if (MgmtServer::instance()->serverPort() == 0) {
        failWithoutCleanup(ErrorInitTimeout, InitFailedText);
        return;
    }
    // Has no parent: stopProcess() owns the disposal. The old pointer must already have been
    // cleared there, or the previous process would be lost.
    _process = new QProcess;
    // An engine that has exited needs no kill, so the pending cancel time-out is dropped.
    connect(_process, &QProcess::finished, this, [this] { _cancelTimer.stop(); });
    startProcess();
}

void KestTransfer::prepareRun()
{
    // Elapsed time restarts with each engine; older samples would give one bogus rate.
    _rateSamples.clear();
    // The lock covers the finished-file list and the destinations text until the method returns;
    // the rate samples above are outside it.
    QMutexLocker lock(&_manifestMutex);
    _completedFiles.clear();
    _destinationsText.clear();
}

void KestTransfer::watchProcessErrors(QProcess* process)
{
    connect(process, &QProcess::errorOccurred, this, &KestTransfer::onProcessError);
}

void KestTransfer::startEngine(QProcess* process, const QString& program, const QString& arguments)
{
    Bren::ChildProcess::prepare(*process);
    process->setProgram(program);
    // The arguments arrive as one string and are split at spaces, with double quotes holding a
    // part together: -x "a b" becomes the two arguments -x and a b. A path with spaces must
    // therefore be quoted by the caller.
    process->setArguments(QProcess::splitCommand(arguments));
    process->start(QIODevice::ReadWrite);
}

void KestTransfer::attachMgmtConnection(QPointer<KestmgrConnection> connection,
                                        KestmgrMessage* first)
{
    if (!connection)
        return;
    // The session already held must not be detached when it is handed in again, because
    // detachSession() closes the connection.
    if (_session != connection)
        detachSession();
    _session = connection;
    _registered = false; // the server used the registration up
    const QPointer<KestTransfer> self(this);
    // The message handler drops anything that does not come from the current session, so _session
    // has to be set before the first message is passed on.
    onMgmtMessageReceived(connection, first);
    // The first message may already have ended the run and released the session, or a receiver
    // may have removed this object.
    if (!self || _session != connection)
        return;
    // Unique: a session handed over twice must not deliver its messages twice.
    connect(connection, &KestmgrConnection::messageReceived, this,
            &KestTransfer::onMgmtMessageReceived, Qt::UniqueConnection);
    // Direct delivery handles the loss inside the emission itself instead of later from the event
    // queue.
    connect(connection, &KestmgrConnection::disconnected, this, &KestTransfer::onMgmtDisconnected,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

bool KestTransfer::isOwnEngine(const KestmgrConnection& connection) const
{
    // Ownership is decided by asking whether the engine's process holds the socket at the other
    // end of the connection, identified by its inode. Without an explicit id, the id of the
    // process started here is used.
    qint64 engine = _engineProcessId;
    if (engine == 0 && _process)
        engine = _process->processId();
    return Ux::Net::processHoldsSocket(engine, connection.peerInode());
}

void KestTransfer::detachSession()
{
    if (!_session)
        return;
    KestmgrConnection* session = _session;
    // The member is cleared and the signals are cut before the close, so that closing cannot come
    // back as an unexpected disconnection. This is how a deliberate end differs from a lost
    // engine.
    _session = nullptr;
    session->disconnect(this);
    session->close();
}

void KestTransfer::releaseSession()
{
    // A session and a registration exclude each other: attaching a connection uses the
    // registration up. Only a run still waiting for its engine has to be withdrawn from the
    // server.
    if (_session) {
        detachSession();
    } else if (_registered) {
        MgmtServer::instance()->unregisterTransfer(_userString, this);
        _registered = false;
    }
}

bool KestTransfer::stopProcess(int msecs)
{
    _initTimer.stop();
    _cancelTimer.stop();
    if (!_process)
        return false;
    // The result is true only if the process ended during this wait. It is false when there is no
    // process, when the process had already exited before the call, and when it had to be killed.
    const bool finishedInTime = _process->waitForFinished(msecs);
    // Signals may still arrive during the wait above, but from here on they are blocked, so that
    // the forced kill is not reported as a crash.
    _process->blockSignals(true);
    _process->disconnect();
    killAndReap(_process);
    // A failure reported from one of the process's own signals may end up here.
    _process->deleteLater();
    _process = nullptr;
    return finishedInTime;
}

void KestTransfer::fail(int code, const QString& description)
{
    // Ends a run that this side gives up on, together with everything it holds. The state is set
    // first, so that whatever the cleanup triggers sees an ended run, and the cancel message must
    // go out before releaseSession() closes the connection that carries it.
    _errorCode = code;
    _errorDescription = description;
    setState(Failed);
    _initTimer.stop();
    sendCancelMessage(mgmtVersion());
    releaseSession();
    stopProcess(1);
    stopCredentialsProcess();
    if (reportState())
        emit error();
}

void KestTransfer::failWithoutCleanup(int code, const QString& description)
{
    // Only records and reports the failure. Session, registration, process and timers stay as they
    // are, so a caller that needs any of them released does it beforehand.
    _errorCode = code;
    _errorDescription = description;
    setState(Failed);
    if (reportState())
        emit error();
}

void KestTransfer::cancel()
{
    Ux::Core::debug(QStringLiteral("KestTransfer::cancel()"));
    _initTimer.stop();
    // A start that has not run yet is withdrawn: the run it asked for ends before it began.
    const bool startWithdrawn = _startsPending > 0;
    _startsPending = 0;
    // The INIT time-out leaves the engine running and registered, so that a slow engine's INIT
    // can still revive the run; a stop of that run ends both.
    if (_state == Failed && _errorCode == ErrorInitTimeout) {
        // The run was already reported as failed, so this only clears up what the time-out left
        // behind: the state stays Failed and no signal is sent. With a withdrawn start, the method
        // goes on and reports that start as cancelled.
        releaseSession();
        stopProcess(1);
        if (!startWithdrawn)
            return;
    }
    if (!startWithdrawn && (_state == Idle || isRunEnded(_state)))
        return;
    // Keeps the kill below from being reported as a failed credential test.
    if (_credentialsProcess)
        _credentialsProcess->blockSignals(true);
    // State 2 without a session is the test login. With one it is the engine's password query,
    // and the engine runs on: it is cancelled like a running transfer below.
    if (_state == Authenticating && !_session) {
        if (_credentialsProcess)
            killAndReap(_credentialsProcess);
        setState(Cancelled);
        if (reportState())
            emit finished();
        Ux::Core::debug(QStringLiteral("     Cancelled during authentication state"));
        return;
    }
    // Before any data flows there is nothing to wind down, so the run ends at once. The same
    // branch makes a second cancel during Cancelling forceful: it does not wait for the engine's
    // answer or the time-out.
    if (startWithdrawn || _state == Initiating || _state == Cancelling) {
        setState(Cancelled);
        sendCancelMessage(mgmtVersion());
        releaseSession();
        stopProcess(1);
        if (reportState())
            emit finished();
        Ux::Core::debug(QStringLiteral("     Cancelled during initiating or cancelling state"));
        return;
    }
    // A running engine is asked to stop and goes on until it answers with an error message
    // carrying the cancelled code, or until the timer armed here expires.
    setState(Cancelling);
    if (reportState())
        sendCancelMessage(mgmtVersion());
}

void KestTransfer::onCancellingTimeout()
{
    warn(QStringLiteral("KEST process failed Cancel within %1 seconds.  Killing process.")
                 .arg(CancelTimeoutMsecs));
    // The process is stopped even if the run has already ended, since an engine may answer the
    // cancel and still not exit. A SESSION message, for example, may have moved the state back to
    // Initiating; the timer keeps running, and the run still ends as Cancelled below.
    stopProcess(1);
    // An answer may have ended the run meanwhile; any other word leaves the user's cancel standing.
    if (isRunEnded(_state))
        return;
    releaseSession();
    setState(Cancelled);
    if (reportState())
        emit finished();
}

void KestTransfer::onInitTimeout()
{
    warn(QStringLiteral(
            "KEST process failed to initialize.  INIT message not received before timeout."));
    // The engine keeps running and stays registered: a late INIT revives the run.
    failWithoutCleanup(ErrorInitTimeout, InitFailedText);
}

void KestTransfer::onProcessError(QProcess::ProcessError processError)
{
    // Other process errors are ignored here; when a connected engine dies, that shows as the loss
    // of its session.
    if (processError != QProcess::FailedToStart)
        return;
    Ux::Core::error(QStringLiteral("KEST process failed to start.  Binary not found."));
    _initTimer.stop();
    // The credential test has no part in the engine's session or registration, so its failure
    // leaves them alone.
    if (sender() != _credentialsProcess.data())
        releaseSession();
    failWithoutCleanup(ErrorStartFailed, QStringLiteral("KEST process failed to start."));
}

void KestTransfer::onMgmtDisconnected(KestmgrConnection* connection)
{
    // A connection that was replaced or deliberately closed no longer matches and is ignored.
    if (!_session || connection != _session)
        return;
    Ux::Core::info(QStringLiteral("KestTransfer::onMgmtDisconnected() state: %1").arg(_state));
    detachSession();
    if (isRunEnded(_state))
        return;
    warn(QStringLiteral("KEST management encountered an unexpected disconnection."));
    _initTimer.stop();
    failWithoutCleanup(ErrorManagementLost,
                       QStringLiteral("KEST management terminated unexpectedly."));
}

void KestTransfer::onMgmtMessageReceived(KestmgrConnection* connection, KestmgrMessage* message)
{
    // Messages from a connection that is no longer the session belong to an earlier or ended run
    // and are dropped.
    if (!_session || connection != _session)
        return;
    // Any word from the engine answers the start; only a late INIT may follow a time-out.
    _initTimer.stop();
    // A handler's signal may reach a prompt whose nested event loop removes this object.
    const QPointer<KestTransfer> self(this);
    dispatch(message);
    // The state is reported after every message, even when it has not changed. DONE sets Finished
    // and detaches the session, so no later message gets past the check at the top and finished()
    // is not repeated for it.
    if (self && reportState() && _state == Finished)
        emit finished();
}

void KestTransfer::dispatch(KestmgrMessage* message)
{
    static const QHash<QString, Handler> handlers = {
            {Mgr::TYPE_INIT, &KestTransfer::onInit},
            {Mgr::TYPE_QUERY, &KestTransfer::onQuery},
            {Mgr::TYPE_SESSION, &KestTransfer::onSession},
            {Mgr::TYPE_NOTIFICATION, &KestTransfer::onNotification},
            {Mgr::TYPE_STATS, &KestTransfer::dispatchStats},
            {Mgr::TYPE_STOP, &KestTransfer::dispatchStop},
            {Mgr::TYPE_FILEERROR, &KestTransfer::dispatchFileError},
            {Mgr::TYPE_ERROR, &KestTransfer::onErrorMessage},
            {Mgr::TYPE_DONE, &KestTransfer::onDone},
    };
    // An unknown type yields a null handler, so the message has no effect beyond the state report
    // of the caller.
    const Handler handler = handlers.value(message->type());
    if (handler)
        (this->*handler)(message);
}

void KestTransfer::dispatchStats(KestmgrMessage* message)
{
    onStats(message);
    afterStats();
    emit transferProgress(progress());
}

void KestTransfer::dispatchStop(KestmgrMessage* message)
{
    // A STOP about another file must not mark the current one as complete; it only repeats the
    // progress signal.
    if (isAboutCurrentFile(message)) {
        onStats(message);
        onFileStopped(message);
    }
    emit transferProgress(progress());
}

void KestTransfer::dispatchFileError(KestmgrMessage* message)
{
    if (isAboutCurrentFile(message))
        onFileError(message);
}

bool KestTransfer::isAboutCurrentFile(KestmgrMessage* message) const
{
    // With no current file, any file's message is accepted. With "/a" current, a message about
    // "/b" is not.
    return _currentFile.isEmpty() || _currentFile == message->value(Mgr::FIELD_FILE);
}

void KestTransfer::onInit(KestmgrMessage* message)
{
    // This also revives a run that failed on the INIT time-out: errorCode() reads 0 again as soon
    // as the state is no longer Failed.
    setState(Initiating);
    _initTimer.stop();
    const QString sessionId = message->value(Mgr::FIELD_SESSIONID).trimmed();
    if (!sessionId.isEmpty())
        _sessionId = sessionId;
}

void KestTransfer::onQuery(KestmgrMessage* message)
{
    // Other queries get no answer and leave the state as it is.
    if (message->value(Mgr::FIELD_QUERY) != QLatin1String("PASSWORD"))
        return;
    setState(Authenticating);
    sendQueryResponse(QueryResponseVersion);
}

void KestTransfer::onSession(KestmgrMessage* message)
{
    setState(Initiating);
    const QString encryption = message->value(Mgr::FIELD_ENCRYPTION).trimmed();
    // A message without the field keeps the earlier setting. Otherwise only "yes" and "true", in
    // any letter case, count as secure.
    if (!encryption.isEmpty()) {
        Ux::Core::debug(
                QStringLiteral("Session: Found encryption field from Session message %1")
                        .arg(encryption));
        const QString lower = encryption.toLower();
        _secure = lower == QLatin1String("yes") || lower == QLatin1String("true");
        Ux::Core::debug(_secure ? QStringLiteral("Session: Secure transfer (on).")
                                : QStringLiteral("Session: Secure transfer off."));
    }
    const QString sessionId = message->value(Mgr::FIELD_SESSIONID).trimmed();
    if (!sessionId.isEmpty())
        _sessionId = sessionId;
}

void KestTransfer::onNotification(KestmgrMessage* message)
{
    const int newPolicy = policyFromMessageWord(message->value(Mgr::FIELD_ADAPTIVE));
    // A word that maps to no policy keeps the current one, and likewise only the priorities 1 and
    // 2 are taken over.
    if (newPolicy >= 0)
        setPolicy(newPolicy);
    const QString priorityText = message->value(Mgr::FIELD_PRIORITY);
    if (priorityText == QLatin1String("1") || priorityText == QLatin1String("2"))
        setPriority(priorityText.toInt());
    // Rates that the engine reports are absolute.
    setTargetRateIsPercent(false);
    setMinRateIsPercent(false);
    const QPointer<KestTransfer> self(this);
    // The percent flags are cleared before the rates are stored, so that an absolute figure is not
    // read as a percentage in between. Unlike policy and priority, a missing or malformed rate is
    // not skipped: it is stored as 0.
    setTargetRate(readUInt(message->value(Mgr::FIELD_RATE)));
    if (!self)
        return;
    setMinRate(readUInt(message->value(Mgr::FIELD_MINRATE)));
    emit ratesChanged(targetRate(), minRate(), Policy(policy()));
}

void KestTransfer::onStats(KestmgrMessage* message)
{
    const QString file = message->value(Mgr::FIELD_FILE);
    // A change of file clears the figures before new ones are read, so a field missing from the
    // new file's message cannot leave the old file's numbers in place. An empty name counts as a
    // change too.
    if (file.isEmpty() || file != _currentFile) {
        Ux::Core::debug(QStringLiteral("Processing Kest Management Message for type: %1 Received "
                                       "different file context:")
                                .arg(message->type())
                        + QStringLiteral(" %1, previous: %2.  Resetting file context.")
                                  .arg(file, _currentFile));
        resetFileContext();
    }
    _currentFile = file;

    // The tails of the log lines are built only when a line is written.
    const auto sizeKept = [this] {
        return QStringLiteral(" Size %1 and Written %2 not updated").arg(_fileSize).arg(_fileWritten);
    };
    const auto writtenKept = [this] {
        return QStringLiteral(" Size = %1.  Written %2 not updated").arg(_fileSize).arg(_fileWritten);
    };
    const QString sizeText = message->value(Mgr::FIELD_SIZE);
    if (sizeText.isEmpty()) {
        Ux::Core::info(QStringLiteral("Processing Kest Management Stats Message: %1 field is "
                                      "empty.")
                               .arg(Mgr::FIELD_SIZE)
                       + sizeKept());
        // Without a usable size the written count is not read either, so both figures stay a
        // matching pair.
        return;
    }
    bool ok = false;
    const quint64 size = sizeText.toULongLong(&ok, 10);
    if (!ok) {
        Ux::Core::error(QStringLiteral("Processing Kest Management Stats Message: Could not "
                                       "convert %1, to quint64.")
                                .arg(sizeText)
                        + sizeKept());
        return;
    }
    _fileSize = size;

    const QString writtenText = message->value(Mgr::FIELD_WRITTEN);
    if (writtenText.isEmpty()) {
        Ux::Core::info(QStringLiteral("Processing Kest Management Stats Message: %1 field is "
                                      "empty.")
                               .arg(Mgr::FIELD_WRITTEN)
                       + writtenKept());
    } else {
        const quint64 written = writtenText.toULongLong(&ok, 10);
        if (ok) {
            _fileWritten = written;
        } else {
            Ux::Core::error(QStringLiteral("Processing Kest Management Stats Message: Could not "
                                           "convert %1, to quint64.")
                                    .arg(writtenText)
                            + writtenKept());
        }
    }
    // Keeps written at or below size, on which bytesRemaining() relies for its unsigned
    // subtraction and progress() for staying at or below 1. A report of 120 written out of 100
    // sets both to 0, which reads as an unknown size.
    if (_fileWritten > _fileSize) {
        Ux::Core::error(QStringLiteral("Written: %1, is greater than Size: %2.  Resetting both to "
                                       "zero.")
                                .arg(_fileWritten)
                                .arg(_fileSize));
        _fileWritten = 0;
        _fileSize = 0;
    }
}

void KestTransfer::afterStats()
{
    // This range test depends on the numeric order of the state values. Data flowing is what
    // proves that the run has got past its setup.
    if (_state >= Initiating && _state < Transferring)
        setState(Transferring);
    // STOP and DONE may measure a rate too but never trim, so the excess can be more than one.
    while (_rateHistory.size() > RateHistoryLimit)
        _rateHistory.removeFirst();
}

void KestTransfer::onFileStopped(KestmgrMessage*)
{
    // A stopped file counts as complete even if the last written figure lagged behind.
    // dispatchStop() has just read the size from the same message, so the two agree.
    _fileWritten = _fileSize;
}

void KestTransfer::onFileError(KestmgrMessage*)
{
}

void KestTransfer::onErrorMessage(KestmgrMessage* message)
{
    bool ok = false;
    const int code = message->value(Mgr::FIELD_CODE).toInt(&ok, 10);
    // "No error" would read as success: an unreadable code is the engine's generic error.
    _errorCode = ok ? code : EngineErrorGeneric;
    _errorDescription = message->value(Mgr::FIELD_DESCRIPTION);
    // The engine has ended the run itself, so no cancel is sent. The session is let go before the
    // signals, so that a receiver finds it already released.
    detachSession();
    if (_errorCode == EngineErrorCancelled) {
        setState(Cancelled);
        emit cancelled();
    } else if (_errorCode == EngineErrorAuthentication && authMode() == 0) {
        setState(Failed);
        emit authenticationFailure();
    } else {
        setState(Failed);
        emit error();
    }
}

void KestTransfer::onDone(KestmgrMessage* message)
{
    setState(Finished);
    setManifestFile(message->value(Mgr::FIELD_MANIFESTFILE));
    // The process is not stopped here; only the connection is closed.
    detachSession();
}

void KestTransfer::sendQueryResponse(quint16 version)
{
    // The send methods do nothing without a session, so fail() and cancel() can call them in any
    // phase of a run.
    if (!_session)
        return;
    KestmgrMessage message;
    message.setVersion(version);
    message.setType(Mgr::TYPE_QUERYRSP);
    message.setField(Mgr::FIELD_QUERY, QStringLiteral("PASSWORD"));
    message.setField(Mgr::FIELD_PASSWORD, _request.password());
    message.setField(Mgr::FIELD_TOKEN, _request.token());
    message.setField(Mgr::FIELD_COOKIE, _request.cookie());
    _session->send(&message);
}

void KestTransfer::sendRateMessage(quint16 version)
{
    if (!_session)
        return;
    KestmgrMessage message;
    message.setVersion(version);
    message.setType(Mgr::TYPE_RATE);
    message.setField(Mgr::FIELD_RATE, QString::number(targetRate()));
    message.setField(Mgr::FIELD_MINRATE, QString::number(minRate()));
    message.setField(Mgr::FIELD_PRIORITY, QString::number(priority()));
    const QString word = policyMessageWord(policy());
    // A policy without a word in the engine's vocabulary is left out of the message instead of
    // being sent empty.
    if (!word.isEmpty())
        message.setField(Mgr::FIELD_ADAPTIVE, word);
    _session->send(&message);
}

void KestTransfer::sendCancelMessage(quint16 version)
{
    if (!_session)
        return;
    KestmgrMessage message;
    message.setVersion(version);
    message.setType(Mgr::TYPE_CANCEL);
    _session->send(&message);
}

void KestTransfer::sendStartMessage(const QString& source, const QString& destination,
                                    quint16 version)
{
    // The paths are checked before the session, so a bad path fails the run even when nothing
    // could be sent. Each failure returns at once, because fail() emits signals that may remove
    // this object.
    if (source.isEmpty()) {
        Ux::Core::debug(QStringLiteral("KestTransfer::sendStartMessage() - source is empty. "
                                       "Management message not sent. Aborting transfer"));
        fail(ErrorSourceEmpty, QStringLiteral("A Source path is empty."));
        return;
    }
    const bool download = direction() == 0;
    // Only a download needs a local target, so an upload may pass an empty or relative
    // destination.
    if (download && destination.isEmpty()) {
        Ux::Core::debug(QStringLiteral("KestTransfer::sendStartMessage() - destination is empty. "
                                       "Aborting transfer."));
        fail(ErrorDestinationEmpty, QStringLiteral("A Destination path is empty."));
        return;
    }
    if (download && QDir::isRelativePath(QDir::cleanPath(destination))) {
        Ux::Core::debug(QStringLiteral("KestTransfer::sendStartMessage() - destination is a "
                                       "relative path: %1. Aborting transfer.")
                                .arg(destination));
        fail(ErrorDestinationRelative, QStringLiteral("A Destination path is relative."));
        return;
    }
    if (!_session)
        return;
    auto withoutSlash = [](QString path) {
        // Removes a single trailing slash: "/in/a/" becomes "/in/a", while "/in/a//" becomes
        // "/in/a/".
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    };
    KestmgrMessage message;
    message.setVersion(version);
    message.setType(Mgr::TYPE_START);
    message.setField(Mgr::FIELD_SOURCE, withoutSlash(source));
    message.setField(Mgr::FIELD_DESTINATION, withoutSlash(destination));
    _session->send(&message);
}

void KestTransfer::sendDoneLingerMessage(quint16 version)
{
    if (!_session)
        return;
    KestmgrMessage message;
    message.setVersion(version);
    // DONE travels both ways: received, it finishes the run; sent, it carries an operation and
    // leaves the state here unchanged.
    message.setType(Mgr::TYPE_DONE);
    message.setField(Mgr::FIELD_OPERATION, QStringLiteral("Linger"));
    _session->send(&message);
}

void KestTransfer::sendDoneShutdownMessage(quint16 version)
{
    if (!_session)
        return;
    KestmgrMessage message;
    message.setVersion(version);
    message.setType(Mgr::TYPE_DONE);
    message.setField(Mgr::FIELD_OPERATION, QStringLiteral("Shutdown"));
    _session->send(&message);
}

void KestTransfer::updateRates()
{
    sendRateMessage(mgmtVersion());
}

// Progress and rates.

void KestTransfer::resetFileContext()
{
    // The name is kept so that currentFile() still has one to show between two files.
    _lastFile = _currentFile;
    _currentFile = QStringLiteral("");
    _fileSize = 0;
    _fileWritten = 0;
}

void KestTransfer::updateRate(quint64 windowUsec)
{
    if (_rateSamples.isEmpty())
        return;
    const RateSample newest = _rateSamples.last();
    quint64 span = 0;
    quint64 bytes = 0;
    // Walks back from the newest sample until the span exceeds the window, so the first sample
    // beyond it is still included. With samples (0 B, 0 us), (1,000,000 B, 500,000 us) and
    // (3,000,000 B, 1,000,000 us) and a window of 600,000 us, the span becomes 1,000,000 us with
    // 3,000,000 bytes. If that reaches MinRateSpanUsec, the rate is 24,000,000 bits per second.
    for (auto it = _rateSamples.crbegin(); it != _rateSamples.crend(); ++it) {
        if (span > windowUsec)
            break;
        span = newest.second - it->second;
        bytes = newest.first - it->first;
    }
    // The samples stay, so the bytes of a short span count toward the next measurement.
    if (span < MinRateSpanUsec)
        return;
    const double rate = bytes * 8.0 / (span / 1000000.0);
    // Figures that run backwards wrap around; saturate instead of overflowing the conversion.
    constexpr double limit = double(std::numeric_limits<quint64>::max());
    // The limit rounds up to 2^64 as a double, so each value below it fits the conversion.
    _currentRate = rate >= limit ? std::numeric_limits<quint64>::max() : quint64(rate);
    _rateHistory.append(currentRate());
    _rateSamples.clear();
}

int KestTransfer::state() const
{
    return _state;
}

bool KestTransfer::needsCredentials() const
{
    if (isPublicKeyAuth())
        return false;
    // A password run needs both parts; a user name with an empty password still asks.
    return user().isEmpty() || password().isEmpty();
}

bool KestTransfer::needsPassphrase() const
{
    // A passphrase already given, or one deliberately skipped, settles the question whatever the
    // content is.
    if (!_filePassphrase.isEmpty() || _passphraseSkipped)
        return false;
    return contentProtection() || _contentEncrypted;
}

bool KestTransfer::isPassphraseSkippable() const
{
    // Only an upload with content protection insists on a passphrase; a download may go on without
    // one.
    return !(direction() == 1 && contentProtection());
}

void KestTransfer::setContentEncrypted()
{
    _contentEncrypted = true;
}

int KestTransfer::errorCode() const
{
    // The stored code can outlive the failure, for example after a late INIT or a confirmed
    // cancel, so it is shown only while the state is Failed.
    return _state == Failed ? _errorCode : 0;
}

QString KestTransfer::errorDescription() const
{
    return _state == Failed ? _errorDescription : QStringLiteral("");
}

bool KestTransfer::isRetryable() const
{
    // Looks at the stored code whatever the state is. The code -1 is the special case: not
    // retryable here, yet resumable in isResumable().
    return _errorCode != -1 && isRetryableError(_errorCode);
}

bool KestTransfer::isResumable() const
{
    return _errorCode == -1 || isResumableError(_errorCode);
}

quint64 KestTransfer::bytesWritten() const
{
    return _fileWritten;
}

quint64 KestTransfer::bytesRemaining() const
{
    return _fileSize == 0 ? 0 : _fileSize - _fileWritten;
}

quint64 KestTransfer::bytesTotal() const
{
    return _fileSize;
}

QString KestTransfer::currentFile() const
{
    return _currentFile.isEmpty() ? _lastFile : _currentFile;
}

quint64 KestTransfer::fileBytesWritten() const
{
    return _fileWritten;
}

quint64 KestTransfer::fileBytesTotal() const
{
    return _fileSize;
}

quint64 KestTransfer::transferBytes() const
{
    return _transferBytes;
}

quint32 KestTransfer::elapsedSeconds() const
{
    return quint32(_elapsedUsec / 1000000);
}

quint32 KestTransfer::remainingSeconds() const
{
    const quint64 rate = currentRate();
    // A result of 0 can also mean that no rate has been measured yet, not just that the file is
    // complete.
    if (rate == 0)
        return 0;
    // Bytes are turned into bits because the rate is in bits per second: 10,000,000 bytes left at
    // 8,000,000 bits per second gives 10 seconds. Very slow rates saturate at the largest 32-bit
    // value.
    const double seconds = bytesRemaining() * 8.0 / rate;
    constexpr double limit = double(std::numeric_limits<quint32>::max());
    return seconds >= limit ? std::numeric_limits<quint32>::max() : quint32(seconds);
}

float KestTransfer::progress() const
{
    // Runs from 0 to 1 for the current file, not the whole transfer: 50 of 200 bytes gives 0.25.
    // An unknown or empty size gives 0 and avoids the division.
    return _fileSize == 0 ? 0.0f : float(double(_fileWritten) / double(_fileSize));
}

quint64 KestTransfer::currentRate() const
{
    return _currentRate;
}

QList<quint64> KestTransfer::rateHistory() const
{
    return _rateHistory;
}

quint32 KestTransfer::bandwidthMeasurement() const
{
    return 0;
}

} // namespace Kest
} // namespace Bren
