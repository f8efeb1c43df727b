#pragma once

#include <transfer/AbstractFileTransfer.h>

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/Policy.h>

#include <QPointer>

namespace Brenmar {
namespace Transfer {

// The file transfer over one engine run, which it owns. It forwards to the engine, converts
// rates between the engine's kilobits and the framework's bits per second, translates policy
// words and caps requested rates at the network capacity and the bandwidth cap.
class KestFileTransfer : public AbstractFileTransfer
{
    Q_OBJECT
public:
    // Policy words as the framework reads them back.
    static const QString FixedPolicyWord;
    static const QString FairPolicyWord;
    static const QString TricklePolicyWord;

    // Over a new engine built from a default request.
    explicit KestFileTransfer(QObject* parent = nullptr);
    // Over the given engine, which the file transfer takes over.
    explicit KestFileTransfer(Bren::Kest::KestTransfer* engine, QObject* parent = nullptr);
    ~KestFileTransfer() override;

    void start() override;
    void stop() override;
    void proceedWithCredentials(const QString& user, const QString& password) override;
    void proceedWithPassphrase(const QString& passphrase) override;
    void setOptions(const QHash<QString, QString>& options) override;
    void setToken(const QString& token) override;
    int state() const override;
    QString host() const override;
    quint16 hostPort() const override;
    quint64 calculatedRate() const override;
    quint64 bytesWritten() const override;
    quint64 bytesExpected() const override;
    quint64 elapsedUsec() const override;
    quint64 remainingUsec() const override;
    QList<quint64> rateSamples() const override;
    bool isDownload() const override;
    bool isUpload() const override;
    bool isRetryable() const override;
    bool isResumable() const override;
    int errorCode() const override;
    QString errorDescription() const override;

    virtual void setKesttransfer(QPointer<Bren::Kest::KestTransfer> engine);
    virtual void setRequest(const Bren::Kest::KestRequest& request);
    virtual void fail(int code, const QString& description);
    virtual Bren::Kest::KestRequest request() const;

    Bren::Kest::KestTransfer* kesttransfer() const;
    void setHost(const QString& host);
    quint64 networkCapacity() const;
    void setNetworkCapacity(quint64 bps);
    quint64 bandwidthCap() const;
    quint64 targetRate() const;
    quint64 minimumRate() const;
    Bren::Kest::Policy kestPolicy() const;
    QString policy() const;
    void setKestPolicy(Bren::Kest::Policy policy);
    void setPolicy(const QString& word);
    void setTargetRate(quint64 bps);
    void setMinimumRate(quint64 bps);
    void setTargetRatePct(bool isPercent);
    void setMinimumRatePct(bool isPercent);
    void setBwCap(quint64 bps);
    // Whether requested passes unchanged; granted receives the rate that may be used.
    bool limitRate(quint64 requested, quint64* granted) const;
    void requirePassphrase();
    void sendRate();
    bool isTargetRatePct() const;
    bool isMinimumRatePct() const;
    bool isPolicyLocked() const;
    bool isTargetRateLocked() const;
    bool isMinimumRateLocked() const;

Q_SIGNALS:
    void passphraseRequired(bool skippable);
    void ratesChanged(quint64 target, quint64 minimum, Bren::Kest::Policy policy);
    void measuredBandwidth(quint64 down, quint64 up);

private Q_SLOTS:
    void onAuthenticationRequired(QString hostname, quint16 port, QAuthenticator* authenticator);
    void onAuthenticationFailure();
    void onPassphraseRequired(bool skippable);
    void onTransferProgress(float progress);
    void onFinished();
    void onCancelled();
    void onError();
    void onStateChanged(int state);
    void onRatesChanged(quint32 targetKbps, quint32 minimumKbps, Bren::Kest::Policy policy);
    void onMeasuredBandwidth(quint32 downKbps, quint32 upKbps);
    void onRateCheckTimer();

private:
    QPointer<Bren::Kest::KestTransfer> _kesttransfer;
    quint64 _networkCapacity = 0;
    quint64 _measuredBandwidth = 0;
};

} // namespace Transfer
} // namespace Brenmar
