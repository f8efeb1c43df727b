#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace Skylet {

// The frame the login, passphrase and host dialogs share: a 32 x 32 image on the left, the
// content on the right, a fixed size, application-wide modality, the application icon, no
// context help, and Esc doing nothing. The outcome stays in the dialog after its modal loop.
class PromptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PromptDialog(QWidget* parent);

Q_SIGNALS:
    void closed();

protected:
    // The right column, where a dialog puts its content.
    QVBoxLayout* content() const { return _content; }
    // A label that shows its text as plain text: texts from web requests are never rich text.
    QLabel* plainLabel(const QString& objectName);
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QVBoxLayout* _content;
};

} // namespace Skylet
