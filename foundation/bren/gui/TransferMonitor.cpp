#include "TransferMonitor.h"

#include "Formatters.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Bren {
namespace Gui {

namespace {

// The plot box has its corners at (75, 19) and (W - 21, H - 12); the handles and their labels
// sit in the margin left of it, the maximum's label in the band above.

// Values at or above the maximum are drawn just inside the box's top edge.
constexpr int TopDrawnRow = 20;
// Below this size the scale has no height to divide by, or the box would be drawn backwards.
constexpr int MinimumPlotWidth = 98;
constexpr int MinimumPlotHeight = 32;
// A handle can be grabbed on its label and the handle itself, 7 pixels above and below.
constexpr int HitLeft = 2;
constexpr int HitWidth = 72;
constexpr int HitHalfHeight = 7;
// The pointer is taken as 5 pixels higher than it is.
constexpr int DragOffset = 5;

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor CurveColour(0, 0, 255);
const QColor LineColour(115, 115, 115, 128);
const QColor LineShadeColour(217, 217, 217, 128);
const QColor HandleColour(115, 115, 115, 255);
const QColor HandleShadeColour(242, 242, 242, 191);

// The labels name Windows families; fontconfig maps them to whatever it likes, so DejaVu Sans
// is named after them to keep the labels the same on every machine.
QFont labelFont(const QString& family)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("DejaVu Sans")});
    font.setPointSize(8);
    return font;
}

// floor, held inside int: a rate far above the maximum lies far above the widget, and a float
// beyond int converts to an undefined value.
int pixelRow(float y)
{
    constexpr float Limit = 1 << 30;
    return int(std::floor(std::clamp(y, -Limit, Limit)));
}

} // namespace

TransferMonitor::TransferMonitor(QWidget* parent) : QFrame(parent) {}

TransferMonitor::~TransferMonitor() = default;

void TransferMonitor::setMaximumRate(quint64 rate)
{
    _maximumRate = rate;
    update();
}

void TransferMonitor::setTargetRate(quint64 rate)
{
    _targetRate = rate;
    update();
}

void TransferMonitor::setMinimumRate(quint64 rate)
{
    _minimumRate = rate;
    update();
}

void TransferMonitor::setBandwidthCap(quint64 rate)
{
    _bandwidthCap = rate;
    update();
}

void TransferMonitor::setFinished(bool finished)
{
    _finished = finished;
    update();
}

void TransferMonitor::setTargetVisible(bool visible)
{
    _targetVisible = visible;
    if (!visible)
        _targetMovable = false;
    update();
}

void TransferMonitor::setMinimumVisible(bool visible)
{
    _minimumVisible = visible;
    if (!visible)
        _minimumMovable = false;
    update();
}

void TransferMonitor::setTargetMovable(bool movable)
{
    _targetMovable = movable;
    update();
}

void TransferMonitor::setMinimumMovable(bool movable)
{
    _minimumMovable = movable;
    update();
}

void TransferMonitor::setRateSamples(QList<quint64> samples)
{
    _samples = std::move(samples);
    update();
}

// Each step rounds to float: the pixel row a value lands on depends on it.
float TransferMonitor::rateToY(quint64 rate) const
{
    // A zero maximum puts every value on the baseline instead of dividing by it.
    const float ratio = _maximumRate == 0 ? 0.0f : float(double(rate) / double(_maximumRate));
    const float t = ratio * float(height() - 30);
    return float(height() - 11) - t - 1.0f;
}

quint64 TransferMonitor::yToRate(float y) const
{
    const int g = height() - 30;
    const float numerator = float(g) - y + 12.0f;
    const float ratio = numerator / float(g);
    const double rate = double(ratio) * double(_maximumRate);
    // Held within the scale: beyond quint64, or from NaN, the conversion would be undefined.
    if (!(rate > 0.0))
        return 0;
    if (rate >= double(_maximumRate))
        return _maximumRate;
    return quint64(rate);
}

int TransferMonitor::drawnY(quint64 rate) const
{
    return std::max(pixelRow(rateToY(rate)), TopDrawnRow);
}

int TransferMonitor::hitY(quint64 rate) const
{
    return pixelRow(rateToY(rate));
}

bool TransferMonitor::hasPlot() const
{
    return width() >= MinimumPlotWidth && height() >= MinimumPlotHeight;
}

bool TransferMonitor::hitsHandle(const QPoint& pointer, quint64 rate) const
{
    const int y = hitY(rate);
    return QRect(HitLeft, y - HitHalfHeight, HitWidth, 2 * HitHalfHeight).contains(pointer);
}

// A minimum at the cap or at the maximum leaves the target no room, so the minimum gets the press.
bool TransferMonitor::targetGrabbable() const
{
    const bool minimumAtCap = _bandwidthCap != 0 && _minimumRate == _bandwidthCap;
    return _targetVisible && _targetMovable && !minimumAtCap && _minimumRate != _maximumRate;
}

quint64 TransferMonitor::requestedRate(int y) const
{
    const int shifted = y - DragOffset;
    if (shifted < 15)
        return _maximumRate;
    if (shifted >= height() - 18)
        return 0;
    return yToRate(float(shifted));
}

void TransferMonitor::dragTargetTo(int /*x*/, int y)
{
    quint64 rate = std::min(requestedRate(y), _maximumRate);
    if (_bandwidthCap != 0)
        rate = std::min(rate, _bandwidthCap);
    if (rate < _minimumRate) {
        if (_minimumVisible)
            rate = _minimumRate;
        else
            _minimumRate = rate;
    }
    _targetRate = rate;
    update();
}

void TransferMonitor::dragMinimumTo(int /*x*/, int y)
{
    _minimumRate = std::min(requestedRate(y), _targetRate);
    update();
}

void TransferMonitor::mousePressEvent(QMouseEvent* event)
{
    // A press with another button during a drag would start a second one. With a zero maximum
    // every position means 0 bps, and a graph without a box has no handles.
    if (_draggingTarget || _draggingMinimum || _maximumRate == 0 || !hasPlot())
        return;
    const QPoint pointer = mapFromGlobal(event->globalPosition()).toPoint();
    if (targetGrabbable() && hitsHandle(pointer, _targetRate)) {
        _draggingTarget = true;
        return;
    }
    if (_minimumVisible && _minimumMovable && hitsHandle(pointer, _minimumRate))
        _draggingMinimum = true;
}

void TransferMonitor::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pointer = mapFromGlobal(event->globalPosition()).toPoint();
    if (_draggingTarget) {
        dragTargetTo(pointer.x(), pointer.y());
        Q_EMIT ratesChanged(_targetRate, _minimumRate);
        _draggingTarget = false;
    }
    if (_draggingMinimum) {
        dragMinimumTo(pointer.x(), pointer.y());
        Q_EMIT ratesChanged(_targetRate, _minimumRate);
        _draggingMinimum = false;
    }
}

void TransferMonitor::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pointer = mapFromGlobal(event->globalPosition()).toPoint();
    if (_draggingTarget)
        dragTargetTo(pointer.x(), pointer.y());
    else if (_draggingMinimum)
        dragMinimumTo(pointer.x(), pointer.y());
}

void TransferMonitor::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Black);
    const int frame = frameWidth();
    painter.fillRect(rect().adjusted(frame, frame, -frame, -frame), White);
    if (!hasPlot())
        return;

    const int w = width();
    const int h = height();
    // A rectangle given by its two corners would paint one pixel further right and lower.
    painter.drawRect(QRect(75, 19, w - 96, h - 31));

    painter.setFont(labelFont(QStringLiteral("MS Shell Dlg 2")));
    painter.drawText(QRect(75, 3, w - 95, 20), Qt::AlignCenter, formatRate(double(_maximumRate)));

    if (_bandwidthCap > 0 && _bandwidthCap < _maximumRate) {
        const int yc = pixelRow(rateToY(_bandwidthCap));
        painter.setFont(labelFont(QStringLiteral("MS Shell Dlg")));
        painter.drawText(QRect(76, yc - 14, w - 96, 20), Qt::AlignCenter,
                         formatRate(double(_bandwidthCap)));
        painter.drawLine(76, yc, w - 21, yc);
    }

    paintCurve(painter);
    if (_targetVisible)
        paintLine(painter, _targetRate, _targetMovable);
    if (_minimumVisible)
        paintLine(painter, _minimumRate, _minimumMovable);
}

void TransferMonitor::paintCurve(QPainter& painter) const
{
    const qsizetype columns = width() - 96;
    const qsizetype first = std::max<qsizetype>(0, _samples.size() - columns);
    if (first == _samples.size())
        return;
    QPainterPath path(QPointF(76, drawnY(_samples.at(first))));
    for (qsizetype i = first + 1; i < _samples.size(); ++i)
        path.lineTo(76 + (i - first), drawnY(_samples.at(i)));
    if (_finished)
        path.lineTo(path.currentPosition().x(), height() - 11);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(CurveColour);
    painter.drawPath(path);
    painter.setPen(Black);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// One-pixel fills give the pixels of aliased pen lines at a small part of a pen's cost with alpha.
void TransferMonitor::paintLine(QPainter& painter, quint64 rate, bool movable) const
{
    const int y = drawnY(rate);
    painter.fillRect(QRect(76, y, width() - 96, 1), LineColour);
    painter.fillRect(QRect(76, y + 1, width() - 96, 1), LineShadeColour);
    if (movable) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(HandleShadeColour);
        const QPoint shade[] = {{75, y + 1}, {70, y - 4}, {70, y + 6}};
        painter.drawPolygon(shade, 3);
        painter.setBrush(HandleColour);
        const QPoint handle[] = {{75, y}, {70, y - 5}, {70, y + 5}};
        painter.drawPolygon(handle, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Black);
    }
    painter.setFont(labelFont(QStringLiteral("MS Shell Dlg 2")));
    painter.drawText(QRect(2, y - 7, 65, 20), Qt::AlignRight | Qt::AlignVCenter,
                     formatRate(double(rate)));
}

} // namespace Gui
} // namespace Bren
