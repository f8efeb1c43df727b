#include "PrivateSettingsStore.h"

#include "PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

namespace Skylet {

// QSettings would make a missing folder with the process umask when it first writes.
PrivateSettingsStore::PrivateSettingsStore()
{
    makePrivatePath(QFileInfo(fileName()).path());
}

PrivateSettingsStore::~PrivateSettingsStore()
{
    sync();
    if (QFile::exists(fileName()))
        QFile::setPermissions(fileName(), PRIVATE_FILE_PERMISSIONS);
}

} // namespace Skylet
