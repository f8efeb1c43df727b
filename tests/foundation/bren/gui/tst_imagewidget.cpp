/*
 * Grabs an ImageWidget without showing it and reads single pixels, to check that an image is
 * stretched over the whole widget and that a null image leaves only the background.
 */
#include "TestMain.h"

#include <bren/gui/ImageWidget.h>

using Bren::Gui::ImageWidget;

namespace {

// Red, green / blue, yellow: each corner of the widget shows its own colour.
QImage quadrants()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::yellow);
    return image;
}

} // namespace

class TestImageWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stretchesToTheCorners_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("top left") << QPoint(0, 0) << QColor(Qt::red);
        QTest::newRow("top right") << QPoint(99, 0) << QColor(Qt::green);
        QTest::newRow("bottom left") << QPoint(0, 39) << QColor(Qt::blue);
        QTest::newRow("bottom right") << QPoint(99, 39) << QColor(Qt::yellow);
        // On 100 x 40 each of the four image pixels covers 50 x 20, so (49, 19) is the last point
        // of the red part and (50, 20) the first of the yellow one.
        QTest::newRow("middle of the top half") << QPoint(49, 19) << QColor(Qt::red);
        QTest::newRow("middle of the bottom half") << QPoint(50, 20) << QColor(Qt::yellow);
    }
    void stretchesToTheCorners()
    {
        QFETCH(QPoint, point);
        ImageWidget widget;
        widget.resize(100, 40);
        widget.setImage(quadrants());
        QTEST(widget.grab().toImage().pixelColor(point), "colour");
    }

    void nullImagePaintsNothing()
    {
        ImageWidget widget;
        // The palette's window colour is filled in before the widget paints, so magenta means that
        // nothing was drawn over it.
        widget.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::magenta);
        widget.setPalette(palette);
        widget.resize(20, 20);
        // A real image goes first, so that the null one has something to take away.
        widget.setImage(quadrants());
        widget.setImage(QImage());
        const QImage shown = widget.grab().toImage();
        QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::magenta));
        QCOMPARE(shown.pixelColor(19, 19), QColor(Qt::magenta));
    }
};

SKYLET_TEST_MAIN(TestImageWidget)
#include "tst_imagewidget.moc"
