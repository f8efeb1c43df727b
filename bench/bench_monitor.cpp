// What the transfer monitor adds to a running transfer. One transfer takes 100,000 realistic
// engine STATS over a loopback session without its monitor window and 100,000 with the window
// shown, in alternating rounds; the window refreshes on its timer, not per message, so the
// median cost per message should hardly change. Then the cost of one timer refresh with a full rate history,
// the graph's repaint included.

#include "BenchHome.h"
#include "StatsFeed.h"

#include <app/SkyletApplication.h>
#include <desktop/KestTransferInspectorWindow.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>

#include <bren/gui/TransferMonitor.h>
#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using Skylet::TheCreator;

namespace {

constexpr int Messages = 100000;
constexpr int Rounds = 20;
constexpr int Refreshes = 200;
constexpr double Goal = 1.15;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One refresh as the progress timer makes it, painted at once instead of on the next pass.
double refreshMicroseconds(Skylet::KestTransferInspectorWindow* window,
                           Bren::Gui::TransferMonitor* graph)
{
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(window, "onProgressTimer");
    graph->repaint();
    return double(timer.nsecsElapsed()) / 1000.0;
}

// Shows the window and waits until the platform has exposed it, so that it really paints.
void showExposed(QWidget* window)
{
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    isolateBenchHome(home.path());
    Skylet::SkyletApplication app(argc, argv);
    TheCreator::setApplication(&app);

    Bren::Kest::KestRequest request;
    request.setHost(QStringLiteral("10.0.0.5"));
    auto* file = new Brenmar::Transfer::KestFileTransfer(Bren::Kest::createKestTransfer(request));
    Skylet::Transfer transfer(file, QStringLiteral("bench-run"), QStringLiteral("app"));
    Bench::StatsFeed feed(file->kesttransfer(), QStringLiteral("bench-run"));
    if (!feed.open())
        return 1;
    // The monitor's timer runs while the transfer transfers.
    transfer.setState(Skylet::Transfer::Transferring, true);

    // Rounds with and without the window alternate, so that drift of the machine and the
    // growing history hit both alike.
    std::vector<double> without;
    std::vector<double> with;
    for (int round = 0; round < Rounds; ++round) {
        const bool shown = round % 2 == 1;
        std::unique_ptr<Skylet::KestTransferInspectorWindow> window;
        if (shown) {
            window = std::make_unique<Skylet::KestTransferInspectorWindow>(&transfer);
            showExposed(window.get());
        }
        const std::vector<double> costs = feed.feed(2 * Messages / Rounds);
        (shown ? with : without).insert((shown ? with : without).end(), costs.begin(),
                                        costs.end());
    }

    Skylet::KestTransferInspectorWindow window(&transfer);
    showExposed(&window);
    auto* graph = window.findChild<Bren::Gui::TransferMonitor*>(QStringLiteral("_transferMonitor"));

    std::vector<double> refreshes;
    for (int i = 0; i < Refreshes; ++i)
        refreshes.push_back(refreshMicroseconds(&window, graph));

    std::printf("STATS messages: %d in batches of %d, %lld rates in the history, graph %d x %d\n",
                feed.handled() - 1, Bench::StatsFeed::Batch,
                static_cast<long long>(file->rateSamples().size()), graph->width(),
                graph->height());
    std::printf("median cost per STATS message: without the window %.2f us, with it %.2f us\n",
                median(without), median(with));
    std::printf("ratio with / without: %.3f (goal <= %.2f)\n", median(with) / median(without),
                Goal);
    std::printf("median cost of one timer refresh with a full history, repaint included: "
                "%.1f us\n",
                median(refreshes));
    return 0;
}
