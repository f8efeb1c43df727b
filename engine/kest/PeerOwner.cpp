/*
 * Finds the user id behind the other end of a TCP connection on the same machine by looking the
 * connection up in the kernel's text tables. peerOwner reads each table whole and passes it on
 * with the two endpoints swapped; tcpSocketOwner then splits it into rows, decodes both endpoints
 * of a row and compares them with the ones asked for. Nothing is kept between calls, so the answer
 * holds for the moment of the read.
 */
#include "PeerOwner.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

#include <cstring>

namespace Bren {
namespace Kest {
namespace Mgr {

namespace {

const char* const TcpTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
// Columns of a row: "sl", local_address, rem_address, st, tx:rx queue, tr:when, retrnsmt, uid.
constexpr qsizetype LocalColumn = 1;
constexpr qsizetype RemoteColumn = 2;
constexpr qsizetype UidColumn = 7;

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// The kernel prints each 32-bit word of the address as the hexadecimal of its in-memory
// (network order) bytes read as a native integer, so copying the word back restores the bytes.
bool decodeAddress(QByteArrayView hex, QHostAddress* address)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    quint8 bytes[16];
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.sliced(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    // On a little-endian machine "0100007F" parses to 0x0100007F, whose bytes in memory are 7F 00
    // 00 01, so 127.0.0.1. setAddress takes the IPv4 form in host order, hence the shifts.
    if (hex.size() == 8) {
        address->setAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16
                            | quint32(bytes[2]) << 8 | quint32(bytes[3]));
    } else {
        address->setAddress(bytes);
    }
    return true;
}

bool decodeEndpoint(QByteArrayView text, Endpoint* endpoint)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    const uint port = text.sliced(colon + 1).toUInt(&ok, 16);
    if (!ok || port > 0xFFFF || !decodeAddress(text.first(colon), &endpoint->address))
        return false;
    endpoint->port = quint16(port);
    return true;
}

bool sameEndpoint(const Endpoint& endpoint, const QHostAddress& address, quint16 port)
{
    return endpoint.port == port
        && endpoint.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

std::optional<uint> tcpSocketOwner(QByteArrayView table, const QHostAddress& localAddress,
                                   quint16 localPort, const QHostAddress& remoteAddress,
                                   quint16 remotePort)
{
    const QList<QByteArray> rows = table.toByteArray().split('\n');
    for (const QByteArray& row : rows) {
        const QList<QByteArray> columns = row.simplified().split(' ');
        // The text after the last line feed is an empty row and stops here; the heading row is
        // long enough but fails below, as its "local_address" has no colon.
        if (columns.size() <= UidColumn)
            continue;
        Endpoint local;
        Endpoint remote;
        if (!decodeEndpoint(columns.at(LocalColumn), &local)
            || !decodeEndpoint(columns.at(RemoteColumn), &remote)
            || !sameEndpoint(local, localAddress, localPort)
            || !sameEndpoint(remote, remoteAddress, remotePort))
            continue;
        bool ok = false;
        const uint uid = columns.at(UidColumn).toUInt(&ok, 10);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> peerOwner(const QTcpSocket& socket)
{
    for (const char* path : TcpTables) {
        QFile file(QString::fromLatin1(path));
        // A table that cannot be opened, such as tcp6 on a kernel without IPv6, does not end the
        // search.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<uint> owner =
                tcpSocketOwner(file.readAll(), socket.peerAddress(), socket.peerPort(),
                               socket.localAddress(), socket.localPort());
        if (owner)
            return owner;
    }
    return std::nullopt;
}

} // namespace Mgr
} // namespace Kest
} // namespace Bren
