/*
 * Collects a passphrase typed twice, or the choice to skip it, and keeps the outcome for the
 * caller to read after the modal loop. setMode picks the upload or download wording, runModal
 * blocks until the dialog closes, and resultCode and passphrase then tell what happened. The
 * result code starts as 2, so a dialog closed from its frame counts as cancelled.
 */
#include "PassphraseWindow.h"

#include <QEvent>

namespace Skylet {

PassphraseWindow::PassphraseWindow(QWidget* parent) : PromptDialog(parent)
{
    setupUi(this);
    _errorLbl->hide();
    connect(_okBtn, &QPushButton::clicked, this, &PassphraseWindow::onOkBtnClicked);
    connect(_cancelBtn, &QPushButton::clicked, this, &PassphraseWindow::onCancelBtnClicked);
    connect(_passphraseFld, &QLineEdit::textEdited, this, &PassphraseWindow::onPassphraseTextEdited);
    connect(_passphraseConfirmationFld, &QLineEdit::textEdited, this,
            &PassphraseWindow::onPassphraseTextEdited);
    connect(_skipChk, &QCheckBox::stateChanged, this, &PassphraseWindow::onSkipCheckBoxChanged);
    retranslate();
    // Comes after retranslate, because the frame fixes the size from the texts already in the
    // form.
    setUpFrame(_image);
}

void PassphraseWindow::retranslate()
{
    retranslateUi(this);
    _downloadText = tr("Enter a passphrase to decrypt protected files as they are downloaded.");
    _uploadText = tr("Enter a passphrase to store files in an encrypted format on the server.");
    _requiredText = tr("A passphrase is required.");
    _skipDownloadText = tr("Keep files encrypted");
    _skipUploadText = tr("Keep files unencrypted");
    showModeTexts();
}

void PassphraseWindow::showModeTexts()
{
    QString message = _download ? _downloadText : _uploadText;
    if (_required)
        message += QLatin1Char(' ') + _requiredText;
    _messageLbl->setText(message);
    _skipChk->setText(_download ? _skipDownloadText : _skipUploadText);
}

void PassphraseWindow::setMode(bool upload, bool required)
{
    _download = !upload;
    // Only ever raises the requirement: a later call with required false leaves _required set and
    // the check box disabled.
    if (required) {
        _skipChk->setEnabled(false);
        _required = true;
    }
    showModeTexts();
}

int PassphraseWindow::runModal()
{
    _passphraseFld->setFocus(Qt::OtherFocusReason);
    updateGeometry();
    return exec();
}

void PassphraseWindow::showError(const QString& text)
{
    _errorLbl->setText(text);
    _errorLbl->show();
}

void PassphraseWindow::onOkBtnClicked()
{
    _errorLbl->hide();
    // Tested before the fields, so text typed earlier is neither checked nor stored when skip is
    // chosen.
    if (!_required && _skipChk->checkState() == Qt::Checked) {
        _resultCode = 1;
        close();
        return;
    }
    const QString passphrase = _passphraseFld->text();
    // An empty field keeps the dialog open without a message.
    if (passphrase.isEmpty())
        return;
    if (_passphraseConfirmationFld->text() != passphrase) {
        showError(tr("Passphrase confirmation does not match."));
        return;
    }
    // Counted in UTF-16 units: 63 pass, 64 are refused.
    if (passphrase.size() > MAX_PASSPHRASE_LENGTH) {
        showError(tr("Passphrase is too long. Maximum length is %1.").arg(MAX_PASSPHRASE_LENGTH));
        return;
    }
    _resultCode = 0;
    _passphrase = passphrase;
    close();
}

void PassphraseWindow::onCancelBtnClicked()
{
    _resultCode = 2;
    close();
}

void PassphraseWindow::onPassphraseTextEdited(const QString&)
{
    _errorLbl->hide();
}

void PassphraseWindow::onSkipCheckBoxChanged(int state)
{
    // Disabled fields keep their text, so clearing the check box brings back what was typed.
    const bool enable = state != Qt::Checked;
    _passphraseFld->setEnabled(enable);
    _passphraseConfirmationFld->setEnabled(enable);
}

void PassphraseWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    PromptDialog::changeEvent(event);
}

} // namespace Skylet
