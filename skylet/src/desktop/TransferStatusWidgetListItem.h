#pragma once

#include "desktop/TransferStatusWidget.h"

#include <QListWidgetItem>

class QListWidget;

namespace Skylet {

// A transfer row that is at the same time its own entry in the transfers list: deleting it as
// an entry deletes the whole row. A press or a focus change inside the row selects the entry.
// The row paints no background of its own: the list's white, or its selection colour, shows
// behind it.
class TransferStatusWidgetListItem : public TransferStatusWidget, public QListWidgetItem
{
    Q_OBJECT

public:
    // Appends the row to view and shows it there.
    explicit TransferStatusWidgetListItem(QListWidget* view);
    ~TransferStatusWidgetListItem() override;

    // Selects the entry and announces it; nothing when it is selected already.
    void select();

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void selected(QListWidgetItem* item);

private:
    // Selects the entry unless it is selected already; true when it was not.
    bool selectOnce();
};

} // namespace Skylet
