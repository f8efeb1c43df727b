/*
 * Storing an image only schedules a repaint; the paint event then scales it to the widget's
 * current size, and a null image draws nothing.
 */
#include "ImageWidget.h"

#include <QPainter>

namespace Bren {
namespace Gui {

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent) {}

ImageWidget::~ImageWidget() = default;

void ImageWidget::setImage(const QImage& image)
{
    _image = image;
    update();
}

void ImageWidget::paintEvent(QPaintEvent* /*event*/)
{
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), _image);
}

} // namespace Gui
} // namespace Bren
