/*
 * Locates the install tree from the running executable's folder and serves string settings from
 * its configuration file. value() asks configFile() for the path, which is the override or a path
 * below installRoot(), and reads that file into a cached map on first use. One mutex guards the
 * override and the cache, and setConfigFile() changes both under it.
 */
#include "InstallConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QVariantMap>

#include <optional>

namespace Bren {
namespace Core {

namespace {

QMutex configMutex;
QString configOverride;
// The file's settings, read at the first value() and kept for the rest of the run.
std::optional<QVariantMap> configValues;

QVariantMap readConfig(const QString& file)
{
    QVariantMap values;
    // A missing file gives an empty map, which value() caches as well, so the file is not read
    // later until setConfigFile() resets the cache.
    if (!QFileInfo::exists(file))
        return values;
    const QSettings settings(file, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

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
    // Asked for before the lock is taken: configFile() locks the same non-recursive mutex, so
    // calling it below would deadlock.
    const QString file = configFile();
    QMutexLocker lock(&configMutex);
    if (!configValues)
        configValues = readConfig(file);
    const QVariant value = configValues->value(key);
    return value.isValid() ? value.toString() : defaultValue;
}

void InstallConfig::setConfigFile(const QString& path)
{
    QMutexLocker lock(&configMutex);
    configOverride = path;
    configValues.reset();
}

} // namespace Core
} // namespace Bren
