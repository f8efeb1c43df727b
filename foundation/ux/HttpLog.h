#pragma once

#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// The log category of the server's own Trace, Info, Warning and Error lines.
extern const QString LogCategory;

// Whether the server's Trace lines are written; a request makes many of them, so their text
// is only built when they are.
bool traceEnabled();

// Request text (paths, header values) goes into log lines; control characters are written as
// escapes so that a client cannot start a forged line of its own.
QString escapeForLog(const QString& text);

} // namespace Http
} // namespace Net
} // namespace Ux
