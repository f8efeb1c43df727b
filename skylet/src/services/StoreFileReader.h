#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace Skylet {

// A store file opened read only, under a connection of its own, to find what of it can still
// be read: a damaged file often holds most of its rows on pages that are intact. Looking
// changes nothing in the file. The connection is closed and removed with the object.
class StoreFileReader
{
public:
    // Answers whether to go on to the next row.
    using RowVisitor = std::function<bool(const QVariantList& values)>;

    explicit StoreFileReader(const QString& file);
    ~StoreFileReader();
    StoreFileReader(const StoreFileReader&) = delete;
    StoreFileReader& operator=(const StoreFileReader&) = delete;

    // The file's user_version; false when its header cannot be read.
    bool version(int* version) const;
    // The tables its schema names; empty when the schema cannot be read.
    QStringList tables() const;
    // Whether a plain scan of the table reaches at least one row.
    bool hasRow(const QString& table) const;
    // Visits each row of the table that can still be read, in stored order, with the values of
    // `columns`, until the visitor answers false. Rows are found by a scan of the table and by
    // one of its index on `key`, which still lists those behind a damaged page; each is then
    // read on its own, so a row that fails costs only itself. Answers how many rows were found
    // but could not be read.
    int forEachRow(const QString& table, const QStringList& columns, const QString& key,
                   const RowVisitor& visit) const;

private:
    QString _connection;
    // Queries on a connection that did not open only warn; none is run.
    bool _open = false;
};

} // namespace Skylet
