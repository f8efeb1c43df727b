#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QSettings;

namespace Skylet {

class ISettingsImportDelegate;

// The user's settings: one key-to-value map, loaded once from the database and written back
// whole on every change. The static accessors below read and write single keys with their
// defaults, caps and setter rules.
class Settings
{
public:
    enum LogLevel { Info = 0, Debug = 1, Trace = 2 };
    enum RemoveMode { Manual = 0, Complete = 1, Quit = 2 };
    enum BandwidthUnit { Kbps = 0, Mbps = 1, Gbps = 2 };
    enum RetryUnit { Seconds = 0, Minutes = 1, Hours = 2 };
    enum KestProxyType { Dnat = 0, Dnats = 1 };

    static const QString LOGGING_LEVEL;
    static const QString TRANSFERS_OPEN_ON_BEGIN;
    static const QString TRANSFERS_CLOSE_ON_COMPLETE;
    static const QString TRANSFERS_REMOVE_MODE;
    static const QString TRANSFERS_QUEUE;
    static const QString TRANSFERS_MAX_CONCURRENT;
    static const QString TRANSFERS_ITERATION_TOKEN;
    static const QString DOWNLOADS_DEFAULT_DIR;
    static const QString DOWNLOADS_LAST_SAVED_DIR;
    static const QString DOWNLOADS_PROMPT_FOR_DIR;
    static const QString CONNECTION_LIMIT_DOWNLOAD;
    static const QString CONNECTION_LIMIT_DOWNLOAD_UNIT;
    static const QString CONNECTION_LIMIT_UPLOAD;
    static const QString CONNECTION_LIMIT_UPLOAD_UNIT;
    static const QString CONNECTION_LIMIT_DOWNLOAD_ENABLE;
    static const QString CONNECTION_LIMIT_UPLOAD_ENABLE;
    static const QString PROXY_PROVIDER;
    static const QString PROXY_HTTP_USER;
    static const QString PROXY_HTTP_PASSWORD;
    static const QString PROXY_HTTP_PROXY_USER;
    static const QString PROXY_HTTP_PROXY_PASSWORD;
    static const QString PROXY_HTTP_HOST;
    static const QString PROXY_HTTP_PORT;
    static const QString PROXY_HTTP_USE;
    static const QString PROXY_KEST_USER;
    static const QString PROXY_KEST_PASSWORD;
    static const QString PROXY_KEST_HOST;
    static const QString PROXY_KEST_PORT;
    static const QString PROXY_KEST_USE;
    static const QString PROXY_KEST_TYPE;
    static const QString RETRY_ENABLE;
    static const QString RETRY_ATTEMPTS;
    static const QString RETRY_INTERVAL;
    static const QString RETRY_UNIT;

    static const QString PROXY_PROVIDER_SYSTEM;
    static const QString PROXY_PROVIDER_FIREFOX;
    static const QString PROXY_PROVIDER_MANUAL;

    // The name of the autostart entry.
    static const QString AUTOSTART_NAME;

    Settings() = default;
    virtual ~Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    virtual QVariantMap map() const;
    // The map without the entries that hold secrets.
    virtual QVariantMap mapForLog() const;
    virtual QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    // Stores the value and writes the whole map, also when the value is unchanged.
    virtual void setValue(const QString& key, const QVariant& value);
    // The one-time import of the older Qt settings store into a new database.
    virtual void migrateFromSystem();
    virtual void load();
    virtual void save();
    virtual void clear();

    // Where the import hands the entries that other models own; not owned.
    static void setImportDelegate(ISettingsImportDelegate* delegate);

    static LogLevel loggingLevel();
    static void setLoggingLevel(int level);
    static bool transfersOpenOnBegin();
    static void setTransfersOpenOnBegin(bool open);
    static bool transfersCloseOnComplete();
    static void setTransfersCloseOnComplete(bool close);
    static RemoveMode transfersRemoveMode();
    static void setTransfersRemoveMode(RemoveMode mode);
    static bool transfersQueue();
    static void setTransfersQueue(bool queue);
    static int transfersMaxConcurrent();
    static void setTransfersMaxConcurrent(uint count);
    static quint64 transfersIterationToken();
    static void setTransfersIterationToken(quint64 token);
    static QString downloadsDefaultDir();
    static void setDownloadsDefaultDir(const QString& dir);
    static QString downloadsLastSavedDir();
    static void setDownloadsLastSavedDir(const QString& dir);
    static bool downloadsPromptForDir();
    static void setDownloadsPromptForDir(bool prompt);
    static double connectionLimitDownload();
    static void setConnectionLimitDownload(double limit);
    static BandwidthUnit connectionLimitDownloadUnit();
    static void setConnectionLimitDownloadUnit(BandwidthUnit unit);
    static double connectionLimitUpload();
    static void setConnectionLimitUpload(double limit);
    static BandwidthUnit connectionLimitUploadUnit();
    static void setConnectionLimitUploadUnit(BandwidthUnit unit);
    static bool connectionLimitDownloadEnable();
    static void setConnectionLimitDownloadEnable(bool enable);
    static bool connectionLimitUploadEnable();
    static void setConnectionLimitUploadEnable(bool enable);
    static QString proxyProvider();
    static void setProxyProvider(const QString& provider);
    static QString proxyHttpUser();
    static void setProxyHttpUser(const QString& user);
    static QString proxyHttpPassword();
    static void setProxyHttpPassword(const QString& password);
    static QString proxyHttpProxyUser();
    static void setProxyHttpProxyUser(const QString& user);
    static QString proxyHttpProxyPassword();
    static void setProxyHttpProxyPassword(const QString& password);
    static QString proxyHttpHost();
    static void setProxyHttpHost(const QString& host);
    static quint16 proxyHttpPort();
    static void setProxyHttpPort(quint16 port);
    static bool proxyHttpUse();
    static void setProxyHttpUse(bool use);
    static QString proxyKestUser();
    static void setProxyKestUser(const QString& user);
    static QString proxyKestPassword();
    static void setProxyKestPassword(const QString& password);
    static QString proxyKestHost();
    static void setProxyKestHost(const QString& host);
    static quint16 proxyKestPort();
    static void setProxyKestPort(quint16 port);
    static bool proxyKestUse();
    static void setProxyKestUse(bool use);
    static KestProxyType proxyKestType();
    static void setProxyKestType(int type);
    static bool retryEnable();
    static void setRetryEnable(bool enable);
    static uint retryAttempts();
    static void setRetryAttempts(uint attempts);
    static uint retryInterval();
    static void setRetryInterval(uint interval);
    static RetryUnit retryUnit();
    static void setRetryUnit(RetryUnit unit);

    static qint64 connectionLimitDownloadBitsPerSecond();
    static qint64 connectionLimitUploadBitsPerSecond();
    static uint retryIntervalSeconds();
    static QNetworkProxy effectiveHttpProxy();
    static QString effectiveHttpProxyHost();
    static quint16 effectiveHttpProxyPort();
    static bool hasEffectiveHttpProxy();
    static bool bandwidthAutoCache();
    static bool isAutostart();
    static void setAutostart(bool enable);

    // Limits and caps of the accessors.
    static constexpr uint RETRY_CAP = 99;
    static constexpr double DEFAULT_LIMIT = 100.0;

private:
    void importFrom(QSettings& store);
    void importOlderBandwidthKeys();
    void loadIfDatabaseOpened() const;

    // The map and whether it came from an open database. A map created before the database
    // opened takes the stored values as soon as it is open, under the changes made meanwhile,
    // so that the next save does not replace the stored settings with defaults.
    mutable QVariantMap _map;
    mutable bool _loaded = false;
};

} // namespace Skylet
