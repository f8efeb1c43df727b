/*
 * Carries the download, retry and log settings between Settings and the page's fields.
 * loadSettings fills the fields; save writes them back, loads them again and then passes the retry
 * values to the transfer framework. Until save runs, edits live in the widgets alone. The toggled
 * slots store nothing: they only enable or disable the fields that depend on a choice.
 */
#include "TransfersPrefWidget.h"

#include "PreferencesWindow.h"

#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <transfer/TransferManager.h>

#include <QDir>
#include <QRegularExpressionValidator>

namespace Skylet {

TransfersPrefWidget::TransfersPrefWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // PCRE's \d takes ASCII digits only, the only ones toUInt reads.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-9]\\d{0,1}")), this);
    // Both fields share the one validator, which accepts 1 to 99 without a leading zero: "7" and
    // "42" pass, "0", "05" and "100" do not.
    _attemptsFld->setValidator(validator);
    _intervalFld->setValidator(validator);
    // Runs before the connections below, so the toggles it causes reach no slot here; loadSettings
    // therefore sets the enabled states itself.
    loadSettings();
    _folderFld->setReadOnly(true);
    connect(_folderBrowseBtn, &QPushButton::clicked, this,
            &TransfersPrefWidget::onFolderBrowseClicked);
    connect(_autoSaveBtn, &QRadioButton::toggled, this, &TransfersPrefWidget::onAutoSaveToggled);
    connect(_promptSaveBtn, &QRadioButton::toggled, this,
            &TransfersPrefWidget::onPromptSaveToggled);
    connect(_retryChk, &QCheckBox::toggled, this, &TransfersPrefWidget::onRetryCheckToggled);
}

void TransfersPrefWidget::loadSettings()
{
    const bool prompt = Settings::downloadsPromptForDir();
    (prompt ? _promptSaveBtn : _autoSaveBtn)->setChecked(true);
    setFolderWidgetsEnabled(!prompt);
    _folderFld->setText(QDir::toNativeSeparators(Settings::downloadsDefaultDir()));
    const bool retry = Settings::retryEnable();
    _retryChk->setChecked(retry);
    // Called directly because setChecked emits toggled only when the state changes; a box already
    // in the stored state would leave the retry fields as they were.
    onRetryCheckToggled(retry);
    _attemptsFld->setText(QString::number(Settings::retryAttempts()));
    _intervalFld->setText(QString::number(Settings::retryInterval()));
    _intervalUnitCmb->setCurrentIndex(Settings::retryUnit());
    _logLevelCmb->setCurrentIndex(Settings::loggingLevel());
}

void TransfersPrefWidget::save()
{
    Settings::setDownloadsDefaultDir(QDir::fromNativeSeparators(_folderFld->text()));
    Settings::setDownloadsPromptForDir(_promptSaveBtn->isChecked());
    Settings::setRetryEnable(_retryChk->checkState() == Qt::Checked);
    // An emptied field reads as 0, which the validator never lets through: keep the stored one.
    if (const uint attempts = _attemptsFld->text().toUInt(nullptr, 10))
        Settings::setRetryAttempts(attempts);
    if (const uint interval = _intervalFld->text().toUInt(nullptr, 10))
        Settings::setRetryInterval(interval);
    // The position in the list is cast straight to the enum, so the entries must stay in the order
    // of RetryUnit's values.
    Settings::setRetryUnit(Settings::RetryUnit(_intervalUnitCmb->currentIndex()));
    Settings::setLoggingLevel(_logLevelCmb->currentIndex());
    // Shows what is now stored, so a number field left empty gets its kept value back.
    loadSettings();
    Brenmar::Transfer::TransferManager* framework = Brenmar::Transfer::TransferManager::instance();
    framework->setRetryEnabled(Settings::retryEnable());
    framework->setRetryAttempts(int(Settings::retryAttempts()));
    // The framework gets the interval converted by Settings, not the bare number from the field,
    // which means nothing without its unit.
    framework->setRetryInterval(int(Settings::retryIntervalSeconds()));
}

void TransfersPrefWidget::reset()
{
    loadSettings();
}

void TransfersPrefWidget::retranslate()
{
    retranslateUi(this);
    loadSettings();
}

void TransfersPrefWidget::onFolderBrowseClicked()
{
    // The dialog starts from the stored folder, even when the field shows another one not saved
    // yet.
    const QString folder = TheCreator::utils()->chooseFolder(Settings::downloadsDefaultDir(),
                                                             TheCreator::preferencesWindow());
    if (!folder.isEmpty())
        _folderFld->setText(QDir::toNativeSeparators(folder));
}

void TransfersPrefWidget::onAutoSaveToggled(bool checked)
{
    // Only the button being switched on acts; the false toggle of the other one is ignored, so the
    // order of the two signals does not matter.
    if (checked)
        setFolderWidgetsEnabled(true);
}

void TransfersPrefWidget::onPromptSaveToggled(bool checked)
{
    if (checked)
        setFolderWidgetsEnabled(false);
}

void TransfersPrefWidget::onRetryCheckToggled(bool checked)
{
    const QList<QWidget*> retryWidgets{
        _attemptsLbl, _attemptsFld,    _attemptsUnitLbl, _intervalLbl, _intervalDescriptionLbl,
        _intervalFld, _intervalUnitCmb};
    for (QWidget* widget : retryWidgets)
        widget->setEnabled(checked);
}

void TransfersPrefWidget::setFolderWidgetsEnabled(bool enabled)
{
    _folderFld->setEnabled(enabled);
    _folderBrowseBtn->setEnabled(enabled);
}

} // namespace Skylet
