#pragma once

#include <transfer/FileTransferPlugin.h>

namespace Brenmar {
namespace Transfer {

// Engine transfers from "kest", "keste" and "kesto" URLs combined with local paths or "file"
// URLs: a download when the first source is such a URL, else an upload to the destination.
class KestFileTransferPlugin : public FileTransferPlugin
{
    Q_OBJECT
public:
    // Makes sure the management server listens, so that the engines can connect.
    explicit KestFileTransferPlugin(QObject* parent = nullptr);

    AbstractFileTransfer* create(const QStringList& sources, const QString& destination,
                                 const QHash<QString, QString>& options) override;
};

} // namespace Transfer
} // namespace Brenmar
