#pragma once

#include <ux/HandlerFactory.h>

namespace Skylet {

// Mounted on "/v4/skylet": a new agent-commands handler for every request.
class HttpHandlerFactory : public Ux::Net::Http::HandlerFactory
{
    Q_OBJECT

public:
    using Ux::Net::Http::HandlerFactory::HandlerFactory;

    Ux::Net::Http::IHandler* create() override;
};

} // namespace Skylet
