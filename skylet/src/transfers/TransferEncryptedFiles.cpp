// Whether a finished download left encrypted envelopes behind.

#include "Transfer.h"

#include "transfers/EncryptedEnvelope.h"

#include <kest/KestTransfer.h>

#include <QFileInfo>

namespace Skylet {

Transfer::EncryptedFilesSnapshot Transfer::encryptedFilesSnapshot()
{
    if (!checkValid())
        return {};
    const Bren::Kest::KestTransfer* kest = engine();
    return {kest->workFolder(), kest->manifestFile(), kest->destinationsFile()};
}

bool Transfer::checkEncryptedFiles(const EncryptedFilesSnapshot& snapshot)
{
    // Without a work folder there is no run to look at, and nowhere to write.
    if (snapshot.workFolder.isEmpty())
        return false;
    QString destinations;
    const QStringList files =
        Bren::Kest::KestTransfer::readCompletedFiles(snapshot.manifestFile, destinations);
    if (!QFileInfo::exists(snapshot.destinationsFile)) {
        Bren::Kest::KestTransfer::writeDestinationsText(snapshot.workFolder,
                                                        snapshot.destinationsFile, destinations);
    }
    return containsEncryptedEnvelopes(files);
}

bool Transfer::hasEncryptedFiles(QPointer<Transfer> transfer)
{
    if (!transfer || !transfer->checkValid())
        return false;
    return checkEncryptedFiles(transfer->encryptedFilesSnapshot());
}

} // namespace Skylet
