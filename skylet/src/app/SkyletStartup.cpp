// The start-up sequence of the application object: everything between construction and the
// event loop, in the order the services depend on each other.
#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "app/MessageHandler.h"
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

namespace Skylet {

namespace {
const QString DATABASE_FILE = QStringLiteral("skyletdb") + QStringLiteral(".data");
const QString PRODUCT_NAME = QStringLiteral("Brenmar Skylet");
} // namespace

void SkyletApplication::initialize()
{
    openDatabase();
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
    // Both windows are made now, hidden; the preferences window applies the stored log level.
    TheCreator::preferencesWindow();
    TheCreator::transfersWindow();
    makePrivatePath(HttpServer::runDir());
    HttpServer::instance()->start();
    applyFrameworkSettings();
    // The stored transfers reach the framework only after its queueing and retry settings.
    TheCreator::transferManager()->load();
    TheCreator::hostsModel();
    retranslate();
    showTransfersWhenActive();
    if (Settings::isAutostart())
        Settings::setAutostart(true);
    logDiagnostics();
}

// A failed database still lets the rest of the start-up run; the quit it asks for is queued, so
// the event loop ends as soon as main enters it.
void SkyletApplication::openDatabase()
{
    if (TheCreator::databaseManager()->initialize(appDataDir(), DATABASE_FILE))
        return;
    TheCreator::utils()->showMessage(
        QMessageBox::Critical, PRODUCT_NAME,
        QStringLiteral("A critical error occurred and Brenmar Skylet needs to quit."), nullptr);
    quitTriggered();
}

// Only the entries whose commands exist are added. Without a tray (offscreen, a bare X server,
// desktops without a status notifier host) the icon shows nothing and the agent runs on.
void SkyletApplication::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Ux::Core::Logger::instance()->warning(QStringLiteral("System tray is not available."));
    _trayIcon.setIcon(icon());
    _transfersAction = _trayMenu.addAction(QString());
    connect(_transfersAction, &QAction::triggered, this, &SkyletApplication::showTransfersWindow);
    _trayMenu.setDefaultAction(_transfersAction);
    _trayMenu.addSeparator();
    _preferencesAction = _trayMenu.addAction(QString());
    connect(_preferencesAction, &QAction::triggered, this,
            &SkyletApplication::showPreferencesWindow);
    _aboutAction = _trayMenu.addAction(QString());
    connect(_aboutAction, &QAction::triggered, this, &SkyletApplication::showAboutWindow);
    _quitAction = _trayMenu.addAction(QString());
    connect(_quitAction, &QAction::triggered, this, [this] { quitTriggered(); });
    retranslateTray();
    _trayIcon.setContextMenu(&_trayMenu);
    _trayIcon.setToolTip(PRODUCT_NAME);
    _trayIcon.show();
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
