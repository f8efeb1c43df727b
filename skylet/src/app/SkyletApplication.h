#pragma once

#include "services/ModelsImportDelegate.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>
#include <QTranslator>

class QAction;

namespace Skylet {

// The application object. Its construction names the application, which selects the per-user
// Qt settings store and the log folder, sends the log to the rotating log file, makes this run's
// authorization key, registers the stored value types and the receiver of the settings import
// before any service reads a blob, and reads the release version; its destruction releases the
// services in their fixed order.
class SkyletApplication : public QApplication
{
    Q_OBJECT

public:
    static const QString ICON_RESOURCE;
    static const QString INTERNAL_VERSION;

    SkyletApplication(int& argc, char** argv);
    ~SkyletApplication() override;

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

    // Installs the agent's translator, then Qt's, both still empty; retranslate fills them.
    void installTranslators();
    // Loads both translators for the system locale, read anew on every call, and sets the tray
    // menu's texts again; the windows follow through the language change that loading sends.
    // A file that fails to load leaves its translator empty, so its texts stay English.
    void retranslate();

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

public:
    // "<executable's folder>/brenmarsealix", the companion application.
    QString sealixPath() const;

protected Q_SLOTS:
    void onSealixLaunchError(QProcess::ProcessError err);
    void onSealixClose(int code, QProcess::ExitStatus status);

protected:
    // A locale change loads the translations again.
    bool event(QEvent* e) override;

    // The tray menu's entries, which the start-up creates; null until then.
    QAction* _transfersAction = nullptr;
    QAction* _unlockAction = nullptr;
    QAction* _preferencesAction = nullptr;
    QAction* _aboutAction = nullptr;
    QAction* _quitAction = nullptr;
    QAction* _openLogFolderAction = nullptr;

private:
    void retranslateTray();

    ModelsImportDelegate _importDelegate;
    QString _releaseVersion;
    QString _internalVersion;
    QString _authorizationKey;
    QTranslator _appTranslator;
    QTranslator _qtTranslator;
};

} // namespace Skylet
