#pragma once

#include <QString>

namespace Brenmar {
namespace Transfer {

// Strategies are chosen by text. Note "Queueing" before the "=" and "Queuing" after it.
inline const QString NoQueueingStrategyIdentifier =
    QStringLiteral("com.brenmar.QueueingStrategy=NoQueuingStrategy");
inline const QString ConcurrencyLimitingQueueingStrategyIdentifier =
    QStringLiteral("com.brenmar.QueueingStrategy=ConcurrencyLimitingQueuingStrategy");

class IQueueingStrategy
{
public:
    virtual ~IQueueingStrategy() = default;

    // Starts at most one queued transfer through the delegate; true when the queue must wait.
    virtual bool processQueue() = 0;
};

} // namespace Transfer
} // namespace Brenmar
