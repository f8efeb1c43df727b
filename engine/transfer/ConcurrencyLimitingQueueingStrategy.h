#pragma once

#include <transfer/IQueueingStrategy.h>

#include <QObject>

namespace Brenmar {
namespace Transfer {

class IConcurrencyLimitingQueueingStrategyDelegate;

// Lets a transfer start only while fewer than the limit are active. A new strategy has the
// limit 0, which keeps every transfer queued until the limit is set.
class ConcurrencyLimitingQueueingStrategy : public QObject, public IQueueingStrategy
{
public:
    ConcurrencyLimitingQueueingStrategy() = default;

    int concurrencyLimit() const { return _limit; }
    void setConcurrencyLimit(int limit) { _limit = limit; }
    void setDelegate(IConcurrencyLimitingQueueingStrategyDelegate* delegate) { _delegate = delegate; }

    bool processQueue() override;

private:
    int _limit = 0;
    IConcurrencyLimitingQueueingStrategyDelegate* _delegate = nullptr;
};

} // namespace Transfer
} // namespace Brenmar
