/*
 * Carries out one engine run and returns its exit code: exec answers a test login, refuses a bad
 * command line or transfers files. A transfer connects to the agent, sends INIT, authenticates,
 * sends SESSION, plans the files, sends NOTIFICATION, copies them and ends in finish. The steps
 * share _outcome: work goes on only while it is Going, and finish picks the exit code and last
 * message from it. Between chunks the copy loop reads the channel, so a cancel or new rate takes
 * effect during a file.
 */
#include "EngineRun.h"

#include "Decimal.h"
#include "EngineErrors.h"

#include <bm/bm_log.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace Standin {

namespace {

// How long a run that never says INIT keeps its connection before it gives up.
constexpr int SilentLifetimeMs = 120000;

// The manifest has the same name in every run, so a later run with the same folder replaces it.
const char ManifestName[] = "kestxfer-manifest.txt";
// Given as the password together with a key file, this text counts as no password; authenticate
// clears it.
const char PublicKeyPlaceholder[] = "_public-key_";

QByteArray number(quint64 value)
{
    return QByteArray::number(value);
}

// High and Fair share one word on the channel. In the other direction onRate tells them apart by
// the priority, 1 meaning High.
const char* policyWord(RatePolicy policy)
{
    switch (policy) {
    case RatePolicy::Fixed:
        return "Fixed";
    case RatePolicy::Low:
        return "Trickle";
    case RatePolicy::High:
    case RatePolicy::Fair:
        break;
    }
    return "Adaptive";
}

// Text that is no plain decimal of at most 32 bits leaves value alone, so a RATE message with an
// unusable field keeps the rate already set.
void readRate(const QByteArray& text, quint32& value)
{
    quint64 parsed = 0;
    if (parseDecimal(QString::fromLatin1(text), std::numeric_limits<quint32>::max(), parsed))
        value = quint32(parsed);
}

// Compares the first length bytes of two files: every byte, or a few blocks spread over them.
bool samePrefix(const QString& first, const QString& second, qint64 length, bool everyByte)
{
    constexpr qint64 Block = 64 * 1024;
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    QList<qint64> starts;
    if (everyByte) {
        for (qint64 at = 0; at < length; at += Block)
            starts.append(at);
    } else {
        // First, middle and last block: for 1048576 bytes they start at 0, 491520 and 983040. Up
        // to 65536 bytes the first and last start at 0 and cover everything.
        starts = {0, std::max<qint64>(0, length / 2 - Block / 2), std::max<qint64>(0, length - Block)};
    }
    for (qint64 at : starts) {
        const qint64 size = std::min(Block, length - at);
        // With a length of 0 there is nothing to read, and the empty prefix counts as equal.
        if (size <= 0)
            continue;
        if (!a.seek(at) || !b.seek(at) || a.read(size) != b.read(size))
            return false;
    }
    return true;
}

} // namespace

EngineRun::EngineRun(
    const EngineOptions& options, const StandinConfig& config, const QProcessEnvironment& environment)
    : _options(options)
    , _config(config)
    , _environment(environment)
    , _sessionId(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
    , _policy(options.policy)
    , _priority(options.priority)
{
    // Elapsed times in the messages count from here, so they include the login and any wait for a
    // password.
    _started.start();
    // Percentages become absolute rates once, here; a RATE message later replaces them with plain
    // kilobits per second.
    _targetRate = resolveRate(options.targetRate, linkRate());
    _minRate = resolveRate(options.minRate, linkRate());
    _limiter.setRate(rateInForce());
}

int EngineRun::exec()
{
    // The log's name is built from the -u string, so both options are needed. storeUserString
    // admits no slash, which keeps the file directly in the log folder.
    if (!_options.logDir.isEmpty() && !_options.userString.isEmpty()) {
        const QString path
            = _options.logDir + QStringLiteral("/kestxfer-") + _options.userString + QStringLiteral(".log");
        bm_log_init(BM_LOG_MODE_FILE, QFile::encodeName(path).constData());
        // The codec's debug lines name fields, never their values.
        bm_dbg_set(_options.logLevel > 0 ? 1 : 0);
        bm_dbg_set_all(_options.logLevel);
    }
    if (_options.mode == EngineMode::TestLogin && _options.isValid())
        return testLogin();
    if (!_options.isValid())
        return refuseUsage();
    return transfer();
}

// Works without the management channel: the exit code is the whole answer. A broken configuration
// gives ExitFailed, so it is not mistaken for refused credentials.
int EngineRun::testLogin()
{
    if (!_config.error.isEmpty())
        return ExitFailed;
    // A slow server: the agent may give up, or be gone, before the answer.
    QThread::msleep(ulong(_config.loginDelayMs));
    const bool accepted
        = acceptsCredentials(_config, _options.user, _environment.value(QLatin1String(Secret::Password)),
            _environment.value(QLatin1String(Secret::Token)), !_options.sshKeyFile.isEmpty());
    return accepted ? ExitDone : ExitRefused;
}

// Relies on parseEngineOptions having read on after the error, since the port and user string may
// follow the bad option.
int EngineRun::refuseUsage()
{
    bm_log("Refusing the command line: %s", _options.error.toUtf8().constData());
    // The agent learns of the refusal only over the channel; without one it sees the exit.
    if (_options.mgmtPortGiven && _options.mgmtPort != 0 && !_options.userString.isEmpty()
        && _channel.connectTo(_options.mgmtPort)) {
        // INIT comes first, as in a transfer, because it carries the user string that names the
        // session; ERROR has only a code and a text.
        sendInit();
        fail(EngineError::UsageError);
        _channel.waitForClose(_config.closeTimeoutMs);
    }
    return ExitUsage;
}

int EngineRun::transfer()
{
    if (_options.mgmtPort == 0 || !_channel.connectTo(_options.mgmtPort))
        return ExitFailed;
    // The connection is made but nothing is said on it, and the run ends as failed when the wait
    // is over.
    if (_config.noInit) {
        _channel.waitForClose(SilentLifetimeMs);
        return ExitFailed;
    }
    sendInit();
    // Checked only after INIT, so that the agent gets this failure as an ERROR within a session.
    if (!_config.error.isEmpty() || _config.root.isEmpty()) {
        fail(EngineError::InvalidConfiguration);
        return finish();
    }
    // An injected failure takes the place of the step after it. Whichever side stops the run,
    // _outcome is no longer Going by then, and finish relies on that.
    if (injectFailureAt(FailureInjection::AfterInit) || !authenticate())
        return finish();
    sendSession();
    TransferPlan plan;
    if (injectFailureAt(FailureInjection::AfterSession) || !loadPlan(plan))
        return finish();
    // Must follow loadPlan, which sets the byte and file totals that this message carries.
    sendNotification();
    if (injectFailureAt(FailureInjection::BeforeTransfer))
        return finish();
    // Returns nothing: how the copying went is read from _outcome in finish.
    moveFiles(plan);
    return finish();
}

bool EngineRun::authenticate()
{
    QString password = _environment.value(QLatin1String(Secret::Password));
    QString token = _environment.value(QLatin1String(Secret::Token));
    // The agent is asked only when the environment holds neither secret.
    if (password.isEmpty() && token.isEmpty()) {
        _channel.send(KESTMGMT_CMD_QUERY, {{KESTMGMT_FIELD_Query, "PASSWORD"}});
        QDeadlineTimer deadline(_config.queryTimeoutMs);
        bool answered = false;
        // Messages other than the awaited answer go to onAgentEvent, so a cancel or a closed
        // channel ends the wait early. When the time runs out the outcome is still Going, and the
        // credentials are checked with both secrets empty.
        while (!answered && _outcome == Outcome::Going && !deadline.hasExpired()) {
            const MgmtChannel::Result result = _channel.receive(int(deadline.remainingTime()));
            if (result == MgmtChannel::Message && _channel.command() == KESTMGMT_CMD_QUERYRSP
                && _channel.value(KESTMGMT_FIELD_Query) == "PASSWORD") {
                password = QString::fromUtf8(_channel.value(KESTMGMT_FIELD_Password));
                token = QString::fromUtf8(_channel.value(KESTMGMT_FIELD_Token));
                answered = true;
            } else {
                onAgentEvent(result);
            }
        }
        if (_outcome != Outcome::Going)
            return false;
    }
    const bool publicKey = !_options.sshKeyFile.isEmpty();
    // Without a key file the placeholder is checked like an ordinary password.
    if (publicKey && password == QLatin1String(PublicKeyPlaceholder))
        password.clear();
    if (!acceptsCredentials(_config, _options.user, password, token, publicKey)) {
        fail(EngineError::AuthenticationFailure);
        return false;
    }
    // Only the presence of the passphrase is tested here. When it is missing, decrypting reports
    // 49 and encrypting 48.
    if (!_options.fileCrypt.isEmpty()
        && _environment.value(QLatin1String(Secret::FilePassphrase)).isEmpty()) {
        fail(_options.fileCrypt == QLatin1String("decrypt") ? EngineError::BadPassphrase
                                                            : EngineError::EncryptionError);
        return false;
    }
    return true;
}

// Each way of returning false has called fail first, so the caller can go straight to finish.
bool EngineRun::loadPlan(TransferPlan& plan)
{
    QFile list(_options.fileList);
    if (!list.open(QIODevice::ReadOnly)) {
        fail(EngineError::NoSuchFile);
        return false;
    }
    const PathListResult paths = parsePathList(list.readAll(), _options.pairList);
    if (!paths.error.isEmpty()) {
        fail(EngineError::UsageError);
        return false;
    }
    plan = planTransfer(paths.items, _options, _config.root);
    // Files that the plan already marks with an error code still count as entries here; moveFiles
    // reports them one by one.
    if (plan.files.isEmpty()) {
        fail(EngineError::NothingToTransfer);
        return false;
    }
    _totalBytes = plan.totalBytes();
    _totalFiles = plan.goodFiles();
    bm_log("Transferring %d files, %llu bytes", _totalFiles, qulonglong(_totalBytes));
    return true;
}

void EngineRun::moveFiles(TransferPlan& plan)
{
    // moveFile creates no parent folders, so these must exist first. One that cannot be made shows
    // up as a failed open of the files in it.
    for (const QString& folder : plan.folders)
        QDir().mkpath(folder);
    // Time spent before the copy (a password query) must not count as unused rate.
    _limiter.setRate(rateInForce());
    for (const FileJob& job : plan.files) {
        if (job.errorCode != 0) {
            sendFileError(job, job.errorCode);
            noteFile(job, 0, "failed");
        } else {
            moveFile(job);
        }
        // A failed file alone does not end the loop; a cancel, a closed channel or an injected
        // failure does.
        if (_outcome != Outcome::Going)
            return;
    }
    // Sent after every file has had its turn. It turns the outcome to Failed, so finish sends no
    // DONE although other files may have arrived.
    if (_failedFiles > 0)
        fail(EngineError::FilesFailed);
}

// Returns where to start: 0 for the beginning, a positive offset to append from, or -1 when the
// target is complete. With a size of 1000, a matching target of 400 bytes gives 400 and one of
// 1000 gives -1.
qint64 EngineRun::resumeOffset(const FileJob& job) const
{
    const QFileInfo target(job.destination);
    // Both an absent -k (-1) and "-k 0" mean that no earlier data is reused.
    if (_options.resumeCheck <= 0 || !target.isFile())
        return 0;
    const qint64 present = target.size();
    // A target longer than the source cannot be the beginning of it, so it is written anew.
    if (present > job.size)
        return 0;
    bool same;
    // Level 1 compares no content: a shorter target is accepted by its size, a full-sized one only
    // if the modification times agree to the second. Level 2 samples blocks and level 3 compares
    // every byte present.
    if (_options.resumeCheck == 1) {
        const QFileInfo source(job.source);
        same = present < job.size
            || source.lastModified().toSecsSinceEpoch() == target.lastModified().toSecsSinceEpoch();
    } else {
        same = samePrefix(job.source, job.destination, present, _options.resumeCheck == 3);
    }
    if (!same)
        return 0;
    return present == job.size ? -1 : present;
}

void EngineRun::moveFile(const FileJob& job)
{
    const qint64 offset = resumeOffset(job);
    if (offset < 0) {
        // A skipped file adds to _fileBytes but not to _transferBytes, which counts only bytes
        // moved in this run.
        _fileBytes += quint64(job.size);
        reportProgress(job, job.size);
        sendStop(job);
        noteFile(job, job.size, "skipped");
        return;
    }
    QFile source(job.source);
    QFile destination(job.destination);
    if (!source.open(QIODevice::ReadOnly) || (offset > 0 && !source.seek(offset))) {
        sendFileError(job, EngineError::DiskReadError);
        noteFile(job, 0, "failed");
        return;
    }
    // Append keeps the bytes that resumeOffset accepted; a start from 0 discards any old content.
    const QIODevice::OpenMode mode
        = offset > 0 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!destination.open(mode)) {
        const QFileInfo target(job.destination);
        // For an existing target its own permission decides, for a new one that of its folder; any
        // other cause is reported as a write error.
        const bool denied
            = target.exists() ? !target.isWritable() : !QFileInfo(target.absolutePath()).isWritable();
        sendFileError(job, denied ? EngineError::InsufficientPermissions : EngineError::DiskWriteError);
        noteFile(job, 0, "failed");
        return;
    }
    // Added only after both files are open, so a failed open leaves the total untouched.
    _fileBytes += quint64(offset);
    // copyBytes has noted the failure itself, so nothing more is recorded here.
    if (!copyBytes(source, destination, job, offset))
        return;
    // Closing writes out buffered data first; a write after the time is set would change it again.
    // Append reopens the file without losing its content, since setFileTime needs an open file.
    destination.close();
    // Keeping the source's time lets a later run's attribute check find the file complete.
    if (destination.open(QIODevice::Append)) {
        destination.setFileTime(QFileInfo(job.source).lastModified(), QFileDevice::FileModificationTime);
        destination.close();
    }
    sendStop(job);
    noteFile(job, job.size, "completed");
}

bool EngineRun::copyBytes(QFile& source, QFile& destination, const FileJob& job, qint64 written)
{
    reportProgress(job, written);
    while (written < job.size) {
        // Never reads past the planned size, so a source that has grown is copied only up to it.
        // One that has shrunk gives an empty read and is reported as a read error.
        const QByteArray chunk = source.read(std::min(_limiter.chunkBytes(), job.size - written));
        if (chunk.isEmpty() || destination.write(chunk) != chunk.size()) {
            sendFileError(job, chunk.isEmpty() ? EngineError::DiskReadError : EngineError::DiskWriteError);
            noteFile(job, written, "failed");
            return false;
        }
        written += chunk.size();
        _transferBytes += quint64(chunk.size());
        _fileBytes += quint64(chunk.size());
        _limiter.account(chunk.size());
        // The threshold counts bytes over all files and is tested after each chunk, so the failure
        // can come up to almost one chunk late.
        if (_config.failure.phase == FailureInjection::AfterBytes
            && _transferBytes >= _config.failure.afterBytes) {
            // Hands the partial data to the system before the agent hears of the failure, so a
            // later run can resume from it.
            destination.flush();
            noteFile(job, written, "failed");
            failAsInjected();
            return false;
        }
        reportProgress(job, written);
        // The pause that holds the rate is spent listening to the agent.
        if (!serviceChannel(_limiter.waitMs())) {
            destination.flush();
            noteFile(job, written, "failed");
            return false;
        }
    }
    return true;
}

bool EngineRun::serviceChannel(int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    // The channel is read at least once even with a wait of 0, so a cancel is noticed when no
    // pause is due. A message that leaves the run going does not shorten the pause.
    do {
        onAgentEvent(_channel.receive(int(deadline.remainingTime())));
    } while (_outcome == Outcome::Going && !deadline.hasExpired());
    return _outcome == Outcome::Going;
}

// Only records what happened; the reply to a cancel is sent later by finish. Time-outs and other
// commands change nothing.
void EngineRun::onAgentEvent(MgmtChannel::Result result)
{
    if (result == MgmtChannel::Closed || result == MgmtChannel::Failed)
        _outcome = Outcome::Closed;
    else if (result == MgmtChannel::Message && _channel.command() == KESTMGMT_CMD_CANCEL)
        _outcome = Outcome::Cancelled;
    else if (result == MgmtChannel::Message && _channel.command() == KESTMGMT_CMD_RATE)
        onRate();
}

void EngineRun::onRate()
{
    readRate(_channel.value(KESTMGMT_FIELD_Rate), _targetRate);
    readRate(_channel.value(KESTMGMT_FIELD_MinRate), _minRate);
    // Read before the policy, because "Adaptive" needs the new priority: 1 gives High, 2 gives
    // Fair. A priority sent without a policy word leaves _policy as it is.
    const QByteArray priority = _channel.value(KESTMGMT_FIELD_Priority);
    if (priority == "1" || priority == "2")
        _priority = priority.toInt();
    const QByteArray adaptive = _channel.value(KESTMGMT_FIELD_Adaptive);
    if (adaptive == "Fixed")
        _policy = RatePolicy::Fixed;
    else if (adaptive == "Trickle")
        _policy = RatePolicy::Low;
    else if (adaptive == "Adaptive")
        _policy = _priority == 1 ? RatePolicy::High : RatePolicy::Fair;
    // The answering notification carries the values now in force, which may be lower than those
    // asked for.
    _limiter.setRate(rateInForce());
    sendNotification();
}

// A target of 0 means the full link. Otherwise the link is the ceiling: 250000 asked for on a link
// of 100000 gives 100000.
quint32 EngineRun::rateInForce() const
{
    return _targetRate == 0 ? linkRate() : std::min(_targetRate, linkRate());
}

// Also true when the run has already ended for another reason, so callers can go to finish on
// either.
bool EngineRun::injectFailureAt(FailureInjection::Phase phase)
{
    if (_outcome != Outcome::Going)
        return true;
    if (_config.failure.phase != phase)
        return false;
    failAsInjected();
    return true;
}

int EngineRun::finish()
{
    // Written before the last message, so that DONE can name a finished file, and also for failed
    // and cancelled runs.
    const QString manifest = writeManifest();
    switch (_outcome) {
    case Outcome::Closed:
        bm_log("The agent closed the session");
        return ExitFailed;
    case Outcome::Cancelled:
        bm_log("Cancelled by the agent");
        // fail leaves _outcome alone here, since it replaces only Going; the exit code stays that
        // of a cancel.
        fail(EngineError::Cancelled);
        _channel.waitForClose(_config.closeTimeoutMs);
        return ExitCancelled;
    // The step that failed has already sent its ERROR.
    case Outcome::Failed:
        _channel.waitForClose(_config.closeTimeoutMs);
        return ExitFailed;
    case Outcome::Going:
        break;
    }
    MgmtChannel::Fields fields = {
        {KESTMGMT_FIELD_TransferBytes, number(_transferBytes)},
        {KESTMGMT_FIELD_FileBytes, number(_fileBytes)},
        {KESTMGMT_FIELD_Elapsedusec, elapsedUsec()},
    };
    if (!manifest.isEmpty())
        fields.append({KESTMGMT_FIELD_ManifestFile, manifest.toUtf8()});
    _channel.send(KESTMGMT_CMD_DONE, fields);
    bm_log("Run done: %llu bytes moved, %llu bytes of files", qulonglong(_transferBytes),
        qulonglong(_fileBytes));
    _channel.waitForClose(_config.closeTimeoutMs);
    return ExitDone;
}

void EngineRun::sendInit()
{
    _channel.send(KESTMGMT_CMD_INIT,
        {{KESTMGMT_FIELD_UserStr, _options.userString.toUtf8()}, {KESTMGMT_FIELD_SessionId, _sessionId}});
}

void EngineRun::sendSession()
{
    _channel.send(KESTMGMT_CMD_SESSION,
        {
            {KESTMGMT_FIELD_SessionId, _sessionId},
            {KESTMGMT_FIELD_Encryption, _options.encryption ? "yes" : "no"},
            {KESTMGMT_FIELD_User, _options.user.toUtf8()},
            {KESTMGMT_FIELD_Host, _options.host.toUtf8()},
        });
}

void EngineRun::sendNotification()
{
    // The minimum rate is capped by the rate in force, so the message cannot show a minimum above
    // it. HTTP is named only when the option and the configuration both allow it.
    MgmtChannel::Fields fields = {
        {KESTMGMT_FIELD_Adaptive, policyWord(_policy)},
        {KESTMGMT_FIELD_Priority, number(quint64(_priority))},
        {KESTMGMT_FIELD_Rate, number(rateInForce())},
        {KESTMGMT_FIELD_MinRate, number(std::min(_minRate, rateInForce()))},
        {KESTMGMT_FIELD_PreTransferBytes, number(_totalBytes)},
        {KESTMGMT_FIELD_PreTransferFiles, number(quint64(_totalFiles))},
        {KESTMGMT_FIELD_Transport, _options.httpFallback && _config.httpTransport ? "HTTP" : "UDP"},
    };
    if (_options.percentRates)
        fields.append({KESTMGMT_FIELD_BWMeasurement, number(linkRate())});
    _channel.send(KESTMGMT_CMD_NOTIFICATION, fields);
}

void EngineRun::reportProgress(const FileJob& job, qint64 written)
{
    // The timer is shared by all files and not yet valid at the first call, which therefore sends.
    // Small files finished within one interval may get no STATS, only their STOP.
    if (_lastStats.isValid() && _lastStats.elapsed() < _config.statsIntervalMs)
        return;
    sendStats(job, written);
    _lastStats.start();
}

void EngineRun::sendStats(const FileJob& job, qint64 written)
{
    // Size and Written describe this file; the other counts are sums over the run.
    _channel.send(KESTMGMT_CMD_STATS,
        {
            {KESTMGMT_FIELD_File, job.localPath.toUtf8()},
            {KESTMGMT_FIELD_Size, number(quint64(job.size))},
            {KESTMGMT_FIELD_Written, number(quint64(written))},
            {KESTMGMT_FIELD_TransferBytes, number(_transferBytes)},
            {KESTMGMT_FIELD_FileBytes, number(_fileBytes)},
            {KESTMGMT_FIELD_Elapsedusec, elapsedUsec()},
        });
}

// Written is the full size for a skipped file too, so the agent sees it as complete.
void EngineRun::sendStop(const FileJob& job)
{
    _channel.send(KESTMGMT_CMD_STOP,
        {
            {KESTMGMT_FIELD_File, job.localPath.toUtf8()},
            {KESTMGMT_FIELD_Size, number(quint64(job.size))},
            {KESTMGMT_FIELD_Written, number(quint64(job.size))},
        });
}

// Leaves _outcome unchanged, so the run goes on with the next file. Callers add noteFile, which
// counts the failure.
void EngineRun::sendFileError(const FileJob& job, int code)
{
    bm_log("File failed: %d %s", code, job.localPath.toUtf8().constData());
    _channel.send(KESTMGMT_CMD_FILEERROR,
        {
            {KESTMGMT_FIELD_File, job.localPath.toUtf8()},
            {KESTMGMT_FIELD_Code, number(quint64(code))},
            {KESTMGMT_FIELD_Description, kestmgmt_err2str(code)},
        });
}

void EngineRun::failAsInjected()
{
    fail(_config.failure.code, _config.failure.description);
}

// An empty description is replaced by the library's text for the code. The first final outcome
// stands, because only Going becomes Failed.
void EngineRun::fail(int code, const QByteArray& description)
{
    const QByteArray text = description.isEmpty() ? QByteArray(kestmgmt_err2str(code)) : description;
    bm_log("Run failed: %d %s", code, text.constData());
    _channel.send(KESTMGMT_CMD_ERROR,
        {{KESTMGMT_FIELD_Code, number(quint64(code))}, {KESTMGMT_FIELD_Description, text}});
    if (_outcome == Outcome::Going)
        _outcome = Outcome::Failed;
}

QByteArray EngineRun::elapsedUsec() const
{
    // Nanoseconds to microseconds: 2500000 becomes "2500".
    return number(quint64(_started.nsecsElapsed() / 1000));
}

void EngineRun::noteFile(const FileJob& job, qint64 bytes, const char* outcome)
{
    // The word itself is the signal, so callers must pass exactly "failed" for moveFiles to end
    // the run with FilesFailed.
    if (qstrcmp(outcome, "failed") == 0)
        ++_failedFiles;
    _manifest.append(
        QStringLiteral("\"%1\" %2 %3").arg(job.localPath).arg(bytes).arg(QLatin1String(outcome)));
}

QString EngineRun::writeManifest()
{
    // An empty result, here or when the file cannot be opened, makes finish leave the manifest out
    // of DONE.
    if (!_options.textManifest || _options.manifestFolder.isEmpty() || _manifest.isEmpty())
        return QString();
    QDir().mkpath(_options.manifestFolder);
    // Made absolute because the agent may have a different working directory.
    const QString path
        = QDir::cleanPath(QFileInfo(_options.manifestFolder + QLatin1Char('/') + QLatin1String(ManifestName))
                              .absoluteFilePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(_manifest.join(QLatin1Char('\n')).toUtf8() + '\n');
    return file.error() == QFileDevice::NoError ? path : QString();
}

} // namespace Standin
