#include "ConfirmationWindow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace Skylet {

ConfirmationWindow::ConfirmationWindow(QWidget* parent) : PromptDialog(parent)
{
    _messageLbl = plainLabel(QStringLiteral("_messageLbl"));
    _messageLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _messageLbl->setWordWrap(true);
    _rememberChk = new QCheckBox(this);
    _rememberChk->setObjectName(QStringLiteral("_rememberChk"));
    content()->addWidget(_messageLbl);
    content()->addWidget(_rememberChk);
    content()->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _allowBtn = new QPushButton(this);
    _allowBtn->setObjectName(QStringLiteral("_allowBtn"));
    _allowBtn->setDefault(true);
    _allowBtn->setAutoDefault(false);
    _denyBtn = new QPushButton(this);
    _denyBtn->setObjectName(QStringLiteral("_denyBtn"));
    buttons->addWidget(_allowBtn);
    buttons->addWidget(_denyBtn);
    content()->addLayout(buttons);

    connect(_allowBtn, &QPushButton::clicked, this, &ConfirmationWindow::onAllowBtnClicked);
    connect(_denyBtn, &QPushButton::clicked, this, &ConfirmationWindow::onDenyBtnClicked);
    retranslateUi();
}

void ConfirmationWindow::retranslateUi()
{
    setWindowTitle(tr("Confirm - Brenmar Skylet"));
    _rememberChk->setText(tr("Use my choice for all connections with this host"));
    _allowBtn->setText(tr("Allow"));
    _denyBtn->setText(tr("Deny"));
}

void ConfirmationWindow::setMessage(const QString& host, bool restricted)
{
    // The host comes from a web request: the label shows it as plain text.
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
        retranslateUi();
    PromptDialog::changeEvent(event);
}

} // namespace Skylet
