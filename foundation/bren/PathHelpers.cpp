/*
 * String helpers for paths and the engine's command line, plus a recursive delete. joinPath(),
 * baseName() and dirName() work on the text alone and accept both kinds of slash, while
 * removeDirRecursive() changes the disk. dirName() relies on baseName() to know how much to cut
 * from the end.
 */
#include "PathHelpers.h"

#include <ux/HttpLog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Bren {
namespace Core {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

// Set the organisation and application names on QCoreApplication before the call; they become the
// last two parts of the path.
QString applicationDataFolder()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return QString();
    return QDir::fromNativeSeparators(dataHome + QDir::separator()
                                      + QCoreApplication::organizationName() + QDir::separator()
                                      + QCoreApplication::applicationName());
}

// "a" with "/b" and "a/" with "/b" both give "a/b". With an empty first part, second comes back as
// it is, leading slash included.
QString joinPath(QString first, QString second)
{
    if (first.isEmpty())
        return second;
    if (!isSeparator(first.back()))
        first += QLatin1Char('/');
    if (!second.isEmpty() && isSeparator(second.front()))
        second.remove(0, 1);
    return first + second;
}

QString baseName(QString path)
{
    if (path.trimmed().isEmpty())
        return QString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString dirName(QString path)
{
    path = path.trimmed();
    if (path.isEmpty())
        return QString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // For "/data/logs/" the path is "/data/logs" by now; baseName() gives "logs", and cutting its
    // 4 characters leaves "/data/".
    path.chop(baseName(path).size());
    return path;
}

QString truncateAtNul(QString text)
{
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QString quoteForCommandLine(QString text)
{
    text.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return truncateAtNul(text);
}

QString commandForLog(QString command)
{
    // Backslashes are doubled first; after the quote step, the backslash that it adds would be
    // doubled too.
    command.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    command.replace(QLatin1String("\"\"\""), QLatin1String("\\\""));
    return Ux::Net::Http::escapeForLog(command);
}

QString desktopFolder()
{
    return QDir::fromNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

bool removeDirRecursive(QString path)
{
    const QFileInfo info(path);
    // Checked before exists(), which follows links and would report a dangling link as missing.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links, so a link to a folder must be caught first.
        const bool removed = entry.isDir() && !entry.isSymLink()
                                 ? removeDirRecursive(entry.absoluteFilePath())
                                 : QFile::remove(entry.absoluteFilePath());
        // One failure ends the walk, and what was removed before it stays removed.
        if (!removed)
            return false;
    }
    return dir.rmdir(dir.absolutePath());
}

} // namespace Core
} // namespace Bren
