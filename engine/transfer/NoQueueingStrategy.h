#pragma once

#include <transfer/IQueueingStrategy.h>

#include <QObject>

namespace Brenmar {
namespace Transfer {

class INoQueueingStrategyDelegate;

// Lets every transfer start at once.
class NoQueueingStrategy : public QObject, public IQueueingStrategy
{
public:
    NoQueueingStrategy() = default;

    void setDelegate(INoQueueingStrategyDelegate* delegate) { _delegate = delegate; }

    bool processQueue() override;

private:
    INoQueueingStrategyDelegate* _delegate = nullptr;
};

} // namespace Transfer
} // namespace Brenmar
