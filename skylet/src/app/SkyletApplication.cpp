/*
 * Decides at construction whether this run may be the user's one agent, then carries the state and
 * commands that the tray, the windows and the web side share. The constructor sets names, log and
 * authorization key before it tries the instance lock, and reads the release version only once it
 * holds it. Tray actions, close events and transfer signals end in slots that reach windows and
 * services through TheCreator. Commands that open a window or quit first check for an open prompt.
 * A quit is only queued here; aboutToQuit then stops the HTTP server, and the destructor destroys
 * the services afterwards.
 */
#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "desktop/AboutWindow.h"
#include "desktop/PreferencesWindow.h"
#include "desktop/TransfersWindow.h"
#include "services/Password.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/EncryptedEnvelope.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "webapi/HttpServer.h"

#include <bren/gui/ShellHelpers.h>

#include <ux/Logger.h>

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QXmlStreamReader>

#include <utility>

namespace Skylet {

const QString SkyletApplication::ICON_RESOURCE = QStringLiteral(":/images/icon_skylet.png");
const QString SkyletApplication::INTERNAL_VERSION = QStringLiteral("3.3.3.84169");

namespace {

// Joined between the executable's folder and the locale without further separators, so both outer
// slashes are needed: /opt/a/bin and fr_CA give /opt/a/bin/../localization/fr_CA.
const QString LOCALIZATION_SUBFOLDER = QStringLiteral("/../localization/");
const QString SEALIX_FILE = QStringLiteral("/brenmarsealix");

// Null folder, delimiters and suffix select the translator's own search: it adds ".qm" and,
// while nothing matches, shortens the name from the end at "_" (and "."), so that
// brenmarskylet_fr_CA also finds brenmarskylet_fr.qm in the same folder.
void loadTranslation(QTranslator& translator, const QString& path)
{
    if (translator.load(path, QString(), QString(), QString()))
        Ux::Core::info(QStringLiteral("Loaded language file: %1").arg(path));
    else
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("Failed to load language file: %1").arg(path));
}

} // namespace

// A variable that is set but empty counts as missing. With DISPLAY=":0" the answer is false and
// the environment stays as it was; with all three unset or empty, QT_QPA_PLATFORM is written for
// the QApplication constructor to read.
bool SkyletApplication::chooseOffscreenWithoutDisplay()
{
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

bool SkyletApplication::windowsCanBeSeen()
{
    // Asks Qt for the platform in use rather than reading the environment, so it covers a platform
    // chosen by the user as well as the one set by chooseOffscreenWithoutDisplay. It needs the
    // application object.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

SkyletApplication::SkyletApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The names come before the file log, because the log folder depends on them.
    setOrganizationDomain(QString::fromLatin1(ApplicationInfo::MAKER_DOMAIN));
    ApplicationInfo::applyNames();
    ApplicationInfo::installFileLog();
    _authorizationKey = TheCreator::utils()->createUuid();
    // Native child windows are not set: nothing on Linux needs their handles, and on X11 every
    // widget of every transfer row would become an X window of its own.
    if (!takeInstanceLock())
        return;
    // From here on this run holds the lock. A run that was refused it has its authorization key
    // but empty version strings, and has registered neither the value types nor the import
    // delegate.
    Password::registerMetaType();
    Settings::setImportDelegate(&_importDelegate);
    _internalVersion = INTERNAL_VERSION;
    _releaseVersion = readReleaseVersion(ApplicationInfo::productInfoFile());
}

// An agent found only through its published port keeps the lock until the process ends.
SkyletApplication::~SkyletApplication()
{
    // The flag is also set when the lock was never acquired, so this test keeps the destructor
    // from releasing a lock this run does not hold.
    if (!_isRunning)
        bm_named_mutex_release(&_instanceLock);
    // The delegate is a member of this object: it stays registered while the services go down, and
    // is then cleared so that Settings keeps no pointer to a destroyed member.
    TheCreator::destroyAll();
    Settings::setImportDelegate(nullptr);
}

bool SkyletApplication::takeInstanceLock()
{
    const int initCode = bm_named_local_mutex_init(&_instanceLock, INSTANCE_LOCK_NAME);
    // Any failure to create or acquire the lock, whatever its code, is treated as another agent
    // running.
    if (initCode != 0) {
        Ux::Core::trace(
            QStringLiteral("Mutex init error Code=%1.  Setting isRunning to true.").arg(initCode));
        _isRunning = true;
        return false;
    }
    const int acquireCode = bm_named_mutex_acquire_nb(&_instanceLock);
    if (acquireCode != 0) {
        Ux::Core::trace(QStringLiteral("Mutex acquire error Code=%1.  Setting isRunning to true.")
                            .arg(acquireCode));
        _isRunning = true;
        return false;
    }
    // Asked only with the lock in hand. A hit still returns true, so the constructor runs to its
    // end and only the flag tells the caller about the other agent.
    if (HttpServer::anotherInstanceRunning()) {
        Ux::Core::trace(QStringLiteral(
            "HttpServer Check found another server running.  Setting isRunning to true."));
        _isRunning = true;
    }
    return true;
}

bool SkyletApplication::isRunning() const
{
    return _isRunning;
}

QIcon SkyletApplication::icon() const
{
    return QIcon(ICON_RESOURCE);
}

QString SkyletApplication::releaseVersion() const
{
    return _releaseVersion;
}

QString SkyletApplication::internalVersion() const
{
    return _internalVersion;
}

QString SkyletApplication::authorizationKey() const
{
    return _authorizationKey;
}

QString SkyletApplication::appDataDir() const
{
    return ApplicationInfo::appDataDir();
}

QString SkyletApplication::logDir() const
{
    return ApplicationInfo::logDir();
}

QString SkyletApplication::logFile() const
{
    return ApplicationInfo::logFile();
}

QString SkyletApplication::localizationDir(const QString& locale) const
{
    return QCoreApplication::applicationDirPath() + LOCALIZATION_SUBFOLDER + locale;
}

QString SkyletApplication::sealixPath() const
{
    return QCoreApplication::applicationDirPath() + SEALIX_FILE;
}

// Qt searches the translator installed last first, so a text found in Qt's catalogue wins over the
// agent's for the same context.
void SkyletApplication::installTranslators()
{
    installTranslator(&_appTranslator);
    installTranslator(&_qtTranslator);
}

// For fr_CA both files are sought in the fr_CA folder, as brenmarskylet_fr_CA and qt_fr; for zh_TW
// the second is qt_zh_TW. The tray comes last because its texts are looked up in the catalogues
// just loaded.
void SkyletApplication::retranslate()
{
    const QString locale = TheCreator::utils()->systemLocaleName();
    Ux::Core::info(QStringLiteral("SkyletApplication::retranslate() locale: %1").arg(locale));
    const QString folder = localizationDir(locale) + QLatin1Char('/');
    loadTranslation(_appTranslator, folder + QStringLiteral("brenmarskylet_%1").arg(locale));
    // Qt names its catalogues by language only, except for the two Chinese scripts.
    const QString qtLocale = locale.left(2) == QLatin1String("zh") ? locale : locale.left(2);
    loadTranslation(_qtTranslator, folder + QStringLiteral("qt_%1").arg(qtLocale));
    retranslateTray();
}

void SkyletApplication::retranslateTray()
{
    // QT_TR_NOOP only marks the texts for extraction; tr() looks them up below on every call. The
    // table therefore holds the English source texts, and a later language change starts from them
    // again.
    const std::pair<QAction*, const char*> entries[] = {
        {_preferencesAction, QT_TR_NOOP("&Preferences...")},
        {_aboutAction, QT_TR_NOOP("&About...")},
        {_quitAction, QT_TR_NOOP("&Quit")},
        {_transfersAction, QT_TR_NOOP("&Transfers")},
        {_unlockAction, QT_TR_NOOP("&Unlock encrypted files")},
        {_openLogFolderAction, QT_TR_NOOP("&Open log folder...")},
    };
    for (const auto& [action, text] : entries) {
        // A locale change can arrive before the tray is built, while these pointers are still
        // null.
        if (action)
            action->setText(tr(text));
    }
}

// Linux sends no locale change while the agent runs (the locale comes from the environment at
// start); the event still reaches the application when something sends it.
bool SkyletApplication::event(QEvent* e)
{
    if (e->type() == QEvent::Close) {
        // The event is ignored whether or not the quit was accepted: an accepted one ends the loop
        // through its queued call. Returning here keeps the close from the base class.
        quitTriggered();
        e->ignore();
        return true;
    }
    if (e->type() == QEvent::LocaleChange)
        retranslate();
    return QApplication::event(e);
}

// The window only refers to the actions; the tray menu still owns them, so a text or shortcut
// changed there shows in each window.
void SkyletApplication::addShortcutActions(QWidget* window)
{
    if (!window)
        return;
    // Before the tray is built (windows made by tests on their own) there is nothing to add.
    for (QAction* action : {_unlockAction, _openLogFolderAction, _transfersAction,
                            _preferencesAction, _aboutAction})
        if (action)
            window->addAction(action);
}

void SkyletApplication::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        TheCreator::transfersWindow()->Display(false);
}

void SkyletApplication::onTransferCreated(QString transferId, bool fromDatabase)
{
    Ux::Core::debug(QStringLiteral("Application: onTransferCreated"));
    TransferManager* transfers = TheCreator::transferManager();
    const QPointer<Transfer> transfer = transfers->transfer(transferId);
    // Transfers loaded from the database at start-up stop here; showTransfersWhenActive decides
    // about the window once for all of them.
    if (!transfer || fromDatabase)
        return;
    // Must stay ahead of the settings test, since this call is what gives the transfer its monitor
    // window even when the transfers window is not to open.
    QWidget* monitor = transfers->inspectorWindow(transfer);
    if (monitor && monitor->isActiveWindow())
        return;
    if (Settings::transfersOpenOnBegin() && transfer->allowDialogs())
        TheCreator::transfersWindow()->Display(false);
}

void SkyletApplication::onTransferCompleted(QString)
{
    TransferManager* transfers = TheCreator::transferManager();
    // The counts cover the whole list, not just the transfer that ended: two completed and one
    // stopped leave the window open.
    if (transfers->numActive() == 0 && transfers->numFailed() == 0 && transfers->numStopped() == 0
        && Settings::transfersCloseOnComplete())
        TheCreator::transfersWindow()->hide();
}

bool SkyletApplication::quitTriggered()
{
    Utils* utils = TheCreator::utils();
    // Tested before the question below, so a second quit request while that question is open is
    // refused instead of asking again.
    if (utils->isModalDialogShowing())
        return false;
    if (TheCreator::transferManager()->numActive() > 0
        && !utils->confirm(tr("You have active transfers.  Are you sure you want to quit?"),
                           nullptr))
        return false;
    // Queued: QCoreApplication::quit does nothing while the event loop is not running yet, and
    // a quit asked that early must not be lost.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return true;
}

void SkyletApplication::handleQuit()
{
    // Stopped before it is destroyed, and both while the services still exist.
    HttpServer::instance()->stop();
    HttpServer::destroyInstance();
}

void SkyletApplication::showTransfersWindow()
{
    if (!TheCreator::utils()->isModalDialogShowing())
        TheCreator::transfersWindow()->Display(false);
}

void SkyletApplication::showPreferencesWindow()
{
    if (TheCreator::utils()->isModalDialogShowing())
        return;
    TheCreator::transfersWindow()->Display(true);
    TheCreator::preferencesWindow()->display();
}

void SkyletApplication::showAboutWindow()
{
    if (TheCreator::utils()->isModalDialogShowing())
        return;
    TheCreator::transfersWindow()->Display(true);
    TheCreator::aboutWindow()->display();
}

void SkyletApplication::explorePath(const QString& transferId)
{
    const QPointer<Transfer> transfer = TheCreator::transferManager()->transfer(transferId);
    if (!transfer)
        return;
    QString path = transfer->explorePath().remove(QStringLiteral("file://"));
    Ux::Core::info(QStringLiteral("Explore Path: %1").arg(path));
    // A download whose envelope was already unpacked is found under its unpacked name.
    const QFileInfo file(path);
    // Only the last suffix is dropped, so report.pdf followed by the envelope suffix becomes
    // report.pdf in the same folder. An envelope still on disk is revealed itself.
    if (file.suffix() == ENVELOPE_SUFFIX && !file.exists())
        path = file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
    Ux::Core::info(QStringLiteral("Opening in file viewer: %1").arg(path));
    if (!path.isEmpty())
        Bren::Gui::revealPath(path);
}

QString SkyletApplication::readReleaseVersion(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        Ux::Core::error(
            QStringLiteral("Could not read release version. %1 does not exist.").arg(path));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Ux::Core::error(QStringLiteral("Error reading %1").arg(path));
        return QString();
    }
    QXmlStreamReader reader(&file);
    // Without namespace processing an undeclared prefix is no error, and the prefix stays part of
    // the name: Version matches, p:version does not.
    reader.setNamespaceProcessing(false);
    QString version;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.qualifiedName().toString().toLower() == QLatin1String("version")) {
            version = reader.readElementText();
            break;
        }
    }
    // Checked after the loop because readElementText can fail too, just before the break. A
    // well-formed file without a version element returns an empty string and logs nothing.
    if (reader.hasError()) {
        Ux::Core::error(QStringLiteral("Error: %1 in file %2 at line %3, column %4.\n")
                            .arg(reader.errorString(), path, QString::number(reader.lineNumber()),
                                 QString::number(reader.columnNumber())));
    }
    return version;
}

} // namespace Skylet
