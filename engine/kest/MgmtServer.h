#pragma once

#include "KestmgrServer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Bren {
namespace Kest {

namespace Mgr {
class KestmgrConnection;
class KestmgrMessage;
} // namespace Mgr

// The process-wide management server: one loopback port for every engine, each session handed
// to the object registered under the user string of its first message. The registered objects
// implement MgmtSessionReceiver.
class MgmtServer : public QObject
{
    Q_OBJECT
public:
    static MgmtServer* instance();
    // Listens on the first call in the process; later calls do nothing.
    static void ensureStarted();

    // Separate instances are for tests; the agent uses instance().
    MgmtServer();

    void listen();
    quint16 serverPort() const;

    // One entry per user string; a later registration replaces the earlier one. An object that
    // does not implement MgmtSessionReceiver is refused.
    void registerTransfer(const QString& userString, QPointer<QObject> transfer);
    // For a run whose engine never connected, so that the table does not grow.
    void unregisterTransfer(const QString& userString);
    // The same, only while the entry is still this object's: a later run under the same user
    // string keeps its registration.
    void unregisterTransfer(const QString& userString, const QObject* transfer);
    bool isRegistered(const QString& userString) const;

    Mgr::KestmgrServer* listener() { return &_listener; }

public Q_SLOTS:
    void onNewConnection(Bren::Kest::Mgr::KestmgrConnection* connection);
    void onMessageReceived(Bren::Kest::Mgr::KestmgrConnection* connection,
                           Bren::Kest::Mgr::KestmgrMessage* message);

private:
    using Registrations = QHash<QString, QPointer<QObject>>;

    Mgr::KestmgrServer _listener;
    Registrations _transfers;
};

} // namespace Kest
} // namespace Bren
