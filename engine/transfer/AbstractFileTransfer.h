#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QAuthenticator;

namespace Brenmar {
namespace Transfer {

// A file transfer as the application sees it, whatever moves the bytes. Rates are bits per
// second; elapsedUsec and remainingUsec give whole seconds despite their names.
class AbstractFileTransfer : public QObject
{
    Q_OBJECT
public:
    explicit AbstractFileTransfer(QObject* parent = nullptr);

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void proceedWithCredentials(const QString& user, const QString& password) = 0;
    virtual void proceedWithPassphrase(const QString& passphrase) = 0;
    virtual void setOptions(const QHash<QString, QString>& options) = 0;
    virtual void setToken(const QString& token) = 0;
    virtual int state() const = 0;
    virtual QString host() const = 0;
    virtual quint16 hostPort() const = 0;
    virtual quint64 calculatedRate() const = 0;
    virtual quint64 bytesWritten() const = 0;
    virtual quint64 bytesExpected() const = 0;
    virtual quint64 elapsedUsec() const = 0;
    virtual quint64 remainingUsec() const = 0;
    virtual QList<quint64> rateSamples() const = 0;
    virtual bool isDownload() const = 0;
    virtual bool isUpload() const = 0;
    virtual bool isRetryable() const = 0;
    virtual bool isResumable() const = 0;
    virtual int errorCode() const = 0;
    virtual QString errorDescription() const = 0;

Q_SIGNALS:
    // The authenticator lives only during the emission.
    void authenticationRequired(QString hostname, quint16 port, QAuthenticator* authenticator);
    void authenticationFailure();
    void stateChanged(int state);
    void transferProgress(float progress);
    void finished();
    void error();
};

} // namespace Transfer
} // namespace Brenmar
