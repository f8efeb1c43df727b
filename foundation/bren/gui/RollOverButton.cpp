/*
 * Swaps a push button's icon as pointer or focus comes and goes, and clicks on mouse release.
 * Enter and focus-in share one path, leave and focus-out the other, so losing either restores the
 * normal image even while the other remains.
 */
#include "RollOverButton.h"

#include <QPalette>

namespace Bren {
namespace Gui {

namespace {

QIcon resourceImage(const QString& name, const char* kind)
{
    // Both markers are filled in one pass, so a percent sign in the name stays literal.
    return QIcon(QStringLiteral(":/images/%1-%2.png").arg(name, QLatin1String(kind)));
}

} // namespace

RollOverButton::RollOverButton(QWidget* parent) : QPushButton(parent)
{
    setPalette(QPalette(Qt::white));
    setFlat(true);
    setMouseTracking(true);
}

RollOverButton::~RollOverButton() = default;

void RollOverButton::setImage(const QString& name)
{
    if (name == _imageName)
        return;
    _imageName = name;
    _normalImage = resourceImage(name, "normal");
    _rollOverImage = resourceImage(name, "rollover");
    _disabledImage = resourceImage(name, "disabled");
    setIcon(*_normalImage);
}

void RollOverButton::rollOver()
{
    if (!isEnabled())
        return;
    // Empty until setImage gets a first non-empty name; the signal goes out regardless.
    if (_rollOverImage)
        setIcon(*_rollOverImage);
    Q_EMIT rolledOver();
}

void RollOverButton::rollOut()
{
    if (!isEnabled())
        return;
    if (_normalImage)
        setIcon(*_normalImage);
    Q_EMIT rolledOut();
}

// Pressing and dragging are ignored so that the button never takes the pressed look.
void RollOverButton::mousePressEvent(QMouseEvent* /*event*/) {}

void RollOverButton::mouseMoveEvent(QMouseEvent* /*event*/) {}

void RollOverButton::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    // The base class never saw the press, so its own release handling would not click.
    Q_EMIT clicked(false);
}

void RollOverButton::focusInEvent(QFocusEvent* /*event*/)
{
    rollOver();
}

void RollOverButton::focusOutEvent(QFocusEvent* /*event*/)
{
    rollOut();
}

void RollOverButton::enterEvent(QEnterEvent* /*event*/)
{
    rollOver();
}

void RollOverButton::leaveEvent(QEvent* /*event*/)
{
    rollOut();
}

} // namespace Gui
} // namespace Bren
