#pragma once

#include "PromptDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Skylet {

// Asks for the content-protection passphrase of an upload or a download, or lets the user
// skip protection unless it is required.
class PassphraseWindow : public PromptDialog
{
    Q_OBJECT

public:
    // The longest passphrase the dialog accepts.
    static const int MAX_PASSPHRASE_LENGTH = 63;

    explicit PassphraseWindow(QWidget* parent);

    void setMode(bool upload, bool required);
    int runModal();
    // 0 a passphrase was accepted, 1 skip chosen, 2 cancelled or closed.
    int resultCode() const { return _resultCode; }
    QString passphrase() const { return _passphrase; }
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

    QLabel* _messageLbl;
    QLabel* _passphraseLbl;
    QLineEdit* _passphraseFld;
    QLabel* _passphraseConfirmationLbl;
    QLineEdit* _passphraseConfirmationFld;
    QLabel* _errorLbl;
    QCheckBox* _skipChk;
    QPushButton* _okBtn;
    QPushButton* _cancelBtn;
};

} // namespace Skylet
