/*
 * Checks how the user id at the other end of a TCP connection is found from the kernel's socket
 * table. The data-driven test feeds a fixed table to tcpSocketOwner() with the local and remote
 * endpoints of the wanted row. The remaining tests call peerOwner() on sockets, one connected pair
 * on the loopback address and one that was never connected.
 */
#include "TestMain.h"

#include <kest/PeerOwner.h>

#include <QHostAddress>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

#include <unistd.h>

using namespace Bren::Kest::Mgr;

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
        "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:15B3 01 "
        "00000000:00000000 00:00000000 00000000  1001        0 4444 1\n"
        "   1: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:15B3 01 "
        "00000000:00000000 00:00000000 00000000  1002        0 5555 1\n";

} // namespace

class TestPeerOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableRows_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remotePort");
        // -1 stands for no match. Zero could not, because it is the valid user id of rows 0 and 1.
        QTest::addColumn<int>("owner");
        QTest::newRow("client row") << "127.0.0.1" << 40000 << "127.0.0.1" << 5555 << 1000;
        // The same two endpoints swapped select row 1. Row 0 has the same local endpoint but a
        // remote of all zeros, so both ends have to be compared.
        QTest::newRow("accepted row") << "127.0.0.1" << 5555 << "127.0.0.1" << 40000 << 0;
        QTest::newRow("other port") << "127.0.0.1" << 40004 << "127.0.0.1" << 5555 << -1;
        QTest::newRow("other remote") << "127.0.0.2" << 40000 << "127.0.0.1" << 5555 << -1;
        // Row 3 has "ZZZZ" for a port. A parser that took unreadable digits as 0 would match here
        // and return 2000.
        QTest::newRow("bad port skipped") << "127.0.0.1" << 0 << "127.0.0.1" << 5555 << -1;
        // Port 40002 is 9C42, whose row ends after the local address. Reading the absent remote
        // address as zeros would produce a false match.
        QTest::newRow("short row skipped") << "127.0.0.1" << 40002 << "0.0.0.0" << 0 << -1;
        // Port 40001 is 9C41, found only in a row with an IPv6-mapped address, so plain IPv4
        // endpoints have to match that form too.
        QTest::newRow("v4-mapped") << "127.0.0.1" << 40001 << "127.0.0.1" << 5555 << 1001;
        QTest::newRow("v6 loopback") << "::1" << 40003 << "::1" << 5555 << 1002;
    }

    void tableRows()
    {
        // The kernel prints addresses as words in host byte order, so the fixture's digits mean
        // other addresses on a big-endian machine.
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the fixture is a little-endian kernel's table");
        QFETCH(QString, local);
        QFETCH(int, localPort);
        QFETCH(QString, remote);
        QFETCH(int, remotePort);
        QFETCH(int, owner);
        const std::optional<uint> found =
                tcpSocketOwner(Table, QHostAddress(local), quint16(localPort),
                               QHostAddress(remote), quint16(remotePort));
        QCOMPARE(found ? int(*found) : -1, owner);
    }

    void realLoopbackPeerIsOurs()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(5000));
        // The client can count as connected before the server's event handling has picked up the
        // connection.
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* accepted = server.nextPendingConnection();
        QCOMPARE(peerOwner(*accepted), std::optional<uint>(geteuid()));
        // Both ends belong to this process, so the lookup has to give the same user from either
        // side.
        QCOMPARE(peerOwner(client), std::optional<uint>(geteuid()));
    }

    void closedPeerHasNoOwner()
    {
        QTcpSocket unconnected;
        QCOMPARE(peerOwner(unconnected), std::optional<uint>());
    }
};

SKYLET_TEST_MAIN(TestPeerOwner)
#include "tst_peerowner.moc"
