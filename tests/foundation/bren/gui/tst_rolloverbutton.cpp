/*
 * Sends a RollOverButton the events of pointer and focus and compares its icon with the images in
 * the resources, pixel by pixel. Signal spies count the roll-over, roll-out and click signals. The
 * button is never shown: deliver() hands the events straight to it, and they are handled by the
 * time the call returns, so a check can follow at once.
 */
#include "TestMain.h"

#include <bren/gui/RollOverButton.h>

#include <QEnterEvent>
#include <QFocusEvent>

using Bren::Gui::RollOverButton;

namespace {

// RollOut stands for a direct call of rollOut(); the others are Qt events.
enum class Event { Enter, Leave, FocusIn, FocusOut, RollOut };

// The picture an icon shows at the test images' size, comparable pixel for pixel.
QImage picture(const QIcon& icon)
{
    // Asks for the icon's normal mode, so a disabled button does not give a greyed picture.
    return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourcePicture(const char* kind)
{
    // Read from the resource directly, past the button: "normal" gives :/images/sample-normal.png.
    return QImage(QStringLiteral(":/images/sample-%1.png").arg(QLatin1String(kind)))
        .convertToFormat(QImage::Format_ARGB32);
}

void deliver(RollOverButton* button, Event event)
{
    switch (event) {
    case Event::Enter: {
        // sendEvent() does not take ownership, so the events can live on the stack.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(button, &enter);
        break;
    }
    case Event::Leave: {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        break;
    }
    case Event::FocusIn: {
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(button, &focus);
        break;
    }
    case Event::FocusOut: {
        QFocusEvent focus(QEvent::FocusOut);
        QCoreApplication::sendEvent(button, &focus);
        break;
    }
    case Event::RollOut:
        button->rollOut();
        break;
    }
}

} // namespace

// Lets the enum serve as a column of test data. It stands outside the unnamed namespace because it
// specialises a Qt template.
Q_DECLARE_METATYPE(Event)

class TestRollOverButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructed()
    {
        RollOverButton button;
        QVERIFY(button.isFlat());
        QVERIFY(button.hasMouseTracking());
        QCOMPARE(button.palette().color(QPalette::Button), QColor(Qt::white));
        QVERIFY(button.icon().isNull());
    }

    void showsTheNormalImage()
    {
        RollOverButton button;
        button.setImage("sample");
        QCOMPARE(picture(button.icon()), resourcePicture("normal"));
    }

    void rolls_data()
    {
        QTest::addColumn<Event>("event");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("overs");
        QTest::addColumn<int>("outs");
        // Every case starts rolled over, the previous image being the normal one.
        QTest::newRow("enter") << Event::Enter << true << "rollover" << 1 << 0;
        // Focus acts like the pointer: gaining it rolls over, losing it rolls out, each with one
        // signal.
        QTest::newRow("focus in") << Event::FocusIn << true << "rollover" << 1 << 0;
        QTest::newRow("leave") << Event::Leave << true << "normal" << 0 << 1;
        QTest::newRow("focus out") << Event::FocusOut << true << "normal" << 0 << 1;
        QTest::newRow("roll out") << Event::RollOut << true << "normal" << 0 << 1;
        // While disabled, the button keeps the image it had and sends no signal.
        QTest::newRow("disabled: enter") << Event::Enter << false << "rollover" << 0 << 0;
        QTest::newRow("disabled: focus in") << Event::FocusIn << false << "rollover" << 0 << 0;
        QTest::newRow("disabled: leave") << Event::Leave << false << "rollover" << 0 << 0;
        QTest::newRow("disabled: focus out") << Event::FocusOut << false << "rollover" << 0 << 0;
        QTest::newRow("disabled: roll out") << Event::RollOut << false << "rollover" << 0 << 0;
    }
    void rolls()
    {
        QFETCH(Event, event);
        QFETCH(bool, enabled);
        QFETCH(QString, shown);
        RollOverButton button;
        button.setImage("sample");
        // Done while the button is still enabled, so that the disabled rows also start with the
        // roll-over image.
        deliver(&button, Event::Enter);
        button.setEnabled(enabled);
        // Leaving first shows whether an enter changes the image back.
        if (event == Event::Enter || event == Event::FocusIn) {
            // A disabled button ignores this too and stays rolled over, hence the check for the
            // enabled one alone.
            deliver(&button, Event::Leave);
            if (enabled)
                QCOMPARE(picture(button.icon()), resourcePicture("normal"));
        }
        // Created after the preparation, whose own signals must not count: the "enter" row has had
        // an enter and a leave by now and still expects 1 and 0.
        QSignalSpy overs(&button, &RollOverButton::rolledOver);
        QSignalSpy outs(&button, &RollOverButton::rolledOut);

        deliver(&button, event);

        const QString expected = enabled ? shown : QString("rollover");
        QCOMPARE(picture(button.icon()), resourcePicture(qPrintable(expected)));
        QTEST(int(overs.count()), "overs");
        QTEST(int(outs.count()), "outs");
    }

    void sameNameKeepsTheRollOverImage()
    {
        RollOverButton button;
        button.setImage("sample");
        deliver(&button, Event::Enter);
        // Setting the name it already has is no reset; the image stays as the last event left it.
        button.setImage("sample");
        QCOMPARE(picture(button.icon()), resourcePicture("rollover"));
    }

    void newNameShowsItsNormalImageAtOnce()
    {
        RollOverButton button;
        // There is no such resource, so the icon is empty both before and after the enter.
        button.setImage("missing");
        QVERIFY(picture(button.icon()).isNull());
        deliver(&button, Event::Enter);
        QVERIFY(picture(button.icon()).isNull());
        // No leave has come since the enter, yet a new name starts with its normal image. The next
        // enter rolls over again, without a leave in between.
        button.setImage("sample");
        QCOMPARE(picture(button.icon()), resourcePicture("normal"));
        deliver(&button, Event::Enter);
        QCOMPARE(picture(button.icon()), resourcePicture("rollover"));
    }

    // Differs from a usual push button, which clicks for the left button only and only when it is
    // released inside.
    void everyReleaseClicks_data()
    {
        QTest::addColumn<Qt::MouseButton>("mouseButton");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("left") << Qt::LeftButton << QPoint(5, 5);
        QTest::newRow("right") << Qt::RightButton << QPoint(5, 5);
        QTest::newRow("middle") << Qt::MiddleButton << QPoint(5, 5);
        // The button is 30 x 30, so (-40, -40) lies well outside it.
        QTest::newRow("pointer outside") << Qt::LeftButton << QPoint(-40, -40);
    }
    void everyReleaseClicks()
    {
        QFETCH(Qt::MouseButton, mouseButton);
        QFETCH(QPoint, position);
        RollOverButton button;
        button.resize(30, 30);
        QSignalSpy clicks(&button, &QAbstractButton::clicked);

        QTest::mousePress(&button, mouseButton, {}, QPoint(5, 5));
        // The press alone neither pushes the button down nor clicks; the click comes with the
        // release.
        QVERIFY(!button.isDown());
        QCOMPARE(clicks.count(), 0);
        QTest::mouseMove(&button, position);
        QTest::mouseRelease(&button, mouseButton, {}, position);

        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toBool(), false);
    }

    // The release does not depend on an earlier press, so a press handled elsewhere still ends in
    // a click here.
    void releaseWithoutPressClicks()
    {
        RollOverButton button;
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::mouseRelease(&button, Qt::RightButton);
        QCOMPARE(clicks.count(), 1);
    }
};

SKYLET_TEST_MAIN(TestRollOverButton)
#include "tst_rolloverbutton.moc"
