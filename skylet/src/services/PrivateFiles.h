#pragma once

#include <QFileDevice>
#include <QString>

// Files and folders that hold the user's stored credentials: folders 0700, files 0600.
namespace Skylet {

constexpr QFileDevice::Permissions PRIVATE_FOLDER_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions PRIVATE_FILE_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folder and every missing parent with PRIVATE_FOLDER_PERMISSIONS from the start,
// so no other user can enter a fresh level even for a moment. Folders that exist are left as
// they are. True when the folder exists afterwards.
bool makePrivatePath(const QString& folder);

// Makes room for a new backup at `path`: an existing file there is renamed to path + ".1",
// replacing an older one. False when an existing backup could not be moved.
bool rotateBackup(const QString& path);

// Writes the bytes whole (temporary file, then rename) with PRIVATE_FILE_PERMISSIONS.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

} // namespace Skylet
