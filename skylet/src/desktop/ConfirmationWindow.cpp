#include "ConfirmationWindow.h"

#include <QEvent>

namespace Skylet {

ConfirmationWindow::ConfirmationWindow(QWidget* parent) : PromptDialog(parent)
{
    setupUi(this);
    connect(_allowBtn, &QPushButton::clicked, this, &ConfirmationWindow::onAllowBtnClicked);
    connect(_denyBtn, &QPushButton::clicked, this, &ConfirmationWindow::onDenyBtnClicked);
    setUpFrame(_image);
}

void ConfirmationWindow::setMessage(const QString& host, bool restricted)
{
    QString text = tr("An attempt is being made to connect with ") + host;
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
