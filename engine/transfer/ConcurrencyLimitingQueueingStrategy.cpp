#include "ConcurrencyLimitingQueueingStrategy.h"

#include <transfer/IConcurrencyLimitingQueueingStrategyDelegate.h>

namespace Brenmar {
namespace Transfer {

bool ConcurrencyLimitingQueueingStrategy::processQueue()
{
    if (!_delegate)
        return true;
    // Unsigned on purpose: a negative limit reads as no limit at all.
    if (uint(_delegate->numberOfActiveTransfers(this)) >= uint(_limit))
        return true;
    _delegate->shouldDequeue(this);
    return false;
}

} // namespace Transfer
} // namespace Brenmar
