#pragma once

#include "PromptDialog.h"

#include "ui_PassphraseWindow.h"

namespace Skylet {

// Asks for the content-protection passphrase of an upload or a download, or lets the user
// skip protection unless it is required.
class PassphraseWindow : public PromptDialog, private Ui::PassphraseWindow
{
    Q_OBJECT

public:
    // The longest passphrase the dialog accepts, in characters.
    static const int MAX_PASSPHRASE_LENGTH = 63;

    explicit PassphraseWindow(QWidget* parent);

    // Called once, before runModal.
    void setMode(bool upload, bool required);
    // Starts with the focus in the passphrase field; returns when the dialog closes.
    int runModal();
    // 0 a passphrase was accepted, 1 skip chosen, 2 cancelled or closed.
    int resultCode() const { return _resultCode; }
    QString passphrase() const { return _passphrase; }
    // The form's texts, then the texts of the mode, in the current language.
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void onOkBtnClicked();
    void onCancelBtnClicked();
    void onPassphraseTextEdited(const QString& text);
    void onSkipCheckBoxChanged(int state);

private:
    void showModeTexts();
    void showError(const QString& text);

    int _resultCode = 2;
    QString _passphrase;
    bool _required = false;
    bool _download = false;
    QString _downloadText;
    QString _uploadText;
    QString _skipDownloadText;
    QString _skipUploadText;
    QString _requiredText;
};

} // namespace Skylet
