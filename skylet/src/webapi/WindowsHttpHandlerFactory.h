#pragma once

#include <ux/HandlerFactory.h>

namespace Skylet {

// Mounted on "/windows" and on "/v4/windows": a new window-commands handler for every request.
class WindowsHttpHandlerFactory : public Ux::Net::Http::HandlerFactory
{
    Q_OBJECT

public:
    using Ux::Net::Http::HandlerFactory::HandlerFactory;

    Ux::Net::Http::IHandler* create() override;
};

} // namespace Skylet
