#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Standin {

// One line of a file list, or one source and destination of a pair list.
struct PathItem
{
    QString source;
    QString destination; // empty in a file list
};

struct PathListResult
{
    QList<PathItem> items;
    QString error; // empty when the text was usable
};

// Reads the text of the agent's path-list file: UTF-8, one path per line, lines ended by LF or
// CR LF; a pair list alternates source and destination lines.
PathListResult parsePathList(const QByteArray& text, bool pairs);

} // namespace Standin
