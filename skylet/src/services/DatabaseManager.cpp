#include "DatabaseManager.h"

#include "BlobReader.h"
#include "PrivateFiles.h"
#include "Settings.h"
#include "TheCreator.h"
#include "VariantNumbers.h"

#include <bren/InstallConfig.h>
#include <bren/PathHelpers.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace Skylet {

using Ux::Core::Logger;

const QString DatabaseManager::SETTINGS_TABLE = QStringLiteral("settings");
const QString DatabaseManager::TRANSFER_TABLE = QStringLiteral("transfer");
const QString DatabaseManager::CONNECTION_NAME = QStringLiteral("skyletdb");
const int DatabaseManager::SCHEMA_VERSION = 3;
const QString DatabaseManager::USER_CONFIG_KEY = QStringLiteral("database/user");
const QString DatabaseManager::PASSWORD_CONFIG_KEY = QStringLiteral("database/password");

namespace {

const QString DRIVER = QStringLiteral("QSQLITE");
const QString HOST = QStringLiteral("localhost");
const QString DEFAULT_USER = QStringLiteral("dorvel");
const QString DEFAULT_PASSWORD = QStringLiteral("Tolvane486");
const QString SETTINGS_ROW_ID = QStringLiteral("user");
const QString BACKUP_SUFFIX = QStringLiteral(".bak");
const QString OLDER_BACKUP_SUFFIX = QStringLiteral(".1");
const QString SETTINGS_BACKUP_SUFFIX = QStringLiteral(".settings.bak");

// Keys of a transfer's property map that the schema-2 migration rewrites.
const QString KEY_SOURCES = QStringLiteral("sources");
const QString KEY_DESTINATION = QStringLiteral("destination");
const QString KEY_DESTINATION_ROOT = QStringLiteral("destination_root");
const QString KEY_PATHS = QStringLiteral("paths");
const QString KEY_SOURCE = QStringLiteral("source");

// SQLite's primary result codes that say the file itself is damaged or foreign; every other
// failure (busy, locked, I/O, permissions, full disk) says nothing about its content.
const int SQLITE_CORRUPT_CODE = 11;
const int SQLITE_NOTADB_CODE = 26;

bool isDamagedFileError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok, 10) & 0xff;
    return ok && (code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE);
}

QSqlError plainError(const QString& text)
{
    return QSqlError(text, QString(), QSqlError::UnknownError, QStringLiteral("-1"));
}

// Times are bound as signed 64-bit integers so that SQLite stores an INTEGER; a larger
// unsigned value would be stored as a REAL and come back rounded.
QVariant timeValue(quint64 milliseconds)
{
    const quint64 max = quint64(std::numeric_limits<qint64>::max());
    return QVariant(qlonglong(milliseconds > max ? max : milliseconds));
}

// Rewrites the sources and destination of a version-2 property map into "paths" and
// "destination_root". False, with the reason logged, when the row must stay as it is.
bool convertSchema2Data(const QString& id, QVariantMap* data)
{
    // A text converts to a list of characters in Qt 6: only real lists count.
    const QVariant sources = data->value(KEY_SOURCES);
    const bool isList = sources.typeId() == QMetaType::QVariantList
                        || sources.typeId() == QMetaType::QStringList;
    if (!isList || sources.toList().isEmpty()) {
        Logger::instance()->error(
            QStringLiteral("Migration from Schema 2 - sources is invalid. Skipping transfer %1.")
                .arg(id));
        return false;
    }
    QVariantList paths;
    for (const QVariant& source : sources.toList()) {
        const QString text = source.toString();
        if (text.isEmpty()) {
            Logger::instance()->error(
                QStringLiteral(
                    "Migration from Schema 2 - Found an invalid source. Skipping transfer %1.")
                    .arg(id));
            return false;
        }
        paths << QVariantMap{{KEY_SOURCE, text}};
    }
    const QString destination = data->value(KEY_DESTINATION).toString();
    if (QFileInfo(destination).isDir()) {
        data->insert(KEY_DESTINATION_ROOT, destination);
    } else {
        data->insert(KEY_DESTINATION_ROOT, Bren::Core::dirName(destination));
        QVariantMap first = paths.first().toMap();
        first.insert(KEY_DESTINATION, Bren::Core::baseName(destination));
        paths[0] = first;
    }
    data->insert(KEY_PATHS, paths);
    data->remove(KEY_DESTINATION);
    data->remove(KEY_SOURCES);
    return true;
}

// The first problem SQLite's quick check finds, as the error of a damaged file.
QSqlError checkIntegrity(const QSqlDatabase& database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check;")))
        return query.lastError();
    if (!query.next())
        return plainError(QStringLiteral("no result"));
    const QString result = query.value(0).toString();
    if (result != QStringLiteral("ok"))
        return QSqlError(result, QString(), QSqlError::StatementError,
                         QString::number(SQLITE_CORRUPT_CODE));
    return QSqlError();
}

bool isEmptyValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty();
    case QMetaType::QString:
        return value.toString().isEmpty();
    default:
        return !value.isValid();
    }
}

// A table name read from the file, as an SQL identifier.
QString quotedName(QString name)
{
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The one settings row a first start writes holds only empty lists and texts; a row of any
// other kind is the user's.
bool isFirstStartSettingsRow(const QSqlQuery& row)
{
    bool ok = false;
    const QVariant map = DatabaseManager::variantFromBlob(row.value(1).toByteArray(), &ok);
    if (!ok || map.typeId() != QMetaType::QVariantMap || row.value(0).toString() != SETTINGS_ROW_ID)
        return false;
    const QVariantMap values = map.toMap();
    return std::all_of(values.cbegin(), values.cend(), isEmptyValue);
}

bool holdsOnlyFirstStartRows(const QSqlDatabase& database)
{
    if (checkIntegrity(database).type() != QSqlError::NoError)
        return false;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
        return false;
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();
    for (const QString& table : tables) {
        const bool isSettings = table == DatabaseManager::SETTINGS_TABLE;
        QSqlQuery rows(database);
        if (!rows.exec(isSettings ? QStringLiteral("select id, data from ") + table
                                  : QStringLiteral("select 1 from ") + quotedName(table)))
            return false;
        int count = 0;
        while (rows.next()) {
            if (!isSettings || ++count > 1 || !isFirstStartSettingsRow(rows))
                return false;
        }
        if (rows.lastError().isValid())
            return false;
    }
    return true;
}

// Whether a store file holds nothing that a new store does not; a file that cannot be read
// counts as holding something. Read only: a check must not change what it looks at.
bool holdsNothingOfItsOwn(const QString& file)
{
    const QString name = DatabaseManager::CONNECTION_NAME + QStringLiteral("-backup");
    bool empty = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(DRIVER, name);
        database.setDatabaseName(file);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        empty = database.open() && holdsOnlyFirstStartRows(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return empty;
}

// Sets the store at `path` aside as the newest of two backups (path + ".bak", the older one
// path + ".bak.1"). When the store and both backups exist, the one given up is the oldest of
// those that hold nothing of their own, so rebuilds in a row (two builds of different schema
// versions started in turn) never push a store with rows out for an empty one; only when all
// three hold rows is the oldest given up. False, with the reason, when a file could not be
// moved or given up; the store then stays where it is.
bool setAsideAsBackup(const QString& path, QString* error)
{
    const QString backup = path + BACKUP_SUFFIX;
    const QStringList names{backup, backup + OLDER_BACKUP_SUFFIX};
    QStringList files{path}; // newest first
    for (const QString& name : names) {
        if (QFileInfo::exists(name))
            files << name;
    }
    if (files.size() > names.size()) {
        qsizetype given = files.size() - 1;
        for (qsizetype i = files.size() - 1; i >= 0; --i) {
            if (holdsNothingOfItsOwn(files.at(i))) {
                given = i;
                break;
            }
        }
        QFile file(files.at(given));
        if (!file.remove()) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
        files.removeAt(given);
    }
    // Oldest first, so that every file moves to a free name.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        QFile file(files.at(i));
        if (file.fileName() != names.at(i) && !file.rename(names.at(i))) {
            *error = file.errorString();
            return false;
        }
    }
    QFile::setPermissions(backup, PRIVATE_FILE_PERMISSIONS);
    return true;
}

} // namespace

DatabaseManager::DatabaseManager()
{
    _transferColumns = {{QStringLiteral("id"), QStringLiteral("varchar primary key not null")},
                        {QStringLiteral("app_id"), QStringLiteral("varchar")},
                        {QStringLiteral("status"), QStringLiteral("varchar")},
                        {QStringLiteral("data"), QStringLiteral("blob")},
                        {QStringLiteral("time_added"), QStringLiteral("UNSIGNED BIG INT")},
                        {QStringLiteral("time_modified"), QStringLiteral("UNSIGNED BIG INT")}};
    _settingsColumns = {{QStringLiteral("id"), QStringLiteral("varchar primary key not null")},
                        {QStringLiteral("data"), QStringLiteral("blob")}};
}

DatabaseManager::~DatabaseManager()
{
    close();
}

QSqlDatabase DatabaseManager::database() const
{
    return _database;
}

DatabaseManager::ColumnList DatabaseManager::settingsColumns() const
{
    return _settingsColumns;
}

DatabaseManager::ColumnList DatabaseManager::transferColumns() const
{
    return _transferColumns;
}

QString DatabaseManager::settingsBackupPath() const
{
    return _path + SETTINGS_BACKUP_SUFFIX;
}

bool DatabaseManager::initialize(const QString& folder, const QString& fileName)
{
    // Only the levels made here become private: the folder may be the user's home itself.
    makePrivatePath(folder);
    const QString path = folder + QStringLiteral("/") + fileName;
    const bool existed = QFileInfo::exists(path);
    _path = QFileInfo(path).absoluteFilePath();
    if (!existed)
        Logger::instance()->info(
            QStringLiteral("Database file %1 does not exist.  Migrating from system.").arg(_path));

    const QString user = Bren::Core::InstallConfig::value(USER_CONFIG_KEY, DEFAULT_USER);
    const QString password =
        Bren::Core::InstallConfig::value(PASSWORD_CONFIG_KEY, DEFAULT_PASSWORD);
    const QSqlError error = createConnection(DRIVER, _path, HOST, user, password);
    if (error.type() != QSqlError::NoError) {
        Logger::instance()->error(QStringLiteral("DatabaseManager::initialize() - ")
                                  + error.text());
        return false;
    }
    if (!existed)
        TheCreator::settings()->migrateFromSystem();
    return true;
}

QSqlError DatabaseManager::rebuildOrFail(const QSqlError& error, const QString& driver,
                                         const QString& path, const QString& host,
                                         const QString& user, const QString& password)
{
    if (QFileInfo::exists(path) && !isDamagedFileError(error)) {
        Logger::instance()->error(
            QStringLiteral("DataBaseManager::createConnection() - database file left unchanged "
                           "after an error that does not show it damaged: ")
            + error.text());
        return error;
    }
    if (backupAndCreateTables(driver, path, host, user, password))
        return QSqlError();
    Logger::instance()->error(QStringLiteral("Could not create backup and reconnect."));
    return error;
}

QSqlError DatabaseManager::createConnection(const QString& driver, const QString& path,
                                            const QString& host, const QString& user,
                                            const QString& password)
{
    const bool existed = QFileInfo::exists(path);
    _transientError = QSqlError();

    const QSqlError openError = openDatabase(driver, path, host, user, password);
    if (openError.type() != QSqlError::NoError) {
        Logger::instance()->error(
            QStringLiteral("Could not create database connection: %1").arg(openError.text()));
        return rebuildOrFail(openError, driver, path, host, user, password);
    }

    if (existed) {
        QSqlQuery query(_database);
        if (!query.exec(QStringLiteral("PRAGMA user_version;"))) {
            const QSqlError error = query.lastError();
            query = QSqlQuery();
            Logger::instance()->info(
                QStringLiteral("DataBaseManager::createConnection() - Querying version failed. ")
                + error.text());
            Logger::instance()->error(error.text());
            return rebuildOrFail(error, driver, path, host, user, password);
        }
        if (query.next()) {
            const int version = query.value(0).toInt();
            query = QSqlQuery();
            Logger::instance()->info(QStringLiteral("Existing database version: %1").arg(version));
            if (!runVersionCheck(version)) {
                if (_transientError.type() != QSqlError::NoError)
                    return rebuildOrFail(_transientError, driver, path, host, user, password);
                Logger::instance()->error(QStringLiteral(
                    "Database version conflict, creating new database and backing up existing."));
                if (backupAndCreateTables(driver, path, host, user, password))
                    return QSqlError();
                Logger::instance()->error(QStringLiteral("Could not create backup and reconnect."));
                return plainError(QStringLiteral("Could not replace the database of version %1.")
                                      .arg(version));
            }
        }
    } else {
        const QSqlError error = createTables();
        if (error.type() != QSqlError::NoError) {
            Logger::instance()->error(
                QStringLiteral("DataBaseManager::createConnection() - Creating tables failed. ")
                + error.text());
            return error;
        }
    }

    const QSqlError error = writeVersion();
    if (error.type() != QSqlError::NoError)
        Logger::instance()->error(
            QStringLiteral("DataBaseManager::createConnection() - Setting user_version failed. ")
            + error.text());
    return error;
}

QSqlError DatabaseManager::writeVersion()
{
    QSqlQuery query(_database);
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(SCHEMA_VERSION)))
        return query.lastError();
    return QSqlError();
}

// The version check, preceded by SQLite's own check of the file: a truncated or damaged file
// can still show a readable header and schema.
bool DatabaseManager::runVersionCheck(int version)
{
    const QSqlError integrity = checkIntegrity(_database);
    if (integrity.type() != QSqlError::NoError) {
        if (!isDamagedFileError(integrity))
            _transientError = integrity;
        // The check's text comes from the file and spans several lines.
        Logger::instance()->error(QStringLiteral("Database integrity check failed: %1")
                                      .arg(Ux::Net::Http::escapeForLog(integrity.text())));
        return false;
    }
    return checkVersion(version);
}

QSqlError DatabaseManager::openDatabase(const QString& driver, const QString& path,
                                        const QString& host, const QString& user,
                                        const QString& password)
{
    _database = QSqlDatabase::addDatabase(driver, CONNECTION_NAME);
    if (!_database.isValid())
        return QSqlError(QStringLiteral("Could not create database"), QString(),
                         QSqlError::ConnectionError, QStringLiteral("-1"));

    // SQLite creates the file with the process umask; create it owner-only first. Its journal
    // takes the same mode from it.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PRIVATE_FILE_PERMISSIONS))
            file.close();
    } else if (QFileInfo(path).isFile()) {
        QFile::setPermissions(path, PRIVATE_FILE_PERMISSIONS);
    }

    _database.setDatabaseName(path);
    _database.setHostName(host);
    _database.setUserName(user);
    _database.setPassword(password);
    _database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(_busyTimeoutMs));
    if (!_database.open())
        return _database.lastError();
    Logger::instance()->info(QStringLiteral("Connected to database: ") + path);
    return QSqlError();
}

QSqlError DatabaseManager::createTables()
{
    const QString statements[] = {
        QStringLiteral("PRAGMA foreign_keys = ON;"),
        QStringLiteral("create table if not exists ") + SETTINGS_TABLE
            + QStringLiteral(" (id varchar primary key not null, data blob);"),
        QStringLiteral("create table if not exists ") + TRANSFER_TABLE + QStringLiteral(" (")
            + QStringLiteral("id varchar primary key not null, app_id varchar, status varchar,")
            + QStringLiteral(" data blob, ")
            + QStringLiteral(" time_added UNSIGNED BIG INT, time_modified UNSIGNED BIG INT")
            + QStringLiteral(" );")};
    for (int i = 0; i < 3; ++i) {
        QSqlQuery query(_database);
        if (!query.exec(statements[i])) {
            // The transfer table's line names the statement, the others the error.
            Logger::instance()->error(QStringLiteral("DataBaseManager::createTables(): ")
                                      + (i == 2 ? statements[i] : query.lastError().text()));
            return query.lastError();
        }
    }
    return QSqlError();
}

bool DatabaseManager::checkVersion(int version)
{
    if (version == 2) {
        if (!migrateFromSchema2())
            return false;
    } else if (version != SCHEMA_VERSION) {
        return false;
    }
    return columnsMatch(TRANSFER_TABLE, _transferColumns)
           && columnsMatch(SETTINGS_TABLE, _settingsColumns);
}

bool DatabaseManager::columnsMatch(const QString& table, const ColumnList& columns)
{
    // PRAGMA table_info reports a missing table as no columns but a lock or I/O failure as an
    // error, which must not count as a schema conflict.
    QSqlQuery query(_database);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table))) {
        if (!isDamagedFileError(query.lastError()))
            _transientError = query.lastError();
        return false;
    }
    QStringList names;
    while (query.next())
        names << query.value(1).toString();
    if (names.size() != columns.size()) {
        Logger::instance()->error(
            QStringLiteral("Column sizes do not match for table: %1 ").arg(table));
        return false;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) != columns.at(i).first)
            return false;
    }
    return true;
}

bool DatabaseManager::migrateFromSchema2()
{
    if (!QFileInfo::exists(_path)) {
        Logger::instance()->error(
            QStringLiteral("Database file %1 does not exist, aborting migration.").arg(_path));
        return false;
    }
    // QFile::copy never replaces: an older backup, from an earlier try, stays as it is.
    const QString backup = _path + BACKUP_SUFFIX;
    if (QFile::copy(_path, backup))
        QFile::setPermissions(backup, PRIVATE_FILE_PERMISSIONS);

    struct Row
    {
        QString id, appId, status;
        QVariantMap data;
        quint64 timeAdded;
    };
    QList<Row> rows;
    {
        QSqlQuery query(_database);
        // Insertion order: the transfer list's "oldest first" is the order of its rows.
    if (!query.exec(QStringLiteral("Select * from ") + TRANSFER_TABLE
                    + QStringLiteral(" order by rowid"))) {
            if (!isDamagedFileError(query.lastError()))
                _transientError = query.lastError();
            Logger::instance()->error(
                QStringLiteral("Migration from Schema 2 failed: %1").arg(query.lastError().text()));
            return false;
        }
        while (query.next()) {
            Row row;
            row.id = query.value(0).toString();
            if (row.id.isEmpty()) {
                Logger::instance()->error(
                    QStringLiteral("Migration from Schema 2 - id is empty. Skipping."));
                continue;
            }
            row.appId = query.value(1).toString();
            row.status = query.value(2).toString();
            if (row.status.isEmpty()) {
                Logger::instance()->error(
                    QStringLiteral("Migration from Schema 2 - status is empty. Skipping."));
                continue;
            }
            bool ok = false;
            row.timeAdded = variantToUInt64(query.value(4), &ok);
            if (!ok)
                Logger::instance()->warning(QStringLiteral(
                    "Migration from Schema 2 - unable to retrieve time_added value."));
            const QByteArray blob = query.value(3).toByteArray();
            if (blob.isEmpty()) {
                Logger::instance()->error(
                    QStringLiteral("Migration from Schema 2 - data is empty. Skipping transfer %1.")
                        .arg(row.id));
                continue;
            }
            row.data = variantFromBlob(blob).toMap();
            if (convertSchema2Data(row.id, &row.data))
                rows << row;
        }
    }

    // One transaction: a crash half-way leaves the file as it was, to be migrated again.
    _database.transaction();
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    for (const Row& row : rows)
        updateTransfer(row.id, row.appId, row.status, row.data, row.timeAdded, now);
    if (!_database.commit()) {
        const QSqlError error = _database.lastError();
        _database.rollback();
        if (!isDamagedFileError(error))
            _transientError = error;
        Logger::instance()->error(
            QStringLiteral("Migration from Schema 2 failed: %1").arg(error.text()));
        return false;
    }
    return true;
}

bool DatabaseManager::backupAndCreateTables(const QString& driver, const QString& path,
                                            const QString& host, const QString& user,
                                            const QString& password)
{
    Logger::instance()->info(QStringLiteral("Backing up database and creating tables."));
    close();

    // A store with rows is renamed, never deleted: when it cannot be set aside it stays.
    QString error;
    if (QFileInfo::exists(path) && !setAsideAsBackup(path, &error)) {
        Logger::instance()->error(
            QStringLiteral("DataBaseManager::backupAndCreateTables() - could not remove "
                           "database file: ")
            + error);
        return false;
    }

    const QSqlError openError = openDatabase(driver, path, host, user, password);
    if (openError.type() != QSqlError::NoError) {
        Logger::instance()->error(
            QStringLiteral("DataBaseManager::backupAndCreateTables() - create connection failed: ")
            + openError.text());
        return false;
    }
    const QSqlError versionError = writeVersion();
    if (versionError.type() != QSqlError::NoError) {
        Logger::instance()->error(
            QStringLiteral("DataBaseManager::backupAndCreateTables() - Setting user_version failed. ")
            + versionError.text());
        return false;
    }
    return createTables().type() == QSqlError::NoError;
}

void DatabaseManager::close()
{
    if (!_database.isValid())
        return;
    Logger::instance()->info(QStringLiteral("Closing database: ") + _database.databaseName());
    const QString name = _database.connectionName();
    if (_database.isOpen())
        _database.close();
    // removeDatabase needs every handle to the connection gone, this one included.
    _database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QString DatabaseManager::transferColumnName(int position) const
{
    if (position < 0 || position >= _transferColumns.size())
        return QString();
    return _transferColumns.at(position).first;
}

QString DatabaseManager::transferColumnType(int position) const
{
    if (position < 0 || position >= _transferColumns.size())
        return QString();
    return _transferColumns.at(position).second;
}

QByteArray DatabaseManager::blobFromVariant(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_6);
    stream << value;
    return bytes;
}

QVariant DatabaseManager::variantFromBlob(const QByteArray& blob)
{
    return variantFromBlob(blob, nullptr);
}

QVariant DatabaseManager::variantFromBlob(const QByteArray& blob, bool* ok)
{
    return BlobReader(blob).read(ok);
}

bool DatabaseManager::storeSettings(const QVariantMap& settings)
{
    QSqlQuery query(_database);
    const QString statement = QStringLiteral("insert or replace into ") + SETTINGS_TABLE
                              + QStringLiteral(" (id,data) values (:id,:data)");
    if (!query.prepare(statement)) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::storeSettings() Query: %1, Error: %2")
                .arg(query.lastQuery(), query.lastError().text()));
        return false;
    }
    query.bindValue(QStringLiteral(":id"), SETTINGS_ROW_ID);
    query.bindValue(QStringLiteral(":data"), blobFromVariant(QVariant(settings)));
    if (!query.exec()) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::storeSettings() - %1").arg(query.lastError().text()));
        return false;
    }
    return true;
}

QVariantMap DatabaseManager::getSettings()
{
    QSqlQuery query(_database);
    query.prepare(QStringLiteral("select data from ") + SETTINGS_TABLE
                  + QStringLiteral(" where id = :id"));
    query.bindValue(QStringLiteral(":id"), SETTINGS_ROW_ID);
    if (!query.exec()) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::getSettings() - %1").arg(query.lastError().text()));
        return QVariantMap();
    }
    if (!query.next())
        return QVariantMap();
    const QByteArray blob = query.value(0).toByteArray();
    bool ok = false;
    const QVariant value = variantFromBlob(blob, &ok);
    if (!ok || value.typeId() != QMetaType::QVariantMap) {
        backupUnreadableSettings(blob);
        return QVariantMap();
    }
    return value.toMap();
}

// The next save replaces the row with the defaults; the unreadable bytes are kept first, so a
// cause that goes away (an unregistered value type, a newer format) loses nothing.
void DatabaseManager::backupUnreadableSettings(const QByteArray& blob)
{
    const QString backup = settingsBackupPath();
    if (blob.isEmpty()) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::getSettings() - the stored settings are empty."));
        return;
    }
    const bool kept = rotateBackup(backup) && writePrivateFile(backup, blob);
    if (kept)
        Logger::instance()->error(QStringLiteral("DatabaseManager::getSettings() - the stored "
                                                 "settings cannot be read; they are kept in %1")
                                      .arg(backup));
    else
        Logger::instance()->error(QStringLiteral("DatabaseManager::getSettings() - the stored "
                                                 "settings cannot be read, and could not be "
                                                 "kept in %1")
                                      .arg(backup));
}

QList<TransferRecord> DatabaseManager::getTransfers()
{
    QList<TransferRecord> records;
    QSqlQuery query(_database);
    query.setForwardOnly(true);
    // Insertion order: the transfer list's "oldest first" is the order of its rows.
    if (!query.exec(QStringLiteral("Select * from ") + TRANSFER_TABLE
                    + QStringLiteral(" order by rowid"))) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::getTransfers() - %1").arg(query.lastError().text()));
        return records;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (id.isEmpty()) {
            Logger::instance()->error(
                QStringLiteral("DatabaseManager::getTransfers() id is empty. Skipping."));
            continue;
        }
        const QString appId = query.value(1).toString();
        const QString status = query.value(2).toString();
        if (status.isEmpty()) {
            Logger::instance()->error(
                QStringLiteral("DatabaseManager::getTransfers() status is empty. Skipping."));
            continue;
        }
        const QByteArray blob = query.value(3).toByteArray();
        if (blob.isEmpty()) {
            Logger::instance()->error(
                QStringLiteral("DatabaseManager::getTransfers() data is empty. Skipping."));
            continue;
        }
        bool ok = false;
        const quint64 added = variantToUInt64(query.value(4), &ok);
        if (!ok)
            Logger::instance()->warning(QStringLiteral(
                "DatabaseManager::getTransfers() unable to retrieve time_added value."));
        const quint64 modified = variantToUInt64(query.value(5), &ok);
        if (!ok)
            Logger::instance()->warning(QStringLiteral(
                "DatabaseManager::getTransfers() unable to retrieve time_modified value."));
        // A damaged blob would give the transfer list a transfer without its record, which it
        // would drop; the row stays in the table instead.
        const QVariant data = variantFromBlob(blob, &ok);
        if (!ok) {
            Logger::instance()->error(
                QStringLiteral("DatabaseManager::getTransfers() data of %1 cannot be read. Skipping.")
                    .arg(id));
            continue;
        }
        TransferRecord record;
        record.insert(transferColumnName(0), id);
        record.insert(transferColumnName(1), appId);
        record.insert(transferColumnName(2), status);
        record.insert(transferColumnName(3), data);
        record.insert(transferColumnName(4), QVariant(qulonglong(added)));
        record.insert(transferColumnName(5), QVariant(qulonglong(modified)));
        records << record;
    }
    Logger::instance()->debug(
        QStringLiteral("DatabaseManager::getTransfers() retrieved %1 transfers").arg(records.size()));
    return records;
}

bool DatabaseManager::bindAndExecTransfer(const QString& statement, const QString& id,
                                          const QString& appId, const QString& status,
                                          const QVariantMap& data, quint64 timeAdded,
                                          quint64 timeModified, QString* error, bool* prepared)
{
    QSqlQuery query(_database);
    *prepared = query.prepare(statement);
    if (!*prepared) {
        *error = QStringLiteral("%1, Error: %2").arg(query.lastQuery(), query.lastError().text());
        return false;
    }
    const QVariant values[] = {id, appId, status, blobFromVariant(QVariant(data)),
                               timeValue(timeAdded), timeValue(timeModified)};
    for (int i = 0; i < 6; ++i)
        query.bindValue(QStringLiteral(":") + transferColumnName(i), values[i]);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

bool DatabaseManager::insertOrReplaceTransfer(const QString& id, const QString& appId,
                                              const QString& status, const QVariantMap& data,
                                              quint64 timeAdded, quint64 timeModified)
{
    const QString statement =
        (QStringLiteral("insert into ") + TRANSFER_TABLE
         + QStringLiteral(" (%1, %2, %3, %4, %5, %6) values (:%1, :%2, :%3, :%4, :%5, :%6)"))
            .arg(transferColumnName(0), transferColumnName(1), transferColumnName(2),
                 transferColumnName(3), transferColumnName(4), transferColumnName(5));
    QString error;
    bool prepared = false;
    if (bindAndExecTransfer(statement, id, appId, status, data, timeAdded, timeModified, &error,
                            &prepared)) {
        Logger::instance()->debug(
            QStringLiteral("DatabaseManager::insertOrReplace() - id %1 succeeded.").arg(id));
        return true;
    }
    if (!prepared) {
        Logger::instance()->error(
            QStringLiteral("DatabaseManager::insertOrReplaceTransfer() Query: ") + error);
        return false;
    }
    Logger::instance()->error(
        QStringLiteral("DatabaseManager::insertOrReplaceTransfer() - %1").arg(error));
    return updateTransfer(id, appId, status, data, timeAdded, timeModified);
}

bool DatabaseManager::updateTransfer(const QString& id, const QString& appId,
                                     const QString& status, const QVariantMap& data,
                                     quint64 timeAdded, quint64 timeModified)
{
    const QString statement =
        (QStringLiteral("update ") + TRANSFER_TABLE
         + QStringLiteral(" set %1 = :%1, %2 = :%2, %3 = :%3, %4 = :%4, %5 = :%5 where %6 = :%6"))
            .arg(transferColumnName(1), transferColumnName(2), transferColumnName(3),
                 transferColumnName(4), transferColumnName(5), transferColumnName(0));
    QString error;
    bool prepared = false;
    if (!bindAndExecTransfer(statement, id, appId, status, data, timeAdded, timeModified, &error,
                             &prepared)) {
        Logger::instance()->error(
            prepared ? QStringLiteral("DatabaseManager::updateTransfer() exec - %1").arg(error)
                     : QStringLiteral("DatabaseManager::updateTransfer() prepare Query: ")
                           + error);
        return false;
    }
    Logger::instance()->debug(
        QStringLiteral("DatabaseManager::updateTransfer() - id %1 succeeded.").arg(id));
    return true;
}

bool DatabaseManager::deleteTransfer(const QString& id)
{
    Logger::instance()->info(QStringLiteral("Delete transfer from database ") + id);
    QSqlQuery query(_database);
    query.prepare(QStringLiteral("delete from ") + TRANSFER_TABLE + QStringLiteral(" where ")
                  + transferColumnName(0) + QStringLiteral(" = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        Logger::instance()->error(QStringLiteral("DatabaseManager::deleteTransfer(%1) - %2")
                                      .arg(id, query.lastError().text()));
        return false;
    }
    return true;
}

bool DatabaseManager::hasTransfer(const QString& id)
{
    QSqlQuery query(_database);
    query.prepare(QStringLiteral("select ") + transferColumnName(0) + QStringLiteral(" from ")
                  + TRANSFER_TABLE + QStringLiteral(" where ") + transferColumnName(0)
                  + QStringLiteral(" = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        Logger::instance()->error(QStringLiteral("DatabaseManager::hasTransfer(%1) - %2.  Query: %3")
                                      .arg(id, query.lastError().text(), query.lastQuery()));
        return false;
    }
    const bool found = query.next();
    Logger::instance()->debug(
        QStringLiteral("DatabaseManager::hasTransfer() - id %1 return query next: %2 for query: %3")
            .arg(id, QString::number(found ? 1 : 0), query.lastQuery()));
    return found;
}

void DatabaseManager::emptyTable(const QString& table)
{
    // Table names are never taken from outside: only the two of this store are accepted.
    if (table != SETTINGS_TABLE && table != TRANSFER_TABLE) {
        Logger::instance()->error(QStringLiteral("DataBaseManager::emptyTable(): unknown table ")
                                  + table);
        return;
    }
    QSqlQuery query(_database);
    if (!query.exec(QStringLiteral("delete from ") + table))
        Logger::instance()->error(QStringLiteral("DataBaseManager::emptyTable(): ")
                                  + query.lastError().text());
}

} // namespace Skylet
