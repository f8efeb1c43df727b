/*
 * Checks a transfer's roots and path pairs before they are used, and derives from them a location
 * on disk and a short display name. The methods read the engine's current roots and pairs on each
 * call and keep nothing of their own, so their answers follow whatever the record reader last set.
 * Each one tests checkValid() before it touches the engine. Validation covers the joined paths as
 * well as the bare roots, while the two lookups use the first pair alone.
 */
#include "Transfer.h"

#include "services/Settings.h"
#include "transfers/EncryptedEnvelope.h"

#include <bren/PathHelpers.h>
#include <bren/Utils.h>
#include <kest/KestTransfer.h>
#include <ux/Logger.h>

#include <QFileInfo>

namespace Skylet {

namespace {

using Bren::Kest::PathDestinationKey;
using Bren::Kest::PathSourceKey;

// The reason pointer must not be null, since a line break is reported straight through it.
bool isAllowedPath(const QString& path, QString* reason)
{
    if (!Bren::Core::Utils::validateRelativePath(path, reason))
        return false;
    // The engine's path list holds one path a line: a line break would make two entries of
    // one, the second never seen by the check above.
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        *reason = Transfer::tr("Path contains a line break");
        return false;
    }
    return true;
}

} // namespace

bool Transfer::validatePaths(QString* error)
{
    if (!checkValid())
        return false;
    QString reason;
    QString scratch;
    // Callers may pass no error pointer; the text then goes into the scratch string, and the code
    // below can write without testing.
    QString& message = error ? *error : scratch;
    const QString sourceRoot = engine()->sourceRoot();
    const QString destinationRoot = engine()->destinationRoot();
    if (!isAllowedPath(destinationRoot, &reason)) {
        message = tr("Destination root not allowed. %2").arg(reason);
        return false;
    }
    // An absolute root is the engine's last argument as given: one that begins with "-" would
    // be read as an option.
    if (useAbsoluteDestinationPath() && destinationRoot.startsWith(QLatin1Char('-'))) {
        message = tr("Destination root not allowed. %2").arg(tr("Path begins with -"));
        return false;
    }
    if (!isAllowedPath(sourceRoot, &reason)) {
        message = tr("Source root not allowed. %2").arg(reason);
        return false;
    }
    const QVariantList paths = engine()->paths();
    for (const QVariant& item : paths) {
        const QVariantMap pair = item.toMap();
        // A pair is judged together with its root, because the joined path is what names the file.
        // An empty result is skipped below, whereas both roots are checked even when empty.
        const QString source =
            Bren::Core::joinPath(sourceRoot, pair.value(PathSourceKey).toString());
        const QString destination =
            Bren::Core::joinPath(destinationRoot, pair.value(PathDestinationKey).toString());
        if (!source.isEmpty() && !isAllowedPath(source, &reason)) {
            message = tr("Source path not allowed: %1").arg(reason);
            return false;
        }
        if (!destination.isEmpty() && !isAllowedPath(destination, &reason)) {
            message = tr("Destination path not allowed: %1").arg(reason);
            return false;
        }
    }
    return true;
}

// An upload yields its first source under the source root. A download yields the named destination
// or, when the pair has none, the file under its source name, looked up on disk.
QString Transfer::explorePath()
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::explorePath() checkValid failed."));
        return QStringLiteral("");
    }
    const QVariantList paths = engine()->paths();
    const QString destinationRoot = engine()->destinationRoot();
    if (paths.isEmpty())
        return destinationRoot;
    const QVariantMap first = paths.first().toMap();
    const QString source = first.value(PathSourceKey).toString();
    const QString destination = first.value(PathDestinationKey).toString();
    if (!isDownload())
        return Bren::Core::joinPath(engine()->sourceRoot(), source);

    QString local = Bren::Core::joinPath(destinationRoot, destination);
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (local.endsWith(QLatin1Char('/')))
        local.chop(1);
    if (!destination.isEmpty())
        return local;
    // The file kept its source name.
    const QString name = Bren::Core::baseName(source);
    const QString full = Bren::Core::joinPath(
        local.isEmpty() ? Settings::downloadsDefaultDir() : local, name);
    const QFileInfo file(full);
    if (file.exists())
        return full;
    // Gone once decrypted: the clear file lies beside it, without the suffix.
    if (file.suffix() == ENVELOPE_SUFFIX)
        return file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
    // Neither the file nor an envelope name to derive it from: the destination folder is the
    // answer.
    return local;
}

// The last component of the first source, plus the number of further pairs. With three pairs and
// "/in/day1/" first, the outer slashes go, "in/day1" is cut to "day1", and the result is "day1
// (+2)".
QString Transfer::title()
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::title() checkValid failed."));
        return QStringLiteral("");
    }
    const QVariantList paths = engine()->paths();
    if (paths.isEmpty())
        return QStringLiteral("");
    QString name = paths.first().toMap().value(PathSourceKey).toString();
    if (name.isEmpty())
        return QStringLiteral("");
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && slash < name.size())
        name = name.mid(slash + 1);
    if (paths.size() >= 2)
        name += QStringLiteral(" (+%1)").arg(paths.size() - 1);
    return name;
}

} // namespace Skylet
