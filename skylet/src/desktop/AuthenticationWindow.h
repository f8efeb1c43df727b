#pragma once

#include "PromptDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Skylet {

// Asks for the user name and password of a transfer server.
class AuthenticationWindow : public PromptDialog
{
    Q_OBJECT

public:
    // The longest password the dialog accepts.
    static const int MAX_PASSWORD_LENGTH = 63;

    explicit AuthenticationWindow(QWidget* parent);

    void setHost(const QString& host);
    void setUserName(const QString& user);
    void setPassword(const QString& password);
    int runModal();
    // 0 OK accepted the input, 1 cancelled or closed.
    int resultCode() const { return _resultCode; }
    QString userName() const { return _user; }
    QString password() const { return _password; }
    bool rememberPassword() const { return _rememberPassword; }

protected:
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void onOkBtnClicked();
    void onCancelBtnClicked();
    void onPasswordTextEdited(const QString& text);

private:
    void retranslateUi();

    int _resultCode = 1;
    QString _user;
    QString _password;
    bool _rememberPassword = false;

    QLabel* _loginLbl;
    QLabel* _hostLbl;
    QLabel* _userLbl;
    QLineEdit* _userFld;
    QLabel* _passwordLbl;
    QLineEdit* _passwordFld;
    QLabel* _errorLbl;
    QCheckBox* _rememberChk;
    QPushButton* _okBtn;
    QPushButton* _cancelBtn;
};

} // namespace Skylet
