#pragma once

#include "EngineOptions.h"
#include "PathList.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Standin {

// One file to move, or one that cannot be moved and why.
struct FileJob
{
    QString source;      // the path read
    QString destination; // the path written
    QString localPath;   // what the manifest names: the destination of a download, the source of an upload
    qint64 size = 0;
    int errorCode = 0; // the engine error of a file that cannot be moved; 0 for a good one
};

struct TransferPlan
{
    QStringList folders;  // destination folders to create first, parents before children
    QList<FileJob> files; // in transfer order

    quint64 totalBytes() const;
    int goodFiles() const;
};

// Resolves the path items against the roots of the command line. remoteRoot is the folder that
// plays the remote server; remote paths never leave it. Folders are walked without following
// symbolic links.
TransferPlan planTransfer(
    const QList<PathItem>& items, const EngineOptions& options, const QString& remoteRoot);

} // namespace Standin
