// The start-up sequence of the application object: everything between construction and the
// event loop, in the order the services depend on each other.
#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "app/MessageHandler.h"
#include "desktop/PreferencesWindow.h"
#include "desktop/TransfersWindow.h"
#include "services/DatabaseManager.h"
#include "services/PrivateFiles.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferManager.h"
#include "webapi/HttpServer.h"

#include <bm/bm_time.h>
#include <bren/gui/ShellHelpers.h>
#include <kest/MgmtServer.h>
#include <transfer/TransferManager.h>
#include <ux/Logger.h>

#include <QAction>
#include <QDir>
#include <QKeySequence>
#include <QMetaObject>

#include <utility>

namespace Skylet {

namespace {
const QString DATABASE_FILE = QStringLiteral("skyletdb.data");
} // namespace

bool SkyletApplication::initialize()
{
    if (!TheCreator::databaseManager()->initialize(appDataDir(), DATABASE_FILE)) {
        reportCriticalError();
        return false;
    }
    installTranslators();
    bm_time_init();
    Ux::Core::info(QStringLiteral("Initializing Brenmar Skylet..."));
    Ux::Core::info(QStringLiteral("Release Version %1").arg(releaseVersion()));
    Ux::Core::info(QStringLiteral("Internal Version %1").arg(internalVersion()));
    qInstallMessageHandler(messageHandler);
    TheCreator::utils()->restartDisplayTimer();
    Bren::Gui::startGdiplus();
    Bren::Kest::MgmtServer::ensureStarted();
    connect(this, &QCoreApplication::aboutToQuit, this, &SkyletApplication::handleQuit,
            Qt::UniqueConnection);
    setQuitOnLastWindowClosed(false);
    setWindowIcon(icon());
    buildTray();
    setShortcuts();
    // Both windows are made now, hidden; the preferences window applies the stored log level.
    addShortcutActions(TheCreator::preferencesWindow());
    addShortcutActions(TheCreator::transfersWindow());
    makePrivatePath(HttpServer::runDir());
    HttpServer::instance()->start();
    applyFrameworkSettings();
    TransferManager* transfers = TheCreator::transferManager();
    connect(transfers, &TransferManager::transferAdded, this,
            &SkyletApplication::onTransferCreated, Qt::UniqueConnection);
    connect(transfers, &TransferManager::transferCompleted, this,
            &SkyletApplication::onTransferCompleted, Qt::UniqueConnection);
    // The stored transfers reach the framework only after its queueing and retry settings.
    TheCreator::transferManager()->load();
    TheCreator::hostsModel();
    retranslate();
    showTransfersWhenActive();
    if (Settings::isAutostart())
        Settings::setAutostart(true);
    logDiagnostics();
    return true;
}

// Nothing of the agent runs yet, so the quit asks nothing. The box is only opened: the main
// loop shows it, and there a quit signal still ends the run while nobody answers it.
void SkyletApplication::reportCriticalError()
{
    const QString text =
        QStringLiteral("A critical error occurred and Brenmar Skylet needs to quit.");
    Ux::Core::Logger::instance()->fatal(text);
    // Queued: before the main loop runs, a quit would be lost.
    const auto quit = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    if (windowsCanBeSeen())
        TheCreator::utils()->openMessage(QMessageBox::Critical, ApplicationInfo::APPLICATION_NAME,
                                         text, quit);
    else
        quit();
}

// Without a tray (offscreen, a bare X server, desktops without a status notifier host) the icon
// shows nothing and the agent runs on: the menu's actions still work through their shortcuts
// while one of the agent's windows is shown.
void SkyletApplication::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Ux::Core::Logger::instance()->warning(QStringLiteral("System tray is not available."));
    _trayIcon.setIcon(icon());
    connect(&_trayIcon, &QSystemTrayIcon::activated, this,
            &SkyletApplication::onTrayIconActivated);
    const auto addEntry = [this](void (SkyletApplication::*slot)()) {
        QAction* action = _trayMenu.addAction(QString());
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    _transfersAction = addEntry(&SkyletApplication::showTransfersWindow);
    _unlockAction = addEntry(&SkyletApplication::launchSealix);
    _openLogFolderAction = addEntry(&SkyletApplication::openLogFolder);
    _trayMenu.addSeparator();
    _preferencesAction = addEntry(&SkyletApplication::showPreferencesWindow);
    _aboutAction = addEntry(&SkyletApplication::showAboutWindow);
    _quitAction = _trayMenu.addAction(QString());
    connect(_quitAction, &QAction::triggered, this, [this] { quitTriggered(); });
    _trayMenu.setDefaultAction(_transfersAction);
    retranslateTray();
    _trayIcon.setContextMenu(&_trayMenu);
    _trayIcon.setToolTip(ApplicationInfo::APPLICATION_NAME);
    _trayIcon.show();
}

// Application-wide, so that each works in whichever of the agent's windows is active; the
// hidden tray menu alone would not carry them.
void SkyletApplication::setShortcuts()
{
    const std::pair<QAction*, const char*> shortcuts[] = {
        {_transfersAction, "ctrl+t"},    {_unlockAction, "ctrl+r"},
        {_openLogFolderAction, "ctrl+l"}, {_preferencesAction, "ctrl+p"},
        {_aboutAction, "shift+f1"},
    };
    for (const auto& [action, keys] : shortcuts) {
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void SkyletApplication::applyFrameworkSettings()
{
    Brenmar::Transfer::TransferManager* framework = Brenmar::Transfer::TransferManager::instance();
    framework->setQueueing(Settings::transfersQueue());
    framework->setConcurrencyLimit(Settings::transfersMaxConcurrent());
    framework->setRetryEnabled(Settings::retryEnable());
    framework->setRetryAttempts(int(Settings::retryAttempts()));
    framework->setRetryInterval(int(Settings::retryIntervalSeconds()));
}

void SkyletApplication::showTransfersWhenActive()
{
    const int active = TheCreator::transferManager()->numActive();
    Ux::Core::info(QStringLiteral("Number of transfers ready to start: %1").arg(active));
    if (active > 0)
        TheCreator::transfersWindow()->Display(false);
}

void SkyletApplication::logDiagnostics()
{
    const QString binFolder = QCoreApplication::applicationDirPath();
    Ux::Core::debug(QStringLiteral("Skylet path: ") + QCoreApplication::applicationFilePath());
    Ux::Core::debug(QStringLiteral("bin folder: ") + binFolder);
    if (!QDir(binFolder).exists())
        Ux::Core::error(QStringLiteral("Bin folder does not exists!"));
    Ux::Core::debug(QStringLiteral("log folder: ") + logDir());
}

} // namespace Skylet
