/*
 * Puts the transfers list and its buttons into one window and controls how that window comes to
 * the front and goes away. The buttons pass their work on to the transfer manager and the
 * preferences window. The Close shortcut ends in hide, which leaves the window and its list alive
 * for the next Display.
 */
#include "TransfersWindow.h"

#include "app/SkyletApplication.h"
#include "desktop/PreferencesWindow.h"
#include "desktop/TransferStatusWidgetContainer.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferManager.h"

#include <ux/Logger.h>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace Skylet {

TransfersWindow::TransfersWindow(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowIcon(TheCreator::application()->icon());
    connect(_cleanUpBtn, &QPushButton::clicked, this, &TransfersWindow::onCleanUpBtnClicked);
    connect(_prefsBtn, &QPushButton::clicked, this, &TransfersWindow::onPrefsBtnClicked);
    _transfersList = new TransferStatusWidgetContainer(this);
    auto* contentLayout = new QVBoxLayout(_contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(_transfersList);
    auto* closeAction = new QAction(this);
    closeAction->setShortcuts(QKeySequence::Close);
    // The shortcut works only once the action belongs to a widget, hence this call although no
    // menu shows the action.
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &TransfersWindow::hide);
}

void TransfersWindow::Display(bool raiseOnly)
{
    Ux::Core::debug(QStringLiteral("TransfersWindow::Display()"));
    if (!raiseOnly)
        show();
    activateWindow();
    // winId() would create a native window for a hidden one; only a visible window is forced.
    if (isVisible())
        TheCreator::utils()->SetForegroundWindowInternal(winId());
    raise();
    // Clears the minimized bit and keeps the others, so a maximized window comes back maximized.
    if (!raiseOnly)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    update();
    repaint();
}

void TransfersWindow::hide()
{
    // The search covers children at every depth, so menus opened by nested widgets close too.
    for (QMenu* menu : findChildren<QMenu*>())
        menu->hide();
    QWidget::hide();
}

void TransfersWindow::onCleanUpBtnClicked()
{
    TheCreator::transferManager()->clearFinished();
}

void TransfersWindow::onPrefsBtnClicked()
{
    TheCreator::preferencesWindow()->display();
}

void TransfersWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    QWidget::changeEvent(event);
}

} // namespace Skylet
