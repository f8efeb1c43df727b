#include "TransferStatusWidgetContainer.h"

#include "desktop/TransferStatusWidgetListItem.h"
#include "services/TheCreator.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"

#include <ux/Logger.h>

#include <algorithm>

namespace Skylet {

TransferStatusWidgetContainer::TransferStatusWidgetContainer(QWidget* parent) : QListWidget(parent)
{
    TransferManager* transfers = TheCreator::transferManager();
    connect(transfers, &TransferManager::transferAdded, this,
            &TransferStatusWidgetContainer::onAdded);
    // Direct: the row goes while the removal is still being announced, before the transfer
    // itself is deleted.
    connect(transfers, &TransferManager::transferRemoved, this,
            &TransferStatusWidgetContainer::onRemoved, Qt::DirectConnection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows paint no background: the entries' own is what shows behind them.
    setStyleSheet(QStringLiteral(
        "QListView::item {background: white} QListView::item:selected {background: #D0DEEE}"));
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::NoFocus);
}

void TransferStatusWidgetContainer::onAdded(QString transferId, bool fromDatabase)
{
    const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(transferId);
    if (!transfer)
        return;
    const QString key = transfer->transferId();
    if (_rows.contains(key)) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("Adding to transfers window aborted. Already exists."));
        return;
    }
    auto* row = new TransferStatusWidgetListItem(this);
    row->setTransfer(transfer);
    connect(row, &TransferStatusWidget::launchedSealix, this,
            &TransferStatusWidgetContainer::onSealixGuiLaunched);
    // Queued, so that the scrolling and the current entry follow once the event that selected
    // the row is done.
    connect(row, &TransferStatusWidgetListItem::selected, this,
            &TransferStatusWidgetContainer::onSelected, Qt::QueuedConnection);
    _rows.insert(key, row);
    if (!fromDatabase)
        row->select();
}

void TransferStatusWidgetContainer::onRemoved(QString transferId)
{
    TransferStatusWidgetListItem* row = _rows.take(transferId);
    if (!row)
        return;
    const int position = this->row(row);
    if (position >= 0)
        takeItem(position);
    row->disconnect();
    row->deleteLater();
}

void TransferStatusWidgetContainer::onSealixGuiLaunched(QPointer<QProcess> sealix)
{
    if (sealix)
        connect(sealix.data(), &QProcess::finished, this,
                &TransferStatusWidgetContainer::onSealixGuiFinished);
}

void TransferStatusWidgetContainer::onSealixGuiFinished(int)
{
    if (auto* process = qobject_cast<QProcess*>(sender()))
        process->deleteLater();
}

void TransferStatusWidgetContainer::onSelected(QListWidgetItem* selected)
{
    // The selection arrives queued, so its row may have been removed since; the pointer is
    // only compared, never followed, until it is known to be a live row.
    const auto live = std::find_if(_rows.cbegin(), _rows.cend(), [selected](auto* row) {
        return static_cast<QListWidgetItem*>(row) == selected;
    });
    if (live == _rows.cend())
        return;
    scrollToItem(selected);
    setCurrentItem(selected);
}

void TransferStatusWidgetContainer::scrollToItem(QListWidgetItem* item)
{
    QListWidget::scrollToItem(item, QAbstractItemView::EnsureVisible);
}

} // namespace Skylet
