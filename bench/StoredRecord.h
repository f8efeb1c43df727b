#pragma once

#include <transfers/Transfer.h>
#include <transfers/TransferPropertyMap.h>

#include <QUuid>

namespace Bench {

// A whole record as the agent stores it, from a transfer built as the web interface builds one.
inline Skylet::TransferPropertyMap storedRecord()
{
    namespace Key = Skylet::TransferKeys;
    QVariantList paths;
    for (int p = 0; p < 3; ++p)
        paths << QVariantMap{{"source", QString("/data/projects/run/part-%1.bin").arg(p)},
                             {"destination", QString("incoming/part-%1.bin").arg(p)}};
    const QVariantMap tags{{"brenmar", QVariantMap{{"usage_id", "bench"}}},
                           {"project", QVariantMap{{"name", "nightly"}, {"batch", "42"}}}};
    const QVariantMap input{
        {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"transfer_spec", QVariantMap{{"remote_host", "files.example.com"},
                                      {"direction", "receive"},
                                      {"tags", tags},
                                      {"target_rate_kbps", "100000"}}},
        {"brenmar_skylet_settings", QVariantMap{{"allow_dialogs", "no"}}}};
    Skylet::Transfer transfer;
    transfer.deSerialize({{Key::TRANSFER_ID, "template"},
                          {Key::APP_ID, "app"},
                          {Key::API_VERSION, "4"},
                          {Key::OPERATION, "pull"},
                          {Key::HOST, "files.example.com"},
                          {Key::HOST_USER, "ann"},
                          {Key::HOST_PASSWORD, "secret"},
                          {Key::ALLOW_DIALOGS, false},
                          {Key::USE_ABSOLUTE_DESTINATION_PATH, true},
                          {Key::DESTINATION_ROOT, "/home/ann/Downloads"},
                          {Key::TARGET_RATE, qulonglong(100000000)},
                          {Key::MINIMUM_RATE, qulonglong(1000000)},
                          {Key::POLICY, "fair"},
                          {Key::PATHS, paths}},
                         false);
    transfer.setTransferInputMap(input);
    return transfer.propertyMap();
}

} // namespace Bench
