#pragma once

#include <kest/kestmgmt/kestmgmt.h>

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

namespace Standin {

// The engine's end of the management session: a loopback TCP connection that sends and reads
// whole messages through the procedural codec.
class MgmtChannel
{
public:
    enum Result { Message, Timeout, Closed, Failed };
    using Fields = QList<QPair<int, QByteArray>>;

    // How long a started message may take to arrive in full.
    static constexpr int ReadTimeoutMs = 10000;

    MgmtChannel();
    ~MgmtChannel();
    MgmtChannel(const MgmtChannel&) = delete;
    MgmtChannel& operator=(const MgmtChannel&) = delete;

    bool connectTo(quint16 port);
    bool isConnected() const { return _socket >= 0; }

    // Values holding line ends would break the framing; they are sent with blanks instead.
    bool send(int command, const Fields& fields);

    // Waits up to timeoutMs (0: only looks) for the next message, which message() then holds.
    Result receive(int timeoutMs);
    int command() const { return _received->command; }
    QByteArray value(int field) const { return QByteArray(_received->values[field]); }

    // Waits until the agent closes the connection, reading and dropping what it still sends.
    void waitForClose(int timeoutMs);

private:
    int _socket = -1;
    std::unique_ptr<kestmgmt_args> _sending;
    std::unique_ptr<kestmgmt_args> _received;
};

} // namespace Standin
