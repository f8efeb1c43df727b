#pragma once

#include <QByteArray>
#include <QString>

// The per-user autostart entry: an XDG autostart file
// $XDG_CONFIG_HOME/autostart/<name>.desktop whose Exec line starts the given executable.
// The utilities and the settings both keep their entry through these functions.
namespace Bren {
namespace Core {

QString autostartEntryPath(const QString& name);
bool autostartEntryExists(const QString& name);
// Writes the entry whole (a temporary file renamed into place); false when that fails.
bool writeAutostartEntry(const QString& name, const QString& executablePath);
// A missing entry is not an error.
bool removeAutostartEntry(const QString& name);

// The file's text: the executable is one quoted Exec argument, escaped for the quoting rule
// and then for the desktop-entry string rule, so any path reads back as itself.
QByteArray autostartEntryText(const QString& name, const QString& executablePath);

} // namespace Core
} // namespace Bren
