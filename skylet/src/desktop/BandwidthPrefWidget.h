#pragma once

#include "ui_BandwidthPrefWidget.h"

#include "services/Settings.h"

#include <QWidget>

namespace Skylet {

// The Bandwidth page of the preferences: the agent's own caps on download and upload rates, each a
// number with a unit behind a check box. Saving only stores them; transfers read them when they set
// their rates.
class BandwidthPrefWidget : public QWidget, private Ui::BandwidthPrefWidget
{
    Q_OBJECT

public:
    explicit BandwidthPrefWidget(QWidget* parent = nullptr);

    void loadSettings();
    void save();
    // Drops unsaved edits.
    void reset();
    // The texts in the current language; unsaved edits are dropped with them.
    void retranslate();

public Q_SLOTS:
    void onLimitDownloadChecked(bool checked);
    void onLimitUploadChecked(bool checked);

private:
    // One cap's widgets and accessors, so both rows share one load and one save.
    struct LimitRow
    {
        QCheckBox* enableBtn;
        QLineEdit* valueFld;
        QComboBox* unitCmb;
        bool (*enable)();
        void (*setEnable)(bool);
        double (*limit)();
        void (*setLimit)(double);
        Settings::BandwidthUnit (*unit)();
        void (*setUnit)(Settings::BandwidthUnit);
        // Whether the user picked a unit since the last load: the box cannot show "Gbps", so an
        // untouched box must not overwrite it.
        bool unitPicked;
    };

    static void loadRow(LimitRow& row);
    static void saveRow(const LimitRow& row);
    static void setRowEnabled(const LimitRow& row, bool enabled);

    LimitRow _download;
    LimitRow _upload;
};

} // namespace Skylet
