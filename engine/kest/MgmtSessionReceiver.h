#pragma once

#include <QObject>
#include <QPointer>

namespace Bren {
namespace Kest {

namespace Mgr {
class KestmgrConnection;
class KestmgrMessage;
} // namespace Mgr

// What the management server needs of an object registered for a session: a QObject that also
// implements this interface (declared with Q_INTERFACES) so the server can find it through
// qobject_cast and notice its destruction through a QPointer.
class MgmtSessionReceiver
{
public:
    virtual ~MgmtSessionReceiver() = default;

    // Takes the session over: handles the first message during the call (it is deleted when
    // the call returns) and connects the connection's signals to itself.
    virtual void attachMgmtConnection(QPointer<Bren::Kest::Mgr::KestmgrConnection> connection,
                                      Bren::Kest::Mgr::KestmgrMessage* first) = 0;

    // Whether the session comes from the engine process this object started. Any process of
    // our user can repeat a user string it read on a command line, and an engine of an earlier
    // run under the same string may still speak; the server hands over only the own engine's.
    virtual bool isOwnEngine(const Bren::Kest::Mgr::KestmgrConnection& connection) const = 0;
};

} // namespace Kest
} // namespace Bren

#define BrenKestMgmtSessionReceiver_iid "Bren.Kest.MgmtSessionReceiver"
Q_DECLARE_INTERFACE(Bren::Kest::MgmtSessionReceiver, BrenKestMgmtSessionReceiver_iid)
