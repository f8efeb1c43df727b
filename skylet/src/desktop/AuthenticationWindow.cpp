/*
 * Runs a modal credential prompt. The caller fills in host, user name and password, calls
 * runModal, which blocks until the dialog closes, and then reads the result code and the getters.
 * Input is copied from the fields to the members only when OK accepts it, so the getters show
 * nothing of a cancelled attempt.
 */
#include "AuthenticationWindow.h"

#include <QEvent>

namespace Skylet {

AuthenticationWindow::AuthenticationWindow(QWidget* parent) : PromptDialog(parent)
{
    setupUi(this);
    _errorLbl->hide();
    _passwordFld->setEchoMode(QLineEdit::Password);
    // textEdited reports the user's typing but not setText, so a password preset through
    // setPassword does not reach the slot.
    connect(_passwordFld, &QLineEdit::textEdited, this, &AuthenticationWindow::onPasswordTextEdited);
    connect(_okBtn, &QPushButton::clicked, this, &AuthenticationWindow::onOkBtnClicked);
    connect(_cancelBtn, &QPushButton::clicked, this, &AuthenticationWindow::onCancelBtnClicked);
    setUpFrame(_image);
}

void AuthenticationWindow::setHost(const QString& host)
{
    _hostLbl->setText(wrappable(host));
}

void AuthenticationWindow::setUserName(const QString& user)
{
    _userFld->setText(user);
}

void AuthenticationWindow::setPassword(const QString& password)
{
    _passwordFld->setText(password);
}

int AuthenticationWindow::runModal()
{
    _userFld->setFocus(Qt::OtherFocusReason);
    updateGeometry();
    return exec();
}

void AuthenticationWindow::onOkBtnClicked()
{
    const QString user = _userFld->text();
    if (user.isEmpty())
        return;
    const QString password = _passwordFld->text();
    if (password.isEmpty())
        return;
    // size counts UTF-16 units: 63 pass, while 64 show the error and leave the dialog open with
    // nothing stored.
    if (password.size() > MAX_PASSWORD_LENGTH) {
        _errorLbl->setText(tr("Password is too long. Maximum length is %1.").arg(MAX_PASSWORD_LENGTH));
        _errorLbl->show();
        return;
    }
    _user = user;
    _password = password;
    if (_rememberChk->checkState() == Qt::Checked)
        _rememberPassword = true;
    _resultCode = 0;
    close();
}

void AuthenticationWindow::onCancelBtnClicked()
{
    _resultCode = 1;
    close();
}

void AuthenticationWindow::onPasswordTextEdited(const QString&)
{
    _errorLbl->hide();
}

void AuthenticationWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    PromptDialog::changeEvent(event);
}

} // namespace Skylet
