#pragma once

#include <QStringView>

namespace Ux {
namespace Net {
namespace Http {

// Whether a bare host name (no port, no brackets) is one of the names under which this machine
// reaches itself: "127.0.0.1", "localhost" or "::1", in any letter case. The server's Host check
// and the agent's check of a requesting page share this one list.
bool isLoopbackName(QStringView name);

} // namespace Http
} // namespace Net
} // namespace Ux
