#pragma once

#include "ui_SecurityPrefWidget.h"

#include <QWidget>

#include <functional>

class QSortFilterProxyModel;
class QTableView;

namespace Skylet {

class ContentProtectionHostsModel;
class HostsModel;
class PasswordsModel;

// The Security page of the preferences: the trusted and restricted hosts, the remembered
// credentials and the content-protection hosts. It works on the shared models, which store every
// change at once, so the page has nothing to save or reset and follows changes made elsewhere.
class SecurityPrefWidget : public QWidget, private Ui::SecurityPrefWidget
{
    Q_OBJECT

public:
    explicit SecurityPrefWidget(QWidget* parent = nullptr);
    ~SecurityPrefWidget() override;

    // Tab and Shift-only presses leave the tables, so Tab moves the focus on instead of the cell.
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    // Empties the address fields with the rest of the texts.
    void retranslate();
    void onTrustedAddButtonClicked();
    void onTrustedRemoveButtonClicked();
    void onTrustedRemoveAllButtonClicked();
    void onRestrictedAddButtonClicked();
    void onRestrictedRemoveButtonClicked();
    void onRestrictedRemoveAllButtonClicked();
    void onPasswordRemoveButtonClicked();
    void onPasswordRemoveAllButtonClicked();
    void onProtectedAddButtonClicked();
    void onProtectedRemoveButtonClicked();
    void onProtectedRemoveAllButtonClicked();

private:
    QSortFilterProxyModel* newAccessProxy(int access);
    // The settings the four tables share.
    void setUpTable(QTableView* table, QSortFilterProxyModel* proxy);
    // Hands the trimmed address to add and empties the field; a blank address does nothing.
    void addHost(QLineEdit* field, const std::function<void(const QString&)>& add);
    // An empty question removes without asking.
    void removeSelectedHost(QTableView* table, const QString& question);
    void removeSelectedRow(QTableView* table, const QString& question);
    // Asks when the table has rows; true when the user agreed.
    bool mayRemoveAll(QTableView* table, const QString& question);
    bool confirm(const QString& question);

    HostsModel* _hostsModel;
    QSortFilterProxyModel* _trustedProxyModel;
    QSortFilterProxyModel* _restrictedProxyModel;
    PasswordsModel* _passwordsModel;
    QSortFilterProxyModel* _passwordsProxyModel;
    ContentProtectionHostsModel* _protectedHostsModel;
    QSortFilterProxyModel* _protectedProxyModel;
};

} // namespace Skylet
