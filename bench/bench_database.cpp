// Writes 10,000 transfer rows as the agent writes them (one statement per row, each its own
// commit), rewrites each once more as a state change, reads them all back through
// getTransfers, and prints the rows per second of each step.

#include "BenchHome.h"

#include <app/ApplicationInfo.h>
#include <services/DatabaseManager.h>
#include <services/TheCreator.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Ids run from transfer-0 to transfer-9999, one for each row, and the exit status compares the
// rows read back with this same count.
const int ROWS = 10000;

// Builds a row's properties from n alone: 3 gives transfer-3, an upload of three paths under
// run-3, and 12288 bytes written.
QVariantMap propertyMap(int n)
{
    QVariantList paths;
    for (int p = 0; p < 3; ++p)
        paths << QVariantMap{{"source", QString("/data/projects/run-%1/part-%2.bin").arg(n).arg(p)},
                             {"destination", QString("part-%1.bin").arg(p)}};
    return QVariantMap{{"transfer_id", QString("transfer-%1").arg(n)},
                       {"app_id", "bench"},
                       {"host", "transfer.example.com"},
                       {"host_port", 33001u},
                       {"udp_port", 33001u},
                       {"operation", n % 2 ? "upload" : "download"},
                       {"paths", paths},
                       {"destination_root", "/home/user/Downloads/"},
                       {"target_rate", qulonglong(100000000)},
                       {"min_rate", qulonglong(0)},
                       {"policy", "fair"},
                       {"iteration_token", qulonglong(n)},
                       {"bytes_written", qulonglong(n) * 4096}};
}

// Divides by wall-clock seconds: 10000 rows in 2e9 ns print as 5000 rows/s.
void report(const char* step, int rows, qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    std::printf("%-28s %6d rows in %8.3f s: %10.0f rows/s\n", step, rows, seconds, rows / seconds);
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    // Has to run before the application object and the database manager exist, so that whatever
    // they look up in the environment already points into the temporary folder.
    isolateBenchHome(home.path());
    QCoreApplication app(argc, argv);
    Skylet::ApplicationInfo::applyNames();

    Skylet::DatabaseManager* db = Skylet::TheCreator::databaseManager();
    if (!db->initialize(home.path() + "/store", "skyletdb.data")) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    // Built before the timer starts, so that the cost of making the maps stays out of the insert
    // figure.
    QList<QVariantMap> maps;
    for (int n = 0; n < ROWS; ++n)
        maps << propertyMap(n);
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());

    QElapsedTimer timer;
    timer.start();
    // No transaction is opened around the loop, as that would join the commits whose cost is being
    // measured.
    for (int n = 0; n < ROWS; ++n)
        db->insertOrReplaceTransfer(QString("transfer-%1").arg(n), "bench", "queued", maps.at(n),
                                    now, now);
    report("insertOrReplaceTransfer", ROWS, timer.nsecsElapsed());

    timer.restart();
    // Passes the same maps again; just the status and the last time stamp, now + 1, differ from
    // the insert.
    for (int n = 0; n < ROWS; ++n)
        db->updateTransfer(QString("transfer-%1").arg(n), "bench", "transferring", maps.at(n), now,
                           now + 1);
    report("updateTransfer", ROWS, timer.nsecsElapsed());

    timer.restart();
    const QList<Skylet::TransferRecord> records = db->getTransfers();
    // The elapsed time is taken before report prints, and records is still alive, so neither
    // printing nor freeing the list counts.
    report("getTransfers", int(records.size()), timer.nsecsElapsed());

    Skylet::TheCreator::destroyAll();
    // An insert that left no row makes the run exit with 1.
    return records.size() == ROWS ? 0 : 1;
}
