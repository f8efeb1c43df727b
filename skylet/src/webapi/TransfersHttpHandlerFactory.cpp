/*
 * Hands its caller a fresh handler, so no parsed request carries over.
 */
#include "TransfersHttpHandlerFactory.h"

#include "webapi/TransfersHttpHandler.h"

namespace Skylet {

Ux::Net::Http::IHandler* TransfersHttpHandlerFactory::create()
{
    return new TransfersHttpHandler;
}

} // namespace Skylet
