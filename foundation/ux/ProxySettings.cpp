/*
 * Asks Qt for the per-user data folder and creates it with any missing parents; a failed creation
 * also yields "".
 */
#include "ProxySettings.h"

#include <QDir>
#include <QStandardPaths>

namespace Ux {
namespace Net {

QString localAppDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return QDir::fromNativeSeparators(folder);
}

} // namespace Net
} // namespace Ux
