#include "FileIconProvider.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace Bren {
namespace Gui {

namespace {

QString temporaryFolder()
{
    // Qt 6 gives "" for a temporary folder that does not exist, and QDir("") is the working
    // folder, which does.
    const QString temp = QDir::tempPath();
    if (!temp.isEmpty() && QDir(temp).exists())
        return temp;
    const QString fallback = QDir::homePath() + QStringLiteral("/.tmp");
    QDir().mkpath(fallback);
    return fallback;
}

} // namespace

FileIconProvider::FileIconProvider() = default;

FileIconProvider::~FileIconProvider() = default;

QIcon FileIconProvider::icon(IconType type) const
{
    return QFileIconProvider::icon(type);
}

QIcon FileIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir())
        return icon(Folder);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return icon(File);

    QFile file(temporaryFolder() + QStringLiteral("/brenmarweb_")
               + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + suffix);
    // NewOnly: a name planted in the shared folder beforehand, a link above all, is refused.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        qDebug("error: failed to open temp file for icon retrieval");
        return QIcon();
    }
    const QIcon result = QFileIconProvider::icon(QFileInfo(file.fileName()));
    file.close();
    file.remove();
    return result;
}

} // namespace Gui
} // namespace Bren
