#include "InstallConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace Bren {
namespace Core {

namespace {

QMutex configMutex;
QString configOverride;

} // namespace

QString InstallConfig::installRoot()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {QStringLiteral("."), QStringLiteral(".."),
                                     QStringLiteral("../..")}) {
        const QString folder = QDir::cleanPath(exeDir.absoluteFilePath(candidate));
        if (QFileInfo::exists(folder + QStringLiteral("/product-info.mf")))
            return folder;
    }
    return QDir::cleanPath(exeDir.absoluteFilePath(QStringLiteral("..")));
}

QString InstallConfig::configFile()
{
    {
        QMutexLocker lock(&configMutex);
        if (!configOverride.isEmpty())
            return configOverride;
    }
    return installRoot() + QStringLiteral("/etc/brenmar.conf");
}

QString InstallConfig::value(const QString& key, const QString& defaultValue)
{
    const QString file = configFile();
    if (!QFileInfo::exists(file))
        return defaultValue;
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toString() : defaultValue;
}

void InstallConfig::setConfigFile(const QString& path)
{
    QMutexLocker lock(&configMutex);
    configOverride = path;
}

} // namespace Core
} // namespace Bren
