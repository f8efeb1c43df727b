#include "app/SkyletApplication.h"

#include "app/ApplicationInfo.h"
#include "services/Password.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferManager.h"

#include <ux/Logger.h>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QXmlStreamReader>

namespace Skylet {

const QString SkyletApplication::ICON_RESOURCE = QStringLiteral(":/images/icon_skylet.png");
const QString SkyletApplication::INTERNAL_VERSION = QStringLiteral("3.3.3.84169");

SkyletApplication::SkyletApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    ApplicationInfo::applyNames();
    ApplicationInfo::installFileLog();
    _authorizationKey = TheCreator::utils()->createUuid();
    Password::registerMetaType();
    Settings::setImportDelegate(&_importDelegate);
    _internalVersion = INTERNAL_VERSION;
    _releaseVersion = readReleaseVersion(ApplicationInfo::productInfoFile());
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

QString SkyletApplication::releaseVersion() const
{
    return _releaseVersion;
}

QString SkyletApplication::internalVersion() const
{
    return _internalVersion;
}

QString SkyletApplication::authorizationKey() const
{
    return _authorizationKey;
}

QString SkyletApplication::appDataDir() const
{
    return ApplicationInfo::appDataDir();
}

QString SkyletApplication::logDir() const
{
    return ApplicationInfo::logDir();
}

bool SkyletApplication::quitTriggered()
{
    Utils* utils = TheCreator::utils();
    if (utils->isModalDialogShowing())
        return false;
    if (TheCreator::transferManager()->numActive() > 0
        && !utils->confirm(tr("You have active transfers.  Are you sure you want to quit?"),
                           nullptr))
        return false;
    // Queued: QCoreApplication::quit does nothing while the event loop is not running yet, and
    // a quit asked that early must not be lost.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return true;
}

QString SkyletApplication::readReleaseVersion(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        Ux::Core::error(
            QStringLiteral("Could not read release version. %1 does not exist.").arg(path));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Ux::Core::error(QStringLiteral("Error reading %1").arg(path));
        return QString();
    }
    QXmlStreamReader reader(&file);
    reader.setNamespaceProcessing(false);
    QString version;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.qualifiedName().toString().toLower() == QLatin1String("version")) {
            version = reader.readElementText();
            break;
        }
    }
    if (reader.hasError()) {
        Ux::Core::error(QStringLiteral("Error: %1 in file %2 at line %3, column %4.\n")
                            .arg(reader.errorString(), path, QString::number(reader.lineNumber()),
                                 QString::number(reader.columnNumber())));
    }
    return version;
}

} // namespace Skylet
