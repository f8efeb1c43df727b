/*
 * Receives a NoQueueingStrategy's request to release a queued transfer; the strategy passes itself
 * along.
 */
#pragma once

namespace Brenmar {
namespace Transfer {

class NoQueueingStrategy;

class INoQueueingStrategyDelegate
{
public:
    virtual ~INoQueueingStrategyDelegate() = default;

    virtual void shouldDequeue(NoQueueingStrategy* strategy) = 0;
};

} // namespace Transfer
} // namespace Brenmar
