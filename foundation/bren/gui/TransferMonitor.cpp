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

// The plot box, its outline included, lies this far inside the widget: its corners are at
// (75, 19) and (W - 21, H - 12). The handles and their labels sit in the margin left of it, the
// maximum's label in the band above.
constexpr QMargins PlotMargins(75, 19, 20, 11);
// The smallest box that is drawn and has handles: with less, the curve would have no column
// inside the box, or the outline no height.
constexpr int MinimumPlotWidth = 3;
constexpr int MinimumPlotHeight = 2;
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
QFont makeLabelFont(const QString& family)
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

TransferMonitor::TransferMonitor(QWidget* parent)
    : QFrame(parent),
      _labelFont(makeLabelFont(QStringLiteral("MS Shell Dlg 2"))),
      _capLabelFont(makeLabelFont(QStringLiteral("MS Shell Dlg")))
{
}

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

QRect TransferMonitor::plotRect() const
{
    return rect().marginsRemoved(PlotMargins);
}

// The scale puts 0 on the box's bottom edge and the maximum a box height above it, a row over
// the top edge. Each step rounds to float, the one back up from the row below the box too: the
// pixel row a value lands on depends on them.
float TransferMonitor::rateToY(quint64 rate) const
{
    const QRect plot = plotRect();
    // A zero maximum puts every value on the baseline instead of dividing by it.
    const float ratio = _maximumRate == 0 ? 0.0f : float(double(rate) / double(_maximumRate));
    const float t = ratio * float(plot.height());
    return float(plot.bottom() + 1) - t - 1.0f;
}

// y is a pointer row already lifted by the drag offset, so 0 lies on the box's last row inside,
// lifted the same.
quint64 TransferMonitor::yToRate(float y) const
{
    const QRect plot = plotRect();
    const int g = plot.height();
    const float numerator = float(plot.bottom() - 1 - DragOffset) - y;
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
    // Values at or above the maximum are drawn just inside the box's top edge.
    return std::max(pixelRow(rateToY(rate)), plotRect().top() + 1);
}

int TransferMonitor::hitY(quint64 rate) const
{
    return pixelRow(rateToY(rate));
}

bool TransferMonitor::hasPlot() const
{
    const QRect plot = plotRect();
    return plot.width() >= MinimumPlotWidth && plot.height() >= MinimumPlotHeight;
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

// Rows above the inside of the box ask for the maximum; its last row inside and below, for 0.
quint64 TransferMonitor::requestedRate(int y) const
{
    const QRect plot = plotRect();
    if (y <= plot.top())
        return _maximumRate;
    if (y >= plot.bottom() - 1)
        return 0;
    return yToRate(float(y - DragOffset));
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

    const QRect plot = plotRect();
    // A one-pixel pen outlines a rectangle one column and one row beyond its right and bottom.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    painter.setFont(_labelFont);
    painter.drawText(QRect(plot.left(), 3, plot.width(), 20), Qt::AlignCenter,
                     formatRate(double(_maximumRate)));

    if (_bandwidthCap > 0 && _bandwidthCap < _maximumRate) {
        const int yc = pixelRow(rateToY(_bandwidthCap));
        painter.setFont(_capLabelFont);
        painter.drawText(QRect(plot.left() + 1, yc - 14, plot.width() - 1, 20), Qt::AlignCenter,
                         formatRate(double(_bandwidthCap)));
        painter.drawLine(plot.left() + 1, yc, plot.right(), yc);
    }

    paintCurve(painter);
    if (_targetVisible)
        paintLine(painter, _targetRate, _targetMovable);
    if (_minimumVisible)
        paintLine(painter, _minimumRate, _minimumMovable);
}

// The curve, like the lines, runs from the first column inside the box onto its right edge.
void TransferMonitor::paintCurve(QPainter& painter) const
{
    const QRect plot = plotRect();
    const qsizetype columns = plot.width() - 1;
    const qsizetype first = std::max<qsizetype>(0, _samples.size() - columns);
    if (first == _samples.size())
        return;
    const int left = plot.left() + 1;
    QPainterPath path(QPointF(left, drawnY(_samples.at(first))));
    for (qsizetype i = first + 1; i < _samples.size(); ++i)
        path.lineTo(left + (i - first), drawnY(_samples.at(i)));
    if (_finished)
        path.lineTo(path.currentPosition().x(), plot.bottom() + 1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(CurveColour);
    painter.drawPath(path);
    painter.setPen(Black);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// One-pixel fills give the pixels of aliased pen lines at a small part of a pen's cost with alpha.
void TransferMonitor::paintLine(QPainter& painter, quint64 rate, bool movable) const
{
    const QRect plot = plotRect();
    const int y = drawnY(rate);
    painter.fillRect(QRect(plot.left() + 1, y, plot.width() - 1, 1), LineColour);
    painter.fillRect(QRect(plot.left() + 1, y + 1, plot.width() - 1, 1), LineShadeColour);
    if (movable) {
        // The handle points right at the box's left edge.
        const int tip = plot.left();
        const int base = tip - 5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(HandleShadeColour);
        const QPoint shade[] = {{tip, y + 1}, {base, y - 4}, {base, y + 6}};
        painter.drawPolygon(shade, 3);
        painter.setBrush(HandleColour);
        const QPoint handle[] = {{tip, y}, {base, y - 5}, {base, y + 5}};
        painter.drawPolygon(handle, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Black);
    }
    painter.setFont(_labelFont);
    painter.drawText(QRect(2, y - 7, 65, 20), Qt::AlignRight | Qt::AlignVCenter,
                     formatRate(double(rate)));
}

} // namespace Gui
} // namespace Bren
