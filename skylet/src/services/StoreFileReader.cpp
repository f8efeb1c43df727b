#include "StoreFileReader.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <set>

namespace Skylet {

namespace {

// Each reader gets a connection name of its own, so that two can be open at once.
QString nextConnectionName()
{
    static int count = 0;
    return QStringLiteral("skyletdb-reader-%1").arg(++count);
}

// A name read from the file, as an SQL identifier.
QString quotedName(QString name)
{
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Adds the rowids that the statement gives, up to the first row that fails.
void collectRowIds(const QSqlDatabase& database, const QString& statement,
                   std::set<qint64>* rowIds)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(statement))
        return;
    while (query.next())
        rowIds->insert(query.value(0).toLongLong());
}

} // namespace

StoreFileReader::StoreFileReader(const QString& file) : _connection(nextConnectionName())
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    database.setDatabaseName(file);
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    _open = database.open();
    // SQLite refuses a file shorter than its header says unless the schema is taken as
    // written; the connection is read only, so nothing can be changed through it.
    if (_open)
        QSqlQuery(database).exec(QStringLiteral("PRAGMA writable_schema = ON"));
}

StoreFileReader::~StoreFileReader()
{
    QSqlDatabase::database(_connection, false).close();
    QSqlDatabase::removeDatabase(_connection);
}

bool StoreFileReader::version(int* version) const
{
    if (!_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return false;
    *version = query.value(0).toInt();
    return true;
}

QStringList StoreFileReader::tables() const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    QStringList names;
    if (!_open || !query.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
        return names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

bool StoreFileReader::hasRow(const QString& table) const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    return _open && query.exec(QStringLiteral("select 1 from %1 limit 1").arg(quotedName(table)))
           && query.next();
}

int StoreFileReader::forEachRow(const QString& table, const QStringList& columns,
                                const QString& key, const RowVisitor& visit) const
{
    if (!_open)
        return 0;
    const QSqlDatabase database = QSqlDatabase::database(_connection, false);
    const QString name = quotedName(table);
    // The index on the key holds each row's rowid beside it, so its scan reads no page of the
    // table itself.
    std::set<qint64> rowIds;
    collectRowIds(database, QStringLiteral("select rowid from %1 order by rowid").arg(name),
                  &rowIds);
    collectRowIds(database,
                  QStringLiteral("select rowid from %1 order by %2").arg(name, quotedName(key)),
                  &rowIds);

    QStringList names;
    for (const QString& column : columns)
        names << quotedName(column);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select %1 from %2 where rowid = ?")
                           .arg(names.join(QLatin1Char(',')), name)))
        return int(rowIds.size());
    int unreadable = 0;
    for (const qint64 rowId : rowIds) {
        query.bindValue(0, rowId);
        if (!query.exec() || !query.next()) {
            ++unreadable;
            continue;
        }
        QVariantList values;
        for (int column = 0; column < columns.size(); ++column)
            values << query.value(column);
        if (!visit(values))
            break;
    }
    return unreadable;
}

} // namespace Skylet
