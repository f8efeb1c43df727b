/*
 * Hands its caller a fresh handler for one window command.
 */
#include "WindowsHttpHandlerFactory.h"

#include "webapi/WindowsHttpHandler.h"

namespace Skylet {

Ux::Net::Http::IHandler* WindowsHttpHandlerFactory::create()
{
    return new WindowsHttpHandler;
}

} // namespace Skylet
