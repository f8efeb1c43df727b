/*
 * Gives the server's log lines their category, a check whether Trace is on for it, and an escape
 * for control characters in request text.
 */
#include "HttpLog.h"

#include <ux/Logger.h>

namespace Ux {
namespace Net {
namespace Http {

const QString LogCategory = QStringLiteral("ux.net.http");

bool traceEnabled()
{
    return Core::Logger::instance()->isEnabled(Core::Logger::Trace, LogCategory);
}

QString escapeForLog(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        // Two hex digits suffice, as control characters end at U+009F: ESC, 27, becomes \x1b.
        default:
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace Http
} // namespace Net
} // namespace Ux
