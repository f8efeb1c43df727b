// Polls POST /v4/transfers/activity over the real local API on loopback as a page does in its
// steady state: one request per connection, each sending the "iteration_token" of the previous
// answer, while nothing changes and nothing runs. Once over a store of 10 finished transfers of
// one application and once over 10,000 (10 finished, 9,990 removed, which the list keeps until
// the next removal). Prints the polls per second of each, their ratio beside its target, and
// how many stored transfers the list holds after each load.

#include "BenchHome.h"
#include "StoredRecord.h"

#include <app/SkyletApplication.h>
#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpServer.h>

#include <bren/Json.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <thread>

using Skylet::TheCreator;
using Skylet::Transfer;
namespace Key = Skylet::TransferKeys;

namespace {

constexpr int SmallStore = 10;
constexpr int LargeStore = 10000;
constexpr int Finished = 10;
constexpr int Rounds = 5;
constexpr int PollsPerRound = 1000;
constexpr double RatioTarget = 1.5;
const QString AppId = QStringLiteral("app");

// A whole record as the agent stores it, from a transfer built as the web interface builds one.
Skylet::TransferPropertyMap templateRecord()
{
    const QVariantMap input{
        {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"transfer_spec", QVariantMap{{"remote_host", "files.example.com"},
                                      {"direction", "receive"},
                                      {"paths", QVariantList{QVariantMap{{"source", "a.bin"}}}}}},
        {"brenmar_skylet_settings", QVariantMap{{"app_id", AppId}}}};
    Transfer transfer;
    transfer.deSerialize({{Key::TRANSFER_ID, "template"},
                          {Key::APP_ID, AppId},
                          {Key::API_VERSION, "4"},
                          {Key::OPERATION, "pull"},
                          {Key::HOST, "files.example.com"},
                          {Key::HOST_USER, "ann"},
                          {Key::DESTINATION_ROOT, "/home/ann/Downloads"},
                          {Key::PATHS, QVariantList{QVariantMap{{"source", "a.bin"}}}}},
                         false);
    transfer.setTransferInputMap(input);
    return transfer.propertyMap();
}

// The rows of one application; the first Finished finished, the rest removed. Returns the ids.
QStringList writeStore(const QString& folder, int rows)
{
    Skylet::DatabaseManager* database = TheCreator::databaseManager();
    if (!database->initialize(folder, "skyletdb.data"))
        return {};
    const Skylet::TransferPropertyMap base = templateRecord();
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    QStringList ids;
    database->database().transaction();
    for (int row = 0; row < rows; ++row) {
        const QString status = row < Finished ? QStringLiteral("finished")
                                              : QStringLiteral("removed");
        const QString id = Bench::storeRow(database, base, row, AppId, status, now);
        if (id.isEmpty())
            return {};
        ids << id;
    }
    Skylet::Settings::setTransfersIterationToken(quint64(rows));
    return database->database().commit() ? ids : QStringList();
}

// One poll on a connection of its own; the answer's token, or 0 when the poll failed.
quint64 pollOnce(quint16 port, quint64 token)
{
    const QByteArray body = "{\"brenmar_skylet_settings\":{\"app_id\":\"app\"},"
                            "\"iteration_token\":"
                            + QByteArray::number(token) + "}";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write("POST /v4/transfers/activity HTTP/1.0\r\nHost: 127.0.0.1:"
                 + QByteArray::number(port) + "\r\nContent-Type: application/json\r\n"
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype start = answer.indexOf("\r\n\r\n");
    if (!answer.left(answer.indexOf("\r\n")).contains(" 200 ") || start < 0)
        return 0;
    bool ok = false;
    const QVariantMap json =
        Bren::Json::decode(QString::fromUtf8(answer.mid(start + 4)), ok).toMap();
    return ok ? json.value("iteration_token").toString().toULongLong() : 0;
}

// Polls per second of one round, from a client thread while the agent's loop serves.
double pollRound(Skylet::SkyletApplication* app, quint16 port)
{
    double rate = 0;
    std::thread client([&] {
        quint64 token = pollOnce(port, 0);
        QElapsedTimer timer;
        timer.start();
        int polls = 0;
        for (; token != 0 && polls < PollsPerRound; ++polls)
            token = pollOnce(port, token);
        if (token != 0)
            rate = polls / (double(timer.nsecsElapsed()) / 1e9);
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app->exec();
    client.join();
    return rate;
}

struct Store
{
    Store(const QString& path, int count) : folder(path), rows(count) {}

    QString folder;
    int rows = 0;
    QStringList ids;
    int held = 0;
    QList<double> rates;

    double medianRate() const
    {
        QList<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(sorted.size() / 2);
    }
};

// A start-up over the store, then one round of polls.
bool loadAndPoll(Store* store, Skylet::SkyletApplication* app, quint16 port)
{
    if (!TheCreator::databaseManager()->initialize(store->folder, "skyletdb.data"))
        return false;
    Skylet::TransferManager* list = TheCreator::transferManager();
    list->load();
    store->held = int(std::count_if(store->ids.cbegin(), store->ids.cend(),
                                    [list](const QString& id) { return list->contains(id); }));
    const double rate = pollRound(app, port);
    TheCreator::destroyAll();
    if (rate <= 0)
        return false;
    store->rates << rate;
    return true;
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
    for (Store* store : {&small, &large}) {
        store->ids = writeStore(store->folder, store->rows);
        TheCreator::destroyAll();
        if (store->ids.size() != store->rows) {
            std::fprintf(stderr, "the store of %d transfers could not be written\n", store->rows);
            return 1;
        }
    }
    Skylet::HttpServer* server = Skylet::HttpServer::instance();
    server->start();
    const quint16 port = server->embeddedServer().serverPort();
    bool done = true;
    for (int round = 0; done && round < Rounds; ++round)
        done = loadAndPoll(&small, &app, port) && loadAndPoll(&large, &app, port);
    server->stop();
    Skylet::HttpServer::destroyInstance();
    if (!done) {
        std::fprintf(stderr, "a store could not be loaded or polled\n");
        return 1;
    }
    const double ratio = small.medianRate() / large.medianRate();
    std::printf("list after load of %5d stored   %6d transfers\n", SmallStore, small.held);
    std::printf("list after load of %5d stored   %6d transfers\n", LargeStore, large.held);
    std::printf("polls per second, %5d stored    %9.0f\n", SmallStore, small.medianRate());
    std::printf("polls per second, %5d stored    %9.0f\n", LargeStore, large.medianRate());
    std::printf("cost of a poll %d / %d         %9.2f   target <= %.1f: %s\n", LargeStore,
                SmallStore, ratio, RatioTarget, ratio <= RatioTarget ? "met" : "MISSED");
    return 0;
}
