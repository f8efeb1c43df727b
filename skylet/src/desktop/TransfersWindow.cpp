#include "TransfersWindow.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

namespace Skylet {

TransfersWindow::TransfersWindow(QWidget* parent) : QWidget(parent)
{
    setWindowIcon(TheCreator::application()->icon());
}

void TransfersWindow::Display(bool raiseOnly)
{
    if (!raiseOnly) {
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    activateWindow();
    // winId() would create a native window for a hidden one; only a visible window is raised.
    if (isVisible())
        TheCreator::utils()->SetForegroundWindowInternal(winId());
    raise();
    repaint();
}

void TransfersWindow::hide()
{
    QWidget::hide();
}

} // namespace Skylet
