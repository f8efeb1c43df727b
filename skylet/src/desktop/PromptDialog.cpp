#include "PromptDialog.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <bren/gui/ImageWidget.h>

#include <QImage>
#include <QLayout>

namespace Skylet {

namespace {
const QString IMAGE_RESOURCE = QStringLiteral(":/images/security-pref.png");
}

PromptDialog::PromptDialog(QWidget* parent) : QDialog(parent) {}

void PromptDialog::setUpFrame(Bren::Gui::ImageWidget* image)
{
    setWindowFlags(Qt::Dialog);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(TheCreator::application()->icon());
    setWindowModality(Qt::ApplicationModal);
    image->setImage(QImage(IMAGE_RESOURCE));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void PromptDialog::closeEvent(QCloseEvent* event)
{
    // The plain widget handling: no reject step, so a closed dialog keeps its outcome.
    QWidget::closeEvent(event);
    emit closed();
}

void PromptDialog::reject() {}

} // namespace Skylet
