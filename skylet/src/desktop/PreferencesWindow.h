#pragma once

#include "ui_PreferencesWindow.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace Skylet {

class BandwidthPrefWidget;
class GeneralPrefWidget;
class NetworkPrefWidget;
class SecurityPrefWidget;
class TransfersPrefWidget;

// The one preferences window: a toolbar of five page buttons over the pages. Edits of the General,
// Transfers, Network and Bandwidth pages take effect on OK and are dropped by every close; the
// Security page acts at once. Closing only hides the window, which reopens on its last page.
class PreferencesWindow : public QMainWindow, private Ui::PreferencesWindow
{
    Q_OBJECT

public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    // Shows the window and brings it to the front, on the page it showed last.
    void display();
    // Shows page 0 to 4 and checks its toolbar button; other indexes do nothing.
    void setPage(int index);

    // Switches pages on the press of a page button already, not only on its release.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected Q_SLOTS:
    void onOkButtonClicked();
    void onCancelButtonClicked();
    void nextPage();
    void prevPage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void addPages();
    void addShortcuts();
    void watchPageButtons();

    QPointer<GeneralPrefWidget> _generalPage;
    QPointer<TransfersPrefWidget> _transfersPage;
    QPointer<NetworkPrefWidget> _networkPage;
    QPointer<BandwidthPrefWidget> _bandwidthPage;
    QPointer<SecurityPrefWidget> _securityPage;
    QList<QAction*> _pageActions;
};

} // namespace Skylet
