// Cost of finding who is at the other end of a loopback connection, once for every accepted
// management or HTTP connection: the exact socket-diagnostics query against the search of the
// kernel's TCP tables, whose cost grows with every socket of the system.
//   bench_peersocket [lookups [extra connections]]   (defaults 200 and 500)

#include <ux/PeerSocket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Ux::Net;

namespace {

// Microseconds per lookup of the client's socket from the accepted side; -1 when one fails.
double timeLookups(const QTcpSocket& accepted, PeerLookup lookup, int lookups)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lookups; ++i) {
        if (!peerSocket(accepted, lookup))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1000.0 / lookups;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int lookups = arguments.size() > 1 ? arguments.at(1).toInt() : 200;
    const int extra = arguments.size() > 2 ? arguments.at(2).toInt() : 500;
    if (lookups <= 0 || extra < 0) {
        std::fprintf(stderr, "usage: bench_peersocket [lookups [extra connections]]\n");
        return 2;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on the loopback\n");
        return 1;
    }
    // Idle connections that fill the tables as a busy machine's would.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i <= extra; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!client->waitForConnected(5000) || !server.waitForNewConnection(5000)) {
            std::fprintf(stderr, "cannot connect (%d connections open)\n", i);
            return 1;
        }
        sockets.push_back(std::move(client));
        sockets.emplace_back(server.nextPendingConnection());
    }
    const QTcpSocket& accepted = *sockets.back();

    const double diagnostics = timeLookups(accepted, PeerLookup::Automatic, lookups);
    const double tables = timeLookups(accepted, PeerLookup::TcpTableOnly, lookups);
    std::printf("%d lookups, %d loopback connections open\n", lookups, extra + 1);
    std::printf("socket diagnostics: %10.1f us per lookup\n", diagnostics);
    std::printf("/proc/net tables:   %10.1f us per lookup\n", tables);
    return diagnostics < 0 || tables < 0 ? 1 : 0;
}
