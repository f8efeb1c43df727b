#pragma once

#include <transfer/AbstractFileTransfer.h>

#include <QHash>
#include <QString>
#include <QStringList>

namespace Brenmar {
namespace Transfer {

// Fills the process-wide plug-in registry on the first call; later calls do nothing.
void loadFileTransferPlugins();

// What the first plug-in builds from the URLs; the caller owns the result, null on failure.
AbstractFileTransfer* createFileTransfer(const QStringList& sources, const QString& destination,
                                         const QHash<QString, QString>& options);

} // namespace Transfer
} // namespace Brenmar
