/*
 * Finds a Firefox prefs.js, reads its proxy preferences once during construction and answers proxy
 * requests from the stored values. Each line is split into a key and a value by parsePrefLine, and
 * applyPreference keeps the five keys it knows. The proxy type then decides whether the stored
 * hosts and ports are used at all. Later changes to the file are not seen by an existing object.
 */
#include "FirefoxProxySettings.h"

#include <QDir>
#include <QFile>

namespace Ux {
namespace Net {

namespace {

const QByteArray prefPrefix = "user_pref(";
const QByteArray keyEnd = ", ";
const QByteArray valueEnd = ");";

// Keys are compared with their quotes, as they stand in the file.
const QByteArray typeKey = "\"network.proxy.type\"";
const QByteArray httpHostKey = "\"network.proxy.http\"";
const QByteArray httpPortKey = "\"network.proxy.http_port\"";
const QByteArray socksHostKey = "\"network.proxy.socks\"";
const QByteArray socksPortKey = "\"network.proxy.socks_port\"";

// A port is a decimal 0-65535; anything else reads as 0.
quint16 toPort(const QString& text)
{
    // Text that is empty, negative or not a number clears ok, and "70000" fails the range check;
    // both give 0.
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    return ok && port <= 65535 ? quint16(port) : 0;
}

// One line of prefs.js: false when it holds no user_pref(key, value); pair.
bool parsePrefLine(const QByteArray& line, QByteArray* key, QByteArray* value)
{
    // The line user_pref("network.proxy.http_port", 8080); gives the key "network.proxy.http_port"
    // with its quotes and the value 8080.
    const qsizetype prefix = line.indexOf(prefPrefix);
    if (prefix < 0)
        return false;
    const qsizetype keyStart = prefix + prefPrefix.size();
    const qsizetype keyStop = line.indexOf(keyEnd, keyStart);
    if (keyStop < 0)
        return false;
    const qsizetype valueStart = keyStop + keyEnd.size();
    const qsizetype valueStop = line.indexOf(valueEnd, valueStart);
    if (valueStop < 0)
        return false;
    *key = line.mid(keyStart, keyStop - keyStart);
    *value = line.mid(valueStart, valueStop - valueStart);
    // String values are quoted and numbers are bare, so a quote is removed only where there is
    // one.
    if (value->startsWith('"'))
        value->remove(0, 1);
    if (value->endsWith('"'))
        value->chop(1);
    return true;
}

} // namespace

// The path has to be set before the body runs, because readPreferences opens it.
FirefoxProxySettings::FirefoxProxySettings()
    : _prefsPath(findPrefsPath())
{
    // An unreadable file leaves the type unread, which answers DefaultProxy.
    readPreferences();
}

QString FirefoxProxySettings::profilesFolder()
{
    return QDir::homePath() + QStringLiteral("/.mozilla/firefox/");
}

QString FirefoxProxySettings::findPrefsPath()
{
    const QString folder = profilesFolder();
    const QStringList profiles =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& profile : profiles) {
        const QString prefs = folder + profile + QStringLiteral("/prefs.js");
        if (QFile::exists(prefs))
            return prefs;
    }
    // The folder itself cannot be read as a file.
    return folder;
}

bool FirefoxProxySettings::readPreferences()
{
    QFile file(_prefsPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        QByteArray key;
        QByteArray value;
        // A line that does not parse is skipped and reading goes on; when a key is repeated, its
        // last line wins.
        if (parsePrefLine(file.readLine(), &key, &value))
            applyPreference(key, QString::fromUtf8(value));
    }
    return true;
}

void FirefoxProxySettings::applyPreference(const QByteArray& key, const QString& value)
{
    if (key == typeKey) {
        bool ok = false;
        const int type = value.toInt(&ok, 10);
        // A type that is not a number becomes 0, not TypeNotRead, so proxy() then answers NoProxy
        // instead of DefaultProxy.
        _proxyType = ok ? type : 0;
    } else if (key == httpHostKey) {
        _httpProxyHost = value;
    } else if (key == httpPortKey) {
        _httpProxyPort = toPort(value);
    } else if (key == socksHostKey) {
        _socksProxyHost = value;
    } else if (key == socksPortKey) {
        _socksProxyPort = toPort(value);
    }
}

QNetworkProxy FirefoxProxySettings::proxy(QNetworkProxy::ProxyType requested)
{
    // This also covers a file that was read but has no type line, even if it names hosts.
    if (_proxyType == TypeNotRead)
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (_proxyType != TypeManual)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    switch (requested) {
    case QNetworkProxy::HttpProxy:
        // A host or port that was not read is passed on as an empty string or 0.
        return QNetworkProxy(QNetworkProxy::HttpProxy, _httpProxyHost, _httpProxyPort);
    case QNetworkProxy::Socks5Proxy:
        return QNetworkProxy(QNetworkProxy::Socks5Proxy, _socksProxyHost, _socksProxyPort);
    // Under a manual setup, requests for other proxy types get no proxy.
    default:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
}

} // namespace Net
} // namespace Ux
