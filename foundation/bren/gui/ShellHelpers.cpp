#include "ShellHelpers.h"

#include <bren/PathHelpers.h>
#include <ux/Logger.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Bren {
namespace Gui {

namespace {

const int MAX_STEPS_UP = 10;

const QString FILE_MANAGER_SERVICE = QStringLiteral("org.freedesktop.FileManager1");
const QString FILE_MANAGER_PATH = QStringLiteral("/org/freedesktop/FileManager1");
const QString SHOW_ITEMS = QStringLiteral("ShowItems");
const QString SHOW_FOLDERS = QStringLiteral("ShowFolders");
const QString OPENER = QStringLiteral("xdg-open");

void logStart(const QString& program, const QString& argument)
{
    Ux::Core::Logger::instance()->info(QStringLiteral("%1 %2").arg(program, argument));
}

// xdg-open hands a file to the application registered for its type, which would run what a
// web page had delivered; so it only ever gets a folder that exists.
void openFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    logStart(OPENER, folder);
    QProcess::startDetached(OPENER, {folder});
}

bool fileManagerReachable()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    return bus->isServiceRegistered(FILE_MANAGER_SERVICE).value()
           || bus->activatableServiceNames().value().contains(FILE_MANAGER_SERVICE);
}

// Asks the file manager to show the path; when it answers an error the folder opens instead.
void callFileManager(const QString& method, const QString& path, const QString& fallbackFolder)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(FILE_MANAGER_SERVICE, FILE_MANAGER_PATH,
                                                       FILE_MANAGER_SERVICE, method);
    call << QStringList{uri} << QString();
    logStart(FILE_MANAGER_SERVICE + QLatin1Char('.') + method, uri);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallbackFolder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(fallbackFolder);
                         finished->deleteLater();
                     });
}

void show(const QString& method, const QString& path, const QString& fallbackFolder)
{
    if (fileManagerReachable())
        callFileManager(method, path, fallbackFolder);
    else
        openFolder(fallbackFolder);
}

} // namespace

void revealPath(const QString& path)
{
    // Absolute, so that no argument handed on can read as an option.
    QString current = QDir::current().absoluteFilePath(path);
    bool selectMode = QFileInfo::exists(current);
    if (!selectMode) {
        for (int steps = 0; steps < MAX_STEPS_UP && !QFileInfo::exists(current); ++steps)
            current = Bren::Core::dirName(current);
        selectMode = !QFileInfo(current).isDir();
    }
    if (selectMode) {
        if (current.contains(QLatin1Char('"')))
            return;
        show(SHOW_ITEMS, current, Bren::Core::dirName(current));
    } else {
        show(SHOW_FOLDERS, current, current);
    }
}

bool startGdiplus()
{
    return true;
}

} // namespace Gui
} // namespace Bren
