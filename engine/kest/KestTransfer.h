#pragma once

#include "KestRequest.h"
#include "MgmtSessionReceiver.h"
#include "Policy.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QBasicTimer>
#include <QVariantList>

class QAuthenticator;

namespace Bren {
namespace Kest {

namespace Mgr {
class KestmgrConnection;
class KestmgrMessage;
} // namespace Mgr

// One run of the transfer engine: the run's parameters, the engine process, its management
// session, the engine state and the progress and rate figures. The concrete engine is
// Kest2Transfer (createKestTransfer); a new start on the same object begins a new run.
class KestTransfer : public QObject, public MgmtSessionReceiver
{
    Q_OBJECT
    Q_INTERFACES(Bren::Kest::MgmtSessionReceiver)
public:
    // The engine state, kept as a plain int; 4 has no name and is never entered.
    enum State {
        Idle = 0,
        Initiating = 1,
        Authenticating = 2,
        MeasuringBandwidth = 3,
        Transferring = 5,
        Cancelling = 6,
        Cancelled = 7,
        Finished = 8,
        Failed = 9
    };

    // The object's own error codes; the engine's arrive in ERROR messages.
    static constexpr int ErrorStartFailed = 1001;
    static constexpr int ErrorManagementLost = 1002;
    static constexpr int ErrorInitTimeout = 1003;
    static constexpr int ErrorSourceEmpty = 1006;
    static constexpr int ErrorDestinationEmpty = 1007;
    static constexpr int ErrorDestinationRelative = 1008;
    static constexpr int ErrorArguments = 1009;
    // Engine codes the object acts on.
    static constexpr int EngineErrorGeneric = 1;
    static constexpr int EngineErrorAuthentication = 19;
    static constexpr int EngineErrorCancelled = 28;

    static constexpr int InitTimeoutMsecs = 30000;
    static constexpr int CancelTimeoutMsecs = 5000;
    static constexpr int RateHistoryLimit = 2560;
    static constexpr quint64 RateWindowUsec = 1000000;
    // Samples closer than this say more about when the engine wrote its messages than about
    // the link (a file's end and the next file's start come microseconds apart).
    static constexpr quint64 MinRateSpanUsec = 100000;
    // The password answer carries this version whatever the engine's version is.
    static constexpr quint16 QueryResponseVersion = 2;

    explicit KestTransfer(const KestRequest& request);
    ~KestTransfer() override;

    virtual void testCredentials();
    virtual void startProcess() = 0;
    virtual QString quotedEnginePath() const = 0;
    virtual QString buildArguments() = 0;
    virtual void setRequest(const KestRequest& request);
    virtual KestRequest request() const;
    virtual quint16 mgmtVersion() const = 0;
    virtual void resetError();
    virtual void requestStart();
    virtual void cancel();
    virtual bool stopProcess(int msecs);
    virtual void fail(int code, const QString& description);
    virtual void updateRates();

    virtual int state() const;
    virtual bool needsCredentials() const;
    virtual bool needsPassphrase() const;
    virtual bool isPassphraseSkippable() const;
    virtual void setContentEncrypted();
    virtual int errorCode() const;
    virtual QString errorDescription() const;
    virtual bool isRetryable() const;
    virtual bool isResumable() const;

    virtual quint64 bytesWritten() const;
    virtual quint64 bytesRemaining() const;
    virtual quint64 bytesTotal() const;
    virtual QString currentFile() const;
    virtual quint64 fileBytesWritten() const;
    virtual quint64 fileBytesTotal() const;
    virtual quint64 transferBytes() const;
    virtual quint32 elapsedSeconds() const;
    virtual quint32 remainingSeconds() const;
    virtual float progress() const;
    virtual quint64 currentRate() const;
    virtual QList<quint64> rateHistory() const;
    virtual quint32 bandwidthMeasurement() const;

    virtual QString host() const;
    virtual int sshPort() const;
    virtual int udpPort() const;
    virtual int direction() const;
    virtual QString user() const;
    virtual QString password() const;
    virtual QString filePassphrase() const;
    virtual int authMode() const;
    virtual int urlAuthParam() const;
    virtual bool isPublicKeyAuth() const;
    virtual QString token() const;
    virtual QString cookie() const;
    virtual int policy() const;
    virtual int priority() const;
    virtual quint32 targetRate() const;
    virtual quint32 minRate() const;
    virtual quint32 maxRate() const;
    virtual bool targetRateIsPercent() const;
    virtual bool minRateIsPercent() const;
    virtual bool lockPolicy() const;
    virtual bool lockTargetRate() const;
    virtual bool lockMinRate() const;
    virtual bool isLinkCapacityAuto() const;
    virtual quint32 linkCapacity() const;
    virtual bool autoDetectPathMtu() const;
    virtual quint16 datagramSize() const;
    virtual int cipher() const;
    virtual bool isSecure() const;
    virtual int resumeCheck() const;
    virtual bool createPath() const;
    virtual bool contentProtection() const;
    virtual bool httpFallback() const;
    virtual bool isHttpTransport() const;
    virtual int httpFallbackPort() const;
    virtual QString httpProxyHost() const;
    virtual int httpProxyPort() const;
    virtual QString httpUser() const;
    virtual QString httpPassword() const;
    virtual QString httpProxyUser() const;
    virtual QString httpProxyPassword() const;
    virtual QString proxyType() const;
    virtual QString proxyUser() const;
    virtual QString proxyPassword() const;
    virtual QString proxyHost() const;
    virtual int proxyPort() const;
    virtual void setHost(const QString& host);
    virtual void setSshPort(int port);
    virtual void setUdpPort(int port);
    virtual void setDirection(int direction);
    virtual void setCredentials(const QString& user, const QString& password);
    virtual void setFilePassphrase(const QString& passphrase);
    virtual void setAuthMode(int mode);
    virtual void setUrlAuthParam(int value);
    virtual void setPriority(int priority);
    virtual void setToken(const QString& token);
    virtual void setCookie(const QString& cookie);
    virtual void setPolicy(int policy);
    virtual void setLockPolicy(bool locked);
    virtual void setTargetRate(quint32 kbps);
    virtual void setLockTargetRate(bool locked);
    virtual void setMinRate(quint32 kbps);
    virtual void setLockMinRate(bool locked);
    virtual void setTargetRateIsPercent(bool isPercent);
    virtual void setMinRateIsPercent(bool isPercent);
    virtual void setMaxRate(quint32 kbps);
    virtual void setLinkCapacity(quint32 kbps);
    virtual void setAutoDetectPathMtu(bool automatic);
    virtual void setDatagramSize(quint16 size);
    virtual void setCipher(int cipher);
    virtual void setResumeCheck(int check);
    virtual void setCreatePath(bool create);
    virtual void setContentProtection(bool protect);
    virtual void setHttpFallback(bool fallback);
    virtual void setHttpFallbackPort(int port);
    virtual void setHttpProxyHost(const QString& host);
    virtual void setHttpProxyPort(int port);
    virtual void setHttpUser(const QString& user);
    virtual void setHttpPassword(const QString& password);
    virtual void setHttpProxyUser(const QString& user);
    virtual void setHttpProxyPassword(const QString& password);
    virtual void setProxyType(const QString& type);
    virtual void setProxyUser(const QString& user);
    virtual void setProxyPassword(const QString& password);
    virtual void setProxyHost(const QString& host);
    virtual void setProxyPort(int port);
    virtual void applyBandwidthCap(quint32 kbps);

    void attachMgmtConnection(QPointer<Bren::Kest::Mgr::KestmgrConnection> connection,
                              Bren::Kest::Mgr::KestmgrMessage* first) override;
    // True only for a socket that the run's engine process holds.
    bool isOwnEngine(const Bren::Kest::Mgr::KestmgrConnection& connection) const override;

    virtual void setWorkFolder(const QString& folder);
    virtual QString workFolder() const;
    virtual void setLogDir(const QString& folder);
    virtual QString logDir() const;
    virtual bool isAutoRate() const;
    virtual void setAutoRate(bool automatic);
    virtual QString userString() const;
    virtual void setUserString(const QString& userString);
    virtual QString tags() const;
    virtual void setTags(const QString& tags);
    virtual quint16 logLevel() const;
    virtual void setLogLevel(quint16 level);
    virtual QVariantList paths() const;
    void setPaths(const QVariantList& items);
    virtual QString destinationRoot() const;
    virtual void setDestinationRoot(const QString& root);
    virtual QString sourceRoot() const;
    virtual void setSourceRoot(const QString& root);

    virtual bool getResolvedPaths(const QString& sourceRoot, const QString& destinationRoot,
                                  QStringList& sources, QStringList& destinations);
    virtual bool getResolvedPaths(QStringList& sources, QStringList& destinations);
    virtual QString manifestFile() const;
    virtual void setManifestFile(const QString& file);
    virtual QStringList completedFiles(QString& text);
    virtual QString pathListFile();
    virtual QString destinationsFile() const;

    virtual QString sessionId() const;
    virtual void setSessionId(const QString& sessionId);

    virtual bool cleanup();
    virtual bool writeDestinationsFile();

    bool createPathFiles();
    static bool writeTextFile(const QString& path, const QString& text);
    // The manifest's completed files, one per line in text; what completedFiles reads, for
    // callers that must not touch the engine object (the encrypted-file check's pool thread).
    static QStringList readCompletedFiles(const QString& manifest, QString& text);
    // Writes the destinations text into the work folder, made private first; false for no text.
    static bool writeDestinationsText(const QString& workFolder, const QString& file,
                                      const QString& text);
    // The engine's environment: the agent's own without inherited BRENMAR_* entries, then the
    // run's secrets. httpUser and httpPassword are accepted and not used.
    static QStringList buildEnvironment(const QString& password, const QString& token,
                                        const QString& cookie, const QString& filePassphrase,
                                        const QString& proxyPassword, const QString& httpUser,
                                        const QString& httpPassword, const QString& httpProxyUser,
                                        const QString& httpProxyPassword);
    static QString testLoginArguments(const QString& host, int port, const QString& user,
                                      bool publicKey);

    // The engine program; the install tree's kestxfer unless tests or tools name another.
    QString engineProgram() const;
    void setEngineProgram(const QString& program);
    // For tests that speak for the engine from another process than the one started (their
    // own): sessions from that process count as the engine's. 0 restores the started engine.
    void setEngineProcessId(qint64 pid);
    // Time-outs, shortened by tests.
    int initTimeout() const;
    void setInitTimeout(int msecs);
    void setCancelTimeout(int msecs);

Q_SIGNALS:
    // The authenticator lives only during the emission.
    void authenticationRequired(QString host, quint16 port, QAuthenticator* authenticator);
    void authenticationFailure();
    void passphraseRequired(bool skippable);
    void transferProgress(float progress);
    void finished();
    void cancelled();
    void error();
    void stateChanged(int state);
    void ratesChanged(quint32 targetKbps, quint32 minKbps, Bren::Kest::Policy policy);
    void rateUpdated(quint32 kbps);
    void measuredBandwidth(quint32 down, quint32 up);
    void startRequested();
    void testCredentialsResult(bool success);

protected:
    virtual void onInit(Mgr::KestmgrMessage* message);
    virtual void onQuery(Mgr::KestmgrMessage* message);
    virtual void onSession(Mgr::KestmgrMessage* message);
    virtual void onNotification(Mgr::KestmgrMessage* message);
    virtual void onStats(Mgr::KestmgrMessage* message);
    virtual void afterStats();
    virtual void onFileStopped(Mgr::KestmgrMessage* message);
    virtual void onFileError(Mgr::KestmgrMessage* message);
    virtual void onErrorMessage(Mgr::KestmgrMessage* message);
    virtual void onDone(Mgr::KestmgrMessage* message);
    virtual void sendQueryResponse(quint16 version);
    virtual void sendRateMessage(quint16 version);
    virtual void sendCancelMessage(quint16 version);
    virtual void sendStartMessage(const QString& source, const QString& destination,
                                  quint16 version);
    virtual void sendDoneLingerMessage(quint16 version);
    virtual void sendDoneShutdownMessage(quint16 version);

    virtual void resetFileContext();
    virtual void updateRate(quint64 windowUsec);

    // Every state change goes through here: entering Cancelling arms the cancel time-out, which
    // then runs until the engine process ends, whatever the engine says meanwhile.
    void setState(int state);
    void armInitTimer();
    // A new run's figures and caches; counters and history carry over, as retries expect.
    void prepareRun();
    // Stops listening to the session and closes it; without a session, drops the registration
    // with the management server so that a late engine is refused.
    void releaseSession();
    // The engine's start failure reaches onProcessError.
    void watchProcessErrors(QProcess* process);
    // The program is handed over as it stands, never inside a command text, where a quote or a
    // blank in the install path would split it. The argument text is split by Qt's command-line
    // rule, which its quoting is written for.
    void startEngine(QProcess* process, const QString& program, const QString& arguments);
    // Both time-outs are single shots.
    void timerEvent(QTimerEvent* event) override;

    using RateSample = QPair<quint64, quint64>; // bytes, microseconds

    KestRequest _request;
    QProcess* _process = nullptr;
    QPointer<QProcess> _credentialsProcess;
    QString _userString;
    QString _sessionId;
    QString _manifestFile;
    QStringList _completedFiles;
    QString _destinationsText;
    QPointer<Mgr::KestmgrConnection> _session;
    // Plain timers, not QTimer objects: every stored transfer holds an engine, and most never run.
    QBasicTimer _initTimer;
    int _initTimeout = InitTimeoutMsecs;
    int _state = Idle;
    quint64 _transferBytes = 0;
    quint64 _elapsedUsec = 0;
    QString _currentFile;
    quint64 _fileSize = 0;
    quint64 _fileWritten = 0;
    QString _lastFile;
    QList<quint64> _rateHistory;
    QList<RateSample> _rateSamples;
    quint64 _currentRate = 0;
    int _errorCode = 0;
    QString _errorDescription;
    bool _contentEncrypted = false;
    QString _filePassphrase;
    bool _passphraseSkipped = false;
    bool _httpTransport = false;
    bool _secure = false;
    bool _autoRate = true;
    int _priority = 2;
    QString _tags;
    quint16 _logLevel = 0;
    QString _pathListFile;
    int _listType = 0;

    QBasicTimer _cancelTimer;
    int _cancelTimeout = CancelTimeoutMsecs;
    // Starts asked for and not yet run from the event loop; a cancel withdraws them.
    int _startsPending = 0;
    // Set while the management server holds a registration of this run.
    bool _registered = false;
    QString _engineProgram;
    qint64 _engineProcessId = 0;
    // The manifest cache may be filled from any thread.
    mutable QMutex _manifestMutex;

private Q_SLOTS:
    virtual void onMgmtMessageReceived(Bren::Kest::Mgr::KestmgrConnection* connection,
                                       Bren::Kest::Mgr::KestmgrMessage* message);
    virtual void onMgmtDisconnected(Bren::Kest::Mgr::KestmgrConnection* connection);
    virtual void onStartRequested();
    virtual void onProcessError(QProcess::ProcessError error);
    virtual void onInitTimeout();
    virtual void onCancellingTimeout();
    virtual void onTestCredentialsFinished(int exitCode, QProcess::ExitStatus status);

private:
    // Emits stateChanged; false when a receiver removed this object meanwhile (a prompt's nested
    // event loop can), and the caller must return at once.
    bool reportState();
    void dispatch(Mgr::KestmgrMessage* message);
    void dispatchStats(Mgr::KestmgrMessage* message);
    void dispatchStop(Mgr::KestmgrMessage* message);
    void dispatchFileError(Mgr::KestmgrMessage* message);
    bool isAboutCurrentFile(Mgr::KestmgrMessage* message) const;
    void failWithoutCleanup(int code, const QString& description);
    void detachSession();
    QProcess* newCredentialsProcess();
    // Ends a test login that may still run, without letting it report.
    void stopCredentialsProcess();
};

// The only way to make an engine transfer; the caller owns it.
KestTransfer* createKestTransfer(const KestRequest& request);

} // namespace Kest
} // namespace Bren
