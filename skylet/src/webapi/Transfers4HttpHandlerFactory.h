#pragma once

#include <ux/HandlerFactory.h>

namespace Skylet {

// Mounted on "/v4/transfers": a new JSON transfers API handler for every request.
class Transfers4HttpHandlerFactory : public Ux::Net::Http::HandlerFactory
{
    Q_OBJECT

public:
    using Ux::Net::Http::HandlerFactory::HandlerFactory;

    Ux::Net::Http::IHandler* create() override;
};

} // namespace Skylet
