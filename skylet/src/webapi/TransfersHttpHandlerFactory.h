#pragma once

#include <ux/HandlerFactory.h>

namespace Skylet {

// Mounted on "/transfers": a new XML transfer request handler for every request.
class TransfersHttpHandlerFactory : public Ux::Net::Http::HandlerFactory
{
    Q_OBJECT

public:
    using Ux::Net::Http::HandlerFactory::HandlerFactory;

    Ux::Net::Http::IHandler* create() override;
};

} // namespace Skylet
