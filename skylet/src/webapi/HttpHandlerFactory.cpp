/*
 * Hands the embedded server a fresh HttpHandler, whose state serves one request.
 */
#include "HttpHandlerFactory.h"

#include "webapi/HttpHandler.h"

namespace Skylet {

Ux::Net::Http::IHandler* HttpHandlerFactory::create()
{
    return new HttpHandler;
}

} // namespace Skylet
