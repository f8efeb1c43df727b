#include "CheckedSettingsStore.h"

#include "PrivateFiles.h"

#include <ux/Logger.h>

#include <QFile>
#include <QSet>

namespace Skylet {

namespace {

const QString COPY_SUFFIX = QStringLiteral(".bak");

// How many entries the file spells out: one per distinct key of a section. QSettings writes
// every entry on a line of its own, so when it reads fewer, some lines became no entry.
qsizetype spelledEntries(const QByteArray& bytes)
{
    QSet<QByteArray> entries;
    QByteArray section;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            section = line;
            continue;
        }
        entries.insert(section + '\n' + line.left(line.indexOf('=')).trimmed());
    }
    return entries.size();
}

} // namespace

CheckedSettingsStore::CheckedSettingsStore()
{
    // Once per run: after the first open, what the file holds is this run's own writing.
    static QSet<QString> checked;
    if (checked.contains(fileName()))
        return;
    checked.insert(fileName());
    keepIfDamaged();
}

// The copy lies beside the store, so a disk that cannot take it cannot take a rewrite of the
// store either.
void CheckedSettingsStore::keepIfDamaged()
{
    QFile file(fileName());
    if (!file.exists())
        return;
    const bool readable = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = readable ? file.readAll() : QByteArray();
    // The keys of the file alone, without the administrator's store that this one falls back
    // to; the status is the first reader's, a later one shares its reading.
    const QSettings own(fileName(), IniFormat);
    if (readable && status() == NoError && own.allKeys().size() >= spelledEntries(bytes))
        return;
    const QString copy = fileName() + COPY_SUFFIX;
    const bool kept = readable && rotateBackup(copy) && writePrivateFile(copy, bytes);
    Ux::Core::Logger::instance()->warning(
        (kept ? QStringLiteral("The settings store %1 did not read back whole; it is kept as it "
                               "was in %2.")
              : QStringLiteral("The settings store %1 did not read back whole, and could not be "
                               "kept in %2."))
            .arg(fileName(), copy));
}

} // namespace Skylet
