/*
 * Puts the gui widgets into one window, row by row, and saves a picture of it under a name. The
 * helpers build labels without a parent, and the grid hands them to the window. Events that change
 * a widget's look are sent once the window is exposed and before the picture is taken. A second
 * case feeds the screenshot helper a plain window and expects a refusal.
 */
#include "Screenshot.h"
#include "TestMain.h"

#include <bren/gui/ElidedLabel.h>
#include <bren/gui/FileIconProvider.h>
#include <bren/gui/ImageWidget.h>
#include <bren/gui/RollOverButton.h>

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>

using namespace Bren::Gui;

namespace {

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A new QImage holds uninitialised pixels, so all four of the 2x2 are set here. Each has its own
// colour, which makes a flipped or badly scaled picture easy to spot.
QImage sky()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0x3a, 0x9b, 0xe8));
    image.setPixelColor(1, 0, QColor(0xf0, 0x8a, 0x1c));
    image.setPixelColor(0, 1, QColor(0x12, 0x4c, 0x9a));
    image.setPixelColor(1, 1, QColor(0x2e, 0xa0, 0x4a));
    return image;
}

QLabel* fileIcon(const QFileInfo& info)
{
    auto* label = new QLabel;
    // The label keeps its own pixmap, so the provider can be a temporary.
    label->setPixmap(FileIconProvider().icon(info).pixmap(32, 32));
    label->setToolTip(info.fileName());
    return label;
}

} // namespace

// A sheet of the gui widgets on a real X display, for a person to look at.
class TestWidgetSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void sheet()
    {
        QWidget sheet;
        sheet.setWindowTitle("Gui widgets");
        // The grid gives every widget added to it the sheet as parent, so the plain news below are
        // freed when the sheet leaves scope.
        auto* grid = new QGridLayout(&sheet);

        auto* normal = new RollOverButton;
        normal->setImage("sample");
        auto* rolled = new RollOverButton;
        rolled->setImage("sample");
        auto* disabled = new RollOverButton;
        disabled->setImage("sample");
        disabled->setEnabled(false);
        grid->addWidget(caption("roll-over button"), 0, 0);
        grid->addWidget(normal, 0, 1);
        grid->addWidget(rolled, 0, 2);
        grid->addWidget(disabled, 0, 3);

        auto* label = new ElidedLabel;
        label->setFixedWidth(220);
        label->setText("a-rather-long-file-name-of-a-download-that-does-not-fit.tar.gz");
        grid->addWidget(caption("elided label"), 1, 0);
        grid->addWidget(label, 1, 1, 1, 3);

        auto* image = new ImageWidget;
        image->setFixedSize(160, 48);
        image->setImage(sky());
        grid->addWidget(caption("image widget"), 2, 0);
        grid->addWidget(image, 2, 1, 1, 3);

        const QString files = QDir::homePath() + "/files";
        // Only the folder is created; the three file paths are just named here.
        QDir().mkpath(files + "/folder");
        auto* icons = new QHBoxLayout;
        icons->addWidget(fileIcon(QFileInfo(files + "/folder")));
        icons->addWidget(fileIcon(QFileInfo(files + "/README")));
        icons->addWidget(fileIcon(QFileInfo(files + "/notes.txt")));
        icons->addWidget(fileIcon(QFileInfo(files + "/picture.png")));
        icons->addStretch();
        grid->addWidget(caption("file icons"), 3, 0);
        grid->addLayout(icons, 3, 1, 1, 3);

        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The pointer is not moved, so hovering is simulated. The first button gets no event and
        // stays as the comparison.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(rolled, &enter);
        QCoreApplication::sendEvent(disabled, &enter);

        QVERIFY(SkyletTest::saveScreenshot(&sheet, "gui-widgets"));
    }

    void refusesAPictureOfOneColour()
    {
        QWidget blank;
        blank.resize(40, 40);
        blank.show();
        QVERIFY(QTest::qWaitForWindowExposed(&blank));
        // Must precede the call, and the test fails if this exact warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "screenshot blank has one colour only");
        QVERIFY(!SkyletTest::saveScreenshot(&blank, "blank"));
        QVERIFY(!QFile::exists(SkyletTest::screenshotDir() + "/blank.png"));
    }
};

SKYLET_TEST_MAIN(TestWidgetSheet)
#include "tst_widgetsheet.moc"
