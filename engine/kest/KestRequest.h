#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariantList>

namespace Bren {
namespace Kest {

// The keys of one path item; the transfer property map and the path resolution use the same.
extern const QString PathSourceKey;      // "source"
extern const QString PathDestinationKey; // "destination"

// The parameter set of one engine run. A value type although it is a QObject: the engine transfer
// keeps its own copy. Every field sits behind a lock, so that a request may be read from any
// thread. The lock is not recursive: the combined setters and
// applyBandwidthCap touch the fields directly instead of calling other accessors.
class KestRequest : public QObject
{
    Q_OBJECT
public:
    KestRequest();
    KestRequest(const KestRequest& other);
    KestRequest& operator=(const KestRequest& other);
    ~KestRequest() override;

    QString workFolder() const;
    void setWorkFolder(const QString& folder);
    QString logDir() const;
    void setLogDir(const QString& folder);

    // Text setters marked "cut" store the text before its first NUL, so that no NUL reaches the
    // engine's command line; the others store the text unchanged.
    QString host() const;
    void setHost(const QString& host); // cut
    QString destinationRoot() const;
    void setDestinationRoot(const QString& root);
    QString sourceRoot() const;
    void setSourceRoot(const QString& root);
    QString user() const;
    void setUser(const QString& user); // cut
    QString password() const;
    void setPassword(const QString& password);
    QString token() const;
    void setToken(const QString& token); // cut
    QString cookie() const;
    void setCookie(const QString& cookie); // cut
    QString httpProxyHost() const;
    void setHttpProxyHost(const QString& host); // cut
    QString httpUser() const;
    void setHttpUser(const QString& user); // cut
    QString httpPassword() const;
    void setHttpPassword(const QString& password);
    QString httpProxyUser() const;
    void setHttpProxyUser(const QString& user); // cut
    QString httpProxyPassword() const;
    void setHttpProxyPassword(const QString& password);
    QString proxyType() const;
    void setProxyType(const QString& type); // lower-cased, then cut
    QString proxyUser() const;
    void setProxyUser(const QString& user); // cut
    QString proxyPassword() const;
    void setProxyPassword(const QString& password);
    QString proxyHost() const;
    void setProxyHost(const QString& host); // cut

    int sshPort() const;
    void setSshPort(int port);
    int udpPort() const;
    void setUdpPort(int port);
    // 0 download, 1 upload.
    int direction() const;
    void setDirection(int direction);
    // 0 password, 1 public key.
    int authMode() const;
    void setAuthMode(int mode);
    bool isPublicKeyAuth() const;
    // The URL's "auth": 0 yes, 1 no, 2 not given.
    int urlAuthParam() const;
    void setUrlAuthParam(int value);

    // A Bren::Kest::Policy: 0 fixed, 1 fair, 2 trickle.
    int policy() const;
    void setPolicy(int policy);
    void setPolicy(int policy, bool locked);
    // Rates in kbps, or percentages of the available bandwidth while their flag is set.
    quint32 targetRate() const;
    void setTargetRate(quint32 rate);
    void setTargetRate(quint32 rate, bool isPercent, bool locked);
    quint32 minRate() const;
    void setMinRate(quint32 rate);
    void setMinRate(quint32 rate, bool isPercent, bool locked);
    quint32 maxRate() const;
    void setMaxRate(quint32 rate);
    bool targetRateIsPercent() const;
    void setTargetRateIsPercent(bool isPercent);
    bool minRateIsPercent() const;
    void setMinRateIsPercent(bool isPercent);
    bool lockPolicy() const;
    void setLockPolicy(bool locked);
    bool lockTargetRate() const;
    void setLockTargetRate(bool locked);
    bool lockMinRate() const;
    void setLockMinRate(bool locked);
    // Turns percentage rates into kbps of capKbps, then keeps minRate <= targetRate <= capKbps.
    void applyBandwidthCap(quint32 capKbps);

    // Nothing sets this flag; copies carry it.
    bool isLinkCapacityAuto() const;
    quint32 linkCapacity() const;
    void setLinkCapacity(quint32 kbps);
    bool autoDetectPathMtu() const;
    void setAutoDetectPathMtu(bool automatic);
    quint16 datagramSize() const;
    void setDatagramSize(quint16 size);
    // 0 none, 1 AES-128.
    int cipher() const;
    void setCipher(int cipher);
    // 0 none, 1 attributes, 2 sparse, 3 full.
    int resumeCheck() const;
    void setResumeCheck(int check);
    bool createPath() const;
    void setCreatePath(bool create);
    bool contentProtection() const;
    void setContentProtection(bool protect);
    bool httpFallback() const;
    void setHttpFallback(bool fallback);
    int httpFallbackPort() const;
    void setHttpFallbackPort(int port);
    int httpProxyPort() const;
    void setHttpProxyPort(int port);
    int proxyPort() const;
    void setProxyPort(int port);

    // Items are maps with "source" and "destination".
    QVariantList paths() const;
    // Appends both texts unchanged; both keys are always present.
    void addPath(const QString& source, const QString& destination);
    // Cuts non-empty sources and destinations at NUL; drops items that are not maps or are empty.
    void setPaths(const QVariantList& items);

private:
    struct Fields
    {
        QString workFolder;
        QString logDir;
        QString host;
        int sshPort = 22;
        int udpPort = 33001;
        int direction = 0;
        QVariantList paths;
        QString destinationRoot;
        QString sourceRoot;
        int urlAuthParam = 0;
        int authMode = 0;
        QString user;
        QString password;
        QString token;
        QString cookie;
        int policy = 1;
        quint32 targetRate = 0;
        quint32 minRate = 0;
        quint32 maxRate = 0;
        bool targetRateIsPercent = false;
        bool minRateIsPercent = false;
        bool lockPolicy = false;
        bool lockTargetRate = false;
        bool lockMinRate = false;
        bool linkCapacityAuto = false;
        quint32 linkCapacity = 0;
        bool autoDetectPathMtu = true;
        quint16 datagramSize = 1492;
        int cipher = 0;
        int resumeCheck = 2;
        bool createPath = false;
        bool contentProtection = false;
        bool httpFallback = false;
        int httpFallbackPort = 0;
        QString httpProxyHost;
        int httpProxyPort = 0;
        QString httpUser;
        QString httpPassword;
        QString httpProxyUser;
        QString httpProxyPassword;
        QString proxyType;
        QString proxyUser;
        QString proxyPassword;
        QString proxyHost;
        int proxyPort = 0;
    };

    template <typename T>
    T get(T Fields::*field) const;
    template <typename T>
    void set(T Fields::*field, const T& value);
    void setCut(QString Fields::*field, const QString& value);

    Fields _fields;
    mutable QReadWriteLock _lock;
};

} // namespace Kest
} // namespace Bren
