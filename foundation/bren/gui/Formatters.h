#pragma once

#include <QString>

namespace Bren {
namespace Gui {

// A rate in bits per second as short text in the system locale ("12.50 Mbps"); the unit is
// chosen from the unscaled rate, in decimal steps up to Tbps.
QString formatRate(double bitsPerSecond);

} // namespace Gui
} // namespace Bren
