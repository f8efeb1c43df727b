#include "FileTransferFactory.h"

#include <transfer/KestFileTransferPlugin.h>

#include <memory>
#include <vector>

namespace Brenmar {
namespace Transfer {

namespace {

// The plug-ins live until the process ends, and go with the registry then.
std::vector<std::unique_ptr<FileTransferPlugin>>& plugins()
{
    static std::vector<std::unique_ptr<FileTransferPlugin>> registry;
    return registry;
}

bool pluginsLoaded = false;

} // namespace

void loadFileTransferPlugins()
{
    if (pluginsLoaded)
        return;
    plugins().push_back(std::make_unique<KestFileTransferPlugin>());
    pluginsLoaded = true;
}

AbstractFileTransfer* createFileTransfer(const QStringList& sources, const QString& destination,
                                         const QHash<QString, QString>& options)
{
    loadFileTransferPlugins();
    return plugins().front()->create(sources, destination, options);
}

} // namespace Transfer
} // namespace Brenmar
