/*
 * Drives the management server over real local TCP connections and checks which receiver gets
 * which session. A test registers receivers under user strings, lets EngineClient objects connect
 * and send KESTMGR text messages, then looks at the receivers' recorded messages, the remaining
 * registrations and the log. The first message of a session picks its receiver, so registration
 * has to come before that message is sent. Delivery and closing happen through the event loop,
 * which is why outcomes are polled with the QTRY macros, while checks that something did not
 * happen follow a polled event.
 */
#include "TestMain.h"

#include "EngineClient.h"
#include "LogRecorder.h"

#include <kest/KestmgrConnection.h>
#include <kest/KestmgrMessage.h>
#include <kest/MgmtServer.h>
#include <kest/MgmtSessionReceiver.h>

#include <QPointer>

#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Bren::Kest;
using namespace Bren::Kest::Mgr;
using SkyletTest::LogRecorder;

namespace {

const QString UnexpectedWarning = "Warning: Unexpected session connected to KEST management.";
const QString InvalidatedWarning =
        "Warning: Expected transfer was invalidated before connecting to KEST management.";

// A null user string leaves the UserStr line out altogether, while an empty but non-null one would
// still write the line. For "user-a" the text is "KESTMGR 2", "Type: INIT", "UserStr: user-a",
// "SessionId: s-user-a" and the blank line that ends the message.
QByteArray initMessage(const QString& userString)
{
    QByteArray bytes = "KESTMGR 2\nType: INIT\n";
    if (!userString.isNull())
        bytes += "UserStr: " + userString.toUtf8() + "\n";
    return bytes + "SessionId: s-" + userString.toUtf8() + "\n\n";
}

// Connects as an engine does and sends the first message, which names the user string.
bool introduce(EngineClient& engine, const MgmtServer& server, const QString& userString)
{
    if (!engine.connectTo(server.serverPort()))
        return false;
    // Nothing here waits for the server to route the message. True means only that the engine
    // connected and the message was handed over, so callers poll for the outcome.
    engine.send(initMessage(userString));
    return true;
}

// Lowers the limit of open descriptors to those already open, so that the next socket fails,
// for as long as it lives.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &_saved);
        // open() returns the lowest free descriptor number, so opening and closing a file finds
        // the number that the next socket would get. If that is 7, then 0 to 6 are all taken and a
        // limit of 7 refuses every new descriptor, whatever higher ones are already open.
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(next);
        // Copying the saved limits keeps the hard limit as it was. Only the soft limit drops, and
        // a process without privileges may raise that again in the destructor.
        rlimit lowered = _saved;
        lowered.rlim_cur = rlim_t(next);
        // A failed open() gives -1, which would turn into a huge unsigned limit; the check on next
        // comes first so that setrlimit() is not called with it.
        _active = next >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorsExhausted() { setrlimit(RLIMIT_NOFILE, &_saved); }
    // Tests must check this before relying on the shortage, since lowering the limit can fail
    // without any other sign.
    bool active() const { return _active; }

private:
    rlimit _saved{};
    bool _active = false;
};

} // namespace

// Plays the engine transfer: takes the session over and records what it sees.
class TestReceiver : public QObject, public MgmtSessionReceiver
{
    Q_OBJECT
    Q_INTERFACES(Bren::Kest::MgmtSessionReceiver)
public:
    void attachMgmtConnection(QPointer<KestmgrConnection> connection,
                              KestmgrMessage* first) override
    {
        // The QPointer turns null when the connection object is destroyed, so a test can look at
        // the session without keeping it alive.
        session = connection;
        // The first message comes as an argument and is recorded here; the signal connected below
        // brings the ones that follow. Tests count on exactly one entry after the INIT message.
        messages.append(describeMessage(*first));
        // Passing this as the context object ends the connection when the receiver is destroyed,
        // so the lambda cannot run on a dead receiver.
        connect(connection, &KestmgrConnection::messageReceived, this,
                [this](KestmgrConnection*, KestmgrMessage* message) {
                    messages.append(describeMessage(*message));
                });
    }

    // Sessions from the socket with this inode only; 0 takes them from any process.
    bool isOwnEngine(const KestmgrConnection& connection) const override
    {
        return engineInode == 0 || connection.peerInode() == engineInode;
    }

    QPointer<KestmgrConnection> session;
    QStringList messages;
    // It stays 0 except in strangersLeaveTheRegistration, which can fill it in only once the
    // engine has connected and has a socket.
    quint64 engineInode = 0;
};

class TestMgmtServer : public QObject
{
    Q_OBJECT

private:
    // Gives each test a server object of its own instead of the shared instance, destroyed when
    // the returned pointer goes out of scope.
    std::unique_ptr<MgmtServer> startServer()
    {
        auto server = std::make_unique<MgmtServer>();
        server->listen();
        return server;
    }

private Q_SLOTS:
    void ensureStartedListensOnce()
    {
        // The recorder has to exist before the first ensureStarted(), and at Info level, or the
        // single listening line would be missed.
        LogRecorder log(Ux::Core::Logger::Info);
        QCOMPARE(MgmtServer::instance(), MgmtServer::instance());
        MgmtServer::ensureStarted();
        const quint16 port = MgmtServer::instance()->serverPort();
        QVERIFY(port != 0);
        // The second call must keep the port and add no log line; the comparison with a one-entry
        // list below checks the latter.
        MgmtServer::ensureStarted();
        QCOMPARE(MgmtServer::instance()->serverPort(), port);
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("Info: KEST management server listening on port %1.")
                                     .arg(port)});
    }

    void failedListenIsAnError()
    {
        LogRecorder log(Ux::Core::Logger::Info);
        MgmtServer server;
        {
            // The server and the recorder are built before descriptors run out, so only listen()
            // meets the shortage. The block ends before the results are compared, which restores
            // the limit even when the check on active() leaves the test early.
            DescriptorsExhausted exhausted;
            QVERIFY(exhausted.active());
            server.listen();
        }
        QCOMPARE(server.serverPort(), quint16(0));
        QCOMPARE(log.lines(),
                 (QStringList{"Warning: KEST management server failed to listen on socket.",
                              "Error: KEST management server is not listening: engines cannot "
                              "report to the agent."}));
    }

    // The engines connect in the reverse order of registration, so a server that matched sessions
    // to receivers by arrival would fail here.
    void routesByUserStringInAnyOrder()
    {
        auto server = startServer();
        TestReceiver first;
        TestReceiver second;
        server->registerTransfer("user-a", &first);
        server->registerTransfer("user-b", &second);
        EngineClient engineB;
        QVERIFY(introduce(engineB, *server, "user-b"));
        // Waiting for this delivery before the second engine connects makes sure that "user-b"
        // really is handled first.
        QTRY_COMPARE(second.messages, QStringList{"Type=INIT|UserStr=user-b|SessionId=s-user-b"});
        EngineClient engineA;
        QVERIFY(introduce(engineA, *server, "user-a"));
        QTRY_COMPARE(first.messages, QStringList{"Type=INIT|UserStr=user-a|SessionId=s-user-a"});
        QVERIFY(first.session && second.session && first.session != second.session);

        // Later messages reach the owner of each session, and the server sends nothing.
        engineA.send("KESTMGR 2\nType: STATS\nWritten: 1\n\n");
        engineB.send("KESTMGR 2\nType: STATS\nWritten: 2\n\n");
        QTRY_COMPARE(first.messages.size(), 2);
        QTRY_COMPARE(second.messages.size(), 2);
        QCOMPARE(first.messages.last(), QString("Type=STATS|Written=1"));
        QCOMPARE(second.messages.last(), QString("Type=STATS|Written=2"));
        // A registration is used up by the session it matches, so both user strings are gone once
        // their engines have been attached.
        QVERIFY(!server->isRegistered("user-a"));
        QVERIFY(!server->isRegistered("user-b"));
        QVERIFY(engineA.received().isEmpty());
    }

    void firstMessageIsRoutedOnly()
    {
        auto server = startServer();
        TestReceiver first;
        TestReceiver other;
        server->registerTransfer("user-a", &first);
        EngineClient engine;
        QVERIFY(introduce(engine, *server, "user-a"));
        // The session must already belong to the first receiver before "user-b" is registered;
        // otherwise the test would not show that a later INIT leaves the routing alone.
        QTRY_COMPARE(first.messages.size(), 1);
        server->registerTransfer("user-b", &other);
        engine.send(initMessage("user-b"));
        QTRY_COMPARE(first.messages.size(), 2);
        QVERIFY(other.messages.isEmpty());
        // Still being registered shows that the second INIT was handed on as an ordinary message
        // and did not claim the "user-b" entry.
        QVERIFY(server->isRegistered("user-b"));
    }

    void unroutedSessionsAreClosed_data()
    {
        // This column works as a flag: null means that "user-a" is unregistered again before the
        // engine connects. Its text is not used otherwise.
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("sent");
        QTest::newRow("unknown user string") << "user-a" << "user-x";
        // The null string makes initMessage() leave out the UserStr line, which is a different
        // case from sending an unknown value.
        QTest::newRow("no user string") << "user-a" << QString();
        QTest::newRow("unregistered") << QString() << "user-a";
    }

    void unroutedSessionsAreClosed()
    {
        QFETCH(QString, registered);
        QFETCH(QString, sent);
        LogRecorder log(Ux::Core::Logger::Warning);
        auto server = startServer();
        TestReceiver receiver;
        server->registerTransfer("user-a", &receiver);
        if (registered.isNull())
            server->unregisterTransfer("user-a");
        QCOMPARE(server->isRegistered("user-a"), !registered.isNull());
        EngineClient engine;
        QVERIFY(introduce(engine, *server, sent));
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(log.lines(), QStringList{UnexpectedWarning});
        QVERIFY(receiver.messages.isEmpty());
        // The client can see the disconnect before the server has dropped the connection from its
        // list, so this is polled as well.
        QTRY_VERIFY(server->listener()->connections().isEmpty());
    }

    // A process other than the receiver's engine that names its user string is closed, and the
    // registration waits for the engine.
    void strangersLeaveTheRegistration()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto server = startServer();
        TestReceiver receiver;
        server->registerTransfer("user-a", &receiver);
        EngineClient engine;
        // The engine connects without sending anything, so that its inode is known and set on the
        // receiver before the stranger names the same user string.
        QVERIFY(engine.connectTo(server->serverPort()));
        receiver.engineInode = engine.inode();
        // An inode of 0 would make isOwnEngine() accept any process and leave the stranger with
        // nothing to be refused by.
        QVERIFY(receiver.engineInode != 0);
        EngineClient stranger;
        QVERIFY(introduce(stranger, *server, "user-a"));
        QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(log.lines(), QStringList{UnexpectedWarning});
        QVERIFY(receiver.messages.isEmpty());
        QVERIFY(server->isRegistered("user-a"));
        // The engine that has been waiting now claims the entry, which shows that refusing the
        // stranger did not use it up.
        engine.send(initMessage("user-a"));
        QTRY_COMPARE(receiver.messages, QStringList{"Type=INIT|UserStr=user-a|SessionId=s-user-a"});
        QVERIFY(!server->isRegistered("user-a"));
        QCOMPARE(engine.state(), QAbstractSocket::ConnectedState);
    }

    void destroyedTransferIsReported()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto server = startServer();
        auto* receiver = new TestReceiver;
        server->registerTransfer("user-a", receiver);
        // Destroying the receiver does not remove its entry. The entry stays until an engine names
        // it, and that engine is then closed with a warning of its own, different from the one for
        // unknown sessions.
        delete receiver;
        QVERIFY(server->isRegistered("user-a"));
        EngineClient engine;
        QVERIFY(introduce(engine, *server, "user-a"));
        QTRY_COMPARE(engine.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(log.lines(), QStringList{InvalidatedWarning});
        QVERIFY(!server->isRegistered("user-a"));
    }

    void ownerCheckedUnregistration()
    {
        auto server = startServer();
        TestReceiver first;
        TestReceiver second;
        server->registerTransfer("user-a", &first);
        server->registerTransfer("user-a", &second);
        // The second registration has taken over the user string, so unregistering on behalf of
        // the first receiver must change nothing. Without the owner check, a transfer that ends
        // late would remove its successor's entry.
        server->unregisterTransfer("user-a", &first);
        QVERIFY(server->isRegistered("user-a"));
        server->unregisterTransfer("user-a", &second);
        QVERIFY(!server->isRegistered("user-a"));
    }

    void laterRegistrationReplacesEarlier()
    {
        auto server = startServer();
        TestReceiver first;
        TestReceiver second;
        server->registerTransfer("user-a", &first);
        server->registerTransfer("user-a", &second);
        EngineClient engine;
        QVERIFY(introduce(engine, *server, "user-a"));
        QTRY_COMPARE(second.messages.size(), 1);
        // The earlier receiver must hear nothing: a user string has one owner at a time, and that
        // is the latest.
        QVERIFY(first.messages.isEmpty());
    }

    void registrationPurgesDestroyedEntries()
    {
        auto server = startServer();
        auto* gone = new TestReceiver;
        TestReceiver kept;
        TestReceiver added;
        server->registerTransfer("user-gone", gone);
        server->registerTransfer("user-kept", &kept);
        delete gone;
        // Registering under another user string is what clears out the dead entry. The live
        // "user-kept" entry must survive the same sweep.
        server->registerTransfer("user-new", &added);
        QVERIFY(!server->isRegistered("user-gone"));
        QVERIFY(server->isRegistered("user-kept"));
        QVERIFY(server->isRegistered("user-new"));
    }

    void objectsWithoutTheInterfaceAreRefused()
    {
        LogRecorder log(Ux::Core::Logger::Error);
        auto server = startServer();
        // registerTransfer() accepts a plain QObject pointer, so an object that does not implement
        // MgmtSessionReceiver gets past the compiler and has to be refused at run time, with one
        // error line and no entry.
        QObject plain;
        server->registerTransfer("user-a", &plain);
        QVERIFY(!server->isRegistered("user-a"));
        QCOMPARE(log.lines().size(), 1);
    }

    void otherUsersNeverReachTheTransfer()
    {
        LogRecorder log(Ux::Core::Logger::Warning);
        auto server = startServer();
        // The client runs in this very process, so a real lookup would find the current user. The
        // replacement reports the effective user id plus one, for example 1001 for 1000, and has
        // to be in place before the client connects.
        server->listener()->setOwnerLookup([](const QTcpSocket&) {
            Ux::Net::PeerSocket other;
            other.uid = uint(geteuid()) + 1;
            return std::optional<Ux::Net::PeerSocket>(other);
        });
        TestReceiver receiver;
        server->registerTransfer("user-a", &receiver);
        EngineClient intruder;
        QVERIFY(introduce(intruder, *server, "user-a"));
        QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(receiver.messages.isEmpty());
        // A session of another user must not use up the registration, just as with a stranger of
        // the same user.
        QVERIFY(server->isRegistered("user-a"));
        QCOMPARE(log.lines().size(), 1);
    }
};

SKYLET_TEST_MAIN(TestMgmtServer)
#include "tst_mgmtserver.moc"
