// The bodies of a page's resume, modify and activity requests, on a stopped transfer in a store
// of its own. The first byte picks the route; every body must be answered, and the transfer must
// stay in the list.

#include "AgentFuzzing.h"

#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>
#include <webapi/Transfers4HttpHandler.h>

#include <QPointer>

#include <cstdint>
#include <cstdlib>

namespace {

const QString AppId = QStringLiteral("app");
QString transferId;

// A stopped download of one file, as a start from a page leaves it after the user stopped it.
void addStoppedTransfer()
{
    const QVariantMap path{{QStringLiteral("source"), QStringLiteral("data/file.bin")}};
    const QVariantMap transferSpec{{QStringLiteral("direction"), QStringLiteral("receive")},
                                   {QStringLiteral("remote_host"), QStringLiteral("files.example")},
                                   {QStringLiteral("remote_user"), QStringLiteral("ann")},
                                   {QStringLiteral("remote_password"), QStringLiteral("pw")},
                                   {QStringLiteral("paths"), QVariantList{path}}};
    const QVariantMap item{
        {QStringLiteral("brenmar_skylet_settings"), QVariantMap{{QStringLiteral("app_id"), AppId}}},
        {QStringLiteral("transfer_spec"), transferSpec}};
    const QVariantMap spec{{QStringLiteral("transfer_specs"), QVariantList{item}}};
    Skylet::Transfers4HttpHandler handler;
    quint16 code = 0;
    QString error;
    const QList<QPointer<Skylet::Transfer>> transfers =
        handler.parseTransferSpecs(spec, &code, &error);
    if (transfers.isEmpty())
        std::abort();
    const QPointer<Skylet::Transfer> transfer = transfers.first();
    transfer->setStateFromString(QStringLiteral("stopped"));
    transferId = transfer->transferId();
    if (!Skylet::TheCreator::transferManager()->add(transfer, true, &code, &error))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AgentFuzzing::startApplication(argc, argv, true);
    AgentFuzzing::openStore();
    addStoppedTransfer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString body = AgentFuzzing::textOf(data + 1, size - 1);
    Skylet::Transfers4HttpHandler handler;
    bool answered = false;
    QObject::connect(&handler, &Skylet::Transfers4HttpHandler::sendResponse, &handler,
                     [&answered] { answered = true; });
    switch (data[0] % 3) {
    case 0: handler.resume(transferId, body); break;
    case 1: handler.modify(transferId, body); break;
    default: handler.activity(body); break;
    }
    if (!answered || !Skylet::TheCreator::transferManager()->contains(transferId))
        std::abort();
    AgentFuzzing::collectDeleted();
    return 0;
}
