#pragma once

#include <QLabel>

namespace Bren {
namespace Gui {

// A label that keeps its full text and shows it shortened in the middle to the label's whole
// width. Always plain text: file names and server messages are shown, never interpreted.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ~ElidedLabel() override;

    // Hides QLabel::setText; texts of an elided label go through here.
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString elidedText() const;

    QString _fullText;
};

} // namespace Gui
} // namespace Bren
