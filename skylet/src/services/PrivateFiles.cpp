/*
 * Creates owner-only folders and files, and moves an existing backup aside before a new one.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Skylet {

bool makePrivatePath(const QString& folder)
{
    // Cleaning drops a trailing slash; with it, path() of "/a/b/" would be "/a/b", the folder
    // itself.
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivatePath(parent))
        return false;
    return QDir().mkdir(absolute, PRIVATE_FOLDER_PERMISSIONS) || QFileInfo(absolute).isDir();
}

bool rotateBackup(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString older = path + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the older copy must go first.
    QFile::remove(older);
    return QFile::rename(path, older);
}

bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Restricted before any byte is written.
    if (!file.setPermissions(PRIVATE_FILE_PERMISSIONS))
        return false;
    file.write(bytes);
    // Fails if an earlier write failed.
    return file.commit();
}

} // namespace Skylet
