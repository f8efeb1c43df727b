#include "PromptDialog.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <bren/gui/ImageWidget.h>

#include <QImage>
#include <QLayout>

namespace Skylet {

namespace {
const QString IMAGE_RESOURCE = QStringLiteral(":/images/security-pref.png");
const int MAX_UNBROKEN_RUN = 64;
const QChar ZERO_WIDTH_SPACE(0x200b);
} // namespace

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

QString PromptDialog::wrappable(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / MAX_UNBROKEN_RUN);
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else {
            // Never between the halves of a surrogate pair or before a combining mark.
            if (run >= MAX_UNBROKEN_RUN && !c.isLowSurrogate() && !c.isMark()) {
                shown += ZERO_WIDTH_SPACE;
                run = 0;
            }
            ++run;
        }
        shown += c;
    }
    return shown;
}

void PromptDialog::closeEvent(QCloseEvent* event)
{
    // The plain widget handling: no reject step, so a closed dialog keeps its outcome.
    QWidget::closeEvent(event);
    emit closed();
}

void PromptDialog::reject() {}

} // namespace Skylet
