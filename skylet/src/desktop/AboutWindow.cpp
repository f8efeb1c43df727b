/*
 * Shows the agent's icon with its internal and release versions in a small fixed-size dialog. The
 * constructor fills the texts once, and each language change builds them again from the
 * application object, which must exist first.
 */
#include "AboutWindow.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <QAction>
#include <QEvent>

namespace Skylet {

namespace {
const int IMAGE_SIZE = 70;
}

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // CustomizeWindowHint drops the default title bar buttons, so only those named here remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
                   | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    const QIcon icon = TheCreator::application()->icon();
    setWindowIcon(icon);
    _imageLbl->setPixmap(icon.pixmap(IMAGE_SIZE, IMAGE_SIZE, QIcon::Normal, QIcon::Off));
    retranslate();
    auto* closeAction = new QAction(this);
    closeAction->setShortcuts(QKeySequence::Close);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    // The window follows its layout's size hint, so longer translated texts resize it while the
    // user cannot.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutWindow::display()
{
    updateGeometry();
    show();
}

void AboutWindow::retranslate()
{
    const SkyletApplication* application = TheCreator::application();
    setWindowTitle(tr("About - Brenmar Skylet"));
    // Version 3.3.3.84169 reads "Internal (3.3.3.84169)"; a release version that could not be read
    // leaves empty parentheses.
    versionLbl->setText(tr("Internal") + QStringLiteral(" (") + application->internalVersion()
                        + QLatin1Char(')'));
    releaseVersionLbl->setText(tr("Release") + QStringLiteral(" (") + application->releaseVersion()
                               + QLatin1Char(')'));
}

void AboutWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace Skylet
