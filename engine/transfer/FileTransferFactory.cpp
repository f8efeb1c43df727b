#include "FileTransferFactory.h"

#include <transfer/KestFileTransferPlugin.h>

#include <QList>

namespace Brenmar {
namespace Transfer {

namespace {

// The plug-ins live until the process ends.
QList<FileTransferPlugin*>& plugins()
{
    static QList<FileTransferPlugin*> registry;
    return registry;
}

bool pluginsLoaded = false;

} // namespace

void loadFileTransferPlugins()
{
    if (pluginsLoaded)
        return;
    plugins().append(new KestFileTransferPlugin);
    pluginsLoaded = true;
}

AbstractFileTransfer* createFileTransfer(const QStringList& sources, const QString& destination,
                                         const QHash<QString, QString>& options)
{
    loadFileTransferPlugins();
    return plugins().first()->create(sources, destination, options);
}

} // namespace Transfer
} // namespace Brenmar
