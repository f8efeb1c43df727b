#pragma once

#include "ProxySettings.h"

namespace Ux {
namespace Net {

// The proxy preferences of the user's Firefox profile: the first profile folder, in name order,
// under $HOME/.mozilla/firefox/ that holds a prefs.js.
class FirefoxProxySettings : public ProxySettings
{
    Q_OBJECT
public:
    // Values of "network.proxy.type" that mean something here.
    enum { TypeNotRead = -1, TypeManual = 1 };

    FirefoxProxySettings();

    QNetworkProxy proxy(QNetworkProxy::ProxyType requested) override;

    static QString profilesFolder();
    // The file that was read, or tried.
    QString prefsPath() const { return _prefsPath; }

private:
    static QString findPrefsPath();
    bool readPreferences();
    void applyPreference(const QByteArray& key, const QString& value);

    QString _prefsPath;
    int _proxyType = TypeNotRead;
    QString _httpProxyHost;
    quint16 _httpProxyPort = 0;
    QString _socksProxyHost;
    quint16 _socksProxyPort = 0;
};

} // namespace Net
} // namespace Ux
