// A stored transfer's data column: whatever blob decodes to a map must be applied to a transfer
// or refused, and the record of a transfer that took it must be taken again.

#include "AgentFuzzing.h"

#include <services/DatabaseManager.h>
#include <transfers/Transfer.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AgentFuzzing::startApplication(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says whether the record is checked whole, as the list's load does.
    if (size == 0)
        return 0;
    const QByteArray blob(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    bool ok = false;
    const QVariant value = Skylet::DatabaseManager::variantFromBlob(blob, &ok);
    if (!ok)
        return 0;
    const bool validate = data[0] & 1;
    Skylet::Transfer transfer;
    if (!transfer.deSerialize(value.toMap(), validate))
        return 0;
    QString error;
    transfer.validatePaths(&error);
    Skylet::Transfer again;
    if (!again.deSerialize(transfer.propertyMap(), false))
        std::abort();
    return 0;
}
