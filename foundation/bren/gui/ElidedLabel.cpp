#include "ElidedLabel.h"

#include <QFontMetrics>

namespace Bren {
namespace Gui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::setText(const QString& text)
{
    _fullText = text;
    QLabel::setText(elidedText());
}

void ElidedLabel::resizeEvent(QResizeEvent* /*event*/)
{
    QLabel::setText(elidedText());
}

// The whole width, margins included: that is what the rows were laid out for.
QString ElidedLabel::elidedText() const
{
    return QFontMetrics(font()).elidedText(_fullText, Qt::ElideMiddle, width(), 0);
}

} // namespace Gui
} // namespace Bren
