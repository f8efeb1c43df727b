// Cost of one engine STATS message, from the engine's write on a loopback session to the end of
// the transfer's handling (parsing, counters, rate, signals). Engines send about one STATS a
// second each and the agent runs up to 100 of them on its GUI thread.

#include "StatsFeed.h"

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Bren::Kest;

namespace {

constexpr int Messages = 100000;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    KestRequest request;
    request.setHost(QStringLiteral("10.0.0.5"));
    std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
    Bench::StatsFeed feed(transfer.get(), QStringLiteral("bench-run"));
    if (!feed.open())
        return 1;

    std::vector<double> perMessageUsec = feed.feed(Messages);
    std::sort(perMessageUsec.begin(), perMessageUsec.end());
    const double median = perMessageUsec[perMessageUsec.size() / 2];
    std::printf("STATS messages: %d in batches of %d, state %d, %lld rates measured\n",
                feed.handled() - 1, Bench::StatsFeed::Batch, transfer->state(),
                static_cast<long long>(transfer->rateHistory().size()));
    std::printf("median cost per STATS message: %.2f us (target <= 10 us)\n", median);
    return 0;
}
