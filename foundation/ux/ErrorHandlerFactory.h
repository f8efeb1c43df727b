#pragma once

#include "HandlerFactory.h"

namespace Ux {
namespace Net {
namespace Http {

class ErrorHandlerFactory : public HandlerFactory
{
    Q_OBJECT
public:
    using HandlerFactory::HandlerFactory;

    IHandler* create() override;
};

} // namespace Http
} // namespace Net
} // namespace Ux
