#include "PromptDialog.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <QBoxLayout>
#include <QLabel>

namespace Skylet {

namespace {
const int IMAGE_SIZE = 32;
}

PromptDialog::PromptDialog(QWidget* parent) : QDialog(parent)
{
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("_image"));
    image->setFixedSize(IMAGE_SIZE, IMAGE_SIZE);
    left->addWidget(image);
    left->addStretch();
    top->addLayout(left);
    _content = new QVBoxLayout();
    top->addLayout(_content);
    top->setSizeConstraint(QLayout::SetFixedSize);

    setWindowFlags(Qt::Dialog);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const QIcon icon = TheCreator::application()->icon();
    setWindowIcon(icon);
    image->setPixmap(icon.pixmap(IMAGE_SIZE, IMAGE_SIZE));
    setWindowModality(Qt::ApplicationModal);
}

QLabel* PromptDialog::plainLabel(const QString& objectName)
{
    auto* label = new QLabel(this);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void PromptDialog::closeEvent(QCloseEvent* event)
{
    // The plain widget handling: no reject step, so a closed dialog keeps its outcome.
    QWidget::closeEvent(event);
    emit closed();
}

void PromptDialog::reject() {}

} // namespace Skylet
