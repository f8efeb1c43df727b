/*
 * Gives Qt the application's names and settles where its data lives, with the home folder as the
 * fallback.
 */
#include "ApplicationInfo.h"

#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>

namespace Skylet {

const QString ApplicationInfo::ORGANIZATION_NAME = QStringLiteral("Brenmar");
const QString ApplicationInfo::APPLICATION_NAME = QStringLiteral("Brenmar Skylet");

namespace {
// Begins with a slash because it is appended directly to the home path: /home/ann becomes
// /home/ann/.brenmar/skylet.
const QString DATA_SUBFOLDER = QStringLiteral("/.brenmar/skylet");
}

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

} // namespace Skylet
