#pragma once

#include "services/ModelsImportDelegate.h"

#include <bm/bm_sync.h>

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QProcess>
#include <QTranslator>

class QAction;

namespace Skylet {

// The application object. Its construction names the application, which selects the per-user
// Qt settings store and the log folder, sends the log to the rotating log file, makes this run's
// authorization key, decides whether another agent of this user runs, and, unless the lock says
// so, registers the stored value types and the receiver of the settings import before any
// service reads a blob and reads the release version; its destruction releases the lock and the
// services in their fixed order.
class SkyletApplication : public QApplication
{
    Q_OBJECT

public:
    static const QString ICON_RESOURCE;
    static const QString INTERNAL_VERSION;

    // The name of the per-user lock that one agent holds while it runs.
    static constexpr char INSTANCE_LOCK_NAME[] = "brenmarskylet";

    // Before the application object exists: where neither an X nor a Wayland display is named
    // and the user chose no platform, the agent runs on the offscreen platform instead of
    // failing to start. True when it chose so.
    static bool chooseOffscreenWithoutDisplay();

    SkyletApplication(int& argc, char** argv);
    ~SkyletApplication() override;

    // Brings the agent up after construction found no other instance: database, services, tray,
    // the local API with its published location, the stored transfers. False when the database
    // cannot be opened: the start-up stops there, the critical error is logged, and the event
    // loop ends as soon as it starts or, where a person can see windows, once the user has
    // closed the critical box (or a quit signal has closed it).
    bool initialize();

    // Another agent holds the lock, or the local API an earlier run published still answers.
    bool isRunning() const;

    QIcon icon() const;
    // From the product-info file of the install tree; "" when it could not be read.
    QString releaseVersion() const;
    QString internalVersion() const;
    // A lower-case UUID without braces, new with every run: the location file publishes it, and
    // a start request that carries it skips the host check.
    QString authorizationKey() const;

    // The per-user data folder of the database; the transfers' work folders lie under its
    // "filelists" folder.
    QString appDataDir() const;
    // The log folder, also the engine's.
    QString logDir() const;
    // "<executable's folder>/../localization/<locale>", without a separator at the end.
    QString localizationDir(const QString& locale) const;
    // "<executable's folder>/brenmarsealix", the companion application.
    QString sealixPath() const;
    QString logFile() const;

    // Installs the agent's translator, then Qt's, both still empty; retranslate fills them.
    void installTranslators();
    // Loads both translators for the system locale, read anew on every call, and sets the tray
    // menu's texts again; the windows follow through the language change that loading sends.
    // A file that fails to load leaves its translator empty, so its texts stay English.
    void retranslate();

    // Gives window the tray menu's commands other than Quit, so that their shortcuts work while
    // it is active; nothing for null.
    void addShortcutActions(QWidget* window);

    // The text of the first element named "version" in any letter case, wherever it stands;
    // "" (or the text read before an XML error) with an Error line when the file cannot be read.
    static QString readReleaseVersion(const QString& path);

public Q_SLOTS:
    // Refused while a prompt of the agent is open, and when the user keeps active transfers
    // running; otherwise the event loop is asked to end and the answer is true.
    bool quitTriggered();

    // Each does nothing while a prompt of the agent is open. The preferences and about windows
    // come up over the transfers window, which is raised first but not shown when hidden.
    void showTransfersWindow();
    void showPreferencesWindow();
    void showAboutWindow();

    // Reveals the transfer's local file or folder in the file viewer; nothing for an id the
    // transfer list does not hold. Not held back by an open prompt.
    void explorePath(const QString& transferId);

    // The companion application and the log folder (SkyletCompanion.cpp). Both do nothing while
    // a prompt of the agent is open. Every call starts one more companion, without arguments;
    // its end or a failure to start is only logged.
    void launchSealix();
    // Reveals the log file in the file viewer, or its folder once the file is gone.
    void openLogFolder();

protected Q_SLOTS:
    // Connected to aboutToQuit: withdraws the published location and ends the local API.
    void handleQuit();
    // A single click on the icon shows the transfers window; other activations leave it.
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    // A transfer a page has just added brings up the transfers window, unless its monitor
    // window is the active one, the user turned that off or the request allows no dialogs.
    // Every such transfer gets its monitor window, shown or not.
    void onTransferCreated(QString transferId, bool fromDatabase);
    // Hides the transfers window when asked to and nothing is left active, failed or stopped.
    void onTransferCompleted(QString transferId);
    void onSealixLaunchError(QProcess::ProcessError err);
    void onSealixClose(int code, QProcess::ExitStatus status);

protected:
    // A close event asks to quit, as the tray's Quit does, and is otherwise ignored; a locale
    // change loads the translations again.
    bool event(QEvent* e) override;

    // The tray menu's entries, which the start-up creates; null until then.
    QAction* _transfersAction = nullptr;
    QAction* _unlockAction = nullptr;
    QAction* _preferencesAction = nullptr;
    QAction* _aboutAction = nullptr;
    QAction* _quitAction = nullptr;
    QAction* _openLogFolderAction = nullptr;

private:
    // False when the lock cannot be had, and construction stops there. An earlier run's answering
    // port only sets the running flag: that instance keeps the lock until the process ends.
    bool takeInstanceLock();
    void retranslateTray();

    // False on the platforms that draw for nobody (offscreen, minimal): a box there could never
    // be answered.
    static bool windowsCanBeSeen();
    void reportCriticalError();
    void buildTray();
    void setShortcuts();
    void applyFrameworkSettings();
    void showTransfersWhenActive();
    void logDiagnostics();

    ModelsImportDelegate _importDelegate;
    bm_named_mutex_t _instanceLock = {-1, 0};
    bool _isRunning = false;
    QString _releaseVersion;
    QString _internalVersion;
    QString _authorizationKey;
    QTranslator _appTranslator;
    QTranslator _qtTranslator;
    // A child of the application, so that the icon can be found and its activations driven.
    QSystemTrayIcon _trayIcon{this};
    QMenu _trayMenu;
};

} // namespace Skylet
