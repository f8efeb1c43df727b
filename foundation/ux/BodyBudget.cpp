#include "BodyBudget.h"

namespace Ux {
namespace Net {
namespace Http {

bool BodyBudget::take(qint64 bytes)
{
    if (bytes > _limit - _inUse)
        return false;
    _inUse += bytes;
    return true;
}

void BodyBudget::giveBack(qint64 bytes)
{
    _inUse -= bytes;
}

} // namespace Http
} // namespace Net
} // namespace Ux
