#pragma once

#include <services/DatabaseManager.h>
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

// Stores the record as row number row of a store the agent wrote: a fresh id, the application,
// the state and the row's token. Returns the id, or an empty text when the write failed.
inline QString storeRow(Skylet::DatabaseManager* database, Skylet::TransferPropertyMap record,
                        int row, const QString& app, const QString& status, quint64 now)
{
    namespace Key = Skylet::TransferKeys;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record[Key::TRANSFER_ID] = id;
    record[Key::APP_ID] = app;
    record[Key::STATUS] = status;
    record[Key::ITERATION_TOKEN] = qulonglong(row + 1);
    return database->insertOrReplaceTransfer(id, app, status, record, now + row, now + row)
               ? id
               : QString();
}

} // namespace Bench
