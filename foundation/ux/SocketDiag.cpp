#include "SocketDiag.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Ux {
namespace Net {

namespace {

// The kernel's TCP_NEW_SYN_RECV, a request that no socket holds yet; the C library's list of
// states stops before it.
constexpr quint8 NewSynReceivedState = 12;

struct Request
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// Room for the one answer of an exact query or of an empty dump, with any attributes the
// kernel adds; a cut answer would read as refused.
struct Answer
{
    alignas(nlmsghdr) char bytes[8192];
};

Request newRequest(quint8 family, quint16 flags)
{
    Request request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = flags;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// One netlink socket per thread, kept open: a query comes with every accepted connection, and
// making and releasing a socket each time costs more than the query itself.
class DiagSocket
{
public:
    DiagSocket() : _fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~DiagSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    int fd() const { return _fd; }
    quint32 nextSequence() { return ++_sequence; }

private:
    int _fd;
    quint32 _sequence = 0;
};

// Sends one request and takes the first message of its answer, which the kernel queues before
// sendto returns; none when netlink refuses us. The sequence number tells our answer from what
// an earlier query left unread.
const nlmsghdr* exchange(Request request, Answer* answer)
{
    thread_local DiagSocket diag;
    if (diag.fd() < 0)
        return nullptr;
    request.header.nlmsg_seq = diag.nextSequence();
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.fd(), &request, sizeof request, 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof request))
        return nullptr;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer->bytes);
    for (;;) {
        const ssize_t size = ::recv(diag.fd(), answer->bytes, sizeof answer->bytes, MSG_DONTWAIT);
        if (size < ssize_t(sizeof(nlmsghdr)) || header->nlmsg_len < sizeof(nlmsghdr)
            || header->nlmsg_len > size_t(size))
            return nullptr;
        if (header->nlmsg_seq == request.header.nlmsg_seq)
            return header;
    }
}

bool carries(const nlmsghdr* header, size_t payload)
{
    return header->nlmsg_len >= NLMSG_LENGTH(payload);
}

// An exact query answers ENOENT both for a socket that is gone and for a kernel without TCP
// diagnostics. A dump that asks for no state at all tells the two apart; asked once a process.
bool tcpDiagnosticsAvailable()
{
    static const bool available = [] {
        const Request request = newRequest(AF_INET, NLM_F_REQUEST | NLM_F_DUMP);
        Answer answer;
        const nlmsghdr* header = exchange(request, &answer);
        if (!header || header->nlmsg_type != NLMSG_DONE)
            return false;
        int status = 0;
        if (carries(header, sizeof status))
            std::memcpy(&status, NLMSG_DATA(header), sizeof status);
        return status == 0;
    }();
    return available;
}

// The query's address family and the two addresses in network order. IPv4 and v4-mapped
// addresses are asked as IPv4: the kernel keeps both kinds of socket in the same table.
bool encodeAddresses(const QHostAddress& local, const QHostAddress& remote, Request* request)
{
    bool localIsV4 = false;
    bool remoteIsV4 = false;
    const quint32 local4 = local.toIPv4Address(&localIsV4);
    const quint32 remote4 = remote.toIPv4Address(&remoteIsV4);
    inet_diag_sockid& id = request->body.id;
    if (localIsV4 && remoteIsV4) {
        request->body.sdiag_family = AF_INET;
        id.idiag_src[0] = htonl(local4);
        id.idiag_dst[0] = htonl(remote4);
        return true;
    }
    if (localIsV4 || remoteIsV4 || local.protocol() != QAbstractSocket::IPv6Protocol
        || remote.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    request->body.sdiag_family = AF_INET6;
    const Q_IPV6ADDR local6 = local.toIPv6Address();
    const Q_IPV6ADDR remote6 = remote.toIPv6Address();
    std::memcpy(id.idiag_src, local6.c, sizeof local6.c);
    std::memcpy(id.idiag_dst, remote6.c, sizeof remote6.c);
    return true;
}

} // namespace

SocketDiagStatus querySocketDiag(const QHostAddress& localAddress, quint16 localPort,
                                 const QHostAddress& remoteAddress, quint16 remotePort,
                                 PeerSocket* found)
{
    // Without NLM_F_DUMP the kernel looks the four-tuple up in its hash: no walk of all sockets.
    Request request = newRequest(AF_INET, NLM_F_REQUEST);
    if (!encodeAddresses(localAddress, remoteAddress, &request))
        return SocketDiagStatus::NotFound;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(localPort);
    request.body.id.idiag_dport = htons(remotePort);
    Answer answer;
    const nlmsghdr* header = exchange(request, &answer);
    if (!header)
        return SocketDiagStatus::Refused;
    if (header->nlmsg_type == NLMSG_ERROR && carries(header, sizeof(nlmsgerr))) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return error->error == -ENOENT && tcpDiagnosticsAvailable() ? SocketDiagStatus::NotFound
                                                                    : SocketDiagStatus::Refused;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || !carries(header, sizeof(inet_diag_msg)))
        return SocketDiagStatus::Refused;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (socket->idiag_state == TCP_TIME_WAIT || socket->idiag_state == NewSynReceivedState)
        return SocketDiagStatus::NotFound;
    found->uid = socket->idiag_uid;
    found->inode = socket->idiag_inode;
    found->source = PeerSocket::SocketDiagnostics;
    return SocketDiagStatus::Found;
}

} // namespace Net
} // namespace Ux
