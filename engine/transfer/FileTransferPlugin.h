#pragma once

#include <transfer/AbstractFileTransfer.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Brenmar {
namespace Transfer {

// Builds file transfers for one family of source and destination URLs.
class FileTransferPlugin : public QObject
{
    Q_OBJECT
public:
    explicit FileTransferPlugin(QObject* parent = nullptr);

    // A ready transfer that the caller owns, or null when the URLs are not this plug-in's.
    virtual AbstractFileTransfer* create(const QStringList& sources, const QString& destination,
                                         const QHash<QString, QString>& options) = 0;
};

} // namespace Transfer
} // namespace Brenmar
