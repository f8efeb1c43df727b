#pragma once

#include "KestRequest.h"
#include "KestUrlParts.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace Bren {
namespace Kest {

// A transfer URL of the "kest" scheme: server, ports and login in the authority, the engine
// parameters in the query. The "kest" form is written plainly: its path keeps percent escapes
// (each "%20" reads as a blank), a "#" belongs to the path and a query after it still counts;
// user, password and query values are percent-decoded once and "+" stays a plus.
// Every query-based reading goes through queryItemValue, so a subclass changes them all.
class KestUrl : public QObject
{
    Q_OBJECT
public:
    explicit KestUrl(const QString& text);
    explicit KestUrl(const KestUrlParts& parts);

    virtual QString host() const;
    virtual int sshPort() const;
    virtual quint16 udpPort() const;
    virtual QString user() const;
    // "_public-key_" whenever isPublicKeyAuth.
    virtual QString password() const;
    // No password in the URL and "auth" is "no" or "false".
    virtual bool isPublicKeyAuth() const;
    // "auth": 0 yes, 1 no, 2 anything else.
    virtual int urlAuthParam() const;
    virtual bool isAuthRequested() const;
    virtual QString path() const;
    virtual quint16 version() const;
    virtual QString token() const;
    virtual QString cookie() const;
    virtual int policy() const;
    virtual quint32 targetRate() const;
    virtual bool targetRateIsPercent() const;
    virtual quint32 minRate() const;
    virtual bool minRateIsPercent() const;
    virtual quint32 maxRate() const;
    virtual bool lockPolicy() const;
    virtual bool lockTargetRate() const;
    virtual bool lockMinRate() const;
    virtual bool isLinkCapacityAuto() const;
    virtual quint32 linkCapacity() const;
    virtual bool isPathMtuAuto() const;
    virtual quint16 pathMtu() const;
    virtual int cipher() const;
    virtual int resumeCheck() const;
    virtual bool createPath() const;
    virtual bool contentProtection() const;
    virtual bool httpFallback() const;
    virtual quint16 httpFallbackPort() const;
    // Carries the credentials: never log it without QUrl::RemoveUserInfo.
    virtual QString toString(QUrl::FormattingOptions options = QUrl::None) const;
    // Login, rates and options of the URL; direction, paths, roots and proxies stay default.
    virtual KestRequest toRequest() const;
    // The first item of that name, decoded; "" when absent.
    virtual QString queryItemValue(const QString& name) const;

protected:
    const KestUrlParts& parts() const { return _url; }

private:
    // A rate with an optional trailing "p" for a percentage.
    quint32 rateValue(const QString& name, bool* isPercent) const;
    bool isYes(const QString& name) const;

    KestUrlParts _url;
};

// The scheme of text is exactly "kest", "kesto" or "keste".
bool isKestUrl(const QString& text);
// A new URL object owned by the caller, or null for another scheme or an undecodable "kesto".
KestUrl* createKestUrl(const QString& text);

} // namespace Kest
} // namespace Bren
