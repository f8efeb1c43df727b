#pragma once

#include <QDialog>

namespace Bren {
namespace Gui {
class ImageWidget;
}
} // namespace Bren

namespace Skylet {

// The frame the login, passphrase and host dialogs share: the keyhole picture, a fixed size,
// application-wide modality, the application icon, no context help, and Esc doing nothing. The
// outcome stays in the dialog after its modal loop.
class PromptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PromptDialog(QWidget* parent);

Q_SIGNALS:
    void closed();

protected:
    // What a label shows of a web page's host: the same characters, with a zero-width space
    // after every 64 characters of an unbroken run. A label wraps only where a line may break,
    // so without it a long host would widen the fixed-size dialog far past the screen.
    static QString wrappable(const QString& text);
    // The last step of a dialog's constructor, once its form is built and filled: the fixed
    // size is taken from the contents the form has then.
    void setUpFrame(Bren::Gui::ImageWidget* image);
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace Skylet
