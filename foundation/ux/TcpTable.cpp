/*
 * Finds the owner of one TCP connection by scanning the text of the kernel's socket tables.
 * searchTcpTables reads a table whole and hands it to tcpTableSocket, which splits it into rows
 * and columns, decodes both endpoints and compares them with the pair asked for. A row that cannot
 * be decoded, the heading among them, is skipped. Nothing is kept between calls, so each search
 * reads the tables afresh.
 */
#include "TcpTable.h"

#include <QFile>
#include <QHostAddress>
#include <QList>

#include <cstring>

namespace Ux {
namespace Net {

namespace {

const char* const TcpTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
// Columns of a row: "sl", local_address, rem_address, st, tx:rx queue, tr:when, retrnsmt, uid,
// timeout, inode.
constexpr qsizetype LocalColumn = 1;
constexpr qsizetype RemoteColumn = 2;
constexpr qsizetype StateColumn = 3;
constexpr qsizetype UidColumn = 7;
// The highest column in use, so one size check against it covers the others.
constexpr qsizetype InodeColumn = 9;
// The "st" of a time-wait remnant, in the table's hexadecimal.
constexpr QByteArrayView TimeWaitState = "06";

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// The kernel prints each 32-bit word of the address as the hexadecimal of its in-memory
// (network order) bytes read as a native integer, so copying the word back restores the bytes.
bool decodeAddress(QByteArrayView hex, QHostAddress* address)
{
    // Eight digits are an IPv4 address, 32 an IPv6 address.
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
    if (hex.size() == 8) {
        // This overload wants a number in host order, so the bytes are joined with the most
        // significant first: 7F 00 00 01 becomes 0x7F000001.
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

// An IPv4 connection on an IPv6 socket is listed as ::ffff:a.b.c.d, so mapped addresses are
// compared as IPv4.
bool sameEndpoint(const Endpoint& endpoint, const QHostAddress& address, quint16 port)
{
    return endpoint.port == port
        && endpoint.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

std::optional<PeerSocket> tcpTableSocket(QByteArrayView table, const QHostAddress& localAddress,
                                         quint16 localPort, const QHostAddress& remoteAddress,
                                         quint16 remotePort)
{
    const QList<QByteArray> rows = table.toByteArray().split('\n');
    for (const QByteArray& row : rows) {
        // Rows are padded with runs of spaces; folding them keeps the column numbers fixed.
        const QList<QByteArray> columns = row.simplified().split(' ');
        if (columns.size() <= InodeColumn)
            continue;
        Endpoint local;
        Endpoint remote;
        if (!decodeEndpoint(columns.at(LocalColumn), &local)
            || !decodeEndpoint(columns.at(RemoteColumn), &remote)
            || !sameEndpoint(local, localAddress, localPort)
            || !sameEndpoint(remote, remoteAddress, remotePort))
            continue;
        if (columns.at(StateColumn) == TimeWaitState)
            return std::nullopt;
        bool uidOk = false;
        bool inodeOk = false;
        PeerSocket found;
        found.uid = columns.at(UidColumn).toUInt(&uidOk, 10);
        found.inode = columns.at(InodeColumn).toULongLong(&inodeOk, 10);
        found.source = PeerSocket::TcpTable;
        // An unreadable number does not end the search; later rows are still tried.
        if (uidOk && inodeOk)
            return found;
    }
    return std::nullopt;
}

std::optional<PeerSocket> searchTcpTables(const QHostAddress& localAddress, quint16 localPort,
                                          const QHostAddress& remoteAddress, quint16 remotePort)
{
    for (const char* path : TcpTables) {
        QFile file(QString::fromLatin1(path));
        // A table may be absent, as tcp6 is without IPv6 support, so the other one still gets its
        // turn.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<PeerSocket> found = tcpTableSocket(
                file.readAll(), localAddress, localPort, remoteAddress, remotePort);
        if (found)
            return found;
    }
    return std::nullopt;
}

} // namespace Net
} // namespace Ux
