/*
 * Decodes the whole text, checks each line and only then builds the items, so a result with an
 * error holds no items. Empty text is not an error and gives an empty list.
 */
#include "PathList.h"

#include <QStringDecoder>

namespace Standin {

PathListResult parsePathList(const QByteArray& text, bool pairs)
{
    PathListResult result;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(text);
    if (decoder.hasError() || decoded.contains(QChar(0))) {
        result.error = QStringLiteral("the path list is not UTF-8 text");
        return result;
    }
    QStringList lines = decoded.split(QLatin1Char('\n'));
    // The last line ends with its line end, which leaves one empty piece behind it.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        // One CR before the line end is dropped; a CR still left after that refuses the whole
        // list.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.contains(QLatin1Char('\r'))) {
            result.error = QStringLiteral("the path list holds an empty or broken line");
            return result;
        }
    }
    if (pairs && lines.size() % 2 != 0) {
        result.error = QStringLiteral("the pair list ends without a destination");
        return result;
    }
    const int step = pairs ? 2 : 1;
    // For a pair list the lines a, b, c, d become the items a to b and c to d.
    for (qsizetype i = 0; i + step <= lines.size(); i += step)
        result.items.append({lines[i], pairs ? lines[i + 1] : QString()});
    return result;
}

} // namespace Standin
