#pragma once

#include "PromptDialog.h"

#include "ui_AuthenticationWindow.h"

namespace Skylet {

// Asks for the user name and password of a transfer server.
class AuthenticationWindow : public PromptDialog, private Ui::AuthenticationWindow
{
    Q_OBJECT

public:
    // The longest password the dialog accepts, in characters.
    static const int MAX_PASSWORD_LENGTH = 63;

    explicit AuthenticationWindow(QWidget* parent);

    // Shown as plain text: the host comes from a web page.
    void setHost(const QString& host);
    void setUserName(const QString& user);
    void setPassword(const QString& password);
    // Starts with the focus in the user name field; returns when the dialog closes.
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
    int _resultCode = 1;
    QString _user;
    QString _password;
    bool _rememberPassword = false;
};

} // namespace Skylet
