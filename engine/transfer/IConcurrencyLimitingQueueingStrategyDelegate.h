/*
 * Gives the concurrency-limiting strategy the count of active transfers it compares with its
 * limit, and releases a queued one when asked.
 */
#pragma once

namespace Brenmar {
namespace Transfer {

class ConcurrencyLimitingQueueingStrategy;

class IConcurrencyLimitingQueueingStrategyDelegate
{
public:
    virtual ~IConcurrencyLimitingQueueingStrategyDelegate() = default;

    virtual int numberOfActiveTransfers(ConcurrencyLimitingQueueingStrategy* strategy) = 0;
    virtual void shouldDequeue(ConcurrencyLimitingQueueingStrategy* strategy) = 0;
};

} // namespace Transfer
} // namespace Brenmar
