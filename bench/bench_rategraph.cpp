// Cost of one frame of the rate graph at 588 x 340 with a full history of 2560 samples, one new
// sample per frame, drawn into an image; against a baseline that only fills an image of the same
// size and strokes one antialiased path of the same W - 97 segments. Rounds of the two alternate,
// so that drift of the machine hits both alike; the medians per frame and their ratio are printed.

#include <bren/gui/TransferMonitor.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using Bren::Gui::TransferMonitor;

namespace {

constexpr int Width = 588;
constexpr int Height = 340;
constexpr int HistorySize = 2560;
constexpr int Rounds = 41;
constexpr int FramesPerRound = 50;
constexpr double Goal = 4.0;

// A rate that wanders around 5 Mbps, the same for both sides.
quint64 sampleAt(quint64 n)
{
    return quint64(5000000 * (0.9 + 0.06 * std::sin(n / 7.0) + 0.03 * std::sin(n / 2.3)));
}

// Keeps a full history and moves it on by one sample per frame.
class RateHistory
{
public:
    RateHistory()
    {
        for (; _next < quint64(HistorySize); ++_next)
            _samples << sampleAt(_next);
    }
    const QList<quint64>& advance()
    {
        _samples.removeFirst();
        _samples << sampleAt(_next++);
        return _samples;
    }

private:
    QList<quint64> _samples;
    quint64 _next = 0;
};

class Baseline
{
public:
    Baseline() : _image(Width, Height, QImage::Format_ARGB32_Premultiplied) {}
    void frame()
    {
        const QList<quint64>& samples = _history.advance();
        QPainter painter(&_image);
        painter.fillRect(_image.rect(), Qt::white);
        const qsizetype columns = Width - 96;
        const qsizetype first = samples.size() - columns;
        QPainterPath path(QPointF(76, y(samples.at(first))));
        for (qsizetype i = first + 1; i < samples.size(); ++i)
            path.lineTo(76 + (i - first), y(samples.at(i)));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::blue);
        painter.drawPath(path);
    }

private:
    static int y(quint64 rate) { return int((Height - 12) - rate / 10000000.0 * (Height - 30)); }

    RateHistory _history;
    QImage _image;
};

class Graph
{
public:
    Graph() : _image(Width, Height, QImage::Format_ARGB32_Premultiplied)
    {
        _monitor.setFrameStyle(QFrame::Box | QFrame::Sunken);
        _monitor.resize(Width, Height);
        _monitor.setMaximumRate(10000000);
        _monitor.setBandwidthCap(8000000);
        _monitor.setTargetRate(5000000);
        _monitor.setMinimumRate(2000000);
    }
    void frame()
    {
        _monitor.setRateSamples(_history.advance());
        _monitor.render(&_image);
    }

private:
    RateHistory _history;
    TransferMonitor _monitor;
    QImage _image;
};

double roundMicroseconds(const std::function<void()>& frame)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < FramesPerRound; ++i)
        frame();
    return timer.nsecsElapsed() / 1000.0 / FramesPerRound;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Graph graph;
    Baseline baseline;
    const auto graphFrame = [&graph] { graph.frame(); };
    const auto baselineFrame = [&baseline] { baseline.frame(); };
    roundMicroseconds(graphFrame);
    roundMicroseconds(baselineFrame);

    std::vector<double> graphCosts;
    std::vector<double> baselineCosts;
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2) {
            graphCosts.push_back(roundMicroseconds(graphFrame));
            baselineCosts.push_back(roundMicroseconds(baselineFrame));
        } else {
            baselineCosts.push_back(roundMicroseconds(baselineFrame));
            graphCosts.push_back(roundMicroseconds(graphFrame));
        }
    }
    const double graphMedian = median(graphCosts);
    const double baselineMedian = median(baselineCosts);
    std::printf("rate graph %d x %d, %d samples, %d rounds of %d frames each\n", Width, Height,
                HistorySize, Rounds, FramesPerRound);
    std::printf("median cost per frame: graph %.1f us, baseline %.1f us\n", graphMedian,
                baselineMedian);
    std::printf("ratio graph / baseline: %.2f (goal <= %.0f)\n", graphMedian / baselineMedian,
                Goal);
    return 0;
}
