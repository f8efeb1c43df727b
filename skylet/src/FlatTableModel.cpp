/*
 * Implements indexing for a flat table, in which no cell has a parent.
 */
#include "FlatTableModel.h"

namespace Skylet {

FlatTableModel::FlatTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QModelIndex FlatTableModel::index(int row, int column, const QModelIndex&) const
{
    // Rows count from zero, so with 3 rows, row 3 already gives an invalid index.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FlatTableModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

void FlatTableModel::reset()
{
    beginResetModel();
    endResetModel();
}

} // namespace Skylet
