// A page's start request as JSON: the mapping of its first transfer specification, with the rate
// members, must end in a transfer or a refusal with a code and a reason, and a transfer's record
// must be one a transfer takes again.

#include "AgentFuzzing.h"

#include <transfers/Transfer.h>
#include <webapi/Transfers4HttpHandler.h>

#include <bren/Json.h>

#include <QPointer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AgentFuzzing::startApplication(argc, argv, true);
    return 0;
}

namespace {

void checkRecord(Skylet::Transfer* transfer)
{
    Skylet::Transfer copy;
    if (!copy.deSerialize(transfer->propertyMap(), false))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool decoded = false;
    const QVariantMap request =
        Bren::Json::decode(AgentFuzzing::textOf(data, size), decoded).toMap();
    if (!decoded)
        return 0;
    Skylet::Transfers4HttpHandler handler;
    quint16 code = 0;
    QString error;
    const QList<QPointer<Skylet::Transfer>> transfers =
        handler.parseTransferSpecs(request, &code, &error);
    if (transfers.isEmpty() == (code == 200) || (transfers.isEmpty() && error.isEmpty()))
        std::abort();
    for (const QPointer<Skylet::Transfer>& transfer : transfers) {
        checkRecord(transfer);
        transfer->disconnectAll();
        transfer->deleteLater();
    }

    // The rate members alone, as a modify request gives them.
    QVariantMap rates;
    code = 0;
    error.clear();
    if (!handler.parseRates(request, &rates, &code, &error) && (code == 200 || error.isEmpty()))
        std::abort();
    AgentFuzzing::collectDeleted();
    return 0;
}
