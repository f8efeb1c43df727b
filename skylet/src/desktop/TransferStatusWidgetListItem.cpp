#include "TransferStatusWidgetListItem.h"

#include <QEvent>
#include <QListWidget>

namespace Skylet {

namespace {
// Room between the rows.
const double ROW_HEIGHT_FACTOR = 1.1;
} // namespace

TransferStatusWidgetListItem::TransferStatusWidgetListItem(QListWidget* view)
    // Made inside the viewport it will live in: moving a finished row there would polish all
    // its widgets once more under the list's style sheet (half of a row's cost at start-up).
    : TransferStatusWidget(view ? view->viewport() : nullptr), QListWidgetItem(view)
{
    // The row's own white would cover the list's selection colour.
    setStyleSheet(QString());
    updateGeometry();
    setSizeHint(QSize(width(), int(height() * ROW_HEIGHT_FACTOR)));
    view->setItemWidget(this, this);
}

TransferStatusWidgetListItem::~TransferStatusWidgetListItem() = default;

bool TransferStatusWidgetListItem::selectOnce()
{
    if (isSelected())
        return false;
    if (listWidget())
        setSelected(true);
    emit selected(this);
    return true;
}

void TransferStatusWidgetListItem::select()
{
    selectOnce();
}

// Replaces the row's own filter, adding the selection to its steps.
bool TransferStatusWidgetListItem::eventFilter(QObject* watched, QEvent* event)
{
    if (!isValid())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched != this && selectOnce()) {
            if (auto* child = qobject_cast<QWidget*>(watched))
                child->setFocus(Qt::OtherFocusReason);
        }
        break;
    case QEvent::MouseButtonPress:
        selectOnce();
        resetButtons();
        break;
    case QEvent::WindowDeactivate:
        // Every row of the window gets it: taking the focus here would leave it with the last
        // row, which the list then makes current, and selects, once the window is active again.
        rollOutButtons();
        break;
    case QEvent::ContextMenu:
        // The row opens its menu on the right-button press; the event goes on to the parents.
        event->ignore();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Skylet
