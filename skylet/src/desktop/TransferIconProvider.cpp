#include "TransferIconProvider.h"

#include <bren/gui/FileIconProvider.h>
#include <kest/KestRequest.h>

#include <QFileInfo>
#include <QUrl>

namespace Skylet {

namespace {

struct SchemePrefix
{
    const char* scheme;
    const char* prefix;
};

// Only these lose their prefix; an obfuscated "kesto" source keeps its text.
const SchemePrefix CUT_SCHEMES[] = {
    {"kest", "kest://"},
    {"keste", "keste://"},
    {"file", "file://"},
};

QString withoutScheme(QString source)
{
    const QString scheme = QUrl(source).scheme();
    for (const SchemePrefix& cut : CUT_SCHEMES) {
        if (scheme == QLatin1String(cut.scheme))
            return source.remove(QLatin1String(cut.prefix), Qt::CaseSensitive);
    }
    return source;
}

} // namespace

TransferIconProvider::TransferIconProvider(
        QPointer<Brenmar::Transfer::KestFileTransfer> fileTransfer)
    : _fileTransfer(fileTransfer)
{
}

TransferIconProvider::~TransferIconProvider() = default;

QIcon TransferIconProvider::icon() const
{
    if (!_fileTransfer || !_fileTransfer->kesttransfer())
        return QIcon();
    const QVariantList paths = _fileTransfer->kesttransfer()->paths();
    if (paths.isEmpty())
        return QIcon();

    // A download's source is its remote path, relative to the server's root; that the folder
    // test also looks for it on the local disk is harmless.
    const QString source =
            withoutScheme(paths.first().toMap().value(Bren::Kest::PathSourceKey).toString());
    Bren::Gui::FileIconProvider provider;
    if (source.endsWith(QLatin1Char('/')) || QFileInfo(source).isDir())
        return provider.icon(QFileIconProvider::Folder);
    return provider.icon(QFileInfo(source));
}

} // namespace Skylet
