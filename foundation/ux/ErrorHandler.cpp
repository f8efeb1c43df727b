#include "ErrorHandler.h"

#include "AbstractHttpRequest.h"
#include "AbstractHttpResponse.h"
#include "HttpLog.h"

#include <ux/Logger.h>

namespace Ux {
namespace Net {
namespace Http {

void ErrorHandler::process(AbstractHttpRequest* request, AbstractHttpResponse* response)
{
    Core::logTrace(LogCategory, QStringLiteral("ErrorHandler::process()"));
    _request = request;
    _response = response;
    connect(request, &AbstractHttpRequest::complete, this, &ErrorHandler::onComplete);
    // A request that failed never completes; its answer cannot wait for the body.
    if (request->isComplete() || !request->isValid())
        onComplete();
}

void ErrorHandler::onComplete()
{
    Core::logTrace(LogCategory, QStringLiteral("ErrorHandler::onComplete()"));
    if (_request && _response)
        _response->close();
}

void ErrorHandler::cancel()
{
    Core::logTrace(LogCategory, QStringLiteral("ErrorHandler::cancel()"));
    _request = nullptr;
    _response = nullptr;
}

} // namespace Http
} // namespace Net
} // namespace Ux
