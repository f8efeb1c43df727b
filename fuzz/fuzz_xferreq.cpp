// A page's XML transfer request: any body must be read to a request or refused, a request's
// engine URLs split into a transfer or none, and the body be fit for a log line.

#include "AgentFuzzing.h"

#include <transfers/Transfer.h>
#include <webapi/TransfersHttpHandler.h>
#include <webapi/Xferreq.h>

#include <QPointer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AgentFuzzing::startApplication(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = AgentFuzzing::textOf(data, size);
    Skylet::TransfersHttpHandler handler;
    Skylet::TransfersHttpHandler::loggedBody(body);
    if (!handler.parse(body))
        return 0;
    const Skylet::Xferreq* request = handler.request();
    if (!request)
        std::abort();
    const QPointer<Skylet::Transfer> transfer =
        handler.createTransfer(request->sources(), request->destination(), request->params());
    if (transfer) {
        QString error;
        transfer->validatePaths(&error);
        transfer->disconnectAll();
        transfer->deleteLater();
    }
    AgentFuzzing::collectDeleted();
    return 0;
}
