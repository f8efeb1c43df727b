/*
 * Routes each engine session to the transfer that waits for it. A transfer is registered under a
 * user string; when a session's first message arrives, that string selects the entry, the receiver
 * confirms that the engine is its own, and the entry is removed before the connection is handed
 * over. Sessions that match no usable entry are closed with a warning. The table holds guarded
 * pointers, so a transfer may be destroyed while still registered.
 */
#include "MgmtServer.h"

#include "KestmgrConnection.h"
#include "KestmgrMessage.h"
#include "KestmgrVocabulary.h"
#include "MgmtSessionReceiver.h"

#include <ux/Logger.h>

namespace Bren {
namespace Kest {

namespace {

bool started = false;

const QString UnexpectedSession =
        QStringLiteral("Unexpected session connected to KEST management.");

void closeUnrouted(Mgr::KestmgrConnection* connection, const QString& warning)
{
    Ux::Core::Logger::instance()->warning(warning);
    // Nothing is deleted here: KestmgrServer drops the connection and schedules its deletion when
    // the disconnection is reported.
    connection->close();
}

} // namespace

MgmtServer* MgmtServer::instance()
{
    // Created on first use and never deleted, so it takes no part in the destruction of statics at
    // exit.
    static MgmtServer* const server = new MgmtServer;
    return server;
}

void MgmtServer::ensureStarted()
{
    if (started)
        return;
    instance()->listen();
    // Set whatever listen() achieved, so the port is tried once per process; after a failure
    // serverPort() stays 0.
    started = true;
}

MgmtServer::MgmtServer()
{
    connect(&_listener, &Mgr::KestmgrServer::newConnection, this, &MgmtServer::onNewConnection);
}

// Port 0 lets the system pick a free port, so the number is known only afterwards, through
// serverPort().
void MgmtServer::listen()
{
    // Without a port no engine can report, and every engine transfer fails its start: this is
    // the one line that says why.
    if (!_listener.listen(QHostAddress::LocalHost, 0)) {
        Ux::Core::error(QStringLiteral(
                "KEST management server is not listening: engines cannot report to the agent."));
        return;
    }
    Ux::Core::info(QStringLiteral("KEST management server listening on port %1.")
                           .arg(_listener.serverPort()));
}

quint16 MgmtServer::serverPort() const
{
    return _listener.serverPort();
}

void MgmtServer::registerTransfer(const QString& userString, QPointer<QObject> transfer)
{
    // The cast of a null pointer gives null, so an object already destroyed is refused too.
    if (!qobject_cast<MgmtSessionReceiver*>(transfer.data())) {
        Ux::Core::error(QStringLiteral("MgmtServer::registerTransfer(): the object cannot take a "
                                       "KEST management session over."));
        return;
    }
    // Entries whose object has been destroyed are swept out at each registration; until then
    // isRegistered() still reports them.
    _transfers.removeIf([](Registrations::iterator entry) { return entry.value().isNull(); });
    _transfers.insert(userString, transfer);
}

void MgmtServer::unregisterTransfer(const QString& userString)
{
    _transfers.remove(userString);
}

void MgmtServer::unregisterTransfer(const QString& userString, const QObject* transfer)
{
    // If run 1 and then run 2 register under "x", the entry points to run 2, and a late call for
    // run 1 removes nothing.
    const auto it = _transfers.find(userString);
    if (it != _transfers.end() && it.value().data() == transfer)
        _transfers.erase(it);
}

bool MgmtServer::isRegistered(const QString& userString) const
{
    return _transfers.contains(userString);
}

void MgmtServer::onNewConnection(Mgr::KestmgrConnection* connection)
{
    connect(connection, &Mgr::KestmgrConnection::messageReceived, this,
            &MgmtServer::onMessageReceived);
}

void MgmtServer::onMessageReceived(Mgr::KestmgrConnection* connection,
                                   Mgr::KestmgrMessage* message)
{
    // Only the first message of a session is ours, whatever becomes of it.
    connection->disconnect(this);
    const QString userString = message->value(Mgr::FIELD_USERSTR);
    const auto it = _transfers.find(userString);
    if (it == _transfers.end()) {
        closeUnrouted(connection, UnexpectedSession);
        return;
    }
    auto* receiver = qobject_cast<MgmtSessionReceiver*>(it.value().data());
    // Another process repeating the user string leaves the registration to the run's own engine.
    if (receiver && !receiver->isOwnEngine(*connection)) {
        closeUnrouted(connection, UnexpectedSession);
        return;
    }
    // One registration takes one session: a second one with the same string finds no entry.
    // Erasing before the handover also keeps the iterator from being used after the receiver's
    // code has run, which may change the table.
    _transfers.erase(it);
    if (!receiver) {
        closeUnrouted(connection, QStringLiteral("Expected transfer was invalidated before "
                                                 "connecting to KEST management."));
        return;
    }
    // The message lives only until the signal returns, so the receiver must take what it needs
    // from it during this call. The connection outlasts the call but can be deleted on
    // disconnection, hence the guarded pointer.
    receiver->attachMgmtConnection(QPointer<Mgr::KestmgrConnection>(connection), message);
}

} // namespace Kest
} // namespace Bren
