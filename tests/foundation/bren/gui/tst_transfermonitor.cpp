/*
 * Checks how TransferMonitor paints its graph, by grabbing the widget unshown and classifying
 * single pixels, and how its target and minimum handles are dragged, by sending mouse events to
 * fixed points. A Scene holds the settings of a case and applies them to a fresh monitor; Ink
 * names the colours that may be found, and shows() decides whether a pixel has one. The drag tests
 * read the rates from the monitor and from ratesChanged, which is expected once, at the release.
 * The expected rows and rates follow the scale described at Scene, so a change of the box's
 * margins moves nearly all the numbers here.
 */
#include "TestMain.h"

#include <bren/gui/TransferMonitor.h>

#include <limits>

using Bren::Gui::TransferMonitor;

namespace {

// Used as a rate, it lies beyond any smaller maximum and shows whether sums and ratios survive the
// end of the type.
constexpr quint64 Largest = std::numeric_limits<quint64>::max();

// What the graph shows, applied in an order that lets every flag take the wanted value. On the
// default 400 x 250 graph the box runs from (75, 19) to (379, 238) and y = 238 - ratio * 220:
// the target 2 Mbps lies on row 183 (handle grabbed on rows 176 to 189), the minimum 1 Mbps on
// row 210.5, drawn on row 210 (grabbed on rows 203 to 216).
struct Scene
{
    QSize size = QSize(400, 250);
    quint64 maximum = 8000000;
    quint64 target = 2000000;
    quint64 minimum = 1000000;
    // 0 means no cap: a target can then still be dragged up to the maximum.
    quint64 cap = 0;
    QList<quint64> samples;
    bool finished = false;
    bool framed = false;
    bool targetVisible = true;
    bool minimumVisible = true;
    bool targetMovable = true;
    bool minimumMovable = true;
    // Hidden, then shown again: the line comes back, its handle does not.
    bool targetHiddenOnce = false;

    // The movable flags go before the visible ones because hiding a line takes its handle for
    // good. Set the other way round, targetHiddenOnce would get its handle back and the rows for a
    // line shown again would test nothing.
    void applyTo(TransferMonitor& monitor) const
    {
        monitor.resize(size);
        if (framed)
            monitor.setFrameStyle(QFrame::Box | QFrame::Plain);
        monitor.setMaximumRate(maximum);
        monitor.setTargetRate(target);
        monitor.setMinimumRate(minimum);
        monitor.setBandwidthCap(cap);
        monitor.setRateSamples(samples);
        monitor.setFinished(finished);
        monitor.setTargetMovable(targetMovable);
        monitor.setMinimumMovable(minimumMovable);
        if (targetHiddenOnce)
            monitor.setTargetVisible(false);
        monitor.setTargetVisible(targetVisible);
        monitor.setMinimumVisible(minimumVisible);
    }
};

// Starts from the default scene and lets the caller change it, so a row spells out only what
// differs from the 8, 2 and 1 Mbps of the defaults.
template <typename Change>
Scene scene(Change change)
{
    Scene s;
    change(s);
    return s;
}

Scene plain()
{
    return Scene();
}

// The curve alone, without the target and minimum lines.
Scene curve(const QList<quint64>& samples, bool finished = false)
{
    return scene([&](Scene& s) {
        s.samples = samples;
        s.finished = finished;
        s.targetVisible = false;
        s.minimumVisible = false;
    });
}

// first, then second from the given index on.
QList<quint64> steps(int count, quint64 first, int from, quint64 second)
{
    QList<quint64> samples;
    // steps(400, 2000000, 200, 6000000) gives samples 0 to 199 at 2 Mbps and 200 to 399 at 6 Mbps.
    for (int i = 0; i < count; ++i)
        samples << (i < from ? first : second);
    return samples;
}

enum class Ink {
    White,
    Black,
    Curve,     // blue, blended by antialiasing
    Line,      // the dark line of the target or minimum, over white
    LineShade, // the light line below it, over white
    LineOnBox, // the dark line over the box's black edge
    Handle,
    HandleShade, // the handle's light shade, over white
    Frame,     // anything but the background
};

// Blended greys may be off by a step or two through rounding, so 2 is allowed in each channel.
bool near(const QColor& colour, int grey)
{
    return qAbs(colour.red() - grey) <= 2 && qAbs(colour.green() - grey) <= 2
        && qAbs(colour.blue() - grey) <= 2;
}

bool shows(const QColor& colour, Ink ink)
{
    switch (ink) {
    case Ink::White:
        return colour == QColor(255, 255, 255);
    case Ink::Black:
        return colour == QColor(0, 0, 0);
    case Ink::Curve:
        // Blue must lead both other channels by more than 40. White, black and the greys have
        // equal channels and never pass, while a half-blended blue still does.
        return colour.blue() - colour.red() > 40 && colour.blue() - colour.green() > 40;
    case Ink::Line:
        // Fits the handle's grey of 115 at half strength: over white (115 + 255) / 2 = 185, over
        // the black edge 115 / 2, about 58.
        return near(colour, 185);
    case Ink::LineShade:
        return near(colour, 236);
    case Ink::LineOnBox:
        return near(colour, 58);
    case Ink::Handle:
        return colour == QColor(115, 115, 115);
    case Ink::HandleShade:
        return near(colour, 245);
    case Ink::Frame:
        // The frame's own colour is left open; it only has to differ from the white background.
        return colour != QColor(255, 255, 255);
    }
    return false;
}

// Stops at the first pixel found; a clean image is read to its end.
bool anyCurveInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (shows(image.pixelColor(x, y), Ink::Curve))
                return true;
        }
    }
    return false;
}

// The row on which column 76 shows the target or minimum line, or -1. It is looked for from the
// box's top edge down: on a narrow graph the maximum's label above it spreads over the column.
int lineRow(TransferMonitor& monitor)
{
    constexpr int TopEdge = 19;
    const QImage column = monitor.grab(QRect(76, TopEdge, 1, monitor.height() - TopEdge)).toImage();
    for (int y = 0; y < column.height(); ++y) {
        const QColor colour = column.pixelColor(0, y);
        // On the bottom edge the line lies over black and has the darker grey, so both inks have
        // to be tried.
        if (shows(colour, Ink::Line) || shows(colour, Ink::LineOnBox))
            return TopEdge + y;
    }
    return -1;
}

// Argument 0 of ratesChanged is the target, argument 1 the minimum.
quint64 rateAt(const QList<QVariant>& signal, int argument)
{
    return signal.at(argument).value<quint64>();
}

} // namespace

// Both types are columns of test data. The macros stand outside the unnamed namespace because they
// specialise a Qt template.
Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(Ink)

class TestTransferMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithTheScaleOfAFreshTransfer()
    {
        TransferMonitor monitor;
        QCOMPARE(monitor.maximumRate(), quint64(6000000));
        QCOMPARE(monitor.targetRate(), quint64(1500000));
        QCOMPARE(monitor.minimumRate(), quint64(0));
        QCOMPARE(monitor.bandwidthCap(), quint64(0));
        QVERIFY(monitor.rateSamples().isEmpty());
        QVERIFY(!monitor.isFinished());
        QVERIFY(monitor.isTargetVisible() && monitor.isTargetMovable());
        QVERIFY(monitor.isMinimumVisible() && monitor.isMinimumMovable());
    }

    // Borders are checked in pairs, the last point that has the ink and the next one that has not,
    // so a shift by one pixel in either direction fails.
    void paints_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<Ink>("ink");

        // No samples and no lines, so the box and its surroundings are seen alone.
        const Scene empty = curve({});
        QTest::newRow("box left edge") << empty << QPoint(75, 100) << Ink::Black;
        QTest::newRow("left of the box") << empty << QPoint(74, 100) << Ink::White;
        QTest::newRow("box right edge, x W - 21") << empty << QPoint(379, 100) << Ink::Black;
        QTest::newRow("right of the box") << empty << QPoint(380, 100) << Ink::White;
        QTest::newRow("box top edge") << empty << QPoint(80, 19) << Ink::Black;
        QTest::newRow("above the box") << empty << QPoint(80, 18) << Ink::White;
        QTest::newRow("box bottom edge, y H - 12") << empty << QPoint(376, 238) << Ink::Black;
        QTest::newRow("below the box") << empty << QPoint(376, 239) << Ink::White;
        QTest::newRow("box corner, bottom right") << empty << QPoint(379, 238) << Ink::Black;
        QTest::newRow("inside the box") << empty << QPoint(200, 100) << Ink::White;

        // 4 of 8 Mbps is half the scale: 238 - 0.5 * 220 = 128. Each sample takes one column,
        // beginning at 76.
        const QList<quint64> ten(10, 4000000); // row 128, x 76 to 85
        QTest::newRow("curve on its row") << curve(ten) << QPoint(80, 128) << Ink::Curve;
        QTest::newRow("curve, row below") << curve(ten) << QPoint(80, 129) << Ink::White;
        // Row 127 is left out on purpose of these checks: antialiasing may spread the curve onto
        // it.
        QTest::newRow("curve, two rows above") << curve(ten) << QPoint(80, 126) << Ink::White;
        QTest::newRow("fewer samples: curve ends with them")
            << curve(ten) << QPoint(84, 128) << Ink::Curve;
        QTest::newRow("fewer samples: nothing after them")
            << curve(ten) << QPoint(86, 128) << Ink::White;
        // Column 85 belongs to the last of the ten samples, and row 200 lies between the curve and
        // the baseline on 238. Ink there can come only from the closing stroke of a finished
        // transfer.
        QTest::newRow("unfinished curve stays open") << curve(ten) << QPoint(85, 200) << Ink::White;
        QTest::newRow("finished curve goes down to the baseline")
            << curve(ten, true) << QPoint(85, 200) << Ink::Curve;
        QTest::newRow("finished curve ends at the baseline")
            << curve(ten, true) << QPoint(85, 240) << Ink::White;
        QTest::newRow("one finished sample still closes")
            << curve({4000000}, true) << QPoint(76, 200) << Ink::Curve;

        // 304 columns: of 400 samples, 2 Mbps until index 200, then 6 Mbps (row 73), the first
        // 96 are not drawn, so the step stands at x = 76 + 104.
        const QList<quint64> many = steps(400, 2000000, 200, 6000000);
        // 400 - 304 = 96 samples are dropped, so index 200 becomes the 105th drawn and stands at x
        // = 180. Points left of it are expected on row 183, points right of it on row 73.
        QTest::newRow("more samples: the newest start at the left")
            << curve(many) << QPoint(100, 183) << Ink::Curve;
        QTest::newRow("more samples: not the oldest")
            << curve(many) << QPoint(100, 73) << Ink::White;
        QTest::newRow("more samples: step where the newest put it")
            << curve(many) << QPoint(200, 73) << Ink::Curve;
        QTest::newRow("more samples: nothing of the oldest after the step")
            << curve(many) << QPoint(250, 183) << Ink::White;
        QTest::newRow("more samples: the newest end at the box edge")
            << curve(many) << QPoint(378, 73) << Ink::Curve;
        QTest::newRow("more samples: nothing beyond the box")
            << curve(many) << QPoint(380, 73) << Ink::White;
        QTest::newRow("more samples: the oldest drawn run up to the step")
            << curve(many) << QPoint(178, 183) << Ink::Curve;
        // With 401 samples 97 are dropped and the step moves from x = 180 to x = 179, so the low
        // part no longer shows at x = 178.
        const QList<quint64> oneMore = steps(401, 2000000, 200, 6000000);
        QTest::newRow("a new sample scrolls the curve left")
            << curve(oneMore) << QPoint(178, 183) << Ink::White;

        // The scale alone would put the maximum on 238 - 220 = 18, above the box's top edge on 19.
        // Anything at or above the maximum is therefore expected on row 20, the first one inside.
        const QList<quint64> high = {8000000, 16000000, Largest, 8000000};
        QTest::newRow("samples at and above the maximum on row 20")
            << curve(high) << QPoint(77, 20) << Ink::Curve;
        QTest::newRow("samples above the maximum not above row 20")
            << curve(high) << QPoint(77, 18) << Ink::White;

        QTest::newRow("target line") << plain() << QPoint(200, 183) << Ink::Line;
        QTest::newRow("target line starts at x 76") << plain() << QPoint(76, 183) << Ink::Line;
        // The line runs over the box's right edge, where it blends with black instead of white.
        QTest::newRow("target line reaches the box edge")
            << plain() << QPoint(379, 183) << Ink::LineOnBox;
        QTest::newRow("target line stops at the box edge")
            << plain() << QPoint(380, 183) << Ink::White;
        QTest::newRow("target shade line") << plain() << QPoint(200, 184) << Ink::LineShade;
        QTest::newRow("above the target line") << plain() << QPoint(200, 182) << Ink::White;
        QTest::newRow("below the target shade") << plain() << QPoint(200, 185) << Ink::White;
        QTest::newRow("target handle") << plain() << QPoint(72, 183) << Ink::Handle;
        QTest::newRow("target handle's tip") << plain() << QPoint(74, 183) << Ink::Handle;
        QTest::newRow("target handle's top") << plain() << QPoint(70, 178) << Ink::Handle;
        QTest::newRow("target handle's shade") << plain() << QPoint(70, 188) << Ink::HandleShade;
        // 238 - 0.125 * 220 = 210.5, and the fraction is cut off, not rounded up to 211.
        QTest::newRow("minimum line on its floored row")
            << plain() << QPoint(200, 210) << Ink::Line;
        QTest::newRow("minimum shade line") << plain() << QPoint(200, 211) << Ink::LineShade;
        QTest::newRow("minimum handle") << plain() << QPoint(72, 210) << Ink::Handle;
        QTest::newRow("target above the maximum on row 20")
            << scene([](Scene& s) { s.target = Largest; }) << QPoint(200, 20) << Ink::Line;
        QTest::newRow("target above the maximum, handle on row 20")
            << scene([](Scene& s) { s.target = Largest; }) << QPoint(72, 20) << Ink::Handle;
        QTest::newRow("minimum at the maximum on row 20")
            << scene([](Scene& s) { s.minimum = 8000000; }) << QPoint(200, 20) << Ink::Line;
        // y = 185 in float steps; in double it would be 184.99999 and drawn on row 184.
        const Scene floatSteps = scene([](Scene& s) {
            s.maximum = 1000000000;
            s.target = 240909099;
            s.minimumVisible = false;
        });
        QTest::newRow("float steps of the scale") << floatSteps << QPoint(200, 185) << Ink::Line;
        QTest::newRow("float steps, row above") << floatSteps << QPoint(200, 184) << Ink::White;

        // Movable and visible are separate: without the handle the line is still drawn.
        const Scene fixed = scene([](Scene& s) { s.targetMovable = false; });
        QTest::newRow("fixed target has no handle") << fixed << QPoint(72, 183) << Ink::White;
        QTest::newRow("fixed target keeps its line") << fixed << QPoint(200, 183) << Ink::Line;
        const Scene shownAgain = scene([](Scene& s) { s.targetHiddenOnce = true; });
        QTest::newRow("target shown again has its line")
            << shownAgain << QPoint(200, 183) << Ink::Line;
        QTest::newRow("target shown again has no handle")
            << shownAgain << QPoint(72, 183) << Ink::White;
        const Scene noMinimum = scene([](Scene& s) { s.minimumVisible = false; });
        QTest::newRow("hidden minimum has no line") << noMinimum << QPoint(200, 210) << Ink::White;
        QTest::newRow("hidden minimum has no handle") << noMinimum << QPoint(72, 210) << Ink::White;

        // 6 Mbps lies on row 73.
        const auto capped = [](quint64 cap) {
            return scene([cap](Scene& s) {
                s.cap = cap;
                s.targetVisible = false;
                s.minimumVisible = false;
            });
        };
        QTest::newRow("cap line") << capped(6000000) << QPoint(200, 73) << Ink::Black;
        QTest::newRow("cap line from x 76") << capped(6000000) << QPoint(76, 73) << Ink::Black;
        QTest::newRow("cap line, row below") << capped(6000000) << QPoint(200, 74) << Ink::White;
        // A cap at the maximum would lie on row 18 by the scale, so that is where a wrongly drawn
        // line would show.
        QTest::newRow("no cap line for the maximum")
            << capped(8000000) << QPoint(200, 18) << Ink::White;
        // 238 - 8.1 / 8 * 220 = 15.25, so this cap would lie on row 15 if it were drawn.
        QTest::newRow("no cap line above the maximum")
            << capped(8100000) << QPoint(100, 15) << Ink::White;

        // No height to divide: everything sits on the baseline, H - 12.
        const Scene zero = scene([](Scene& s) {
            s.maximum = 0;
            s.samples = QList<quint64>(10, 4000000);
            s.minimumVisible = false;
        });
        QTest::newRow("zero maximum: target on the baseline")
            << zero << QPoint(200, 238) << Ink::LineOnBox;
        QTest::newRow("zero maximum: shade below the baseline")
            << zero << QPoint(200, 239) << Ink::LineShade;
        QTest::newRow("zero maximum: handle on the baseline")
            << zero << QPoint(72, 238) << Ink::Handle;
        // Looked for on row 237, where antialiasing lets the curve show clear of the black edge on
        // row 238.
        QTest::newRow("zero maximum: curve on the baseline")
            << zero << QPoint(80, 237) << Ink::Curve;
        QTest::newRow("zero maximum: nothing at the top") << zero << QPoint(200, 20) << Ink::White;

        // Framed, so that the small sizes show that the frame and the background are still painted
        // when the graph itself is left out.
        const auto sized = [](int w, int h) {
            return scene([w, h](Scene& s) {
                s.size = QSize(w, h);
                s.framed = true;
                s.samples = QList<quint64>(10, 4000000);
            });
        };
        QTest::newRow("31 high: frame") << sized(400, 31) << QPoint(0, 0) << Ink::Frame;
        QTest::newRow("31 high: background") << sized(400, 31) << QPoint(1, 1) << Ink::White;
        QTest::newRow("31 high: no box") << sized(400, 31) << QPoint(75, 19) << Ink::White;
        QTest::newRow("97 wide: no box") << sized(97, 250) << QPoint(75, 100) << Ink::White;
        QTest::newRow("97 wide: no handle") << sized(97, 250) << QPoint(72, 183) << Ink::White;
        // The smallest size with a graph: the box runs from x 75 to 98 - 21 = 77 and from y 19 to
        // 32 - 12 = 20.
        QTest::newRow("98 x 32: box")
            << scene([](Scene& s) { s.size = QSize(98, 32); }) << QPoint(75, 20) << Ink::Black;
    }
    void paints()
    {
        QFETCH(Scene, scene);
        QFETCH(QPoint, point);
        QFETCH(Ink, ink);
        TransferMonitor monitor;
        scene.applyTo(monitor);
        const QColor colour = monitor.grab().toImage().pixelColor(point);
        // Gives the colour found, as the row's name does not tell what was there instead.
        QVERIFY2(shows(colour, ink), qPrintable(colour.name()));
    }

    void noSamplesDrawNoCurve_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("running") << false;
        QTest::newRow("finished") << true;
    }
    void noSamplesDrawNoCurve()
    {
        QFETCH(bool, finished);
        TransferMonitor monitor;
        // A finished curve closes from its last sample down to the baseline; without samples there
        // is no such point and nothing may be drawn.
        curve({}, finished).applyTo(monitor);
        QVERIFY(!anyCurveInk(monitor.grab().toImage()));
    }

    // The expected rates are (237 - y) / 220 of the maximum, cut to a whole number. A pointer at y
    // = 127 gives 110 / 220 = 4 Mbps, one at y = 215 gives 22 / 220 = 0.8 Mbps. Limits by the cap,
    // the other line and the ends of the scale come after that.
    void drags_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<quint64>("minimum");

        // A pointer at y asks for the rate at y - 5: 4 Mbps at y = 127, 6 Mbps at 72, 0.8 Mbps
        // at 215; above y = 20 the maximum, from y = H - 13 on 0.
        const QPoint target(70, 182);
        const QPoint minimum(70, 209);
        const auto to = [](int y) { return QPoint(70, y); };
        // Uses the release point for the move as well, which lets drags() check the rates already
        // before the release.
        const auto row = [&](const char* name, const Scene& s, QPoint press, QPoint release,
                             int emitted, quint64 t, quint64 m) {
            QTest::newRow(name) << s << press << release << release << emitted << t << m;
        };

        row("target up", plain(), target, to(127), 1, 4000000, 1000000);
        // (237 - 182) / 220 = 0.25, so the pointer asks for the 2 Mbps it started from; the signal
        // comes even so.
        row("target released unchanged still reports", plain(), target, target, 1, 2000000,
            1000000);
        row("above the box asks for the maximum", plain(), target, to(10), 1, 8000000, 1000000);
        row("y 19 asks for the maximum", plain(), target, to(19), 1, 8000000, 1000000);
        // 217 / 220 of 8 Mbps = 7890909. One row higher the scale is left and the maximum is
        // taken.
        row("y 20 asks by the scale", plain(), target, to(20), 1, 7890909, 1000000);
        // (237 - 105) / 220 = 0.6, which as a float is 0.6000000238, so 1000000000 gives 600000023
        // and not 600000000.
        row("float steps of the scale", scene([](Scene& s) {
                s.maximum = 1000000000;
                s.target = 250000000;
                s.minimum = 0;
            }),
            target, to(105), 1, 600000023, 0);
        // 0.8 Mbps is asked for, but a visible minimum holds the target at 1 Mbps.
        row("target stops at a shown minimum", plain(), target, to(215), 1, 1000000, 1000000);
        const Scene hidden = scene([](Scene& s) { s.minimumVisible = false; });
        // A minimum the user cannot see does not hold the target. It is pulled down with it, so
        // that it never exceeds the target, and it does not rise again with it.
        row("a hidden minimum follows the target down", hidden, target, to(215), 1, 800000,
            800000);
        row("y H - 13 asks for 0", hidden, target, to(237), 1, 0, 0);
        // One row above the end of the scale: 1 / 220 of 8 Mbps = 36363.
        row("y H - 14 asks by the scale", hidden, target, to(236), 1, 36363, 36363);
        row("a hidden minimum stays when the target rises", hidden, target, to(127), 1, 4000000,
            1000000);
        // The pointer asks for 4 Mbps, and the cap limits it to 3.
        row("target stops at the cap", scene([](Scene& s) { s.cap = 3000000; }), target, to(127),
            1, 3000000, 1000000);
        row("a cap above the maximum leaves the maximum",
            scene([](Scene& s) { s.cap = 10000000; }), target, to(10), 1, 8000000, 1000000);
        // Target row 128, grabbed on rows 121 to 134; minimum above the cap, row 141.
        row("a shown minimum above the cap wins", scene([](Scene& s) {
                s.target = 4000000;
                s.minimum = 3500000;
                s.cap = 3000000;
            }),
            to(127), to(72), 1, 3500000, 3500000);
        row("minimum down", plain(), minimum, to(215), 1, 2000000, 800000);
        // The pointer asks for 4 Mbps; the target stays where it is and stops the minimum at 2.
        row("minimum stops at the target", plain(), minimum, to(127), 1, 2000000, 2000000);
        row("minimum down to 0", plain(), minimum, to(240), 1, 2000000, 0);
        // Minimum 1.9 Mbps on row 185, grabbed on rows 178 to 191.
        row("overlapping areas: the target is grabbed",
            scene([](Scene& s) { s.minimum = 1900000; }), to(184), to(127), 1, 4000000, 1900000);
        // Both handles lie on row 183. The target could go neither up, because of the cap, nor
        // down, because of the minimum, so grabbing it would leave both stuck; the minimum can
        // still go down.
        row("overlap, minimum at the cap: the minimum is grabbed", scene([](Scene& s) {
                s.minimum = 2000000;
                s.cap = 2000000;
            }),
            target, to(215), 1, 2000000, 800000);
        // The same deadlock at the top of the scale, where the maximum takes the part of the cap.
        row("overlap, minimum at the maximum: the minimum is grabbed", scene([](Scene& s) {
                s.target = 8000000;
                s.minimum = 8000000;
            }),
            to(17), to(127), 1, 8000000, 4000000);
        // Minimum and cap are equal here too, but a cap of 0 is none. The target can rise, whereas
        // the minimum could not pass a target of 0.
        row("a minimum at a cap of 0 leaves the target grabbable", scene([](Scene& s) {
                s.target = 0;
                s.minimum = 0;
            }),
            to(237), to(127), 1, 4000000, 0);
        // The handle is drawn on row 20, but grabbed around the scale's row 18.
        row("a target at the maximum is grabbed around row 18",
            scene([](Scene& s) { s.target = 8000000; }), to(11), to(127), 1, 4000000, 1000000);
        // The hit area reaches from 7 rows above the line's row to 6 below it, 14 in all, and from
        // x 2 to x 73. The following rows check each side with the last point inside and the first
        // one outside.
        row("top row of the hit area", plain(), to(176), to(127), 1, 4000000, 1000000);
        row("above the hit area", plain(), to(175), to(127), 0, 2000000, 1000000);
        row("bottom row of the hit area", plain(), to(189), to(127), 1, 4000000, 1000000);
        row("below the hit area", plain(), to(190), to(127), 0, 2000000, 1000000);
        row("left column of the hit area", plain(), QPoint(2, 182), to(127), 1, 4000000,
            1000000);
        row("left of the hit area", plain(), QPoint(1, 182), to(127), 0, 2000000, 1000000);
        row("right column of the hit area", plain(), QPoint(73, 182), to(127), 1, 4000000,
            1000000);
        row("right of the hit area", plain(), QPoint(74, 182), to(127), 0, 2000000, 1000000);
        row("a fixed target is not grabbed", scene([](Scene& s) { s.targetMovable = false; }),
            target, to(127), 0, 2000000, 1000000);
        row("a target shown again is not grabbed",
            scene([](Scene& s) { s.targetHiddenOnce = true; }), target, to(127), 0, 2000000,
            1000000);
        row("a fixed minimum is not grabbed", scene([](Scene& s) { s.minimumMovable = false; }),
            minimum, to(215), 0, 2000000, 1000000);
        row("a hidden minimum is not grabbed", hidden, minimum, to(215), 0, 2000000, 1000000);
        // Every line sits on the baseline, and any pointer would ask for 0.
        row("a zero maximum starts no drag", scene([](Scene& s) { s.maximum = 0; }), to(237),
            to(127), 0, 2000000, 1000000);
        // The target lies on row 18 of a graph 31 high, on row 19 of one 32 high.
        row("a graph 31 high starts no drag",
            scene([](Scene& s) { s.size = QSize(400, 31); }), to(17), to(10), 0, 2000000,
            1000000);
        row("a graph 97 wide starts no drag", scene([](Scene& s) { s.size = QSize(97, 250); }),
            target, to(127), 0, 2000000, 1000000);
        // On a height of 32 the target lies on row 19, so row 18 grabs it; releasing at y = 19
        // asks for the maximum.
        row("the smallest graph drags", scene([](Scene& s) { s.size = QSize(98, 32); }), to(18),
            to(19), 1, 8000000, 1000000);

        // The move asks for 6 Mbps and the release for 4; only the release may be reported.
        QTest::newRow("the release position counts, not the last move")
            << plain() << target << to(72) << to(127) << 1 << quint64(4000000)
            << quint64(1000000);
    }
    void drags()
    {
        QFETCH(Scene, scene);
        QFETCH(QPoint, press);
        QFETCH(QPoint, move);
        QFETCH(QPoint, release);
        QFETCH(int, emitted);
        QFETCH(quint64, target);
        QFETCH(quint64, minimum);
        TransferMonitor monitor;
        scene.applyTo(monitor);
        QSignalSpy spy(&monitor, &TransferMonitor::ratesChanged);

        QTest::mousePress(&monitor, Qt::LeftButton, {}, press);
        QTest::mouseMove(&monitor, move);
        // Moving changes the rates at once but is not reported; the signal waits for the release.
        QCOMPARE(spy.count(), 0);
        // Where move and release differ, the expected rates hold only after the release.
        if (move == release) {
            QCOMPARE(monitor.targetRate(), target);
            QCOMPARE(monitor.minimumRate(), minimum);
        }
        QTest::mouseRelease(&monitor, Qt::LeftButton, {}, release);

        // In the rows that grab nothing, the expected rates are those of the scene, so the checks
        // below also show that nothing moved.
        QCOMPARE(spy.count(), emitted);
        if (emitted) {
            QCOMPARE(rateAt(spy.at(0), 0), target);
            QCOMPARE(rateAt(spy.at(0), 1), minimum);
        }
        QCOMPARE(monitor.targetRate(), target);
        QCOMPARE(monitor.minimumRate(), minimum);
    }

    // Pointer to rate and rate back to row go through the same box at any size: the dragged line
    // lands one row below the pointer, from the box's top edge (19) down to its bottom edge
    // (H - 12); above, the maximum lands on row 20; from the last row inside (H - 13) on, 0 lands
    // on the bottom edge. A maximum of 8 Mbps keeps the float steps from moving a row.
    void aDraggedLineFollowsThePointer_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest, 98 x 32") << QSize(98, 32);
        QTest::newRow("one row inside, 99 x 33") << QSize(99, 33);
        QTest::newRow("150 x 60") << QSize(150, 60);
        QTest::newRow("400 x 250") << QSize(400, 250);
        QTest::newRow("1003 x 517") << QSize(1003, 517);
    }
    void aDraggedLineFollowsThePointer()
    {
        QFETCH(QSize, size);
        constexpr quint64 Maximum = 8000000;
        const int bottomEdge = size.height() - 12;
        TransferMonitor monitor;
        scene([&](Scene& s) {
            s.size = size;
            s.maximum = Maximum;
            // A target of 0 puts the handle on the bottom edge at each size, so one press point
            // serves them all. The hidden minimum of 0 cannot hold the target.
            s.target = 0;
            s.minimum = 0;
            s.minimumVisible = false;
        }).applyTo(monitor);

        // Goes three rows beyond the widget on both sides, as a drag may end outside it.
        for (int y = -3; y < size.height() + 3; ++y) {
            // The drag before left the target elsewhere; without this the press on the bottom edge
            // would miss the handle.
            monitor.setTargetRate(0);
            monitor.setMinimumRate(0);
            QTest::mousePress(&monitor, Qt::LeftButton, {}, QPoint(70, bottomEdge));
            QTest::mouseRelease(&monitor, Qt::LeftButton, {}, QPoint(70, y));
            const quint64 rate = monitor.targetRate();
            const int row = lineRow(monitor);
            const QByteArray at = QString("pointer row %1: rate %2, line on row %3")
                                      .arg(y)
                                      .arg(rate)
                                      .arg(row)
                                      .toUtf8();
            // The order matters on a height of 32: the bottom edge is row 20, so y = 19 fits the
            // first two cases, and the maximum is the one expected.
            if (y <= 19)
                QVERIFY2(rate == Maximum, at.constData());
            else if (y >= bottomEdge - 1)
                QVERIFY2(rate == 0, at.constData());
            else
                QVERIFY2(rate > 0 && rate < Maximum, at.constData());
            // On a height of 250, y = -3 gives row 20, y = 100 gives row 101 and y = 237 gives row
            // 238.
            QVERIFY2(row == qBound(20, y + 1, bottomEdge), at.constData());
        }
    }

    void aDragMovesTheDrawnLine()
    {
        TransferMonitor monitor;
        plain().applyTo(monitor);
        QTest::mousePress(&monitor, Qt::LeftButton, {}, QPoint(70, 182));
        QTest::mouseMove(&monitor, QPoint(70, 127));
        // Taken while the button is still down, so it shows that the line moves during the drag
        // and not only at the release.
        const QImage shown = monitor.grab().toImage();
        QTest::mouseRelease(&monitor, Qt::LeftButton, {}, QPoint(70, 127));
        QVERIFY(shows(shown.pixelColor(200, 128), Ink::Line));
        QVERIFY(shows(shown.pixelColor(72, 128), Ink::Handle));
        QVERIFY(shows(shown.pixelColor(200, 183), Ink::White));
    }

    // The second press, with another button, lands on the other handle; the release of either
    // button ends the one drag.
    void aPressDuringADragIsIgnored_data()
    {
        QTest::addColumn<QPoint>("firstPress");
        QTest::addColumn<QPoint>("secondPress");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<quint64>("minimum");
        QTest::newRow("target dragged") << QPoint(70, 182) << QPoint(70, 209) << quint64(4000000)
                                        << quint64(1000000);
        // The minimum asks for 4 Mbps at the release and is stopped by the target at 2, which the
        // ignored press must not have moved.
        QTest::newRow("minimum dragged") << QPoint(70, 209) << QPoint(70, 182) << quint64(2000000)
                                         << quint64(2000000);
    }
    void aPressDuringADragIsIgnored()
    {
        QFETCH(QPoint, firstPress);
        QFETCH(QPoint, secondPress);
        QFETCH(quint64, target);
        QFETCH(quint64, minimum);
        TransferMonitor monitor;
        plain().applyTo(monitor);
        QSignalSpy spy(&monitor, &TransferMonitor::ratesChanged);

        QTest::mousePress(&monitor, Qt::LeftButton, {}, firstPress);
        QTest::mousePress(&monitor, Qt::RightButton, {}, secondPress);
        QTest::mouseMove(&monitor, QPoint(70, 127));
        // Ends the drag although another button began it. The left release that follows finds no
        // drag and must not send a second signal.
        QTest::mouseRelease(&monitor, Qt::RightButton, {}, QPoint(70, 127));
        QTest::mouseRelease(&monitor, Qt::LeftButton, {}, QPoint(70, 127));

        QCOMPARE(spy.count(), 1);
        QCOMPARE(rateAt(spy.at(0), 0), target);
        QCOMPARE(rateAt(spy.at(0), 1), minimum);
    }

    void movesAndReleasesWithoutAPressDoNothing()
    {
        TransferMonitor monitor;
        plain().applyTo(monitor);
        QSignalSpy spy(&monitor, &TransferMonitor::ratesChanged);
        const QPointF at(70, 127);
        const QPointF global = monitor.mapToGlobal(at);
        // Built by hand with the left button reported as held: this alone must not count as a
        // drag, which only a press on a handle begins.
        QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&monitor, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(&monitor, &release);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(monitor.targetRate(), quint64(2000000));
        QCOMPARE(monitor.minimumRate(), quint64(1000000));
    }

    // Any rates and sizes, the largest history: drawn and dragged over every row of the margin.
    void extremes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<quint64>("maximum");
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<bool>("drags");

        // 97 x 31 is just too small for a graph and 98 x 32 just large enough; 0 x 0 has no pixels
        // to paint at all.
        const QSize sizes[] = {{0, 0}, {1, 1}, {97, 31}, {98, 32}, {400, 250}, {3000, 2000}};
        const quint64 maxima[] = {0, 1, 8000000, Largest};
        const quint64 rates[] = {0, 1, Largest};
        for (const QSize& size : sizes) {
            for (quint64 maximum : maxima) {
                for (quint64 rate : rates) {
                    // Some handle lies within the margin unless both rates are beyond the scale.
                    const bool drags = maximum > 0 && size.width() > 97 && size.height() > 31
                        && rate / 2 <= maximum;
                    QTest::addRow("%dx%d max %llu rate %llu", size.width(), size.height(),
                                  maximum, rate)
                        << size << maximum << rate << drags;
                }
            }
        }
    }
    void extremes()
    {
        QFETCH(QSize, size);
        QFETCH(quint64, maximum);
        QFETCH(quint64, rate);
        QFETCH(bool, drags);
        TransferMonitor monitor;
        monitor.resize(size);
        monitor.setMaximumRate(maximum);
        monitor.setTargetRate(rate);
        // Half the target keeps the minimum at or below it from the start.
        monitor.setMinimumRate(rate / 2);
        monitor.setBandwidthCap(rate);
        QList<quint64> samples;
        // Alternates between the rate and its distance from the largest value: with a rate of 0
        // the samples jump between 0 and the end of the type.
        for (int i = 0; i < 10000; ++i)
            samples << (i % 2 ? rate : Largest - rate);
        monitor.setRateSamples(samples);
        monitor.setFinished(true);
        // The picture is not looked at; painting only has to get through these values.
        monitor.grab();

        QSignalSpy spy(&monitor, &TransferMonitor::ratesChanged);
        int dragsStarted = 0;
        // Steps finer than the 14 rows of a hit area, so that every handle is pressed once.
        const int step = qMax(1, size.height() / 200);
        for (int y = -20; y < size.height() + 20; y += step) {
            const int before = spy.count();
            QTest::mousePress(&monitor, Qt::LeftButton, {}, QPoint(70, y));
            // Moves 40 rows down from the press, so handles are also dragged beyond the lower end
            // of the widget.
            QTest::mouseMove(&monitor, QPoint(70, y + 40));
            QTest::mouseRelease(&monitor, Qt::LeftButton, {}, QPoint(70, y + 40));
            if (spy.count() > before) {
                ++dragsStarted;
                // Whatever is dragged and however far, the minimum reported may not exceed the
                // target.
                QVERIFY(rateAt(spy.last(), 1) <= rateAt(spy.last(), 0));
            }
        }
        // Painted once more with the rates the drags have left behind.
        monitor.grab();
        QCOMPARE(dragsStarted > 0, drags);
    }
};

SKYLET_TEST_MAIN(TestTransferMonitor)
#include "tst_transfermonitor.moc"
