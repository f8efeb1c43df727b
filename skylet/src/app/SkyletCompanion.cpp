// The application's commands that reach outside the agent: the companion application started
// from the tray, and the log folder.

#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "desktop/TransfersWindow.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <bren/ChildProcess.h>
#include <bren/gui/ShellHelpers.h>
#include <ux/Logger.h>

namespace Skylet {

QString SkyletApplication::sealixPath() const
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/brenmarsealix");
}

void SkyletApplication::launchSealix()
{
    if (TheCreator::utils()->isModalDialogShowing())
        return;
    const QString program = sealixPath();
    // The transfers window owns it, so a run that never reports its end goes with the window.
    auto* process = new QProcess(TheCreator::transfersWindow());
    connect(process, &QProcess::errorOccurred, this, &SkyletApplication::onSealixLaunchError);
    connect(process, &QProcess::finished, this, &SkyletApplication::onSealixClose);
    Bren::ChildProcess::prepare(*process);
    // The program itself, not a command line: no shell and no splitting ever sees the path.
    process->start(program, QStringList());
    Ux::Core::info(QStringLiteral("Spawn: %1 ").arg(QLatin1Char('"') + program + QLatin1Char('"')));
}

void SkyletApplication::onSealixLaunchError(QProcess::ProcessError)
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    Ux::Core::info(QStringLiteral("Decryption failed."));
    // Deleting a running QProcess kills it; a run that reports an error and goes on is deleted
    // when it finishes.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
}

void SkyletApplication::onSealixClose(int, QProcess::ExitStatus)
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    Ux::Core::debug(QStringLiteral("Brenmar Sealix from menu closed."));
    process->disconnect();
    process->deleteLater();
}

void SkyletApplication::openLogFolder()
{
    if (TheCreator::utils()->isModalDialogShowing())
        return;
    const QString path = ApplicationInfo::logFile();
    Ux::Core::info(QStringLiteral("Opening in file viewer: %1").arg(path));
    Bren::Gui::revealPath(path);
}

} // namespace Skylet
