/*
 * Edits four host and credential tables whose buttons change the models at once, with no save
 * step. Trusted and restricted hosts are two filtered proxies over one host model, told apart by
 * its access column; credentials and protected hosts each have a model and a sorting proxy of
 * their own. Add handlers go through addHost, remove handlers through removeSelectedHost or
 * removeSelectedRow, and remove-all handlers through mayRemoveAll. A confirmation runs an event
 * loop in which the models may change, so the selection is looked up again after it.
 */
#include "SecurityPrefWidget.h"

#include "PreferencesWindow.h"

#include "services/ContentProtectionHostsModel.h"
#include "services/HostsModel.h"
#include "services/PasswordsModel.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <QKeyEvent>
#include <QSortFilterProxyModel>

namespace Skylet {

namespace {

// The host model's access column: 1 for a trusted host, 0 for a restricted one.
const int ACCESS_COLUMN = 1;
const int TRUSTED = 1;
const int RESTRICTED = 0;
const int ROW_HEIGHT = 18;
const int PASSWORDS_COLUMN_WIDTH = 100;

} // namespace

// Models come first, then tables, because columns can be hidden, sorted or sized one by one only
// once setUpTable has given the view its model.
SecurityPrefWidget::SecurityPrefWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // Set before newAccessProxy, which takes it as the source model.
    _hostsModel = TheCreator::hostsModel();
    _trustedProxyModel = newAccessProxy(TRUSTED);
    _restrictedProxyModel = newAccessProxy(RESTRICTED);
    _passwordsModel = TheCreator::passwordsModel();
    _passwordsProxyModel = new QSortFilterProxyModel(this);
    // Qt 6 turns dynamic sorting on by default; these two follow their sources through the
    // resets every change makes.
    _passwordsProxyModel->setDynamicSortFilter(false);
    _passwordsProxyModel->setSourceModel(_passwordsModel);
    _protectedHostsModel = ContentProtectionHostsModel::instance();
    _protectedProxyModel = new QSortFilterProxyModel(this);
    _protectedProxyModel->setDynamicSortFilter(false);
    _protectedProxyModel->setSourceModel(_protectedHostsModel);

    setUpTable(_trustedTable, _trustedProxyModel);
    // Rows and columns here fit their contents instead of using ROW_HEIGHT as the other tables do.
    _trustedTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _trustedTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _trustedTable->horizontalHeader()->setStretchLastSection(true);
    _trustedTable->hideColumn(ACCESS_COLUMN);
    // The access proxies sort dynamically, so hosts added later fall into this order by
    // themselves.
    _trustedTable->sortByColumn(0, Qt::AscendingOrder);

    setUpTable(_restrictedTable, _restrictedProxyModel);
    _restrictedTable->hideColumn(ACCESS_COLUMN);
    _restrictedTable->sortByColumn(0, Qt::AscendingOrder);

    // Set before the model arrives, so the columns it brings start at this width.
    _passwordsTable->horizontalHeader()->setDefaultSectionSize(PASSWORDS_COLUMN_WIDTH);
    setUpTable(_passwordsTable, _passwordsProxyModel);
    // The sort is stable, so this orders by host with equal hosts in user order.
    _passwordsTable->sortByColumn(1, Qt::AscendingOrder);
    _passwordsTable->sortByColumn(0, Qt::AscendingOrder);
    _passwordsTable->setColumnWidth(0, PASSWORDS_COLUMN_WIDTH);

    setUpTable(_protectedTable, _protectedProxyModel);
    _protectedTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _protectedTable->horizontalHeader()->setStretchLastSection(true);
    _protectedTable->sortByColumn(0, Qt::AscendingOrder);

    connect(_trustedAddBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onTrustedAddButtonClicked);
    connect(_trustedRemoveBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onTrustedRemoveButtonClicked);
    connect(_trustedRemoveAllBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onTrustedRemoveAllButtonClicked);
    connect(_restrictedAddBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onRestrictedAddButtonClicked);
    connect(_restrictedRemoveBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onRestrictedRemoveButtonClicked);
    connect(_restrictedRemoveAllBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onRestrictedRemoveAllButtonClicked);
    connect(_passwordsRemoveBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onPasswordRemoveButtonClicked);
    connect(_passwordsRemoveAllBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onPasswordRemoveAllButtonClicked);
    connect(_protectedAddBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onProtectedAddButtonClicked);
    connect(_protectedRemoveBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onProtectedRemoveButtonClicked);
    connect(_protectedRemoveAllBtn, &QPushButton::clicked, this,
            &SecurityPrefWidget::onProtectedRemoveAllButtonClicked);

    // Lets eventFilter take the Tab keys before a table does.
    for (QTableView* table : {_trustedTable, _restrictedTable, _passwordsTable, _protectedTable})
        table->installEventFilter(this);
}

SecurityPrefWidget::~SecurityPrefWidget() = default;

// Returns a live view of the hosts whose access column holds the given value. For access 1 the
// filter text is "1", so a host changed to 0 leaves this proxy and appears in the other. The page
// owns the proxy as its parent.
QSortFilterProxyModel* SecurityPrefWidget::newAccessProxy(int access)
{
    auto* proxy = new QSortFilterProxyModel(this);
    proxy->setFilterKeyColumn(ACCESS_COLUMN);
    proxy->setFilterFixedString(QString::number(access));
    proxy->setDynamicSortFilter(true);
    proxy->setSourceModel(_hostsModel);
    return proxy;
}

void SecurityPrefWidget::setUpTable(QTableView* table, QSortFilterProxyModel* proxy)
{
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    QHeaderView* header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    table->setModel(proxy);
}

bool SecurityPrefWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A table view uses Tab to step through its cells, which would keep the keyboard focus
        // inside the table. Shift+Tab arrives as Key_Backtab, so it is caught by its modifier.
        if (key->key() == Qt::Key_Tab || key->modifiers() == Qt::ShiftModifier) {
            // Ignored, the press goes on to the table's parents, which move the focus.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SecurityPrefWidget::retranslate()
{
    retranslateUi(this);
}

bool SecurityPrefWidget::confirm(const QString& question)
{
    return TheCreator::utils()->confirm(question, TheCreator::preferencesWindow());
}

// Trims the text first, so " host " is added as "host"; blank input adds nothing and stays in the
// field. The field is cleared only after add returns.
void SecurityPrefWidget::addHost(QLineEdit* field, const std::function<void(const QString&)>& add)
{
    const QString host = field->text().trimmed();
    if (host.isEmpty())
        return;
    add(host);
    field->setText(QString());
}

// Removes the first selected row's host by name. The trusted and restricted proxies share
// _hostsModel but number their rows differently from it, so the text of column 0 identifies the
// entry. An empty question means no confirmation.
void SecurityPrefWidget::removeSelectedHost(QTableView* table, const QString& question)
{
    if (table->selectionModel()->selectedIndexes().isEmpty())
        return;
    if (!question.isEmpty() && !confirm(question))
        return;
    // The question's event loop may have reset the model, and with it the selection.
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    _hostsModel->remove(rows.first().data().toString());
}

// Works like removeSelectedHost but removes by position. Going through the proxy matters: row 0 of
// the sorted table may be row 5 of the source, and the proxy does that mapping.
void SecurityPrefWidget::removeSelectedRow(QTableView* table, const QString& question)
{
    if (table->selectionModel()->selectedIndexes().isEmpty())
        return;
    if (!question.isEmpty() && !confirm(question))
        return;
    // Read after the question, since a row number taken before it could by then point to another
    // entry.
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    table->model()->removeRow(selected.first().row(), QModelIndex());
}

// An empty table answers false without showing the question, as && stops at the row count.
bool SecurityPrefWidget::mayRemoveAll(QTableView* table, const QString& question)
{
    return table->model()->rowCount() > 0 && confirm(question);
}

void SecurityPrefWidget::onTrustedAddButtonClicked()
{
    addHost(_trustedAddressFld, [this](const QString& host) { _hostsModel->add(host, TRUSTED); });
}

void SecurityPrefWidget::onTrustedRemoveButtonClicked()
{
    // The empty question removes a trusted host at once; a restricted one is asked about first.
    removeSelectedHost(_trustedTable, QString());
}

void SecurityPrefWidget::onTrustedRemoveAllButtonClicked()
{
    // The model holds both kinds of host, so the access value limits the removal to the trusted
    // ones.
    if (mayRemoveAll(_trustedTable, tr("Are you sure you want to remove all trusted hosts?")))
        _hostsModel->removeAllWithAccess(TRUSTED);
}

void SecurityPrefWidget::onRestrictedAddButtonClicked()
{
    addHost(_restrictedAddressFld,
            [this](const QString& host) { _hostsModel->add(host, RESTRICTED); });
}

void SecurityPrefWidget::onRestrictedRemoveButtonClicked()
{
    removeSelectedHost(_restrictedTable,
                       tr("Are you sure you want to remove the selected host?"));
}

void SecurityPrefWidget::onRestrictedRemoveAllButtonClicked()
{
    if (mayRemoveAll(_restrictedTable, tr("Are you sure you want to remove all restricted hosts?")))
        _hostsModel->removeAllWithAccess(RESTRICTED);
}

void SecurityPrefWidget::onPasswordRemoveButtonClicked()
{
    removeSelectedRow(_passwordsTable,
                      tr("Are you sure you want to remove the selected credential?"));
}

void SecurityPrefWidget::onPasswordRemoveAllButtonClicked()
{
    if (mayRemoveAll(_passwordsTable, tr("Are you sure you want to remove all credentials?")))
        _passwordsModel->removeAll();
}

void SecurityPrefWidget::onProtectedAddButtonClicked()
{
    addHost(_protectedAddressFld,
            [this](const QString& host) { _protectedHostsModel->add(host); });
}

void SecurityPrefWidget::onProtectedRemoveButtonClicked()
{
    // Removed without a question, like a single trusted host; only removing all protected hosts
    // asks first.
    removeSelectedRow(_protectedTable, QString());
}

void SecurityPrefWidget::onProtectedRemoveAllButtonClicked()
{
    if (mayRemoveAll(_protectedTable, tr("Are you sure you want to remove all hosts?")))
        _protectedHostsModel->removeAll();
}

} // namespace Skylet
