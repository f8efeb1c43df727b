#pragma once

#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace Skylet {

class TransferStatusWidgetListItem;

// The transfers list: one row per transfer of the transfer list, in the order the transfer list
// announces them, following its additions and removals by itself. It also deletes the
// companion processes the rows start, once they end.
class TransferStatusWidgetContainer : public QListWidget
{
    Q_OBJECT

public:
    explicit TransferStatusWidgetContainer(QWidget* parent = nullptr);

protected Q_SLOTS:
    // A transfer a page has just added (not fromDatabase) gets its row selected and in view.
    virtual void onAdded(QString transferId, bool fromDatabase);
    virtual void onRemoved(QString transferId);
    virtual void onSealixGuiLaunched(QPointer<QProcess> sealix);
    virtual void onSealixGuiFinished(int exitCode);
    virtual void onSelected(QListWidgetItem* selected);
    virtual void scrollToItem(QListWidgetItem* item);

private:
    // Not owned: the list owns its rows.
    QMap<QString, TransferStatusWidgetListItem*> _rows;
};

} // namespace Skylet
