/*
 * Creates one handler per request, so requests share no handler state.
 */
#include "Transfers4HttpHandlerFactory.h"

#include "webapi/Transfers4HttpHandler.h"

namespace Skylet {

Ux::Net::Http::IHandler* Transfers4HttpHandlerFactory::create()
{
    return new Transfers4HttpHandler;
}

} // namespace Skylet
