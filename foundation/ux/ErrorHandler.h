#pragma once

#include "IHandler.h"

#include <QPointer>

namespace Ux {
namespace Net {
namespace Http {

// Serves what nothing else serves: once the request body is in, it closes the response, so the
// client gets the status set before (404, 403, 400, 500) as a head without a body.
class ErrorHandler : public IHandler
{
    Q_OBJECT
public:
    using IHandler::IHandler;

    void process(Ux::Net::Http::AbstractHttpRequest* request,
                 Ux::Net::Http::AbstractHttpResponse* response) override;
    void cancel() override;

private Q_SLOTS:
    void onComplete();

private:
    QPointer<AbstractHttpRequest> _request;
    QPointer<AbstractHttpResponse> _response;
};

} // namespace Http
} // namespace Net
} // namespace Ux
