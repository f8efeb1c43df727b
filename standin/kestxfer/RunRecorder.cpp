/*
 * Describes a run as one line of JSON and appends such lines to a file. The compact form has no
 * line breaks of its own, so the added line end is what separates one run from the next.
 */
#include "RunRecorder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Standin {

namespace {

// Reads the link that Linux keeps for each open descriptor; a closed descriptor has no link and
// gives an empty string.
QString streamTarget(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

} // namespace

QByteArray RunRecorder::record(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QStringList names;
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("BRENMAR_")))
            names.append(name);
    }
    // Sorted so that the same set of variables gives the same record in each run.
    names.sort();
    QJsonObject object;
    object.insert(QStringLiteral("argv"), QJsonArray::fromStringList(arguments));
    object.insert(QStringLiteral("variables"), QJsonArray::fromStringList(names));
    object.insert(QStringLiteral("stdio"),
        QJsonArray::fromStringList({streamTarget(0), streamTarget(1), streamTarget(2)}));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool RunRecorder::append(const QString& path, const QByteArray& line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(line) == line.size();
}

} // namespace Standin
