/*
 * Gives Qt the application's names, works out its data, log and product-info paths, and directs
 * logging to a file. The log paths build on one another, from data folder to log folder to log
 * file, so a change of base moves them all.
 */
#include "app/ApplicationInfo.h"

#include "services/PrivateFiles.h"

#include <bren/LogAppender.h>
#include <bren/PathHelpers.h>
#include <ux/Logger.h>

#include <QCoreApplication>
#include <QDir>

namespace Skylet {

const QString ApplicationInfo::ORGANIZATION_NAME = QStringLiteral("Brenmar");
const QString ApplicationInfo::APPLICATION_NAME = QStringLiteral("Brenmar Skylet");

namespace {
const QString DATA_SUBFOLDER = QStringLiteral("/.brenmar/skylet");
const QString LOG_SUBFOLDER = QStringLiteral("/var/log");
const QString LOG_FILE_NAME = QStringLiteral("brenmar-skylet.log");
const QString PRODUCT_INFO_FILE = QStringLiteral("/../product-info.mf");
} // namespace

void ApplicationInfo::applyNames()
{
    QCoreApplication::setOrganizationName(ORGANIZATION_NAME);
    QCoreApplication::setApplicationName(APPLICATION_NAME);
}

QString ApplicationInfo::appDataDir()
{
    const QString home = QDir::homePath();
    const QString folder = home + DATA_SUBFOLDER;
    return makePrivatePath(folder) ? folder : home;
}

QString ApplicationInfo::applicationDataFolder()
{
    const QString base = Bren::Core::applicationDataFolder();
    // With an empty base and home /home/ann, logs go under /home/ann/.brenmar/skylet/var/log.
    return base.isEmpty() ? appDataDir() : base;
}

QString ApplicationInfo::logDir()
{
    return applicationDataFolder() + LOG_SUBFOLDER;
}

QString ApplicationInfo::logFile()
{
    return Bren::Core::joinPath(logDir(), LOG_FILE_NAME);
}

QString ApplicationInfo::productInfoFile()
{
    // Relative to the executable, not the working directory; the ".." stays in the returned path.
    return QCoreApplication::applicationDirPath() + PRODUCT_INFO_FILE;
}

void ApplicationInfo::installFileLog()
{
    auto* appender = new Bren::Core::LogAppender;
    // logDir() only computes a path, so the folder has to be made before the writer is started on
    // a file inside it.
    makePrivatePath(logDir());
    Bren::Core::LogAppender::init(logFile());
    Ux::Core::Logger::instance()->setAppender(appender);
    Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Info);
}

} // namespace Skylet
