#pragma once

#include "PromptDialog.h"

#include "ui_ConfirmationWindow.h"

#include <QTimer>

namespace Skylet {

// Asks whether a web host may start transfers on this machine.
class ConfirmationWindow : public PromptDialog, private Ui::ConfirmationWindow
{
    Q_OBJECT

public:
    // How long Allow stays disabled each time the dialog appears.
    static const int ALLOW_DELAY_MSEC = 500;

    explicit ConfirmationWindow(QWidget* parent);

    // Names the host, as plain text and marked when restricted, and asks whether to allow it;
    // a restricted host cannot be remembered.
    void setMessage(const QString& host, bool restricted);
    int runModal();
    // 0 Allow pressed, 1 Deny pressed or the dialog closed.
    int isDenied() const { return _denied; }
    // The remember box was ticked and enabled when a button was pressed.
    bool rememberChoice() const { return _rememberChoice; }

    // Tests shorten the time Allow stays disabled.
    void setAllowDelay(int msec) { _allowDelayTimer.setInterval(msec); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void onAllowBtnClicked();
    void onDenyBtnClicked();
    void onAllowDelayElapsed();

private:
    void takeRememberChoice();

    int _denied = 1;
    bool _rememberChoice = false;
    QTimer _allowDelayTimer;
};

} // namespace Skylet
