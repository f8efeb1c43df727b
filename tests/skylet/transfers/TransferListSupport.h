#pragma once

#include "../SkyletTestSupport.h"

#include <services/DatabaseManager.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <transfer/TransferManager.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace SkyletTest {

inline QString newTransferId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A transfer as the JSON interface hands it to admission, one that passes every step of it:
// API version 4, password authentication with user and password, no dialogs, a download into
// an absolute folder from a host that asks for no passphrase. The HTTP fallback keeps a queued
// transfer from testing its login, which the admission tests cover.
inline Skylet::TransferPropertyMap requestMap(const QString& id, const QString& appId,
                                              const QString& destination = QStringLiteral("/tmp"))
{
    return {{"transfer_id", id},
            {"app_id", appId},
            {"api_version", "4"},
            {"operation", "pull"},
            {"host", "127.0.0.1"},
            {"host_user", "ann"},
            {"host_password", "pw"},
            {"allow_dialogs", false},
            {"http_fallback", true},
            {"use_absolute_destination_path", true},
            {"destination_root", destination},
            {"paths", QVariantList{QVariantMap{{"source", "/data/file.bin"}}}}};
}

// A new transfer built from that request; null when the request does not make one.
inline QPointer<Skylet::Transfer> newTransfer(const QString& appId,
                                              const QString& id = newTransferId())
{
    auto* transfer = new Skylet::Transfer();
    if (!transfer->deSerialize(requestMap(id, appId), true)) {
        delete transfer;
        return nullptr;
    }
    return transfer;
}

// The record the agent stores for a transfer of that application in that state.
inline QVariantMap storedRecord(const QString& id, const QString& appId, int state,
                                quint64 token = 0)
{
    Skylet::Transfer transfer;
    transfer.deSerialize(requestMap(id, appId), true);
    transfer.setState(state, false);
    transfer.setIterationToken(token);
    return transfer.propertyMap();
}

// One row of the transfer table as the agent writes it.
inline bool storeRow(const QString& id, const QString& appId, const QString& status,
                     const QVariantMap& data, quint64 added = 1000, quint64 modified = 2000)
{
    return Skylet::TheCreator::databaseManager()->insertOrReplaceTransfer(id, appId, status, data,
                                                                          added, modified);
}

// The framework keeps every transfer queued: nothing starts an engine.
inline void holdEveryTransferQueued()
{
    Brenmar::Transfer::TransferManager* framework = Brenmar::Transfer::TransferManager::instance();
    framework->setQueueing(true);
    framework->setConcurrencyLimit(0);
}

// The status and record of one stored row; the status is null when there is no such row.
struct StoredRow
{
    QString status;
    QVariantMap data;
    QByteArray blob;
};

inline StoredRow storedRow(const QString& path, const QString& id)
{
    SqlFile file(path);
    StoredRow row;
    row.status = file.scalar("select status from transfer where id = ?", {id}).toString();
    row.blob = file.scalar("select data from transfer where id = ?", {id}).toByteArray();
    row.data = Skylet::DatabaseManager::variantFromBlob(row.blob).toMap();
    return row;
}

inline int storedRows(const QString& path)
{
    SqlFile file(path);
    return file.scalar("select count(*) from transfer").toInt();
}

// Makes the transfer table refuse every delete, as a database that cannot write would.
inline bool refuseDeletes(const QString& path, bool refuse)
{
    SqlFile file(path);
    return refuse ? file.exec("create trigger refuse_deletes before delete on transfer "
                              "begin select raise(abort, 'deletes refused'); end")
                  : file.exec("drop trigger refuse_deletes");
}

// Makes the transfer table refuse every insert and update, as a full disk would.
inline bool refuseWrites(const QString& path, bool refuse)
{
    SqlFile file(path);
    if (!refuse)
        return file.exec("drop trigger refuse_inserts") && file.exec("drop trigger refuse_updates");
    return file.exec("create trigger refuse_inserts before insert on transfer "
                     "begin select raise(abort, 'database or disk is full'); end")
        && file.exec("create trigger refuse_updates before update on transfer "
                     "begin select raise(abort, 'database or disk is full'); end");
}

} // namespace SkyletTest
