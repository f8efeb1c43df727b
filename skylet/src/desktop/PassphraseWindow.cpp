#include "PassphraseWindow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Skylet {

PassphraseWindow::PassphraseWindow(QWidget* parent) : PromptDialog(parent)
{
    _messageLbl = plainLabel(QStringLiteral("_messageLbl"));
    _messageLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _messageLbl->setWordWrap(true);
    content()->addWidget(_messageLbl);

    auto* grid = new QGridLayout();
    _passphraseLbl = plainLabel(QStringLiteral("_passphraseLbl"));
    _passphraseFld = new QLineEdit(this);
    _passphraseFld->setObjectName(QStringLiteral("_passphraseFld"));
    _passphraseFld->setEchoMode(QLineEdit::Password);
    _passphraseLbl->setBuddy(_passphraseFld);
    _passphraseConfirmationLbl = plainLabel(QStringLiteral("_passphraseConfirmationLbl"));
    _passphraseConfirmationFld = new QLineEdit(this);
    _passphraseConfirmationFld->setObjectName(QStringLiteral("_passphraseConfirmationFld"));
    _passphraseConfirmationFld->setEchoMode(QLineEdit::Password);
    _passphraseConfirmationLbl->setBuddy(_passphraseConfirmationFld);
    _errorLbl = plainLabel(QStringLiteral("_errorLbl"));
    _errorLbl->setStyleSheet(QStringLiteral("color:rgb(255, 0, 0)"));
    _errorLbl->hide();
    grid->addWidget(_passphraseLbl, 0, 0);
    grid->addWidget(_passphraseFld, 0, 1);
    grid->addWidget(_passphraseConfirmationLbl, 1, 0);
    grid->addWidget(_passphraseConfirmationFld, 1, 1);
    grid->addWidget(_errorLbl, 2, 1);
    content()->addLayout(grid);

    _skipChk = new QCheckBox(this);
    _skipChk->setObjectName(QStringLiteral("_skipChk"));
    content()->addWidget(_skipChk);
    content()->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _okBtn = new QPushButton(this);
    _okBtn->setObjectName(QStringLiteral("_okBtn"));
    _okBtn->setDefault(true);
    _cancelBtn = new QPushButton(this);
    _cancelBtn->setObjectName(QStringLiteral("_cancelBtn"));
    buttons->addWidget(_okBtn);
    buttons->addWidget(_cancelBtn);
    content()->addLayout(buttons);

    connect(_okBtn, &QPushButton::clicked, this, &PassphraseWindow::onOkBtnClicked);
    connect(_cancelBtn, &QPushButton::clicked, this, &PassphraseWindow::onCancelBtnClicked);
    connect(_passphraseFld, &QLineEdit::textEdited, this, &PassphraseWindow::onPassphraseTextEdited);
    connect(_passphraseConfirmationFld, &QLineEdit::textEdited, this,
            &PassphraseWindow::onPassphraseTextEdited);
    connect(_skipChk, &QCheckBox::stateChanged, this, &PassphraseWindow::onSkipCheckBoxChanged);
    retranslate();
}

void PassphraseWindow::retranslate()
{
    setWindowTitle(tr("Protect Content - Brenmar Skylet"));
    _passphraseLbl->setText(tr("&Passphrase:"));
    _passphraseConfirmationLbl->setText(tr("&Confirm:"));
    _errorLbl->setText(tr("Passphrase confirmation does not match."));
    _okBtn->setText(tr("OK"));
    _cancelBtn->setText(tr("Cancel"));
    _downloadText = tr("Enter a passphrase to decrypt protected files as they are downloaded.");
    _uploadText = tr("Enter a passphrase to store files in an encrypted format on the server.");
    _skipDownloadText = tr("Keep files encrypted");
    _skipUploadText = tr("Keep files unencrypted");
    _requiredText = tr("A passphrase is required.");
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
    _required = required;
    if (required)
        _skipChk->setEnabled(false);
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
    if (!_required && _skipChk->checkState() == Qt::Checked) {
        _resultCode = 1;
        close();
        return;
    }
    const QString passphrase = _passphraseFld->text();
    if (passphrase.isEmpty())
        return;
    if (_passphraseConfirmationFld->text() != passphrase) {
        showError(tr("Passphrase confirmation does not match."));
        return;
    }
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
