// Loads a store of 10 and one of 10,000 transfers through the transfer list, as the agent's
// start-up does, then polls one application as a page does after two of its transfers changed
// state. Prints each load's time, the median poll of each store and their ratio, and how much
// resident memory each stored transfer of the large store costs, each beside its target.

#include "BenchHome.h"
#include "StoredRecord.h"

#include <app/SkyletApplication.h>
#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using Skylet::TheCreator;
using Skylet::Transfer;
namespace Key = Skylet::TransferKeys;

namespace {

constexpr int SmallStore = 10;
constexpr int LargeStore = 10000;
// The large store's finished and stopped transfers; the rest are removed.
constexpr int LargeVisible = 100;
constexpr int Applications = 20;
constexpr int Rounds = 5;
constexpr int PollsPerRound = 101;

constexpr double LoadTargetSeconds = 1.0;
constexpr double PollRatioTarget = 1.5;
constexpr double KilobytesPerTransferTarget = 20.0;

QString appOf(int row, int applications)
{
    return QString("app-%1").arg(row % applications);
}

// In the large store one row of each hundred is finished or stopped, its application turning
// with the hundreds, so that each application has some of them.
QString stateOf(int row, int rows)
{
    const int block = rows / LargeVisible;
    if (rows == SmallStore || row % block == (row / block) % Applications)
        return row % 2 ? QStringLiteral("stopped") : QStringLiteral("finished");
    return QStringLiteral("removed");
}

// Every row with its own id, application, paths and token; one transaction for the setup.
bool writeStore(const QString& folder, int rows, int applications)
{
    Skylet::DatabaseManager* database = TheCreator::databaseManager();
    if (!database->initialize(folder, "skyletdb.data"))
        return false;
    const Skylet::TransferPropertyMap base = Bench::storedRecord();
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    database->database().transaction();
    for (int row = 0; row < rows; ++row) {
        Skylet::TransferPropertyMap record = base;
        QVariantList paths = record.value(Key::PATHS).toList();
        for (QVariant& path : paths) {
            QVariantMap pair = path.toMap();
            pair["source"] = pair["source"].toString() + QString("-%1").arg(row);
            path = pair;
        }
        record[Key::PATHS] = paths;
        if (Bench::storeRow(database, record, row, appOf(row, applications), stateOf(row, rows),
                            now)
                .isEmpty())
            return false;
    }
    // The list's token lies above every stored stamp, as in a store the agent wrote.
    Skylet::Settings::setTransfersIterationToken(quint64(rows));
    return database->database().commit();
}

long residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// What an activity answer reads of each transfer it lists.
qint64 readActivity(const QList<QPointer<Transfer>>& transfers)
{
    qint64 sum = 0;
    for (const QPointer<Transfer>& transfer : transfers) {
        sum += transfer->stateString().size() + qint64(transfer->progress() * 100);
        sum += transfer->addedTime() + transfer->startTime() + transfer->modifiedTime()
               + transfer->endTime();
        sum += transfer->title().size() + transfer->transferInputMap().size();
    }
    return sum;
}

// One store and what was measured of it. Both stores are loaded and polled in turns, a round
// each, so that a slower spell of the machine weighs on both alike.
struct Store
{
    Store(const QString& path, int count) : folder(path), rows(count) {}

    QString folder;
    int rows = 0;
    int applications = 0;
    bool loaded = false;
    double loadSeconds = 0;
    long residentGrowth = 0;
    QList<qint64> polls;
    QList<double> roundMedians;
    int answered = 0;

    double medianPollMicroseconds() const { return median(polls.mid(0)) / 1000.0; }

    template <typename T>
    static double median(QList<T> values)
    {
        std::sort(values.begin(), values.end());
        return double(values.at(values.size() / 2));
    }
};

// The page's polls after two of the application's finished or stopped transfers changed state.
bool poll(Store* store)
{
    Skylet::TransferManager* list = TheCreator::transferManager();
    const QString appId = appOf(0, store->applications);
    const QList<QPointer<Transfer>> own = list->transfersFor(appId, 0);
    if (own.size() < 2)
        return false;
    qint64 sink = 0;
    const qsizetype first = store->polls.size();
    for (int n = 0; n < PollsPerRound; ++n) {
        const quint64 token = list->nextIterationToken();
        for (int k = 0; k < 2; ++k) {
            Transfer* changed = own.at(k);
            changed->setState(changed->state() == Transfer::Finished ? Transfer::Stopped
                                                                     : Transfer::Finished,
                              true);
        }
        QElapsedTimer timer;
        timer.start();
        const QList<QPointer<Transfer>> answer = list->transfersFor(appId, token);
        sink += readActivity(answer);
        store->polls << timer.nsecsElapsed();
        store->answered = int(answer.size());
    }
    store->roundMedians << Store::median(store->polls.mid(first));
    return sink != 0;
}

// A start-up over the store followed by one round of polls. The first load of each store is
// the one timed, and the large store's first the one whose memory is counted.
bool loadAndPoll(Store* store)
{
    if (!TheCreator::databaseManager()->initialize(store->folder, "skyletdb.data"))
        return false;
    Skylet::TransferManager* list = TheCreator::transferManager();
    malloc_trim(0);
    const long before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    list->load();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The polls come first: trimming returns the pages of freed blocks inside the heap, and a
    // poll that allocated from them would pay for faulting them in again, which an agent that
    // never trims does not.
    const bool polled = poll(store);
    if (!store->loaded) {
        store->loadSeconds = seconds;
        malloc_trim(0);
        store->residentGrowth = residentBytes() - before;
        store->loaded = true;
    }
    TheCreator::destroyAll();
    return polled;
}

bool writeStores(Store* small, Store* large)
{
    for (Store* store : {small, large}) {
        store->applications = std::min(Applications, store->rows / 2);
        const bool written = writeStore(store->folder, store->rows, store->applications);
        TheCreator::destroyAll();
        if (!written)
            return false;
    }
    return true;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    isolateBenchHome(home.path());
    Skylet::SkyletApplication app(argc, argv);
    TheCreator::setApplication(&app);

    Store small{home.path() + "/small", SmallStore};
    Store large{home.path() + "/large", LargeStore};
    bool done = writeStores(&small, &large);
    for (int round = 0; done && round < Rounds; ++round)
        done = loadAndPoll(&small) && loadAndPoll(&large);
    if (!done) {
        std::fprintf(stderr, "the stores could not be written, loaded or polled\n");
        return 1;
    }
    // Each round's stores are polled close together in time, so the ratio is taken round by
    // round, and the median of those stands: a spell of a busy machine moves both alike.
    QList<double> ratios;
    for (int round = 0; round < Rounds; ++round)
        ratios << large.roundMedians.at(round) / small.roundMedians.at(round);
    const double ratio = Store::median(ratios);
    const double kilobytes = double(large.residentGrowth) / 1024.0 / LargeStore;
    std::printf("load of %5d stored transfers   %9.3f s\n", SmallStore, small.loadSeconds);
    std::printf("load of %5d stored transfers   %9.3f s   target <= %.1f s: %s\n", LargeStore,
                large.loadSeconds, LoadTargetSeconds, verdict(large.loadSeconds <= LoadTargetSeconds));
    std::printf("median poll, %5d stored        %9.1f us (%d transfers answered)\n", SmallStore,
                small.medianPollMicroseconds(), small.answered);
    std::printf("median poll, %5d stored        %9.1f us (%d transfers answered)\n", LargeStore,
                large.medianPollMicroseconds(), large.answered);
    std::printf("poll ratio %d / %d             %9.2f     target <= %.1f: %s\n", LargeStore,
                SmallStore, ratio, PollRatioTarget, verdict(ratio <= PollRatioTarget));
    std::printf("resident growth per transfer     %9.1f KB  target <= %.0f KB: %s\n", kilobytes,
                KilobytesPerTransferTarget, verdict(kilobytes <= KilobytesPerTransferTarget));
    return 0;
}
