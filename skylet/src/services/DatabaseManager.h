#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace Skylet {

// One row of the transfer table as getTransfers returns it, keyed by the column names:
// "id", "app_id", "status" (texts), "data" (the decoded blob), "time_added" and
// "time_modified" (qulonglong milliseconds since the epoch).
using TransferRecord = QVariantMap;

// The one connection to the SQLite store: the settings row and one row per transfer.
class DatabaseManager
{
public:
    using ColumnList = QList<QPair<QString, QString>>;

    static const QString SETTINGS_TABLE;
    static const QString TRANSFER_TABLE;
    static const QString CONNECTION_NAME;
    static const int SCHEMA_VERSION;

    // Keys of etc/brenmar.conf for the connection's user and password.
    static const QString USER_CONFIG_KEY;
    static const QString PASSWORD_CONFIG_KEY;

    DatabaseManager();
    virtual ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    virtual QSqlDatabase database() const;
    virtual bool initialize(const QString& folder, const QString& fileName);
    virtual ColumnList settingsColumns() const;
    virtual ColumnList transferColumns() const;

    virtual bool storeSettings(const QVariantMap& settings);
    virtual QVariantMap getSettings();
    virtual QList<TransferRecord> getTransfers();
    virtual bool insertOrReplaceTransfer(const QString& id, const QString& appId,
                                         const QString& status, const QVariantMap& data,
                                         quint64 timeAdded, quint64 timeModified);
    virtual bool updateTransfer(const QString& id, const QString& appId, const QString& status,
                                const QVariantMap& data, quint64 timeAdded,
                                quint64 timeModified);
    virtual bool deleteTransfer(const QString& id);
    virtual bool hasTransfer(const QString& id);
    virtual void emptyTable(const QString& table);
    virtual void close();
    virtual QString transferColumnName(int position) const;
    virtual QString transferColumnType(int position) const;

    static QByteArray blobFromVariant(const QVariant& value);
    static QVariant variantFromBlob(const QByteArray& blob);
    // The same decoding, telling whether the bytes were one whole, readable serialisation.
    static QVariant variantFromBlob(const QByteArray& blob, bool* ok);

    // The absolute path of the database file; empty until initialize.
    QString path() const { return _path; }
    // Where an unreadable settings row is kept before it can be overwritten.
    QString settingsBackupPath() const;
    // How long a statement waits for another process's lock before it fails.
    void setBusyTimeout(int milliseconds) { _busyTimeoutMs = milliseconds; }

protected:
    virtual QSqlError createTables();
    virtual bool checkVersion(int version);
    virtual bool migrateFromSchema2();
    virtual QSqlError createConnection(const QString& driver, const QString& path,
                                       const QString& host, const QString& user,
                                       const QString& password);
    virtual QSqlError openDatabase(const QString& driver, const QString& path,
                                   const QString& host, const QString& user,
                                   const QString& password);
    virtual bool backupAndCreateTables(const QString& driver, const QString& path,
                                       const QString& host, const QString& user,
                                       const QString& password);

private:
    bool columnsMatch(const QString& table, const ColumnList& columns);
    bool runVersionCheck(int version);
    QSqlError rebuildOrFail(const QSqlError& error, const QString& driver, const QString& path,
                            const QString& host, const QString& user, const QString& password);
    QSqlError writeVersion();
    bool bindAndExecTransfer(const QString& statement, const QString& id, const QString& appId,
                             const QString& status, const QVariantMap& data, quint64 timeAdded,
                             quint64 timeModified, QString* error, bool* prepared);
    void backupUnreadableSettings(const QByteArray& blob);

    QSqlDatabase _database;
    ColumnList _transferColumns;
    ColumnList _settingsColumns;
    QString _path;
    int _busyTimeoutMs = 5000;
    // A failure while checking an existing file that says nothing about the file itself
    // (locked, I/O, permissions): the start-up fails instead of replacing the file.
    QSqlError _transientError;
};

} // namespace Skylet
