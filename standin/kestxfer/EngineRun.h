#pragma once

#include "EngineOptions.h"
#include "MgmtChannel.h"
#include "RateLimiter.h"
#include "StandinConfig.h"
#include "TransferPlan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

namespace Standin {

// One run of the engine: a test login, or a transfer reported over the management channel.
class EngineRun
{
public:
    enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 8, ExitRefused = 19, ExitCancelled = 28 };

    EngineRun(
        const EngineOptions& options, const StandinConfig& config, const QProcessEnvironment& environment);

    int exec();

private:
    enum class Outcome { Going, Failed, Cancelled, Closed };

    int testLogin();
    int refuseUsage();
    int transfer();
    bool authenticate();
    bool loadPlan(TransferPlan& plan);
    void moveFiles(TransferPlan& plan);
    void moveFile(const FileJob& job);
    bool copyBytes(QFile& source, QFile& destination, const FileJob& job, qint64 written);
    qint64 resumeOffset(const FileJob& job) const;
    bool injectFailureAt(FailureInjection::Phase phase);
    int finish();

    // Messages.
    void sendInit();
    void sendSession();
    void sendNotification();
    // Statistics go out on their cadence only, wherever in a file it falls due: a sample taken
    // off the cadence (at a file's end or start) spans too little time for a rate.
    void reportProgress(const FileJob& job, qint64 written);
    void sendStats(const FileJob& job, qint64 written);
    void sendStop(const FileJob& job);
    void sendFileError(const FileJob& job, int code);
    // Without a description the message carries the code's own text.
    void fail(int code, const QByteArray& description = QByteArray());
    void failAsInjected();
    bool serviceChannel(int waitMs);
    // What the agent may send at any time: a close, a cancel or new rates.
    void onAgentEvent(MgmtChannel::Result result);
    void onRate();

    quint32 linkRate() const { return _config.linkKbps; }
    quint32 rateInForce() const;
    QByteArray elapsedUsec() const;
    void noteFile(const FileJob& job, qint64 bytes, const char* outcome);
    QString writeManifest();

    const EngineOptions _options;
    const StandinConfig _config;
    const QProcessEnvironment _environment;
    MgmtChannel _channel;
    RateLimiter _limiter;
    QElapsedTimer _started;
    QElapsedTimer _lastStats; // invalid until the first statistics, which go out at once
    QByteArray _sessionId;
    Outcome _outcome = Outcome::Going;
    quint32 _targetRate = 0;
    quint32 _minRate = 0;
    RatePolicy _policy = RatePolicy::Fair;
    int _priority = 2;
    quint64 _totalBytes = 0;
    int _totalFiles = 0;
    quint64 _transferBytes = 0;
    quint64 _fileBytes = 0;
    int _failedFiles = 0;
    QStringList _manifest;
};

} // namespace Standin
