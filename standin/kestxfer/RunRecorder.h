#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Standin {

// Appends one JSON line per run to a file that tests read: the arguments, the names (never the
// values) of the agent's BRENMAR_ variables that were set, and where the standard streams lead.
class RunRecorder
{
public:
    static QByteArray record(const QStringList& arguments, const QProcessEnvironment& environment);
    static bool append(const QString& path, const QByteArray& line);
};

} // namespace Standin
