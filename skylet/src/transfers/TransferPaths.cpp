#include "Transfer.h"

#include <kest/KestTransfer.h>
#include <ux/Logger.h>

namespace Skylet {

namespace {

const QString SOURCE_KEY = QStringLiteral("source");

} // namespace

QString Transfer::title()
{
    if (!checkValid()) {
        Ux::Core::error(QStringLiteral("Transfer::title() checkValid failed."));
        return QStringLiteral("");
    }
    const QVariantList paths = engine()->paths();
    if (paths.isEmpty())
        return QStringLiteral("");
    QString name = paths.first().toMap().value(SOURCE_KEY).toString();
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
