#pragma once

#include <QString>

// Helpers for folder names, file paths and the engine's command line. Paths use forward slashes.
namespace Bren {
namespace Core {

// The per-user application-data folder: the XDG data home + "/<organisation>/<application>";
// "" when the data home is unknown. Not created here.
QString applicationDataFolder();

QString joinPath(QString first, QString second);
QString baseName(QString path);
// Keeps the trailing "/": the folder of "C:/data/file.txt" is "C:/data/".
QString dirName(QString path);
QString truncateAtNul(QString text);
// Doubles quotes the engine's way (" becomes """) and cuts at the first NUL.
QString quoteForCommandLine(QString text);
// The form in which an engine command line is logged: its names and paths come from pages, so
// control characters are written as escapes.
QString commandForLog(QString command);
QString desktopFolder();
// Removes a folder and everything in it. Symbolic links are removed as entries, never followed.
bool removeDirRecursive(QString path);

} // namespace Core
} // namespace Bren
