#pragma once

#include <QString>
#include <QtGlobal>

namespace Bren {
namespace Gui {

// A rate in bits per second as short text in the system locale ("12.50 Mbps"); the unit is
// chosen from the unscaled rate, in decimal steps up to Tbps.
QString formatRate(double bitsPerSecond);

// Bytes done against bytes in all ("3.2 / 10.0 MB"), in units of 1024: the total picks its unit
// first, then the done amount picks its own below it.
QString formatSizeProgress(quint64 done, quint64 total);

// "m:ss", or "h:mm:ss" from one hour on (hours neither limited nor padded), then the suffix.
QString formatDuration(quint32 seconds, const QString& suffix);

} // namespace Gui
} // namespace Bren
