#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Bren {
namespace Core {

namespace {

// Characters that keep their meaning inside a quoted Exec argument unless escaped.
const QString execQuotedSpecials = QStringLiteral("\"`$\\");

QString quoteExecArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (execQuotedSpecials.contains(c))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%'); // field codes: a literal percent sign is written %%
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The string-value escapes of a desktop entry; a raw line break would end the value and start
// a new key.
QString escapeEntryValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        case 0: return escaped; // a NUL cannot be stored; the rest of the text would be lost anyway
        default: escaped += c;
        }
    }
    return escaped;
}

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart");
}

} // namespace

QString autostartEntryPath(const QString& name)
{
    return autostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool autostartEntryExists(const QString& name)
{
    return QFile::exists(autostartEntryPath(name));
}

QByteArray autostartEntryText(const QString& name, const QString& executablePath)
{
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=")
                         + escapeEntryValue(name) + QStringLiteral("\nExec=")
                         + escapeEntryValue(quoteExecArgument(executablePath))
                         + QLatin1Char('\n');
    return text.toUtf8();
}

bool writeAutostartEntry(const QString& name, const QString& executablePath)
{
    const QString folder = autostartFolder();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QSaveFile file(autostartEntryPath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(autostartEntryText(name, executablePath));
    return file.commit();
}

bool removeAutostartEntry(const QString& name)
{
    const QString path = autostartEntryPath(name);
    return !QFile::exists(path) || QFile::remove(path);
}

} // namespace Core
} // namespace Bren
