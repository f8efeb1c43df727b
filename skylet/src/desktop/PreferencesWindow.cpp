/*
 * Hosts five settings pages in a stack, with toolbar buttons and keyboard shortcuts switching
 * through setPage so that button and page stay in step. Page number, stack position and place in
 * _pageActions are the same index, which addPages and the constructor set up in matching order. OK
 * validates the network page, saves four pages and closes; closeEvent then resets those four, so
 * saving has to come first.
 */
#include "PreferencesWindow.h"

#include "BandwidthPrefWidget.h"
#include "GeneralPrefWidget.h"
#include "NetworkPrefWidget.h"
#include "SecurityPrefWidget.h"
#include "TransfersPrefWidget.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <QCloseEvent>
#include <QToolButton>

namespace Skylet {

namespace {

// Has to equal the number of pages in addPages and of entries in _pageActions, since setPage
// indexes the list after checking only against this.
const int PAGE_COUNT = 5;

const char* const WINDOW_STYLE =
    "QToolBar{border-style:outset; border-width: 1px; border-color: gray; "
    "background-color:qlineargradient(spread:pad, x1:1, y1:1, x2:1, y2:0, stop:0 rgba(100, 100, "
    "100, 70), stop:1 rgba(255, 255, 255, 200));}";
const char* const TOOLBAR_STYLE = "QToolButton{font-size:10pt;}";

} // namespace

PreferencesWindow::PreferencesWindow(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
    setWindowIcon(TheCreator::application()->icon());
    // X11 shows no close button without its own hint.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setStyleSheet(QString::fromLatin1(WINDOW_STYLE));
    toolBar->setStyleSheet(QString::fromLatin1(TOOLBAR_STYLE));
    _actionNextPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    _actionPrevPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    setContentsMargins(0, 0, 0, 0);
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    setContextMenuPolicy(Qt::PreventContextMenu);
    addPages();
    // Same order as the pages in addPages: _actionNetwork at 2 goes with _networkPage at stack
    // index 2.
    _pageActions = {_actionGeneral, _actionTransfers, _actionNetwork, _actionBandwidth,
                    _actionSecurity};
    connect(_okBtn, &QPushButton::clicked, this, &PreferencesWindow::onOkButtonClicked);
    connect(_cancelBtn, &QPushButton::clicked, this, &PreferencesWindow::onCancelButtonClicked);
    addShortcuts();
    updateGeometry();
    // Needs _pageActions filled, or no button would get the event filter.
    watchPageButtons();
}

// insertWidget hands each page to the stack, which becomes its parent and deletes it.
void PreferencesWindow::addPages()
{
    _generalPage = new GeneralPrefWidget();
    _transfersPage = new TransfersPrefWidget();
    _networkPage = new NetworkPrefWidget();
    _bandwidthPage = new BandwidthPrefWidget();
    _securityPage = new SecurityPrefWidget();
    int index = 0;
    for (QWidget* page : std::initializer_list<QWidget*>{_generalPage, _transfersPage,
                                                          _networkPage, _bandwidthPage,
                                                          _securityPage})
        _stackedWidget->insertWidget(index++, page);
    _stackedWidget->setCurrentIndex(0);
}

// An action's shortcut works only while the action belongs to a widget, hence the addAction calls
// on the window.
void PreferencesWindow::addShortcuts()
{
    addAction(_actionNextPanel);
    addAction(_actionPrevPanel);
    connect(_actionNextPanel, &QAction::triggered, this, &PreferencesWindow::nextPage);
    connect(_actionPrevPanel, &QAction::triggered, this, &PreferencesWindow::prevPage);
    auto* closeAction = new QAction(this);
    addAction(closeAction);
    closeAction->setShortcuts(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void PreferencesWindow::watchPageButtons()
{
    for (QAction* action : std::as_const(_pageActions)) {
        QWidget* button = toolBar->widgetForAction(action);
        if (auto* toolButton = qobject_cast<QToolButton*>(button)) {
            toolButton->installEventFilter(this);
            // Checking one button unchecks its siblings, so setPage needs to check only the new
            // one.
            toolButton->setAutoExclusive(true);
        }
    }
}

void PreferencesWindow::display()
{
    show();
    TheCreator::utils()->SetForegroundWindowInternal(winId());
    activateWindow();
    raise();
}

void PreferencesWindow::setPage(int index)
{
    // Also absorbs the -1 that eventFilter passes when a button's action is not in _pageActions.
    if (index < 0 || index >= PAGE_COUNT)
        return;
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(_pageActions.at(index))))
        button->setChecked(true);
    _stackedWidget->setCurrentIndex(index);
}

// Wraps at the end: from page 4, (4 + 1) % 5 gives 0.
void PreferencesWindow::nextPage()
{
    const int current = _stackedWidget->currentIndex();
    if (current >= 0 && current < PAGE_COUNT)
        setPage((current + 1) % PAGE_COUNT);
}

void PreferencesWindow::prevPage()
{
    const int current = _stackedWidget->currentIndex();
    // Page 0 is handled apart because (0 - 1) % 5 is -1 in C++, which setPage ignores.
    if (current >= 0 && current < PAGE_COUNT)
        setPage(current == 0 ? PAGE_COUNT - 1 : current - 1);
}

bool PreferencesWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::MouseButtonPress
                       || event->type() == QEvent::MouseButtonRelease;
    if (press) {
        if (auto* button = qobject_cast<QToolButton*>(watched))
            setPage(_pageActions.indexOf(button->defaultAction()));
    }
    // The button still gets the event and toggles as usual.
    return QMainWindow::eventFilter(watched, event);
}

void PreferencesWindow::onOkButtonClicked()
{
    QString errors;
    // The question appears only when a port would be stored as 0; declining leaves the window open
    // with nothing saved.
    if (!_networkPage->validate(&errors)) {
        const QString question = tr("Network preferences contains errors. \n") + errors
                                 + tr("\nDo you want to continue?");
        if (!TheCreator::utils()->confirm(question, TheCreator::preferencesWindow()))
            return;
    }
    _generalPage->save();
    _transfersPage->save();
    _networkPage->save();
    _bandwidthPage->save();
    close();
}

void PreferencesWindow::onCancelButtonClicked()
{
    close();
}

// After OK nothing unsaved is left for the resets to drop; otherwise they discard the edits, so a
// reopened window starts from the saved settings.
void PreferencesWindow::closeEvent(QCloseEvent* event)
{
    _generalPage->reset();
    _transfersPage->reset();
    _networkPage->reset();
    _bandwidthPage->reset();
    event->accept();
}

void PreferencesWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi(this);
        _generalPage->retranslate();
        _transfersPage->retranslate();
        // This also drops unsaved edits on the network page, so a language change while the window
        // is open loses them.
        _networkPage->retranslate();
        _bandwidthPage->retranslate();
        _securityPage->retranslate();
    }
    QMainWindow::changeEvent(event);
}

} // namespace Skylet
