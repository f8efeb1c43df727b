#include "LoopbackHosts.h"

#include <QLatin1String>

namespace Ux {
namespace Net {
namespace Http {

bool isLoopbackName(QStringView name)
{
    static const QLatin1String names[] = {QLatin1String("127.0.0.1"), QLatin1String("localhost"),
                                          QLatin1String("::1")};
    for (const QLatin1String& loopback : names) {
        if (name.compare(loopback, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace Http
} // namespace Net
} // namespace Ux
