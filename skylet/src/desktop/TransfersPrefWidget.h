#pragma once

#include "ui_TransfersPrefWidget.h"

#include <QWidget>

namespace Skylet {

// The Transfers page of the preferences: where downloads go, how failed transfers are retried and
// the log level. Saving applies the level to the log and hands the retry settings to the transfer
// framework at once.
class TransfersPrefWidget : public QWidget, private Ui::TransfersPrefWidget
{
    Q_OBJECT

public:
    explicit TransfersPrefWidget(QWidget* parent = nullptr);

    // Also applies the stored level to the log.
    void loadSettings();
    void save();
    // Drops unsaved edits.
    void reset();
    // The texts in the current language; unsaved edits are dropped with them.
    void retranslate();

public Q_SLOTS:
    void onFolderBrowseClicked();
    void onAutoSaveToggled(bool checked);
    void onPromptSaveToggled(bool checked);
    void onRetryCheckToggled(bool checked);

private:
    void setFolderWidgetsEnabled(bool enabled);
};

} // namespace Skylet
