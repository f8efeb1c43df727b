#pragma once

#include "Bandwidth.h"
#include "FlatTableModel.h"

#include <QMap>

namespace Skylet {

// The measured bandwidth per host as a three-column table (host, download, upload), kept in
// the Qt settings store as the array "bandwidths" and written at every change.
class BandwidthModel : public FlatTableModel
{
public:
    static const QString BANDWIDTHS_ARRAY;

    // Created and loaded on the first call; lives until the process ends.
    static BandwidthModel* instance();

    void load();
    void save();

    // The row-th record in host order, or an empty record.
    virtual Skylet::Bandwidth bandwidthAt(int row);
    // Replaces the host's record; a record without a host is refused.
    virtual bool add(const Skylet::Bandwidth& record);
    virtual void remove(QString host);
    virtual bool removeAll();
    virtual Skylet::Bandwidth bandwidthForHost(QString host);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Removes rows row to row + count - 1 as numbered before the call.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    explicit BandwidthModel(QObject* parent = nullptr);

    QMap<QString, Bandwidth> _bandwidths;
};

} // namespace Skylet
