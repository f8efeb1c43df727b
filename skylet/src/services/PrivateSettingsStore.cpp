#include "PrivateSettingsStore.h"

#include "PrivateFiles.h"

#include <QFile>

namespace Skylet {

PrivateSettingsStore::PrivateSettingsStore() = default;

PrivateSettingsStore::~PrivateSettingsStore()
{
    sync();
    if (QFile::exists(fileName()))
        QFile::setPermissions(fileName(), PRIVATE_FILE_PERMISSIONS);
}

} // namespace Skylet
