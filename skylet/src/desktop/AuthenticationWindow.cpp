#include "AuthenticationWindow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Skylet {

AuthenticationWindow::AuthenticationWindow(QWidget* parent) : PromptDialog(parent)
{
    auto* hostRow = new QHBoxLayout();
    _loginLbl = plainLabel(QStringLiteral("_loginLbl"));
    _hostLbl = plainLabel(QStringLiteral("_hostLbl"));
    hostRow->addWidget(_loginLbl);
    hostRow->addWidget(_hostLbl);
    hostRow->addStretch();
    content()->addLayout(hostRow);

    _userLbl = plainLabel(QStringLiteral("_userLbl"));
    _userFld = new QLineEdit(this);
    _userFld->setObjectName(QStringLiteral("_userFld"));
    _userLbl->setBuddy(_userFld);
    _passwordLbl = plainLabel(QStringLiteral("_passwordLbl"));
    _passwordFld = new QLineEdit(this);
    _passwordFld->setObjectName(QStringLiteral("_passwordFld"));
    _passwordFld->setEchoMode(QLineEdit::Password);
    _passwordLbl->setBuddy(_passwordFld);
    _errorLbl = plainLabel(QStringLiteral("_errorLbl"));
    _errorLbl->setStyleSheet(QStringLiteral("color:rgb(255, 0, 0)"));
    _errorLbl->hide();
    _rememberChk = new QCheckBox(this);
    _rememberChk->setObjectName(QStringLiteral("_rememberChk"));
    for (QWidget* widget : {static_cast<QWidget*>(_userLbl), static_cast<QWidget*>(_userFld),
                            static_cast<QWidget*>(_passwordLbl),
                            static_cast<QWidget*>(_passwordFld), static_cast<QWidget*>(_errorLbl),
                            static_cast<QWidget*>(_rememberChk)})
        content()->addWidget(widget);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _okBtn = new QPushButton(this);
    _okBtn->setObjectName(QStringLiteral("_okBtn"));
    _okBtn->setDefault(true);
    _okBtn->setAutoDefault(false);
    _cancelBtn = new QPushButton(this);
    _cancelBtn->setObjectName(QStringLiteral("_cancelBtn"));
    buttons->addWidget(_okBtn);
    buttons->addWidget(_cancelBtn);
    content()->addLayout(buttons);

    connect(_passwordFld, &QLineEdit::textEdited, this, &AuthenticationWindow::onPasswordTextEdited);
    connect(_okBtn, &QPushButton::clicked, this, &AuthenticationWindow::onOkBtnClicked);
    connect(_cancelBtn, &QPushButton::clicked, this, &AuthenticationWindow::onCancelBtnClicked);
    retranslateUi();
}

void AuthenticationWindow::retranslateUi()
{
    setWindowTitle(tr("Authenticate - Brenmar Skylet"));
    _loginLbl->setText(tr("Login to:"));
    _userLbl->setText(tr("&User Name:"));
    _passwordLbl->setText(tr("&Password:"));
    _errorLbl->setText(tr("Password is too long. Maximum length is"));
    _rememberChk->setText(tr("&Remember this password"));
    _okBtn->setText(tr("OK"));
    _cancelBtn->setText(tr("Cancel"));
}

void AuthenticationWindow::setHost(const QString& host)
{
    _hostLbl->setText(host);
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
    const QString password = _passwordFld->text();
    if (user.isEmpty() || password.isEmpty())
        return;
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
        retranslateUi();
    PromptDialog::changeEvent(event);
}

} // namespace Skylet
