#include "DatabaseManager.h"

#include "BlobReader.h"
#include "PrivateFiles.h"
#include "Settings.h"
#include "StoreFileReader.h"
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
#include <iterator>
#include <optional>
#include <utility>

namespace Skylet {

using Ux::Core::Logger;

const QString DatabaseManager::SETTINGS_TABLE = QStringLiteral("settings");
const QString DatabaseManager::TRANSFER_TABLE = QStringLiteral("transfer");
const QString DatabaseManager::CONNECTION_NAME = QStringLiteral("skyletdb");
const int DatabaseManager::SCHEMA_VERSION = 3;
const QString DatabaseManager::USER_CONFIG_KEY = QStringLiteral("database/user");
const QString DatabaseManager::PASSWORD_CONFIG_KEY = QStringLiteral("database/password");

namespace {

// Every line the store logs goes through here; tests and users read their texts.
void note(Logger::Level level, const QString& text)
{
    Logger* logger = Logger::instance();
    switch (level) {
    case Logger::Error:
        logger->error(text);
        break;
    case Logger::Warning:
        logger->warning(text);
        break;
    case Logger::Info:
        logger->info(text);
        break;
    default:
        logger->debug(text);
        break;
    }
}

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


// SQLite's primary result codes of a lock held by another connection.
const int SQLITE_BUSY_CODE = 5;
const int SQLITE_LOCKED_CODE = 6;
// Marks an error that comes from the file's schema or version rather than from SQLite.
const QString SCHEMA_CONFLICT_CODE = QStringLiteral("schema-conflict");

int primaryCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok, 10) & 0xff;
    return ok ? code : -1;
}

bool isLockError(const QSqlError& error)
{
    const int code = primaryCode(error);
    return code == SQLITE_BUSY_CODE || code == SQLITE_LOCKED_CODE;
}

QSqlError schemaConflict(const QString& text)
{
    return QSqlError(text, QString(), QSqlError::UnknownError, SCHEMA_CONFLICT_CODE);
}

// The store's one schema: each table's columns, in their stored order, with their SQL types.
struct ColumnSpec
{
    const char* name;
    const char* type;
};
const ColumnSpec TRANSFER_SCHEMA[] = {{"id", "varchar primary key not null"},
                                      {"app_id", "varchar"},
                                      {"status", "varchar"},
                                      {"data", "blob"},
                                      {"time_added", "UNSIGNED BIG INT"},
                                      {"time_modified", "UNSIGNED BIG INT"}};
const ColumnSpec SETTINGS_SCHEMA[] = {{"id", "varchar primary key not null"}, {"data", "blob"}};
static_assert(std::size(TRANSFER_SCHEMA) == DatabaseManager::TransferColumnCount);

template <size_t N>
DatabaseManager::ColumnList columnList(const ColumnSpec (&schema)[N])
{
    DatabaseManager::ColumnList columns;
    for (const ColumnSpec& column : schema)
        columns.append({QString::fromLatin1(column.name), QString::fromLatin1(column.type)});
    return columns;
}

bool isDamagedFileError(const QSqlError& error)
{
    const int code = primaryCode(error);
    return code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE;
}

// Whether the error shows that the file itself cannot be used as it is (damaged, foreign, of
// another schema), so that setting it aside loses nothing a later start could still read.
bool isFileFault(const QSqlError& error)
{
    return isDamagedFileError(error) || error.nativeErrorCode() == SCHEMA_CONFLICT_CODE;
}

QSqlError plainError(const QString& text)
{
    return QSqlError(text, QString(), QSqlError::UnknownError, QStringLiteral("-1"));
}

// Times are bound as signed 64-bit integers so that SQLite stores an INTEGER; an unsigned value
// would be stored as a REAL and come back rounded. A time before the epoch arrives as the
// unsigned form of its negative count and is stored as that count.
QVariant timeValue(quint64 milliseconds)
{
    return QVariant(qlonglong(milliseconds));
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
        note(Logger::Error,
             QStringLiteral("Migration from Schema 2 - sources is invalid. Skipping transfer %1.")
                .arg(id));
        return false;
    }
    QVariantList paths;
    for (const QVariant& source : sources.toList()) {
        const QString text = source.toString();
        if (text.isEmpty()) {
            note(Logger::Error, QStringLiteral(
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

// The one settings row a first start writes holds only empty lists and texts; a row of any
// other kind is the user's.
bool isFirstStartSettingsRow(const QVariantList& row)
{
    bool ok = false;
    const QVariant map = DatabaseManager::variantFromBlob(row.value(1).toByteArray(), &ok);
    if (!ok || map.typeId() != QMetaType::QVariantMap || row.value(0).toString() != SETTINGS_ROW_ID)
        return false;
    const QVariantMap values = map.toMap();
    return std::all_of(values.cbegin(), values.cend(), isEmptyValue);
}

// Whether a row of the table that a new store does not hold can still be read.
bool holdsRowsOfItsOwn(const StoreFileReader& reader, const QString& table)
{
    const bool isSettings = table == DatabaseManager::SETTINGS_TABLE;
    if (!isSettings && table != DatabaseManager::TRANSFER_TABLE)
        return reader.hasRow(table);
    // Both tables have these two columns.
    const QString id = QString::fromLatin1(SETTINGS_SCHEMA[0].name);
    const QString data = QString::fromLatin1(SETTINGS_SCHEMA[1].name);
    bool found = false;
    reader.forEachRow(table, {id, data}, id, [isSettings, &found](const QVariantList& row) {
        found = !isSettings || !isFirstStartSettingsRow(row);
        return !found;
    });
    return found;
}

// Whether any row of the file's own can still be read: a transfer, settings of the user's, a
// row of a table of another build. A damaged file may still give some; one that cannot be read
// gives none.
bool holdsReadableRows(const QString& file)
{
    const StoreFileReader reader(file);
    const QStringList tables = reader.tables();
    return std::any_of(tables.cbegin(), tables.cend(), [&reader](const QString& table) {
        return holdsRowsOfItsOwn(reader, table);
    });
}

// Sets the store at `path` aside as the newest of two backups (path + ".bak", the older one
// path + ".bak.1"). When the store and both backups exist, the one given up is the oldest of
// those that give no row of their own, empty or unreadable, so rebuilds in a row (two builds
// of different schema versions started in turn, a store damaged again and again) never push a
// store with readable rows out for one without; only when all three give rows is the oldest
// given up. False, with the reason, when a file could not be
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
            if (!holdsReadableRows(files.at(i))) {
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

// One row of the transfer table, by column, as a reader of the table checked it.
namespace {

struct StoredRow
{
    QString id;
    QString appId;
    QString status;
    QByteArray data;
    quint64 timeAdded = 0;
    quint64 timeModified = 0;
};

// What a reader of the transfer table logs about the rows it skips or reads in part. A time
// whose text is empty is not read.
struct RowTexts
{
    QString emptyId;
    QString emptyStatus;
    QString emptyData; // %1: the id
    QString unreadableAdded;
    QString unreadableModified;
};

const QString UNREADABLE_ADDED = QStringLiteral(" unable to retrieve time_added value.");

const RowTexts& loadTexts()
{
    static const RowTexts texts{
        QStringLiteral("DatabaseManager::getTransfers() id is empty. Skipping."),
        QStringLiteral("DatabaseManager::getTransfers() status is empty. Skipping."),
        QStringLiteral("DatabaseManager::getTransfers() data is empty. Skipping."),
        QStringLiteral("DatabaseManager::getTransfers()") + UNREADABLE_ADDED,
        QStringLiteral("DatabaseManager::getTransfers() unable to retrieve time_modified value.")};
    return texts;
}

const RowTexts& migrationTexts()
{
    static const RowTexts texts{
        QStringLiteral("Migration from Schema 2 - id is empty. Skipping."),
        QStringLiteral("Migration from Schema 2 - status is empty. Skipping."),
        QStringLiteral("Migration from Schema 2 - data is empty. Skipping transfer %1."),
        QStringLiteral("Migration from Schema 2 -") + UNREADABLE_ADDED, QString()};
    return texts;
}

quint64 readTime(const QVariant& value, const QString& unreadable)
{
    // SQLite gives an INTEGER as a qlonglong: a negative one is a time before the epoch, handed
    // back in the unsigned form it was written in.
    if (value.typeId() == QMetaType::LongLong && !value.isNull())
        return quint64(value.toLongLong());
    bool ok = false;
    const quint64 time = variantToUInt64(value, &ok);
    if (!ok)
        note(Logger::Warning, unreadable);
    return time;
}

// Reads the transfer row the query stands on; nothing, with the reason logged in the reader's
// words, when the row is to be skipped. Times that do not convert read as 0.
std::optional<StoredRow> readRow(const QSqlQuery& query, const RowTexts& texts)
{
    StoredRow row;
    row.id = query.value(DatabaseManager::Id).toString();
    if (row.id.isEmpty()) {
        note(Logger::Error, texts.emptyId);
        return std::nullopt;
    }
    row.appId = query.value(DatabaseManager::AppId).toString();
    row.status = query.value(DatabaseManager::Status).toString();
    if (row.status.isEmpty()) {
        note(Logger::Error, texts.emptyStatus);
        return std::nullopt;
    }
    row.data = query.value(DatabaseManager::Data).toByteArray();
    if (row.data.isEmpty()) {
        note(Logger::Error, texts.emptyData.arg(row.id));
        return std::nullopt;
    }
    row.timeAdded = readTime(query.value(DatabaseManager::TimeAdded), texts.unreadableAdded);
    if (!texts.unreadableModified.isEmpty())
        row.timeModified =
            readTime(query.value(DatabaseManager::TimeModified), texts.unreadableModified);
    return row;
}

} // namespace

DatabaseManager::DatabaseManager()
    : _transferColumns(columnList(TRANSFER_SCHEMA)), _settingsColumns(columnList(SETTINGS_SCHEMA))
{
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

void DatabaseManager::setBusyTimeout(int milliseconds)
{
    _busyTimeoutMs = milliseconds;
    _lockWaitsSkipped = false;
    applyBusyTimeout();
}

void DatabaseManager::applyBusyTimeout()
{
    if (!_database.isOpen())
        return;
    QSqlQuery query(_database);
    const int waitMs = _lockWaitsSkipped ? 0 : _busyTimeoutMs;
    query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs));
}

QSqlError DatabaseManager::settle(const QSqlError& error)
{
    // Any outcome but a lock shows that the statement reached the file: the next lock is
    // waited for again.
    const bool locked = isLockError(error);
    if (locked != _lockWaitsSkipped) {
        _lockWaitsSkipped = locked;
        applyBusyTimeout();
    }
    return error;
}

QSqlError DatabaseManager::prepare(QSqlQuery& query, const QString& statement)
{
    // A prepared statement has not reached the file yet: only its failure tells of a lock.
    if (query.prepare(statement))
        return QSqlError();
    return settle(query.lastError());
}

QSqlError DatabaseManager::execute(QSqlQuery& query)
{
    if (query.exec())
        return settle(QSqlError());
    return settle(query.lastError());
}

QSqlError DatabaseManager::execute(QSqlQuery& query, const QString& statement)
{
    if (query.exec(statement))
        return settle(QSqlError());
    return settle(query.lastError());
}

QSqlError DatabaseManager::executeForId(QSqlQuery& query, const QString& statement,
                                        const QVariant& id)
{
    const QSqlError error = prepare(query, statement);
    if (error.isValid())
        return error;
    query.bindValue(QStringLiteral(":id"), id);
    return execute(query);
}

bool DatabaseManager::initialize(const QString& folder, const QString& fileName)
{
    // Only the levels made here become private: the folder may be the user's home itself.
    makePrivatePath(folder);
    const QString path = folder + QStringLiteral("/") + fileName;
    const bool existed = QFileInfo::exists(path);
    _path = QFileInfo(path).absoluteFilePath();
    if (!existed)
        note(Logger::Info,
             QStringLiteral("Database file %1 does not exist.  Migrating from system.").arg(_path));

    const QString user = Bren::Core::InstallConfig::value(USER_CONFIG_KEY, DEFAULT_USER);
    const QString password =
        Bren::Core::InstallConfig::value(PASSWORD_CONFIG_KEY, DEFAULT_PASSWORD);
    const QSqlError error = createConnection(DRIVER, _path, HOST, user, password);
    if (error.isValid()) {
        note(Logger::Error, QStringLiteral("DatabaseManager::initialize() - ") + error.text());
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
        note(Logger::Error,
             QStringLiteral("DataBaseManager::createConnection() - database file left unchanged "
                            "after an error that does not show it damaged: ")
                 + error.text());
        return error;
    }
    if (!backupAndCreateTables(driver, path, host, user, password, isDamagedFileError(error))
             .isValid())
        return QSqlError();
    note(Logger::Error, QStringLiteral("Could not create backup and reconnect."));
    return error;
}

QSqlError DatabaseManager::createConnection(const QString& driver, const QString& path,
                                            const QString& host, const QString& user,
                                            const QString& password)
{
    const bool existed = QFileInfo::exists(path);
    int storedVersion = 0;

    const QSqlError openError = openDatabase(driver, path, host, user, password);
    if (openError.isValid()) {
        note(Logger::Error,
             QStringLiteral("Could not create database connection: %1").arg(openError.text()));
        return rebuildOrFail(openError, driver, path, host, user, password);
    }

    if (existed) {
        QSqlQuery query(_database);
        const QSqlError versionError = execute(query, QStringLiteral("PRAGMA user_version;"));
        if (versionError.isValid()) {
            query = QSqlQuery();
            note(Logger::Info,
                 QStringLiteral("DataBaseManager::createConnection() - Querying version failed. ")
                     + versionError.text());
            note(Logger::Error, versionError.text());
            return rebuildOrFail(versionError, driver, path, host, user, password);
        }
        if (query.next()) {
            const int version = query.value(0).toInt();
            storedVersion = version;
            query = QSqlQuery();
            note(Logger::Info, QStringLiteral("Existing database version: %1").arg(version));
            const QSqlError problem = runVersionCheck(version);
            if (problem.isValid()) {
                if (!isFileFault(problem))
                    return rebuildOrFail(problem, driver, path, host, user, password);
                note(Logger::Error, QStringLiteral("Database version conflict, creating new "
                                                   "database and backing up existing."));
                if (!backupAndCreateTables(driver, path, host, user, password,
                                           isDamagedFileError(problem))
                         .isValid())
                    return QSqlError();
                note(Logger::Error, QStringLiteral("Could not create backup and reconnect."));
                return plainError(QStringLiteral("Could not replace the database of version %1.")
                                      .arg(version));
            }
        }
    } else {
        const QSqlError error = createTables();
        if (error.isValid()) {
            note(Logger::Error,
                 QStringLiteral("DataBaseManager::createConnection() - Creating tables failed. ")
                     + error.text());
            return error;
        }
    }

    // Written only when it changes: an intact store then opens without a write, on a full disk
    // or a read-only folder too.
    if (storedVersion == SCHEMA_VERSION)
        return QSqlError();
    const QSqlError error = writeVersion();
    if (error.isValid())
        note(Logger::Error,
             QStringLiteral("DataBaseManager::createConnection() - Setting user_version failed. ")
                 + error.text());
    return error;
}

QSqlError DatabaseManager::writeVersion()
{
    QSqlQuery query(_database);
    return execute(query, QStringLiteral("PRAGMA user_version = %1").arg(SCHEMA_VERSION));
}

// The version check, preceded by SQLite's own check of the file: a truncated or damaged file
// can still show a readable header and schema.
QSqlError DatabaseManager::runVersionCheck(int version)
{
    const QSqlError integrity = checkIntegrity(_database);
    if (integrity.isValid()) {
        // The check's text comes from the file and spans several lines.
        note(Logger::Error, QStringLiteral("Database integrity check failed: %1")
                                .arg(Ux::Net::Http::escapeForLog(integrity.text())));
        return integrity;
    }
    return checkVersion(version);
}

QSqlError DatabaseManager::openDatabase(const QString& driver, const QString& path,
                                        const QString& host, const QString& user,
                                        const QString& password)
{
    _database = QSqlDatabase::addDatabase(driver, CONNECTION_NAME);
    _lockWaitsSkipped = false;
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
    note(Logger::Info, QStringLiteral("Connected to database: ") + path);
    return QSqlError();
}

QSqlError DatabaseManager::createTables()
{
    // Written as the stores already out there hold them: SQLite keeps a table's statement as
    // given. Every open checks the columns they make against the schema table above.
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
        const QSqlError error = execute(query, statements[i]);
        if (error.isValid()) {
            // The transfer table's line names the statement, the others the error.
            note(Logger::Error, QStringLiteral("DataBaseManager::createTables(): ")
                                    + (i == 2 ? statements[i] : error.text()));
            return error;
        }
    }
    return QSqlError();
}

QSqlError DatabaseManager::checkVersion(int version)
{
    if (version == 2) {
        const QSqlError error = migrateFromSchema2();
        if (error.isValid())
            return error;
    } else if (version != SCHEMA_VERSION) {
        return schemaConflict(QStringLiteral("Unknown database version %1.").arg(version));
    }
    const QSqlError error = columnsMatch(TRANSFER_TABLE, _transferColumns);
    return error.isValid() ? error : columnsMatch(SETTINGS_TABLE, _settingsColumns);
}

QSqlError DatabaseManager::columnsMatch(const QString& table, const ColumnList& columns)
{
    // PRAGMA table_info reports a missing table as no columns but a lock or I/O failure as an
    // error, which must not count as a schema conflict.
    QSqlQuery query(_database);
    const QSqlError error = execute(query, QStringLiteral("PRAGMA table_info(%1);").arg(table));
    if (error.isValid())
        return error;
    QStringList names;
    while (query.next())
        names << query.value(1).toString();
    if (names.size() != columns.size()) {
        note(Logger::Error, QStringLiteral("Column sizes do not match for table: %1 ").arg(table));
        return schemaConflict(QStringLiteral("Columns of table %1 differ.").arg(table));
    }
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) != columns.at(i).first)
            return schemaConflict(QStringLiteral("Columns of table %1 differ.").arg(table));
    }
    return QSqlError();
}

// Insertion order: the transfer list's "oldest first" is the order of its rows.
QSqlError DatabaseManager::selectTransfers(QSqlQuery& query)
{
    query.setForwardOnly(true);
    return execute(query, QStringLiteral("Select * from ") + TRANSFER_TABLE
                              + QStringLiteral(" order by rowid"));
}

QSqlError DatabaseManager::migrateFromSchema2()
{
    if (!QFileInfo::exists(_path)) {
        const QString text =
            QStringLiteral("Database file %1 does not exist, aborting migration.").arg(_path);
        note(Logger::Error, text);
        return schemaConflict(text);
    }
    // QFile::copy never replaces: an older backup, from an earlier try, stays as it is.
    const QString backup = _path + BACKUP_SUFFIX;
    if (QFile::copy(_path, backup))
        QFile::setPermissions(backup, PRIVATE_FILE_PERMISSIONS);

    QList<StoredRow> rows;
    QList<QVariantMap> maps;
    {
        QSqlQuery query(_database);
        const QSqlError error = selectTransfers(query);
        if (error.isValid()) {
            note(Logger::Error,
                 QStringLiteral("Migration from Schema 2 failed: %1").arg(error.text()));
            return error;
        }
        while (query.next()) {
            const std::optional<StoredRow> row = readRow(query, migrationTexts());
            if (!row)
                continue;
            QVariantMap map = variantFromBlob(row->data).toMap();
            if (convertSchema2Data(row->id, &map)) {
                rows << *row;
                maps << map;
            }
        }
    }

    // One transaction: a crash half-way leaves the file as it was, to be migrated again.
    _database.transaction();
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const StoredRow& row = rows.at(i);
        updateTransfer(row.id, row.appId, row.status, maps.at(i), row.timeAdded, now);
    }
    if (!_database.commit()) {
        const QSqlError error = _database.lastError();
        _database.rollback();
        note(Logger::Error, QStringLiteral("Migration from Schema 2 failed: %1").arg(error.text()));
        return error;
    }
    return QSqlError();
}

QSqlError DatabaseManager::backupAndCreateTables(const QString& driver, const QString& path,
                                                 const QString& host, const QString& user,
                                                 const QString& password, bool damaged)
{
    note(Logger::Info, QStringLiteral("Backing up database and creating tables."));
    close();

    // A store with rows is renamed, never deleted: when it cannot be set aside it stays.
    QString reason;
    const bool setAside = QFileInfo::exists(path);
    if (setAside && !setAsideAsBackup(path, &reason)) {
        note(Logger::Error, QStringLiteral("DataBaseManager::backupAndCreateTables() - could not "
                                           "remove database file: ")
                                + reason);
        return plainError(reason);
    }

    const QSqlError openError = openDatabase(driver, path, host, user, password);
    if (openError.isValid()) {
        note(Logger::Error,
             QStringLiteral("DataBaseManager::backupAndCreateTables() - create connection failed: ")
                 + openError.text());
        return openError;
    }
    const QSqlError versionError = writeVersion();
    if (versionError.isValid()) {
        note(Logger::Error, QStringLiteral("DataBaseManager::backupAndCreateTables() - Setting "
                                           "user_version failed. ")
                                + versionError.text());
        return versionError;
    }
    const QSqlError tablesError = createTables();
    // The damaged store is the newest backup now.
    if (!tablesError.isValid() && damaged && setAside)
        copyReadableRows(path + BACKUP_SUFFIX);
    return tablesError;
}

void DatabaseManager::copyReadableRows(const QString& backup)
{
    const StoreFileReader reader(backup);
    int version = 0;
    // Rows of another version would need its conversion first.
    if (!reader.version(&version) || version != SCHEMA_VERSION)
        return;
    // One transaction: a row at a time would cost a sync of the file each.
    const bool inTransaction = _database.transaction();
    RowCopy transfers = copyReadableRows(reader, TRANSFER_TABLE, _transferColumns);
    RowCopy settings = copyReadableRows(reader, SETTINGS_TABLE, _settingsColumns);
    if (inTransaction && !_database.commit()) {
        note(Logger::Error, QStringLiteral("DataBaseManager::backupAndCreateTables() - copying "
                                           "the readable rows failed: ")
                                + _database.lastError().text());
        _database.rollback();
        transfers.copied = 0;
        settings.copied = 0;
    }
    note(Logger::Warning,
         QStringLiteral("DataBaseManager::backupAndCreateTables() - copied %1 of %2 transfer rows "
                        "and %3 of %4 settings rows that could be found in the damaged database "
                        "%5.")
             .arg(transfers.copied)
             .arg(transfers.found)
             .arg(settings.copied)
             .arg(settings.found)
             .arg(backup));
}

DatabaseManager::RowCopy DatabaseManager::copyReadableRows(const StoreFileReader& reader,
                                                           const QString& table,
                                                           const ColumnList& columns)
{
    QStringList names;
    for (const auto& column : columns)
        names << column.first;
    QSqlQuery insert(_database);
    const bool prepared =
        !prepare(insert, QStringLiteral("insert into %1 (%2) values (%3)")
                             .arg(table, names.join(QLatin1Char(',')),
                                  QStringList(names.size(), QStringLiteral("?"))
                                      .join(QLatin1Char(','))))
             .isValid();
    // The values go in as the file holds them: what cannot be decoded is judged where the rows
    // are loaded, as for any other row.
    RowCopy copy;
    const int unreadable =
        reader.forEachRow(table, names, names.first(), [&](const QVariantList& values) {
            ++copy.found;
            for (int column = 0; column < values.size(); ++column)
                insert.bindValue(column, values.at(column));
            if (prepared && !execute(insert).isValid())
                ++copy.copied;
            return true;
        });
    copy.found += unreadable;
    return copy;
}

void DatabaseManager::close()
{
    if (!_database.isValid())
        return;
    note(Logger::Info, QStringLiteral("Closing database: ") + _database.databaseName());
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
    QSqlError error = prepare(query, statement);
    if (error.isValid()) {
        note(Logger::Error, QStringLiteral("DatabaseManager::storeSettings() Query: %1, Error: %2")
                                .arg(query.lastQuery(), error.text()));
        return false;
    }
    query.bindValue(QStringLiteral(":id"), SETTINGS_ROW_ID);
    query.bindValue(QStringLiteral(":data"), blobFromVariant(QVariant(settings)));
    error = execute(query);
    if (error.isValid()) {
        note(Logger::Error,
             QStringLiteral("DatabaseManager::storeSettings() - %1").arg(error.text()));
        return false;
    }
    return true;
}

QVariantMap DatabaseManager::getSettings()
{
    QSqlQuery query(_database);
    const QSqlError error = executeForId(
        query, QStringLiteral("select data from ") + SETTINGS_TABLE + QStringLiteral(" where id = :id"),
        SETTINGS_ROW_ID);
    if (error.isValid()) {
        note(Logger::Error,
             QStringLiteral("DatabaseManager::getSettings() - %1").arg(error.text()));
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
        note(Logger::Error,
             QStringLiteral("DatabaseManager::getSettings() - the stored settings are empty."));
        return;
    }
    const bool kept = rotateBackup(backup) && writePrivateFile(backup, blob);
    if (kept)
        note(Logger::Error, QStringLiteral("DatabaseManager::getSettings() - the stored "
                                           "settings cannot be read; they are kept in %1")
                                .arg(backup));
    else
        note(Logger::Error, QStringLiteral("DatabaseManager::getSettings() - the stored "
                                           "settings cannot be read, and could not be "
                                           "kept in %1")
                                .arg(backup));
}

QList<TransferRecord> DatabaseManager::getTransfers()
{
    QList<TransferRecord> records;
    QSqlQuery query(_database);
    const QSqlError error = selectTransfers(query);
    if (error.isValid()) {
        note(Logger::Error,
             QStringLiteral("DatabaseManager::getTransfers() - %1").arg(error.text()));
        return records;
    }
    while (query.next()) {
        const std::optional<StoredRow> row = readRow(query, loadTexts());
        if (!row)
            continue;
        // A damaged blob would give the transfer list a transfer without its record, which it
        // would drop; the row stays in the table instead.
        bool ok = false;
        const QVariant data = variantFromBlob(row->data, &ok);
        if (!ok) {
            note(Logger::Error,
                 QStringLiteral("DatabaseManager::getTransfers() data of %1 cannot be read. Skipping.")
                     .arg(row->id));
            continue;
        }
        TransferRecord record;
        record.insert(transferColumnName(Id), row->id);
        record.insert(transferColumnName(AppId), row->appId);
        record.insert(transferColumnName(Status), row->status);
        record.insert(transferColumnName(Data), data);
        record.insert(transferColumnName(TimeAdded), QVariant(qulonglong(row->timeAdded)));
        record.insert(transferColumnName(TimeModified), QVariant(qulonglong(row->timeModified)));
        records << record;
    }
    note(Logger::Debug,
         QStringLiteral("DatabaseManager::getTransfers() retrieved %1 transfers").arg(records.size()));
    return records;
}

namespace {

// The level of a failed write: Error for the first of a run of failures, Debug for the rest
// until a write succeeds again.
Logger::Level failureLevel(bool& failing)
{
    return std::exchange(failing, true) ? Logger::Debug : Logger::Error;
}

// The transfer row's six values, bound by column name.
void bindTransfer(QSqlQuery& query, const QString& id, const QString& appId,
                  const QString& status, const QVariantMap& data, quint64 timeAdded,
                  quint64 timeModified, const DatabaseManager& store)
{
    const QVariant values[DatabaseManager::TransferColumnCount] = {
        id, appId, status, DatabaseManager::blobFromVariant(QVariant(data)), timeValue(timeAdded),
        timeValue(timeModified)};
    for (int column = 0; column < DatabaseManager::TransferColumnCount; ++column)
        query.bindValue(QStringLiteral(":") + store.transferColumnName(column), values[column]);
}

} // namespace

QSqlError DatabaseManager::writeTransferRow(QSqlQuery& query, const QString& tail,
                                            bool* preparing, const QString& id,
                                            const QString& appId, const QString& status,
                                            const QVariantMap& data, quint64 timeAdded,
                                            quint64 timeModified)
{
    const QString statement =
        (QStringLiteral("insert into ") + TRANSFER_TABLE
         + QStringLiteral(" (%1, %2, %3, %4, %5, %6) values (:%1, :%2, :%3, :%4, :%5, :%6)")
         + tail)
            .arg(transferColumnName(Id), transferColumnName(AppId), transferColumnName(Status),
                 transferColumnName(Data), transferColumnName(TimeAdded),
                 transferColumnName(TimeModified));
    *preparing = true;
    const QSqlError error = prepare(query, statement);
    if (error.isValid())
        return error;
    *preparing = false;
    bindTransfer(query, id, appId, status, data, timeAdded, timeModified, *this);
    return execute(query);
}

bool DatabaseManager::insertOrReplaceTransfer(const QString& id, const QString& appId,
                                              const QString& status, const QVariantMap& data,
                                              quint64 timeAdded, quint64 timeModified)
{
    QSqlQuery query(_database);
    bool preparing = false;
    const QSqlError error = writeTransferRow(query, QString(), &preparing, id, appId, status,
                                             data, timeAdded, timeModified);
    if (!error.isValid()) {
        _transferWritesFailing = false;
        note(Logger::Debug,
             QStringLiteral("DatabaseManager::insertOrReplace() - id %1 succeeded.").arg(id));
        return true;
    }
    if (preparing) {
        note(failureLevel(_transferWritesFailing),
             QStringLiteral("DatabaseManager::insertOrReplaceTransfer() Query: ")
                 + QStringLiteral("%1, Error: %2").arg(query.lastQuery(), error.text()));
        return false;
    }
    note(failureLevel(_transferWritesFailing),
         QStringLiteral("DatabaseManager::insertOrReplaceTransfer() - %1").arg(error.text()));
    return updateTransfer(id, appId, status, data, timeAdded, timeModified);
}

bool DatabaseManager::updateTransfer(const QString& id, const QString& appId,
                                     const QString& status, const QVariantMap& data,
                                     quint64 timeAdded, quint64 timeModified)
{
    // An upsert: a row whose insert failed (a locked or full store) is stored by the first
    // write that succeeds.
    const QString upsert =
        QStringLiteral(" on conflict(%1) do update set %2 = excluded.%2, %3 = excluded.%3,"
                       " %4 = excluded.%4, %5 = excluded.%5, %6 = excluded.%6");
    QSqlQuery query(_database);
    bool preparing = false;
    const QSqlError error = writeTransferRow(query, upsert, &preparing, id, appId, status, data,
                                             timeAdded, timeModified);
    if (preparing) {
        note(failureLevel(_transferWritesFailing),
             QStringLiteral("DatabaseManager::updateTransfer() prepare Query: ")
                 + QStringLiteral("%1, Error: %2").arg(query.lastQuery(), error.text()));
        return false;
    }
    if (error.isValid()) {
        note(failureLevel(_transferWritesFailing),
             QStringLiteral("DatabaseManager::updateTransfer() exec - %1").arg(error.text()));
        return false;
    }
    _transferWritesFailing = false;
    note(Logger::Debug,
         QStringLiteral("DatabaseManager::updateTransfer() - id %1 succeeded.").arg(id));
    return true;
}

bool DatabaseManager::deleteTransfer(const QString& id)
{
    note(Logger::Info, QStringLiteral("Delete transfer from database ") + id);
    QSqlQuery query(_database);
    const QSqlError error =
        executeForId(query,
                     QStringLiteral("delete from ") + TRANSFER_TABLE + QStringLiteral(" where ")
                         + transferColumnName(Id) + QStringLiteral(" = :id"),
                     id);
    if (error.isValid()) {
        note(Logger::Error,
             QStringLiteral("DatabaseManager::deleteTransfer(%1) - %2").arg(id, error.text()));
        return false;
    }
    return true;
}

bool DatabaseManager::hasTransfer(const QString& id)
{
    QSqlQuery query(_database);
    const QSqlError error = executeForId(
        query,
        QStringLiteral("select ") + transferColumnName(Id) + QStringLiteral(" from ")
            + TRANSFER_TABLE + QStringLiteral(" where ") + transferColumnName(Id)
            + QStringLiteral(" = :id"),
        id);
    if (error.isValid()) {
        note(Logger::Error, QStringLiteral("DatabaseManager::hasTransfer(%1) - %2.  Query: %3")
                                .arg(id, error.text(), query.lastQuery()));
        return false;
    }
    const bool found = query.next();
    note(Logger::Debug,
         QStringLiteral("DatabaseManager::hasTransfer() - id %1 return query next: %2 for query: %3")
             .arg(id, QString::number(found ? 1 : 0), query.lastQuery()));
    return found;
}

void DatabaseManager::emptyTable(const QString& table)
{
    // Table names are never taken from outside: only the two of this store are accepted.
    if (table != SETTINGS_TABLE && table != TRANSFER_TABLE) {
        note(Logger::Error,
             QStringLiteral("DataBaseManager::emptyTable(): unknown table ") + table);
        return;
    }
    QSqlQuery query(_database);
    const QSqlError error = execute(query, QStringLiteral("delete from ") + table);
    if (error.isValid())
        note(Logger::Error, QStringLiteral("DataBaseManager::emptyTable(): ") + error.text());
}

} // namespace Skylet
