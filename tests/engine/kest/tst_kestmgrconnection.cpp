/*
 * Runs the KEST management server against real loopback sockets and checks what reaches each side.
 * An EngineClient plays the engine: its bytes travel through the accepted connection, come out as
 * messageReceived signals and are kept by Session as text. Socket traffic and deferred deletion
 * need the event loop, so their outcomes are awaited with the QTRY macros before plain checks
 * follow. Where log lines matter, the LogRecorder is created before the action that should write
 * them.
 */
#include "TestMain.h"

#include "EngineClient.h"
#include "LogRecorder.h"

#include <kest/KestmgrConnection.h>
#include <kest/KestmgrMessage.h>
#include <kest/KestmgrServer.h>
#include <kest/KestmgrVocabulary.h>

#include <QPointer>
#include <QTcpServer>

#include <memory>

#include <unistd.h>

using namespace Bren::Kest::Mgr;
using SkyletTest::LogRecorder;
using Ux::Net::PeerSocket;

namespace {

const QString InvalidWarning = "Warning: KEST management encountered an invalid message.";
const QString RefusedWarning =
        "Warning: KEST management server refused a connection from a process of another user.";
const QString UnknownOwnerWarning = "Warning: KEST management server refused a connection whose "
                                    "owner could not be determined.";

// A listener with one engine connected to it and the messages its session delivered.
struct Session
{
    KestmgrServer server;
    EngineClient client;
    // Turns null when the connection object is deleted, which is how the tests see that a session
    // has been released.
    QPointer<KestmgrConnection> connection;
    QStringList messages;

    // Returns true once both ends are connected. The tests use session.connection without a null
    // check, so they must verify this result first.
    bool open()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
        // client reads the chosen one back from the server.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        // Hooked up before the client connects, so the signal cannot be missed. The message
        // handler is attached while newConnection is still being emitted, ahead of later reads
        // from the socket.
        QObject::connect(&server, &KestmgrServer::newConnection, &server, [this](KestmgrConnection* c) {
            connection = c;
            QObject::connect(c, &KestmgrConnection::messageReceived, &server,
                             [this](KestmgrConnection*, KestmgrMessage* message) {
                                 // Converted to text on the spot, so no test depends on how long
                                 // the message object lives.
                                 messages.append(describeMessage(*message));
                             });
        });
        if (!client.connectTo(server.serverPort()))
            return false;
        // The client can be connected before the server has announced the session, hence the wait
        // of up to 5 seconds for the pointer.
        return QTest::qWaitFor([this] { return !connection.isNull(); }, 5000);
    }
};

} // namespace

class TestKestmgrConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversMessagesInOrder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Works as a switch, not as a size: 0 sends the bytes in one write, and any other value
        // sends them one at a time.
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("messages");
        const QByteArray two = "KESTMGR 2\nType: INIT\nUserStr: u-1\nSessionId: s\n\n"
                               "KESTMGR 2\nType: STATS\nWritten: 10\n\n";
        const QStringList expected{"Type=INIT|UserStr=u-1|SessionId=s", "Type=STATS|Written=10"};
        QTest::newRow("one write") << two << 0 << expected;
        QTest::newRow("byte writes") << two << 1 << expected;
    }

    void deliversMessagesInOrder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, chunk);
        QFETCH(QStringList, messages);
        Session session;
        QVERIFY(session.open());
        if (chunk == 0) {
            session.client.send(bytes);
        } else {
            for (char byte : bytes) {
                session.client.send(QByteArray(1, byte));
                // Gives the event loop a turn after each byte, so the stream can arrive in pieces
                // and a message has to be assembled over several reads.
                QTest::qWait(0);
            }
        }
        QTRY_COMPARE(session.messages, messages);
        QCOMPARE(session.client.state(), QAbstractSocket::ConnectedState);
    }

    void malformedStreamClosesTheSocket_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("messages");
        // A header still without its line feed at 17 bytes is refused at once instead of being
        // waited for.
        QTest::newRow("no LF in 17 bytes") << QByteArray("KESTMGR 234567890") << QStringList();
        QTest::newRow("not a header") << QByteArray("HELLO 2\nType: INIT\n\n") << QStringList();
        // The header line is fine here; it is the field block that reaches the limit without an
        // empty line to end it.
        QTest::newRow("no terminator in 64 KiB")
                << "KESTMGR 2\n" + QByteArray(KestmgrParser::MaxFieldBytes, 'a') << QStringList();
        // The first message is complete before the bad bytes begin, so it must still be delivered
        // although the session then ends.
        QTest::newRow("garbage after a message")
                << QByteArray("KESTMGR 2\nType: INIT\n\nJUNK\n") << QStringList{"Type=INIT"};
    }

    void malformedStreamClosesTheSocket()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, messages);
        LogRecorder log(Ux::Core::Logger::Warning);
        Session session;
        QVERIFY(session.open());
        session.client.send(bytes);
        QTRY_COMPARE(session.client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(session.messages, messages);
        // Exactly one warning is expected per broken stream, so the connection must not report the
        // same failure again while closing.
        QCOMPARE(log.count(InvalidWarning), 1);
        // The listener lets go of the session; its deletion runs from the event loop.
        QTRY_VERIFY(session.connection.isNull());
        QVERIFY(session.server.connections().isEmpty());
    }

    void pendingMessageKeepsTheSession()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        Session session;
        QVERIFY(session.open());
        // The long line has no colon and so adds no field. That is why the first message is
        // described as an empty string below, with DONE following as a message of its own.
        session.client.send("KESTMGR 2\n" + QByteArray(KestmgrParser::MaxFieldBytes - 1, 'a'));
        // One byte below the limit still waits; the terminator then completes the message.
        session.client.send("\n\nKESTMGR 2\nType: DONE\n\n");
        QTRY_COMPARE(session.messages, (QStringList{"", "Type=DONE"}));
        QCOMPARE(session.client.state(), QAbstractSocket::ConnectedState);
        QVERIFY(log.lines().isEmpty());
    }

    void sendWritesTheMessage()
    {
        Session session;
        QVERIFY(session.open());
        KestmgrMessage refused;
        refused.setVersion(2);
        refused.setType(TYPE_QUERYRSP);
        // Written as it stands, the line feed would end the Password line and smuggle in a second
        // Type field, so send() must refuse the whole message.
        refused.setField(FIELD_PASSWORD, "a\nType: CANCEL");
        {
            // Limited to this block so that it records the refused send alone, not the successful
            // one that follows.
            LogRecorder log(Ux::Core::Logger::Error);
            QVERIFY(!session.connection->send(&refused));
            QCOMPARE(log.lines().size(), 1);
        }
        KestmgrMessage cancel;
        cancel.setVersion(2);
        cancel.setType(TYPE_CANCEL);
        QVERIFY(session.connection->send(&cancel));
        // Holds nothing but the second message, which also proves that the refused one left no
        // partial bytes on the wire.
        const QByteArray expected("KESTMGR 2\nType: CANCEL\n\n");
        QTRY_COMPARE(session.client.received(), expected);
    }

    void closeAndDisconnect()
    {
        Session session;
        QVERIFY(session.open());
        // Set up before close(), since the signal may be emitted during that call.
        QSignalSpy disconnected(session.connection.data(), &KestmgrConnection::disconnected);
        session.connection->close();
        QTRY_COMPARE(session.client.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(disconnected.count(), 1);
        // Deletion comes after the signal and from the event loop, so it is awaited rather than
        // checked directly.
        QTRY_VERIFY(session.connection.isNull());
    }

    void engineDisconnectReleasesTheSession()
    {
        Session session;
        QVERIFY(session.open());
        QCOMPARE(session.server.connections().size(), 1);
        // A plain copy of the address, because the guarded pointer becomes null on deletion and
        // could no longer be compared with the signal's argument.
        KestmgrConnection* const connection = session.connection.data();
        QSignalSpy disconnected(connection, &KestmgrConnection::disconnected);
        session.client.disconnectFromHost();
        QTRY_COMPARE(disconnected.count(), 1);
        // Compared as addresses: the connection may already be gone.
        QVERIFY(disconnected.first().first().value<KestmgrConnection*>() == connection);
        // By the time the signal has been seen, the server must have dropped the session from its
        // list; the object itself may live a little longer.
        QVERIFY(session.server.connections().isEmpty());
        QTRY_VERIFY(session.connection.isNull());
    }

    void sessionIsTraced()
    {
        LogRecorder log(Ux::Core::Logger::Trace);
        Session session;
        QVERIFY(session.open());
        // The NUL is added as a separate char because a QByteArray built from a literal stops at
        // the first one. Both the field value and the logged text are expected to end there, so
        // "b" appears in neither.
        session.client.send(QByteArray("KESTMGR 2\nType: STATS\nFile: a") + '\0' + "b\n\n");
        QTRY_COMPARE(session.messages, QStringList{"Type=STATS|File=a"});
        session.client.disconnectFromHost();
        // Waiting for the deletion makes sure the disconnect line has been written before the log
        // is compared as a whole.
        QTRY_VERIFY(session.connection.isNull());
        QCOMPARE(log.lines(),
                 (QStringList{"Trace: KEST management server accepted connection.",
                              "Debug: Received data on KESTMGR channel:\nKESTMGR 2\nType: "
                              "STATS\nFile: a",
                              "Trace: KEST management connection disconnected."}));
    }

    void otherUsersAreRefused_data()
    {
        // Added to the effective user id of this process; a negative value stands for a lookup
        // that finds no owner.
        QTest::addColumn<int>("ownerOffset");
        QTest::addColumn<QString>("warning");
        QTest::newRow("other user") << 1 << RefusedWarning;
        QTest::newRow("owner unknown") << -1 << UnknownOwnerWarning;
    }

    void otherUsersAreRefused()
    {
        QFETCH(int, ownerOffset);
        QFETCH(QString, warning);
        LogRecorder log(Ux::Core::Logger::Warning);
        KestmgrServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Replaces the lookup before the client connects, so a foreign owner can be simulated
        // without a second account. With user id 1000, offset 1 reports the owner as 1001.
        server.setOwnerLookup([ownerOffset](const QTcpSocket&) -> std::optional<PeerSocket> {
            if (ownerOffset < 0)
                return std::nullopt;
            PeerSocket peer;
            peer.uid = uint(geteuid()) + uint(ownerOffset);
            return peer;
        });
        QSignalSpy accepted(&server, &KestmgrServer::newConnection);
        EngineClient client;
        // Succeeds even though the session will be refused, since the owner is judged only after
        // the TCP connection exists.
        QVERIFY(client.connectTo(server.serverPort()));
        client.send("KESTMGR 2\nType: INIT\nUserStr: u-1\n\n");
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        // The refusal has to come before newConnection, so users of the server never see such a
        // session or its INIT message.
        QCOMPARE(accepted.count(), 0);
        QVERIFY(server.connections().isEmpty());
        QCOMPARE(log.lines(), QStringList{warning});
    }

    void ownUserIsAcceptedByTheKernelLookup()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        Session session;
        // No lookup is set here, so the server's default one runs. Client and server share this
        // process and thus the same user, which must be accepted without a warning.
        QVERIFY(session.open());
        QCOMPARE(session.server.connections().size(), 1);
        QVERIFY(log.lines().isEmpty());
    }

    void openConnectionsGoWithTheServer()
    {
        // Held by pointer so that the server can be destroyed in the middle of the test while the
        // client stays alive.
        auto server = std::make_unique<KestmgrServer>();
        QVERIFY(server->listen(QHostAddress::LocalHost, 0));
        QSignalSpy accepted(server.get(), &KestmgrServer::newConnection);
        EngineClient client;
        QVERIFY(client.connectTo(server->serverPort()));
        QTRY_COMPARE(accepted.count(), 1);
        const QPointer<KestmgrConnection> connection =
                accepted.first().at(0).value<KestmgrConnection*>();
        QVERIFY(connection);
        server.reset();
        // Checked without running the event loop: the connection must be deleted together with the
        // server, not later.
        QVERIFY(!connection);
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    }

    void listenFailureIsReported()
    {
        QTcpServer taken;
        // Occupies a port for the whole test, so that listening on the same address and port has
        // to fail.
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        LogRecorder log(Ux::Core::Logger::Warning);
        KestmgrServer server;
        QVERIFY(!server.listen(QHostAddress::LocalHost, taken.serverPort()));
        // After a failed listen the port reads 0, so callers cannot mistake the requested port for
        // an open one.
        QCOMPARE(server.serverPort(), quint16(0));
        QCOMPARE(log.lines(),
                 QStringList{"Warning: KEST management server failed to listen on socket."});
    }
};

SKYLET_TEST_MAIN(TestKestmgrConnection)
#include "tst_kestmgrconnection.moc"
