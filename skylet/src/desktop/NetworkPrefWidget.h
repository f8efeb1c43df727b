#pragma once

#include "ui_NetworkPrefWidget.h"

#include <QList>
#include <QWidget>

namespace Skylet {

// The Network page of the preferences: the HTTP fallback proxy, from the system or entered by hand,
// and the engine's own KEST proxy. A transfer reads what is saved when it starts.
class NetworkPrefWidget : public QWidget, private Ui::NetworkPrefWidget
{
    Q_OBJECT

public:
    explicit NetworkPrefWidget(QWidget* parent = nullptr);

    // Appends a line to *errors for each port that save would store as 0; false when it did.
    bool validate(QString* errors);
    void loadSettings();
    void save();
    // Drops unsaved edits.
    void reset();
    // The texts in the current language; unsaved edits are dropped with them.
    void retranslate();

protected Q_SLOTS:
    void onProviderIndexChanged(int index);
    void onUseHttpClicked(bool checked);
    void onUseKestClicked(bool checked);

private:
    void setHttpFieldsEnabled(bool enabled);
    void setKestFieldsEnabled(bool enabled);
    void showSystemProxy();
    void showManualProxy();
    void saveManualHttpProxy();
    void saveKestProxy();

    QList<QWidget*> _httpWidgets;
    QList<QWidget*> _kestWidgets;
};

} // namespace Skylet
