#pragma once

#include "ui_GeneralPrefWidget.h"

#include <QWidget>

namespace Skylet {

// The General page of the preferences: autostart, when the transfers window opens and closes, when
// finished transfers leave the list, and queueing with its limit. Edits take effect on save, which
// also hands queueing and the limit to the transfer framework.
class GeneralPrefWidget : public QWidget, private Ui::GeneralPrefWidget
{
    Q_OBJECT

public:
    explicit GeneralPrefWidget(QWidget* parent = nullptr);

    void loadSettings();
    void save();
    // Drops unsaved edits.
    void reset();
    // The texts in the current language; unsaved edits are dropped with them.
    void retranslate();

public Q_SLOTS:
    void onOpenCheckToggled(bool checked);
    void onQueueCheckToggled(bool checked);
};

} // namespace Skylet
