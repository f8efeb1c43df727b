// Cost of one engine STATS message, from the engine's write on a loopback session to the end of
// the transfer's handling (parsing, counters, rate, signals). Engines send about one STATS a
// second each and the agent runs up to 100 of them on its GUI thread.

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Bren::Kest;

namespace {

constexpr int Messages = 100000;
constexpr int Batch = 100;
const QString UserString = QStringLiteral("bench-run");

QByteArray statsMessage(quint64 index)
{
    const quint64 written = index * 65536;
    return QStringLiteral("KESTMGR 2\nType: STATS\nUserStr: %1\nSessionId: "
                          "7f0c9a3e-5b1d-4c1e-9f3a-2d8b6e4a1c90\nFile: "
                          "/home/user/Downloads/dataset/part-%2.bin\nSize: 1073741824\nWritten: "
                          "%3\nTransferBytes: %4\nFileBytes: %3\nElapsedusec: %5\nRate: "
                          "100000\nMinRate: 0\nLoss: 0\nDelay: 12\n\n")
            .arg(UserString)
            .arg(index / 16384, 4, 10, QLatin1Char('0'))
            .arg(written % 1073741824)
            .arg(written + written / 50)
            .arg(index * 1000000)
            .toUtf8();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    MgmtServer::ensureStarted();

    KestRequest request;
    request.setHost(QStringLiteral("10.0.0.5"));
    std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
    transfer->setUserString(UserString);
    // The bench speaks for the engine from its own process.
    transfer->setEngineProcessId(QCoreApplication::applicationPid());
    MgmtServer::instance()->registerTransfer(UserString, transfer.get());

    int handled = 0;
    QObject::connect(transfer.get(), &KestTransfer::transferProgress, [&handled] { ++handled; });
    auto waitFor = [&handled](int count) {
        while (handled < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };

    QTcpSocket engine;
    engine.connectToHost(QHostAddress::LocalHost, MgmtServer::instance()->serverPort());
    if (!engine.waitForConnected(5000)) {
        std::fprintf(stderr, "cannot connect to the management server\n");
        return 1;
    }
    engine.write("KESTMGR 2\nType: INIT\nUserStr: " + UserString.toUtf8() + "\nSessionId: s\n\n");
    engine.write(statsMessage(0));
    waitFor(1);

    std::vector<QByteArray> batches;
    for (int first = 1; first <= Messages; first += Batch) {
        QByteArray bytes;
        for (int i = first; i < first + Batch; ++i)
            bytes += statsMessage(quint64(i));
        batches.push_back(bytes);
    }

    std::vector<double> perMessageUsec;
    QElapsedTimer timer;
    for (const QByteArray& bytes : batches) {
        const int target = handled + Batch;
        timer.start();
        engine.write(bytes);
        engine.flush();
        waitFor(target);
        perMessageUsec.push_back(double(timer.nsecsElapsed()) / 1000.0 / Batch);
    }
    std::sort(perMessageUsec.begin(), perMessageUsec.end());
    const double median = perMessageUsec[perMessageUsec.size() / 2];
    std::printf("STATS messages: %d in batches of %d, state %d, %lld rates measured\n",
                handled - 1, Batch, transfer->state(),
                static_cast<long long>(transfer->rateHistory().size()));
    std::printf("median cost per STATS message: %.2f us (target <= 10 us)\n", median);
    return 0;
}
