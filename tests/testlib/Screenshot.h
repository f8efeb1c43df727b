#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>
#include <QtDebug>

namespace SkyletTest {

// Where screenshot tests leave their pictures for a person to look at.
inline QString screenshotDir()
{
    return QStringLiteral(SKYLET_SCREENSHOT_DIR);
}

// Saves what the widget shows as <screenshot folder>/<name>.png. False, with the reason on the
// test's output, when the picture is empty or of one colour only: then nothing was drawn.
inline bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        qWarning("screenshot %s is empty", qPrintable(name));
        return false;
    }
    const QRgb first = picture.pixel(0, 0);
    bool oneColour = true;
    for (int y = 0; y < picture.height() && oneColour; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width() && oneColour; ++x)
            oneColour = line[x] == first;
    }
    if (oneColour) {
        qWarning("screenshot %s has one colour only", qPrintable(name));
        return false;
    }
    const QString path = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(screenshotDir()) || !picture.save(path)) {
        qWarning("cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace SkyletTest
