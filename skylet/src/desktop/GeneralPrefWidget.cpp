/*
 * Shows the general settings and writes them back on save. loadSettings fills the widgets from
 * Settings, and the two toggle slots keep dependent widgets in step while the user edits. save
 * stores the widgets' state, loads it again and then passes queueing and the concurrency limit to
 * the transfer framework.
 */
#include "GeneralPrefWidget.h"

#include "services/Settings.h"

#include <transfer/TransferManager.h>

#include <QRegularExpressionValidator>

#include <algorithm>

namespace Skylet {

namespace {

// What the five-digit field can show; only the import can store a value outside it.
const int MAX_CONCURRENT_SHOWN = 99999;

bool isChecked(const QCheckBox* box)
{
    return box->checkState() == Qt::Checked;
}

int shownConcurrencyLimit()
{
    // A stored -5 is shown as 0 and a stored 250000 as 99999; save hands the framework the same
    // bounded number.
    return std::clamp(Settings::transfersMaxConcurrent(), 0, MAX_CONCURRENT_SHOWN);
}

} // namespace

GeneralPrefWidget::GeneralPrefWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // PCRE's \d takes ASCII digits only, the only ones toUInt reads.
    _maxConcurrentFld->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]\\d{0,4}")), this));
    // The first load runs before the toggle slots are connected, so loadSettings has to disable
    // dependent widgets itself.
    loadSettings();
    connect(_openChk, &QCheckBox::toggled, this, &GeneralPrefWidget::onOpenCheckToggled);
    connect(_enableQueueChk, &QCheckBox::toggled, this, &GeneralPrefWidget::onQueueCheckToggled);
    updateGeometry();
}

void GeneralPrefWidget::loadSettings()
{
    _launchChk->setChecked(Settings::isAutostart());
    if (Settings::transfersOpenOnBegin()) {
        // On later loads, turning this box on runs onOpenCheckToggled, which enables the close box
        // again after a load that had disabled it.
        _openChk->setChecked(true);
        _closeChk->setChecked(Settings::transfersCloseOnComplete());
    } else {
        _openChk->setChecked(false);
        _closeChk->setChecked(false);
        _closeChk->setEnabled(false);
    }
    switch (Settings::transfersRemoveMode()) {
    case Settings::Manual: _removeCmb->setCurrentIndex(0); break;
    case Settings::Complete: _removeCmb->setCurrentIndex(1); break;
    case Settings::Quit: break;
    }
    const bool queue = Settings::transfersQueue();
    _enableQueueChk->setChecked(queue);
    _concurrentLbl->setEnabled(queue);
    _maxConcurrentFld->setEnabled(queue);
    _maxConcurrentFld->setText(QString::number(shownConcurrencyLimit()));
}

void GeneralPrefWidget::save()
{
    Settings::setAutostart(isChecked(_launchChk));
    Settings::setTransfersOpenOnBegin(isChecked(_openChk));
    // The close box is cleared whenever the open box is turned off, so switching off opening also
    // stores closing as off.
    Settings::setTransfersCloseOnComplete(isChecked(_closeChk));
    switch (_removeCmb->currentIndex()) {
    case 0: Settings::setTransfersRemoveMode(Settings::Manual); break;
    case 1: Settings::setTransfersRemoveMode(Settings::Complete); break;
    default: break;
    }
    Settings::setTransfersQueue(isChecked(_enableQueueChk));
    // An emptied field keeps the stored limit: saved as 0 it would hold every new transfer in
    // the queue without a word.
    const QString limit = _maxConcurrentFld->text();
    if (!limit.isEmpty())
        Settings::setTransfersMaxConcurrent(limit.toUInt(nullptr, 10));
    loadSettings();
    // The framework gets values read back from Settings, not from the widgets: with an emptied
    // field it receives the limit that was kept.
    Brenmar::Transfer::TransferManager* framework = Brenmar::Transfer::TransferManager::instance();
    framework->setQueueing(Settings::transfersQueue());
    framework->setConcurrencyLimit(shownConcurrencyLimit());
}

void GeneralPrefWidget::reset()
{
    loadSettings();
}

void GeneralPrefWidget::retranslate()
{
    retranslateUi(this);
    loadSettings();
}

void GeneralPrefWidget::onOpenCheckToggled(bool checked)
{
    // The tick is dropped, not just greyed out, so turning the open box on again leaves closing
    // off until the user ticks it.
    if (!checked)
        _closeChk->setChecked(false);
    _closeChk->setEnabled(checked);
}

void GeneralPrefWidget::onQueueCheckToggled(bool checked)
{
    _concurrentLbl->setEnabled(checked);
    _maxConcurrentFld->setEnabled(checked);
}

} // namespace Skylet
