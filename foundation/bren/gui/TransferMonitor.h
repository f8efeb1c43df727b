#pragma once

#include <QFont>
#include <QFrame>
#include <QList>

namespace Bren {
namespace Gui {

// The rate graph of one transfer: a curve of recent rates on a vertical scale, with lines for
// the bandwidth cap, the target and the minimum rate. The user drags the target and minimum
// handles in the left margin; a finished drag ends in ratesChanged. All rates are bits per
// second. The setters check nothing; only the drags keep the values in order.
class TransferMonitor : public QFrame
{
    Q_OBJECT

public:
    explicit TransferMonitor(QWidget* parent = nullptr);
    ~TransferMonitor() override;

    void setMaximumRate(quint64 rate);
    void setTargetRate(quint64 rate);
    void setMinimumRate(quint64 rate);
    void setBandwidthCap(quint64 rate);
    void setFinished(bool finished);
    // Hiding a line also turns its handle off; showing it does not turn the handle back on.
    void setTargetVisible(bool visible);
    void setMinimumVisible(bool visible);
    void setTargetMovable(bool movable);
    void setMinimumMovable(bool movable);
    // Oldest first; only as many of the newest as the box has columns are drawn.
    void setRateSamples(QList<quint64> samples);

    quint64 maximumRate() const { return _maximumRate; }
    quint64 targetRate() const { return _targetRate; }
    quint64 minimumRate() const { return _minimumRate; }
    quint64 bandwidthCap() const { return _bandwidthCap; }
    QList<quint64> rateSamples() const { return _samples; }
    bool isFinished() const { return _finished; }
    bool isTargetVisible() const { return _targetVisible; }
    bool isMinimumVisible() const { return _minimumVisible; }
    bool isTargetMovable() const { return _targetMovable; }
    bool isMinimumMovable() const { return _minimumMovable; }

Q_SIGNALS:
    void ratesChanged(quint64 target, quint64 minimum);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The plot box, its outline included; the scale, the drags and every painter read it.
    QRect plotRect() const;
    float rateToY(quint64 rate) const;
    quint64 yToRate(float y) const;
    int drawnY(quint64 rate) const;
    int hitY(quint64 rate) const;
    bool hasPlot() const;
    bool hitsHandle(const QPoint& pointer, quint64 rate) const;
    bool targetGrabbable() const;
    quint64 requestedRate(int y) const;
    void dragTargetTo(int x, int y);
    void dragMinimumTo(int x, int y);
    void paintCurve(QPainter& painter) const;
    void paintLine(QPainter& painter, quint64 rate, bool movable) const;

    quint64 _maximumRate = 6000000;
    quint64 _targetRate = 1500000;
    quint64 _minimumRate = 0;
    quint64 _bandwidthCap = 0;
    QList<quint64> _samples;
    bool _finished = false;
    bool _targetVisible = true;
    bool _minimumVisible = true;
    bool _targetMovable = true;
    bool _minimumMovable = true;
    bool _draggingTarget = false;
    bool _draggingMinimum = false;
    // Built once, not for each of the up to four labels of every paint.
    const QFont _labelFont;
    const QFont _capLabelFont;
};

} // namespace Gui
} // namespace Bren
