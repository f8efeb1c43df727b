/*
 * Gives its table models bounds-checked indexes, header titles and a full reload, all driven by
 * the row and column counts that the subclasses report.
 */
#include "FlatTableModel.h"

namespace Skylet {

FlatTableModel::FlatTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QModelIndex FlatTableModel::index(int row, int column, const QModelIndex&) const
{
    // With 2 columns, column 1 gets an index and column 2 an invalid one; in an empty table every
    // request is invalid.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FlatTableModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

bool FlatTableModel::isDisplayedRow(const QModelIndex& index, int role) const
{
    // A valid index never has a negative row.
    return role == Qt::DisplayRole && index.isValid() && index.row() < rowCount();
}

QVariant FlatTableModel::sectionTitle(int section, int role, const QStringList& titles)
{
    if (role != Qt::DisplayRole || section < 0 || section >= titles.size())
        return QVariant();
    return titles.at(section);
}

void FlatTableModel::reset()
{
    beginResetModel();
    endResetModel();
}

} // namespace Skylet
