#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "services/Password.h"
#include "services/Settings.h"
#include "services/TheCreator.h"

namespace Skylet {

const QString SkyletApplication::ICON_RESOURCE = QStringLiteral(":/images/icon_skylet.png");

SkyletApplication::SkyletApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    ApplicationInfo::applyNames();
    ApplicationInfo::installFileLog();
    Password::registerMetaType();
    Settings::setImportDelegate(&_importDelegate);
}

SkyletApplication::~SkyletApplication()
{
    TheCreator::destroyAll();
    Settings::setImportDelegate(nullptr);
}

QIcon SkyletApplication::icon() const
{
    return QIcon(ICON_RESOURCE);
}

QString SkyletApplication::appDataDir() const
{
    return ApplicationInfo::appDataDir();
}

QString SkyletApplication::logDir() const
{
    return ApplicationInfo::logDir();
}

} // namespace Skylet
