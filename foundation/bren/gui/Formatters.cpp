#include "Formatters.h"

#include <QLocale>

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
        .arg(QLocale::system().toString(bitsPerSecond / unit->divisor, 'f', unit->decimals));
}

} // namespace Gui
} // namespace Bren
