#pragma once

#include <QIcon>
#include <QPushButton>

#include <optional>

namespace Bren {
namespace Gui {

// A flat picture button that shows its roll-over image while the pointer or the focus is on
// it. It never looks pressed, and every mouse release that reaches it clicks, whichever button
// and wherever the pointer is. The images of a base name N are ":/images/N-normal.png",
// "-rollover.png" and "-disabled.png".
class RollOverButton : public QPushButton
{
    Q_OBJECT

public:
    explicit RollOverButton(QWidget* parent = nullptr);
    ~RollOverButton() override;

    // Loads the images of a new base name and shows its normal one; the current name changes
    // nothing, not even a roll-over image on show.
    void setImage(const QString& name);
    // Shows the normal image again, as when the pointer leaves.
    void rollOut();

Q_SIGNALS:
    void rolledOver();
    void rolledOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rollOver();

    QString _imageName;
    std::optional<QIcon> _normalImage;
    std::optional<QIcon> _rollOverImage;
    // Loaded with the others and kept; the button never shows it.
    std::optional<QIcon> _disabledImage;
};

} // namespace Gui
} // namespace Bren
