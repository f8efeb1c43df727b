#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace Skylet {

// A flat table whose row and column counts do not depend on a parent. It makes parent(QModelIndex)
// public again, which QAbstractTableModel hides, so that callers may ask any of these tables.
class FlatTableModel : public QAbstractTableModel
{
public:
    // An index only for a row below rowCount() and a column below columnCount(), neither
    // negative; the parent is not used.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    // Always invalid: no row has children.
    QModelIndex parent(const QModelIndex& index) const override;

protected:
    explicit FlatTableModel(QObject* parent = nullptr);

    // Whether data() answers: the display role for a valid index on one of the rows.
    bool isDisplayedRow(const QModelIndex& index, int role) const;
    // What headerData() gives in either orientation: the section's title for the display role,
    // else an invalid variant.
    static QVariant sectionTitle(int section, int role, const QStringList& titles);

    // Every change reloads the whole table in attached views.
    void reset();
};

} // namespace Skylet
