#pragma once

#include <transfer/KestFileTransfer.h>

#include <QIcon>
#include <QObject>
#include <QPointer>

namespace Skylet {

// The icon a transfer row shows beside its title: the system icon of the type of the first
// source path, or the folder icon when that source is a folder. A row makes one on its stack
// for each icon update.
class TransferIconProvider : public QObject
{
    Q_OBJECT

public:
    explicit TransferIconProvider(QPointer<Brenmar::Transfer::KestFileTransfer> fileTransfer);
    ~TransferIconProvider() override;

    // Null when the file transfer is gone or names no path.
    virtual QIcon icon() const;

private:
    QPointer<Brenmar::Transfer::KestFileTransfer> _fileTransfer;
};

} // namespace Skylet
