#include "Formatters.h"

#include <QLocale>

#include <algorithm>
#include <iterator>
#include <limits>

namespace Bren {
namespace Gui {

namespace {

struct RateUnit
{
    double below;
    double divisor;
    int decimals;
    const char* pattern;
};

// The first row whose limit the rate is below wins; anything else (NaN included) takes Tbps.
const RateUnit RATE_UNITS[] = {
    {1e3, 1.0, 0, "%1 bps"},
    {1e6, 1e3, 1, "%1 Kbps"},
    {1e9, 1e6, 2, "%1 Mbps"},
    {1e12, 1e9, 2, "%1 Gbps"},
};
const RateUnit LAST_RATE_UNIT = {0.0, 1e12, 2, "%1 Tbps"};

constexpr double KB = 1.0;
constexpr double MB = 1024.0;
constexpr double GB = 1024.0 * 1024.0;
constexpr double ANY = std::numeric_limits<double>::infinity();

struct SizeUnits
{
    double totalBelow; // in KB
    double doneBelow;  // in KB
    const char* pattern;
    double doneUnit;   // in KB
    double totalUnit;  // in KB
};

// The first row whose limits both amounts are below wins. "%1 KB/ %2 MB" has no blank before
// the slash, and within a megabyte total the done amount stays in MB however large it is.
const SizeUnits SIZE_UNITS[] = {
    {MB, ANY, "%1 / %2 KB", KB, KB},
    {GB, MB, "%1 KB/ %2 MB", KB, MB},
    {GB, ANY, "%1 / %2 MB", MB, MB},
    {ANY, MB, "%1 KB / %2 GB", KB, GB},
    {ANY, GB, "%1 MB / %2 GB", MB, GB},
    {ANY, ANY, "%1 / %2 GB", GB, GB},
};

QString localeNumber(double value, int decimals)
{
    return QLocale::system().toString(value, 'f', decimals);
}

} // namespace

QString formatRate(double bitsPerSecond)
{
    const RateUnit* unit = &LAST_RATE_UNIT;
    for (const RateUnit& candidate : RATE_UNITS) {
        if (bitsPerSecond < candidate.below) {
            unit = &candidate;
            break;
        }
    }
    return QString::fromLatin1(unit->pattern)
        .arg(localeNumber(bitsPerSecond / unit->divisor, unit->decimals));
}

QString formatSizeProgress(quint64 done, quint64 total)
{
    const double doneKb = double(done) / 1024.0;
    const double totalKb = double(total) / 1024.0;
    // The last row takes whatever the others leave.
    const SizeUnits& units = *std::find_if(
        std::begin(SIZE_UNITS), std::end(SIZE_UNITS) - 1, [&](const SizeUnits& row) {
            return totalKb < row.totalBelow && doneKb < row.doneBelow;
        });
    return QString::fromLatin1(units.pattern)
        .arg(localeNumber(doneKb / units.doneUnit, 1), localeNumber(totalKb / units.totalUnit, 1));
}

QString formatDuration(quint32 seconds, const QString& suffix)
{
    const quint32 hours = seconds / 3600;
    const quint32 minutes = seconds % 3600 / 60;
    const quint32 secs = seconds % 60;
    const QString digits = hours > 0 ? QString::asprintf("%u:%02u:%02u", hours, minutes, secs)
                                     : QString::asprintf("%u:%02u", minutes, secs);
    return digits + suffix;
}

} // namespace Gui
} // namespace Bren
