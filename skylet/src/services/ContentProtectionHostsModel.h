#pragma once

#include "FlatTableModel.h"

#include <QVariantList>

namespace Skylet {

// The hosts whose uploads ask for a content-protection passphrase, as a one-column table kept
// in the settings map under HOSTS_KEY and stored at every change.
class ContentProtectionHostsModel : public FlatTableModel
{
    Q_OBJECT

public:
    static const QString HOSTS_KEY;

    // Created and loaded on the first call; lives until the process ends.
    static ContentProtectionHostsModel* instance();

    void load();
    // The host is trimmed; an empty host is refused. An added host goes to the end.
    bool add(QString host);
    bool removeAll();
    // Exact, case-sensitive; the host is not trimmed.
    bool contains(const QString& host);
    void removeHost(QString host);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Removes the one row whatever count says.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    explicit ContentProtectionHostsModel(QObject* parent = nullptr);
    bool hasHost(QString host) const;
    // Takes every entry of the host out of the list; not stored.
    void dropHost(const QString& host);
    void storeAndReset();

    QVariantList _list;
};

} // namespace Skylet
