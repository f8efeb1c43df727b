#include "ConfirmationWindow.h"

#include <QEvent>

namespace Skylet {

ConfirmationWindow::ConfirmationWindow(QWidget* parent) : PromptDialog(parent)
{
    setupUi(this);
    connect(_allowBtn, &QPushButton::clicked, this, &ConfirmationWindow::onAllowBtnClicked);
    connect(_denyBtn, &QPushButton::clicked, this, &ConfirmationWindow::onDenyBtnClicked);
    _allowDelayTimer.setSingleShot(true);
    _allowDelayTimer.setInterval(ALLOW_DELAY_MSEC);
    connect(&_allowDelayTimer, &QTimer::timeout, this, &ConfirmationWindow::onAllowDelayElapsed);
    setUpFrame(_image);
}

void ConfirmationWindow::setMessage(const QString& host, bool restricted)
{
    QString text = tr("An attempt is being made to connect with ") + wrappable(host);
    if (restricted)
        text += tr(" [RESTRICTED]");
    text += QStringLiteral(".\n") + tr("Do you want to allow this?");
    _messageLbl->setText(text);
    _messageLbl->updateGeometry();
    if (restricted)
        _rememberChk->setEnabled(false);
}

int ConfirmationWindow::runModal()
{
    updateGeometry();
    return exec();
}

// A page can raise this question at any moment, also while the user is typing into another
// window: an Enter or a click meant for that window must not grant the host access. Allow, the
// default button, therefore waits a moment after every appearance; Deny works at once.
void ConfirmationWindow::showEvent(QShowEvent* event)
{
    _allowBtn->setEnabled(false);
    _allowDelayTimer.start();
    PromptDialog::showEvent(event);
}

void ConfirmationWindow::onAllowDelayElapsed()
{
    _allowBtn->setEnabled(true);
}

void ConfirmationWindow::takeRememberChoice()
{
    if (_rememberChk->isEnabled() && _rememberChk->checkState() == Qt::Checked)
        _rememberChoice = true;
}

void ConfirmationWindow::onAllowBtnClicked()
{
    takeRememberChoice();
    _denied = 0;
    close();
}

void ConfirmationWindow::onDenyBtnClicked()
{
    takeRememberChoice();
    _denied = 1;
    close();
}

void ConfirmationWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    PromptDialog::changeEvent(event);
}

} // namespace Skylet
