/*
 * Checks how the process at the other end of a local TCP connection is identified by user id and
 * socket inode. The table parser is fed a fixed text; the remaining tests open real loopback
 * connections within this process, so both ends are known and the results can be compared with its
 * own /proc/self/fd links and effective user id. Lookups run in automatic mode, expected to answer
 * from netlink socket diagnostics, and in a mode limited to the kernel's TCP tables. Closed, reset
 * and unconnected sockets cover the cases without a living peer.
 */
#include "TestMain.h"

#include <ux/PeerSocket.h>
#include <ux/ProcessSockets.h>
#include <ux/SocketDiag.h>
#include <ux/TcpTable.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Ux::Net;

// Lets QTest::addColumn and QFETCH carry these enums in the data tables.
Q_DECLARE_METATYPE(Ux::Net::PeerLookup)
Q_DECLARE_METATYPE(Ux::Net::PeerSocket::Source)

namespace {

// Rows as a little-endian kernel prints them: 127.0.0.1 is 0100007F, ports 5555 and 40000 are
// 15B3 and 9C40.
const QByteArray Table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:15B3 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0   "
        "     0 1111 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:15B3 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0   "
        "     0 2222 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:9C40 0100007F:15B3 01 00000000:00000000 00:00000000 00000000  1000   "
        "     0 3333 1 0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:ZZZZ 0100007F:15B3 01 00000000:00000000 00:00000000 00000000  2000\n"
        "   4: 0100007F:9C42\n"
        "   5: 0100007F:9C45 0100007F:15B3 06 00000000:00000000 03:0000176F 00000000     0   "
        "     0 0 3 0000000000000000\n"
        "   6: 0100007F:9C46 0100007F:15B3 05 00000000:00000000 03:0000176F 00000000  1000   "
        "     0 0 2 0000000000000000 20 4 30 10 -1\n"
        "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:15B3 01 "
        "00000000:00000000 00:00000000 00000000  1001        0 4444 1\n"
        "   1: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:15B3 01 "
        "00000000:00000000 00:00000000 00000000  1002        0 5555 1\n";

// The inode of the socket behind one of our own descriptors, from its /proc/self/fd link.
quint64 socketInode(const QTcpSocket& socket)
{
    // The link target comes back as an absolute path ending in "socket:[3333]", so only the last
    // component is kept.
    const QString link = QFile::symLinkTarget(
            QStringLiteral("/proc/self/fd/%1").arg(socket.socketDescriptor()));
    const QString text = QFileInfo(link).fileName();
    if (!text.startsWith(QLatin1String("socket:[")) || !text.endsWith(QLatin1Char(']')))
        return 0;
    // Cuts 8 characters of "socket:[" and the closing bracket: "socket:[3333]" has 13 characters,
    // and mid(8, 4) gives 3333. Zero stands for failure, which callers have to check.
    return text.mid(8, text.size() - 9).toULongLong();
}

// Tells whether a diagnostics socket can be opened at all; some environments refuse it, and tests
// that depend on it then skip that part.
bool socketDiagnosticsOpen()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// One loopback connection: the client's socket and the one the server accepted.
struct Connection
{
    // Owns the accepted socket as its QObject parent, so the raw pointer below is never deleted by
    // hand and is valid only as long as this server.
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket* accepted = nullptr;

    bool open(const QHostAddress& listenOn, const QHostAddress& connectTo)
    {
        // Port 0 lets the system choose a free port, which serverPort() then reports to the
        // client.
        if (!server.listen(listenOn, 0))
            return false;
        client.connectToHost(connectTo, server.serverPort());
        // The blocking waits make this work without an event loop. On any failure accepted stays
        // null.
        if (!client.waitForConnected(5000) || !server.waitForNewConnection(5000))
            return false;
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
};

} // namespace

class TestPeerSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableRows_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("inode");
        // Addresses are given from the view of the socket being looked for: local is its own end.
        // An owner of -1 with inode 0 stands for no match.
        QTest::newRow("client row") << "127.0.0.1" << 40000 << "127.0.0.1" << 5555 << 1000 << 3333;
        // The listening row has the same local port 5555 but no remote end, so the match has to
        // compare both ends to reach inode 2222. Its owner 0 is a real user id, not a missing one.
        QTest::newRow("accepted row") << "127.0.0.1" << 5555 << "127.0.0.1" << 40000 << 0 << 2222;
        QTest::newRow("other port") << "127.0.0.1" << 40004 << "127.0.0.1" << 5555 << -1 << 0;
        QTest::newRow("other remote") << "127.0.0.2" << 40000 << "127.0.0.1" << 5555 << -1 << 0;
        // If the unreadable port ZZZZ were taken as 0, this lookup would match that row and return
        // user 2000.
        QTest::newRow("bad port skipped") << "127.0.0.1" << 0 << "127.0.0.1" << 5555 << -1 << 0;
        // Port 40002 is 9C42, the row that ends after its local address. Searching for an all-zero
        // remote end would hit it if the missing fields were read as zeros.
        QTest::newRow("short row skipped") << "127.0.0.1" << 40002 << "0.0.0.0" << 0 << -1 << 0;
        // Row 9C45 is in state 06 and shows uid 0. Returning it would attribute the connection to
        // root, so no result is expected.
        QTest::newRow("time-wait has no owner")
                << "127.0.0.1" << 40005 << "127.0.0.1" << 5555 << -1 << 0;
        // Row 9C46 in state 05 also has inode 0 but still carries the user id 1000, so it does
        // count as found.
        QTest::newRow("closed by its owner")
                << "127.0.0.1" << 40006 << "127.0.0.1" << 5555 << 1000 << 0;
        QTest::newRow("v4-mapped") << "127.0.0.1" << 40001 << "127.0.0.1" << 5555 << 1001 << 4444;
        QTest::newRow("v6 loopback") << "::1" << 40003 << "::1" << 5555 << 1002 << 5555;
    }

    void tableRows()
    {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the fixture is a little-endian kernel's table");
        QFETCH(QString, local);
        QFETCH(int, localPort);
        QFETCH(QString, remote);
        QFETCH(int, remotePort);
        QFETCH(int, owner);
        QFETCH(int, inode);
        const std::optional<PeerSocket> found =
                tcpTableSocket(Table, QHostAddress(local), quint16(localPort),
                               QHostAddress(remote), quint16(remotePort));
        // Flattens the optional so that "not found" (-1) stays distinct from a socket owned by
        // user 0.
        QCOMPARE(found ? int(found->uid) : -1, owner);
        QCOMPARE(found ? int(found->inode) : 0, inode);
        QVERIFY(!found || found->source == PeerSocket::TcpTable);
    }

    void realLoopbackPeer_data()
    {
        QTest::addColumn<QHostAddress>("listenOn");
        QTest::addColumn<QHostAddress>("connectTo");
        QTest::addColumn<PeerLookup>("lookup");
        QTest::addColumn<PeerSocket::Source>("source");
        const QHostAddress v4(QHostAddress::LocalHost);
        const QHostAddress v6(QHostAddress::LocalHostIPv6);
        const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
        const auto automatic = PeerLookup::Automatic;
        const auto tablesOnly = PeerLookup::TcpTableOnly;
        QTest::newRow("IPv4") << v4 << v4 << automatic << PeerSocket::SocketDiagnostics;
        QTest::newRow("IPv6") << v6 << v6 << automatic << PeerSocket::SocketDiagnostics;
        // The server listens on plain IPv4 while the client connects to the mapped form of the
        // same address, so the two ends may be described in different families.
        QTest::newRow("v4-mapped") << v4 << mapped << automatic << PeerSocket::SocketDiagnostics;
        QTest::newRow("IPv4 tables") << v4 << v4 << tablesOnly << PeerSocket::TcpTable;
        QTest::newRow("IPv6 tables") << v6 << v6 << tablesOnly << PeerSocket::TcpTable;
        QTest::newRow("v4-mapped tables") << v4 << mapped << tablesOnly << PeerSocket::TcpTable;
    }

    // Both ends of a connection are ours; each end's lookup names the other end's socket.
    void realLoopbackPeer()
    {
        QFETCH(QHostAddress, listenOn);
        QFETCH(QHostAddress, connectTo);
        QFETCH(PeerLookup, lookup);
        QFETCH(PeerSocket::Source, source);
        // With netlink refused, automatic mode could not report this source, so the row is skipped
        // instead of failing.
        if (source == PeerSocket::SocketDiagnostics && !socketDiagnosticsOpen())
            QSKIP("netlink socket diagnostics are refused here");
        Connection connection;
        // Only the IPv6 rows may skip. When an IPv4 connection fails, accepted is null and the
        // check below fails the test.
        if (!connection.open(listenOn, connectTo)
            && listenOn.protocol() == QHostAddress::IPv6Protocol)
            QSKIP("no IPv6 loopback here");
        QVERIFY(connection.accepted);
        // The expected inodes come from the process's own descriptors, independently of the lookup
        // under test.
        const quint64 clientInode = socketInode(connection.client);
        const quint64 acceptedInode = socketInode(*connection.accepted);
        QVERIFY(clientInode != 0 && acceptedInode != 0);

        // Asking from the accepted end must name the client's socket, and asking from the client's
        // end further down must name the accepted one. Swapped ends would show as exchanged
        // inodes.
        const std::optional<PeerSocket> client = peerSocket(*connection.accepted, lookup);
        QVERIFY(client);
        QCOMPARE(client->uid, uint(geteuid()));
        QCOMPARE(client->inode, clientInode);
        QCOMPARE(client->source, source);
        const std::optional<PeerSocket> accepted = peerSocket(connection.client, lookup);
        QVERIFY(accepted);
        QCOMPARE(accepted->uid, uint(geteuid()));
        QCOMPARE(accepted->inode, acceptedInode);
        QCOMPARE(accepted->source, source);
    }

    void departedPeer_data()
    {
        QTest::addColumn<PeerLookup>("lookup");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("known");
        // An orderly close leaves a socket that can still be attributed to its user; a reset does
        // not. Both modes have to agree on this.
        QTest::newRow("closed") << PeerLookup::Automatic << false << true;
        QTest::newRow("closed, tables") << PeerLookup::TcpTableOnly << false << true;
        QTest::newRow("reset") << PeerLookup::Automatic << true << false;
        QTest::newRow("reset, tables") << PeerLookup::TcpTableOnly << true << false;
    }

    // A peer that closed its socket leaves it to the kernel: still its owner's, held by nobody.
    // One that reset the connection leaves nothing behind.
    void departedPeer()
    {
        QFETCH(PeerLookup, lookup);
        QFETCH(bool, reset);
        QFETCH(bool, known);
        Connection connection;
        QVERIFY(connection.open(QHostAddress::LocalHost, QHostAddress::LocalHost));
        if (reset) {
            // Lingering switched on with a timeout of zero makes the close send a reset and drop
            // the socket's state at once.
            const linger immediately{1, 0};
            QCOMPARE(::setsockopt(int(connection.client.socketDescriptor()), SOL_SOCKET,
                                  SO_LINGER, &immediately, sizeof immediately),
                     0);
        }
        // Closes the descriptor immediately. Without the linger option the kernel still shuts the
        // connection down in order, and since the accepted end stays open, the client's socket
        // remains in the kernel for a while.
        connection.client.abort();
        // While the kernel moves a closing socket to its time-wait table, a reader of
        // /proc/net/tcp can miss it for a moment: asked again, it is there.
        std::optional<PeerSocket> peer;
        // The macro evaluates the expression repeatedly until it matches or times out, so the
        // assignment inside it leaves the latest answer in peer for the checks below.
        QTRY_COMPARE(bool(peer = peerSocket(*connection.accepted, lookup)), known);
        if (known) {
            QCOMPARE(peer->uid, uint(geteuid()));
            QCOMPARE(peer->inode, quint64(0));
        }
        // A socket that is gone is the kernel's answer, not a refusal that sends a flood of
        // such connections on to the tables.
        if (lookup == PeerLookup::Automatic && socketDiagnosticsOpen()) {
            const QTcpSocket& accepted = *connection.accepted;
            PeerSocket found;
            // The peer's address goes first because the query describes the socket being sought,
            // whose local end is the accepted socket's remote end.
            QCOMPARE(querySocketDiag(accepted.peerAddress(), accepted.peerPort(),
                                     accepted.localAddress(), accepted.localPort(), &found),
                     known ? SocketDiagStatus::Found : SocketDiagStatus::NotFound);
        }
    }

    // What tells a session of one process from another's: the peer's inode among the process's
    // descriptors.
    void socketHolders()
    {
        Connection connection;
        QVERIFY(connection.open(QHostAddress::LocalHost, QHostAddress::LocalHost));
        const std::optional<PeerSocket> client = peerSocket(*connection.accepted);
        QVERIFY(client);
        QVERIFY(processHoldsSocket(::getpid(), client->inode));
        // The parent process never opened this socket, so the inode must not be found among its
        // descriptors.
        QVERIFY(!processHoldsSocket(::getppid(), client->inode));
        // Inode 0 is what a departed peer reports, as departedPeer() shows. It must match no
        // process, or a closed connection could be credited to one.
        QVERIFY(!processHoldsSocket(::getpid(), 0));
        QVERIFY(!processHoldsSocket(0, client->inode));
        connection.client.abort();
        // The inode was read before the close, and with the descriptor gone the same process no
        // longer counts as its holder.
        QVERIFY(!processHoldsSocket(::getpid(), client->inode));
    }

    void unconnectedSocketHasNoPeer()
    {
        QTcpSocket unconnected;
        // Without a connection there are no two ends to look up, so both modes have to return an
        // empty result.
        QVERIFY(!peerSocket(unconnected));
        QVERIFY(!peerSocket(unconnected, PeerLookup::TcpTableOnly));
    }
};

SKYLET_TEST_MAIN(TestPeerSocket)
#include "tst_peersocket.moc"
