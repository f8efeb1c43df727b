/*
 * Carries messages over a TCP connection to a port on the loopback interface, with
 * kestmgmt_send_msg and kestmgmt_read_msg doing the framing. connectTo() must succeed first:
 * without a socket, send() returns false and receive() reports Closed. Outgoing and incoming
 * messages have separate buffers, so a send leaves the last received message in place for
 * command() and value().
 */
#include "MgmtChannel.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Standin {

namespace {

constexpr int ProtocolVersion = 2;

// The slot must hold KESTMGMT_VALUE_SIZE bytes. A longer value is cut to one byte less, and the
// extra byte copied at the end is the terminating zero that QByteArray keeps behind its data.
void copyValue(char* slot, QByteArray value)
{
    value.truncate(KESTMGMT_VALUE_SIZE - 1);
    for (char& c : value) {
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    }
    memcpy(slot, value.constData(), size_t(value.size()) + 1);
}

} // namespace

MgmtChannel::MgmtChannel()
    : _sending(std::make_unique<kestmgmt_args>())
    , _received(std::make_unique<kestmgmt_args>())
{
    kestmgmt_init_args(_received.get());
}

MgmtChannel::~MgmtChannel()
{
    if (_socket >= 0)
        ::close(_socket);
}

bool MgmtChannel::connectTo(quint16 port)
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_socket < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The poll in receive() only tells that something has arrived, so this timeout bounds the
    // reads that follow it. Only whole seconds are passed on: 10000 ms becomes 10 s.
    timeval timeout{ReadTimeoutMs / 1000, 0};
    setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(_socket);
        // Back to -1, so that isConnected() says no and the destructor does not close the same
        // descriptor number again.
        _socket = -1;
        return false;
    }
    return true;
}

bool MgmtChannel::send(int command, const Fields& fields)
{
    if (_socket < 0)
        return false;
    kestmgmt_init_args(_sending.get());
    _sending->version = ProtocolVersion;
    _sending->command = command;
    for (const auto& field : fields)
        copyValue(_sending->values[field.first], field.second);
    return kestmgmt_send_msg(_socket, _sending.get()) == KESTMGMT_WRITE_OK;
}

MgmtChannel::Result MgmtChannel::receive(int timeoutMs)
{
    if (_socket < 0)
        return Closed;
    pollfd ready{_socket, POLLIN, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, timeoutMs);
    while (polled < 0 && errno == EINTR);
    if (polled == 0)
        return Timeout;
    if (polled < 0)
        return Failed;
    switch (kestmgmt_read_msg(_socket, _received.get())) {
    case KESTMGMT_READ_OK:
        return Message;
    case KESTMGMT_READ_CLOSED:
        return Closed;
    case KESTMGMT_READ_FAILED:
        return Failed;
    default:
        // A refused message is dropped; the session goes on with the next one.
        return Timeout;
    }
}

void MgmtChannel::waitForClose(int timeoutMs)
{
    // One deadline covers the whole wait: each pass gets only the time left, so a dropped message
    // does not restart it.
    QDeadlineTimer deadline(timeoutMs);
    while (_socket >= 0 && !deadline.hasExpired()) {
        const Result result = receive(int(deadline.remainingTime()));
        if (result == Closed || result == Failed)
            break;
    }
}

} // namespace Standin
