#pragma once

#include <QImage>
#include <QWidget>

namespace Bren {
namespace Gui {

// Paints one image stretched over the whole widget, aspect ratio not kept.
class ImageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
};

} // namespace Gui
} // namespace Bren
