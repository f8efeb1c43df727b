#pragma once

#include "services/Password.h"
#include "transfers/TransferPropertyMap.h"

#include <transfer/IManagedTransfer.h>
#include <transfer/ITransferManager.h>
#include <transfer/KestFileTransfer.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QAuthenticator;

namespace Skylet {

// One transfer as the application sees it: it wraps one file transfer (which owns one engine),
// maps the engine's states onto its own, keeps its times, credentials and counters, re-emits
// the engine's events, and is the framework's managed transfer.
//
// The name clashes with the framework's namespace Brenmar::Transfer: framework names are always
// written in full.
class Transfer : public QObject, public Brenmar::Transfer::IManagedTransfer
{
    Q_OBJECT

public:
    enum State {
        Unconnected = 0,
        Initiating = 1,
        Transferring = 2,
        Retrying = 3,
        Stopped = 4,
        Finished = 5,
        Failed = 6,
        Queued = 7,
        Removed = 8,
        Stopping = 9
    };

    // The engine's authentication failure; every credential problem fails a transfer with it.
    static constexpr int AUTHENTICATION_ERROR = 19;
    static constexpr int MAX_CRED_ATTEMPTS = 3;
    // The longest clear password a credential update takes.
    static constexpr int MAX_PASSWORD_LENGTH = Password::MAX_PASS_LENGTH - 1;

    Transfer();
    // Over a file transfer made elsewhere; the engine's user string becomes transferId as given.
    Transfer(QPointer<Brenmar::Transfer::KestFileTransfer> fileTransfer, QString transferId,
             QString appId);
    ~Transfer() override;

    virtual quint64 monitorMaximumRate(quint64 rate);
    virtual QString stateString();
    virtual QString previousStateString();
    virtual QString stateString(int state);
    virtual void setState(int state, bool emitSignal);
    virtual void setPreviousState(int state);
    virtual bool setStateFromString(QString text);
    virtual bool setPrevStateFromString(QString text);
    virtual int previousState();
    virtual void fail(int code, QString description);
    virtual bool isDownload();
    virtual bool isUpload();
    virtual bool setDirection(int direction);
    virtual bool setOperation(QString operation);
    virtual int direction();
    virtual QString operation();
    virtual QString encryptionCipher();
    virtual void setEncryptionCipher(QString cipher);
    virtual QString policy();
    virtual void setPolicy(QString policy);
    virtual QString authenticationMethod();
    virtual void setAuthenticationMethod(QString method);
    virtual QString resumeCheck();
    virtual bool setResumeCheck(QString check);
    virtual void SetTargetRate(quint64 bps, bool checkMode);
    virtual void proceedWithCredentials(Skylet::Password credentials);
    virtual void proceedWithPassphrase(const QString& passphrase);
    virtual void proceedWithoutCredentials();
    virtual void requirePassphrase();
    virtual QPointer<Brenmar::Transfer::KestFileTransfer> fileTransfer();
    virtual QString title();
    virtual QString transferId();
    virtual void setTransferId(QString id);
    virtual QString appId();
    virtual void setAppId(QString appId);
    // The file transfer's current rate history, which also becomes the transfer's own list.
    virtual QList<quint64> rateSamples();
    virtual void setRateSamples(QList<quint64> samples);
    virtual qint64 addedTime();
    virtual QString addedTimeString();
    virtual void setAddedTime(qint64 msecs);
    virtual qint64 startTime();
    virtual QString startTimeString();
    virtual void setStartTime(qint64 msecs);
    virtual qint64 modifiedTime();
    virtual QString modifiedTimeString();
    virtual void setModifiedTime(qint64 msecs);
    virtual qint64 endTime();
    virtual QString endTimeString();
    virtual void setEndTime(qint64 msecs);
    virtual int priority();
    virtual void setPriority(int priority);
    virtual QString host();
    virtual QString passphrase();
    virtual QString scrambledPassphrase();
    virtual void setPassphrase(QString passphrase);
    virtual void setScrambledPassphrase(QString scrambled);
    virtual Skylet::Password credentials();
    // Takes the credentials' password from its stored form, unless it is the stored form of the
    // password this transfer already holds in clear.
    virtual void setCredentials(Skylet::Password credentials);
    virtual bool hasError();
    virtual QString errorDescription();
    virtual bool updateCredentials(QVariantMap request, QString* error);
    // Runs the transfer again when the framework's queue gives it a place; a queued one waits on.
    virtual void resume();
    virtual void setTransferInputMap(QVariantMap map);
    virtual QVariantMap transferInputMap();
    virtual void setIterationToken(quint64 token);
    virtual quint64 iterationToken();
    // The local file or folder to reveal in the file viewer.
    virtual QString explorePath();
    virtual float progress();
    virtual bool allowDialogs();
    virtual void setAllowDialogs(bool allow);
    virtual QString backLink();
    virtual void setBackLink(QString link);
    virtual QString apiVersion();
    virtual void setApiVersion(QString version);
    virtual bool useAbsoluteDestinationPath();
    virtual void setUseAbsoluteDestinationPath(bool use);
    virtual void disconnectAll();
    virtual void testCredentials();
    virtual bool autoRate();
    virtual void setAutoRate(bool automatic);
    virtual bool canRetryCredAttempt();
    virtual void incrementCredAttempt();
    virtual void resetCredAttempts();
    // Applies a record to a transfer just constructed; validate refuses one that does not
    // describe a whole transfer. What was applied before a refusal stays applied.
    virtual bool deSerialize(TransferPropertyMap map, bool validate);
    // The whole record, secrets only in their scrambled form.
    virtual TransferPropertyMap propertyMap() const;
    virtual bool checkValid();
    // Whether no root or path climbs out of its root or holds a line break; *error says which
    // refused first.
    virtual bool validatePaths(QString* error);
    virtual void setUrlAuthParam(QString value);

    QString urlAuthParam();
    // The credentials with the password as the user or the page gave it: the engine gets exactly
    // this text, and the credentials keep its stored form.
    void setCredentials(Skylet::Password credentials, const QString& clearPassword);
    // Whether the three rates fit together and under the user's limit; *error names the first
    // conflict.
    bool checkRates(quint64 minimum, quint64 cap, quint64 target, QString* error);
    // A web page's rate change: all of it, sent to a running engine at once, or none of it.
    bool modifyRates(QVariantMap options, QString* error);
    void setStoreCredentials(bool store);
    void updateWorkFolder();
    // Removes the engine's work folder, but only when it is this transfer's own one.
    static bool removeWorkFiles(QPointer<Skylet::Transfer> transfer);

    // The texts the encrypted-file check needs, taken on the GUI thread: the check then runs on
    // a pool thread without touching the transfer or its engine, which a removal may destroy.
    struct EncryptedFilesSnapshot
    {
        QString workFolder;
        QString manifestFile;
        QString destinationsFile;
    };
    EncryptedFilesSnapshot encryptedFilesSnapshot();
    // The check over a snapshot alone: safe on any thread. Writes the destinations file when
    // it is missing.
    static bool checkEncryptedFiles(const EncryptedFilesSnapshot& snapshot);
    // The same on the GUI thread, for a transfer that may be gone.
    static bool hasEncryptedFiles(QPointer<Skylet::Transfer> transfer);
    static TransferPropertyMap defaultPropertyMap();
    // Builds the process-wide default map unless it is built already.
    static void ensureDefaultPropertyMap();

    int state() override;
    void start() override;
    void stop() override;
    bool isRetryable() override;
    void setManager(Brenmar::Transfer::ITransferManager* manager) override;
    void wasQueued() override;
    void willRetry(int attemptsLeft, int intervalSeconds) override;
    void retryTimerDidTick(int secondsLeft) override;

Q_SIGNALS:
    // The authenticator lives only during the emission.
    void authenticationRequired(QString hostname, quint16 port, QAuthenticator* authenticator);
    void authenticationFailure();
    void stateChanged(int state);
    void ratesChanged();
    void transferProgress(float progress);
    void passphraseRequired(bool skippable);
    void measuredBandwidth(quint64 down, quint64 up);
    void testCredentialsResult(bool success);
    void retryTimerTick(int secondsLeft);

public Q_SLOTS:
    void onAuthenticationRequired(QString hostname, quint16 port, QAuthenticator* authenticator);
    void onAuthenticationFailure();
    void onStateChanged(int engineState);
    void onManagedStateChanged(int state);
    void onTransferProgress(float progress);
    void onFinished();
    void onError();
    void onRateUpdated(quint32 kps);
    void onPassphraseRequired(bool skippable);
    void onMeasuredBandwidth(quint64 down, quint64 up);
    void onTestCredentialsResult(bool success);

protected:
    // Only the constructors call it, with the file transfer they have just stored.
    virtual void setFileTransfer(QPointer<Brenmar::Transfer::KestFileTransfer> fileTransfer);

private:
    class RecordReader;

    Bren::Kest::KestTransfer* engine() const;
    // The reading steps of deSerialize; the two that can refuse the record say so.
    void readIdentity(const RecordReader& record);
    void readAccess(const RecordReader& record);
    bool readPaths(const RecordReader& record, bool validate);
    bool readCredentials(const RecordReader& record, bool validate);
    void readEngineOptions(const RecordReader& record);
    void readRates(const RecordReader& record);
    void readAttributes(const RecordReader& record);
    // Start's retry counters and the tags text it hands the engine.
    void loadRetryCounters();
    quint64 retryBudget() const;
    QString tagsText();
    // The clear form of a credential's password: the one held when the credential carries the
    // held password's stored form, else the unscramble of its stored form.
    QString clearPasswordOf(const Skylet::Password& credentials) const;
    // Saves the credentials among the remembered passwords while the store flag is set.
    void storeProvedCredentials(bool clearFlag);
    QString workFolderFor(const QString& id) const;

    int _state = Unconnected;
    int _previousState = Unconnected;
    QVariantMap _transferInputMap;
    QPointer<Brenmar::Transfer::KestFileTransfer> _fileTransfer;
    Skylet::Password _credentials;
    // The credentials' password in clear, as given; the engine gets this, never the unscramble
    // of the stored form, which not every text survives. Empty exactly when the stored form is.
    QString _password;
    bool _storeCredentials = false;
    float _progress = 0.0f;
    QList<quint64> _rateSamples;
    QString _appId;
    qint64 _addedTime = 0;
    qint64 _startTime = 0;
    qint64 _modifiedTime = 0;
    qint64 _endTime = 0;
    QString _backLink;
    quint64 _iterationToken = 0;
    int _maxCredAttempts = MAX_CRED_ATTEMPTS;
    Brenmar::Transfer::ITransferManager* _manager = nullptr;
    int _credAttempts = 0;
    bool _allowDialogs = true;
    QString _apiVersion = QStringLiteral("");
    bool _freshStart = true;
    int _retryAttemptsLeft = 0;
    int _retryInterval = 0;
    bool _useAbsoluteDestinationPath = false;
    // A start abandons a running credential test, whose answer is then ignored: the run's own
    // login decides.
    enum class CredentialTest { None, Running, Abandoned };
    CredentialTest _credentialTest = CredentialTest::None;
    // The engine was asked to start and has not reported the start yet. A refused login that
    // was answered with other credentials is then still the same run, and its failure report
    // leaves it with the framework.
    bool _engineRestartPending = false;
    // The framework answered the last failure with a retry countdown.
    bool _retryAnnounced = false;
};

} // namespace Skylet
