#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QSqlQuery;

namespace Skylet {

class StoreFileReader;

// One row of the transfer table as getTransfers returns it, keyed by the column names:
// "id", "app_id", "status" (texts), "data" (the decoded blob), "time_added" and
// "time_modified" (qulonglong milliseconds since the epoch; a time before it as the unsigned
// form of its negative count, the form the row operations take it in).
using TransferRecord = QVariantMap;

// The one connection to the SQLite store: the settings row and one row per transfer.
//
// Every step inside reports its outcome as a QSqlError (NoError on success); the public row
// operations log a failure and answer false.
class DatabaseManager
{
public:
    using ColumnList = QList<QPair<QString, QString>>;

    // The transfer table's columns, in their stored order.
    enum TransferColumn { Id, AppId, Status, Data, TimeAdded, TimeModified, TransferColumnCount };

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
    // Stores the row, whether or not one of that id exists.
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
    void setBusyTimeout(int milliseconds);

protected:
    virtual QSqlError createTables();
    // NoError when a file of that version can be used; a failure that says nothing about the
    // file (locked, I/O) is told apart from a conflict by isFileFault.
    virtual QSqlError checkVersion(int version);
    virtual QSqlError migrateFromSchema2();
    virtual QSqlError createConnection(const QString& driver, const QString& path,
                                       const QString& host, const QString& user,
                                       const QString& password);
    virtual QSqlError openDatabase(const QString& driver, const QString& path,
                                   const QString& host, const QString& user,
                                   const QString& password);
    // Sets the store aside and opens a new one; into that go the rows of a damaged store that
    // can still be read.
    virtual QSqlError backupAndCreateTables(const QString& driver, const QString& path,
                                            const QString& host, const QString& user,
                                            const QString& password, bool damaged);

private:
    // How many rows of a table were found in a damaged store, and how many of them copied.
    struct RowCopy
    {
        int found = 0;
        int copied = 0;
    };

    // Copies what the damaged store set aside at `backup` can still give into the new one,
    // with one Warning giving the counts.
    void copyReadableRows(const QString& backup);
    RowCopy copyReadableRows(const StoreFileReader& reader, const QString& table,
                             const ColumnList& columns);
    // Runs "insert into transfer (<columns>) values (<the row>)" and the tail after it;
    // *preparing tells whether the failure, if any, came before the row was bound.
    QSqlError writeTransferRow(QSqlQuery& query, const QString& tail, bool* preparing,
                               const QString& id, const QString& appId, const QString& status,
                               const QVariantMap& data, quint64 timeAdded, quint64 timeModified);
    QSqlError columnsMatch(const QString& table, const ColumnList& columns);
    QSqlError runVersionCheck(int version);
    QSqlError rebuildOrFail(const QSqlError& error, const QString& driver, const QString& path,
                            const QString& host, const QString& user, const QString& password);
    QSqlError writeVersion();
    QSqlError selectTransfers(QSqlQuery& query);
    void backupUnreadableSettings(const QByteArray& blob);
    // Every statement is prepared and run through these, so that one lock of another process
    // costs one busy wait: after a statement found the store locked, the next ones try once
    // without waiting, until one gets through.
    QSqlError prepare(QSqlQuery& query, const QString& statement);
    QSqlError execute(QSqlQuery& query);
    QSqlError execute(QSqlQuery& query, const QString& statement);
    // Prepares a statement with one ":id" placeholder and runs it for that id.
    QSqlError executeForId(QSqlQuery& query, const QString& statement, const QVariant& id);
    QSqlError settle(const QSqlError& error);
    void applyBusyTimeout();

    QSqlDatabase _database;
    ColumnList _transferColumns;
    ColumnList _settingsColumns;
    QString _path;
    int _busyTimeoutMs = 5000;
    bool _lockWaitsSkipped = false;
    // Since the last transfer-row write that failed, none succeeded: a full disk fails every
    // row alike, and one Error line tells it.
    bool _transferWritesFailing = false;
};

} // namespace Skylet
