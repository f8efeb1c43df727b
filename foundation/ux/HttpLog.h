#pragma once

#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// The log category of the server's own Trace, Info, Warning and Error lines.
extern const QString LogCategory;

// Request text (paths, header values) goes into log lines; control characters are written as
// escapes so that a client cannot start a forged line of its own.
QString escapeForLog(const QString& text);

} // namespace Http
} // namespace Net
} // namespace Ux
