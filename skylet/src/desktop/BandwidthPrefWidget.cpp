/*
 * Edits two rate caps, each made of an enable box, a number and a unit. A row ties its widgets to
 * the matching Settings functions, and loadRow and saveRow work through those pointers without
 * knowing the direction. Loading fills the widgets and clears the marks of user edits; saving
 * reads those marks to decide what goes back to Settings, then loads again.
 */
#include "BandwidthPrefWidget.h"

#include <QRegularExpressionValidator>

namespace Skylet {

namespace {

// The indexes follow the order in which the constructor adds the unit names to both boxes.
const int KBPS_INDEX = 0;
const int MBPS_INDEX = 1;

} // namespace

// The widget pointers start as null because setupUi creates the widgets later; they must be set
// before loadSettings uses the rows.
BandwidthPrefWidget::BandwidthPrefWidget(QWidget* parent)
    : QWidget(parent),
      _download{nullptr, nullptr, nullptr,
                &Settings::connectionLimitDownloadEnable,
                &Settings::setConnectionLimitDownloadEnable,
                &Settings::connectionLimitDownload, &Settings::setConnectionLimitDownload,
                &Settings::connectionLimitDownloadUnit, &Settings::setConnectionLimitDownloadUnit,
                false},
      _upload{nullptr, nullptr, nullptr,
              &Settings::connectionLimitUploadEnable, &Settings::setConnectionLimitUploadEnable,
              &Settings::connectionLimitUpload, &Settings::setConnectionLimitUpload,
              &Settings::connectionLimitUploadUnit, &Settings::setConnectionLimitUploadUnit,
              false}
{
    setupUi(this);
    _download.enableBtn = _limitDownloadBtn;
    _download.valueFld = _downstreamFld;
    _download.unitCmb = _downstreamUnitCmb;
    _upload.enableBtn = _limitUploadBtn;
    _upload.valueFld = _upstreamFld;
    _upload.unitCmb = _upstreamUnitCmb;
    // PCRE's \d takes ASCII digits only, the only ones toDouble reads as a plain number.
    auto* validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[1-9]\\d{0,4}")), this);
    _downstreamFld->setValidator(validator);
    _upstreamFld->setValidator(validator);
    for (QComboBox* box : {_downstreamUnitCmb, _upstreamUnitCmb})
        box->addItems({QStringLiteral("Kbps"), QStringLiteral("Mbps")});
    connect(_limitDownloadBtn, &QCheckBox::toggled, this,
            &BandwidthPrefWidget::onLimitDownloadChecked);
    connect(_limitUploadBtn, &QCheckBox::toggled, this, &BandwidthPrefWidget::onLimitUploadChecked);
    // activated fires for a choice by the user but not for setCurrentIndex, so loading a row does
    // not count as picking a unit.
    connect(_downstreamUnitCmb, &QComboBox::activated, this,
            [this] { _download.unitPicked = true; });
    connect(_upstreamUnitCmb, &QComboBox::activated, this, [this] { _upload.unitPicked = true; });
    loadSettings();
}

void BandwidthPrefWidget::loadSettings()
{
    loadRow(_download);
    loadRow(_upload);
}

void BandwidthPrefWidget::save()
{
    saveRow(_download);
    saveRow(_upload);
    // Loading again clears the modified flags and unit marks, so a second save without edits
    // leaves limits and units alone.
    loadSettings();
}

void BandwidthPrefWidget::reset()
{
    loadSettings();
}

void BandwidthPrefWidget::retranslate()
{
    retranslateUi(this);
    loadSettings();
}

void BandwidthPrefWidget::onLimitDownloadChecked(bool checked)
{
    setRowEnabled(_download, checked);
}

void BandwidthPrefWidget::onLimitUploadChecked(bool checked)
{
    setRowEnabled(_upload, checked);
}

// Setting the text also clears the field's modified flag, which save reads.
void BandwidthPrefWidget::loadRow(LimitRow& row)
{
    // A stored 12.3456789 appears as 12.3457; writing that back unasked would change the setting.
    row.valueFld->setText(QString::number(row.limit(), 'g', 6));
    switch (row.unit()) {
    case Settings::Kbps: row.unitCmb->setCurrentIndex(KBPS_INDEX); break;
    case Settings::Mbps: row.unitCmb->setCurrentIndex(MBPS_INDEX); break;
    case Settings::Gbps: break;
    }
    row.unitPicked = false;
    row.enableBtn->setChecked(row.enable());
    // toggled fires only when the check state changes, so the fields are set here as well for a
    // load that leaves the box as it was.
    setRowEnabled(row, row.enableBtn->isChecked());
}

// The value is written only when the user edited it, since the field shows it rounded to six
// digits; the unit only when the user picked one or the box shows the stored one.
void BandwidthPrefWidget::saveRow(const LimitRow& row)
{
    row.setEnable(row.enableBtn->isChecked());
    const QString text = row.valueFld->text();
    // An emptied field keeps the stored limit and unit; only the enable choice above has been
    // saved.
    if (text.isEmpty())
        return;
    if (row.valueFld->isModified())
        row.setLimit(text.toDouble());
    if (!row.unitPicked && row.unit() == Settings::Gbps)
        return;
    switch (row.unitCmb->currentIndex()) {
    case KBPS_INDEX: row.setUnit(Settings::Kbps); break;
    case MBPS_INDEX: row.setUnit(Settings::Mbps); break;
    default: break;
    }
}

void BandwidthPrefWidget::setRowEnabled(const LimitRow& row, bool enabled)
{
    row.valueFld->setEnabled(enabled);
    row.unitCmb->setEnabled(enabled);
}

} // namespace Skylet
