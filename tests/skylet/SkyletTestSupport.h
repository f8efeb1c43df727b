#pragma once

#include "TestFiles.h"

#include <services/DatabaseManager.h>
#include <services/TheCreator.h>

#include <QSettings>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace SkyletTest {

// A connection of the test's own to a database file, to build fixtures and to look at what
// the code under test wrote. Closed and removed with the object.
class SqlFile
{
public:
    explicit SqlFile(const QString& path)
        : _name(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(path);
        db.open();
    }
    ~SqlFile()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(_name);
    }
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(_name, false); }

    // Runs a statement with positional values; false (with the error in lastError) on failure.
    bool exec(const QString& statement, const QVariantList& values = QVariantList())
    {
        QSqlQuery query(db());
        if (!query.prepare(statement)) {
            lastError = query.lastError().text();
            return false;
        }
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            lastError = query.lastError().text();
            return false;
        }
        return true;
    }

    // The first column of the first row, or an invalid variant.
    QVariant scalar(const QString& statement, const QVariantList& values = QVariantList())
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    QStringList columns(const QString& table)
    {
        QStringList names;
        QSqlQuery query(db());
        query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (query.next())
            names << query.value(1).toString();
        return names;
    }

    QString lastError;

private:
    QString _name;
};

// A store opened on a fresh database file in a folder of the test's own, as the application's
// start-up opens it; the older Qt settings store is emptied first so that nothing is imported.
class StoreFixture
{
public:
    bool open(const QString& folder)
    {
        QSettings().clear();
        _path = folder + QStringLiteral("/skyletdb.data");
        return Skylet::TheCreator::databaseManager()->initialize(folder,
                                                                 QStringLiteral("skyletdb.data"));
    }
    static void close() { Skylet::TheCreator::destroyAll(); }

    QString path() const { return _path; }
    bool rowExists()
    {
        SqlFile file(_path);
        return file.scalar(QStringLiteral("select count(*) from settings")).toInt() == 1;
    }
    void dropRow()
    {
        SqlFile file(_path);
        file.exec(QStringLiteral("delete from settings"));
    }
    QVariantMap storedMap()
    {
        SqlFile file(_path);
        return Skylet::DatabaseManager::variantFromBlob(
                   file.scalar(QStringLiteral("select data from settings")).toByteArray())
            .toMap();
    }

private:
    QString _path;
};

} // namespace SkyletTest
