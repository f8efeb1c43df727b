/*
 * Turns each queue pass into one dequeue request; the false result means nothing had to wait.
 */
#include "NoQueueingStrategy.h"

#include <transfer/INoQueueingStrategyDelegate.h>

namespace Brenmar {
namespace Transfer {

bool NoQueueingStrategy::processQueue()
{
    if (_delegate)
        _delegate->shouldDequeue(this);
    return false;
}

} // namespace Transfer
} // namespace Brenmar
