// Starts the staged agent (stage/bin/brenmarskylet beside this program's folder) on the
// offscreen platform, once in an empty home and once over a store of 10,000 transfers, and
// measures the time from spawning it to the first 200 of GET /v4/skylet/version, and its
// resident memory 2 s after that answer with nothing running. Each start gets a fresh home and
// a fresh copy of the store, since loading trims the list. Prints the median of a few starts of
// each beside the targets.

#include "StoredRecord.h"

#include <app/SkyletApplication.h>
#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <transfers/TransferPropertyMap.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using Skylet::TheCreator;

namespace {

constexpr int StoredTransfers = 10000;
// Finished and stopped ones; the agent's trimming keeps no more visible than that.
constexpr int Visible = 100;
constexpr int Applications = 20;
constexpr int Starts = 3;
constexpr int ServeDeadlineMs = 30000;
constexpr int IdleMs = 2000;
constexpr int RetryMs = 2;

// The stored figures have a bar to meet and a goal beyond it; the empty home has its target.
constexpr double StartBarSeconds = 1.0;
constexpr double StartGoalSeconds = 0.5;
constexpr double RssEmptyTargetMegabytes = 40.0;
constexpr double RssBarMegabytes = 100.0;
constexpr double RssGoalMegabytes = 70.0;

// Finished, stopped and removed transfers of several applications: nothing the load restarts.
QString statusOf(int row)
{
    constexpr int block = StoredTransfers / Visible;
    if (row % block != (row / block) % Applications)
        return QStringLiteral("removed");
    return row % 2 ? QStringLiteral("stopped") : QStringLiteral("finished");
}

bool writeStore(const QString& folder)
{
    Skylet::DatabaseManager* database = TheCreator::databaseManager();
    if (!database->initialize(folder, "skyletdb.data"))
        return false;
    const Skylet::TransferPropertyMap base = Bench::storedRecord();
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    database->database().transaction();
    for (int row = 0; row < StoredTransfers; ++row) {
        const QString app = QString("app-%1").arg(row % Applications);
        if (Bench::storeRow(database, base, row, app, statusOf(row), now).isEmpty())
            return false;
    }
    Skylet::Settings::setTransfersIterationToken(quint64(StoredTransfers));
    const bool committed = database->database().commit();
    TheCreator::destroyAll();
    return committed;
}

// XDG_RUNTIME_DIR must be private, or Qt warns and the lock folder falls back elsewhere.
void makePrivateFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A home of the agent's own: the XDG folders, and the store copied where the agent opens it.
QProcessEnvironment freshHome(const QString& root, const QString& store)
{
    for (const char* folder : {"/.local/share", "/.config", "/.cache", "/etc"})
        QDir().mkpath(root + folder);
    makePrivateFolder(root + "/run");
    if (!store.isEmpty()) {
        QDir().mkpath(root + "/.brenmar/skylet");
        QFile::copy(store, root + "/.brenmar/skylet/skyletdb.data");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("HOME", root);
    env.insert("XDG_DATA_HOME", root + "/.local/share");
    env.insert("XDG_CONFIG_HOME", root + "/.config");
    env.insert("XDG_CACHE_HOME", root + "/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("XDG_CONFIG_DIRS", root + "/etc");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

// The port of the location file, 0 while there is none.
quint16 publishedPort(const QString& root)
{
    QFile location(root + "/.local/share/Brenmar/Brenmar Skylet/var/run/http.uri");
    if (!location.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(R"(^http://127\.0\.0\.1:(\d+)\n)").match(QString::fromUtf8(location.readAll()));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

bool versionAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("GET /v4/skylet/version HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.") && answer.left(answer.indexOf("\r\n")).contains(" 200 ");
}

double residentMegabytes(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(R"(VmRSS:\s+(\d+) kB)").match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

struct Start
{
    double seconds = 0;
    double megabytes = 0;
};

// One start in a fresh home; false when the agent did not serve in time.
bool measure(const QString& agent, const QString& root, const QString& store, Start* result)
{
    QProcess process;
    process.setProcessEnvironment(freshHome(root, store));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(root + "/agent.out");
    QElapsedTimer timer;
    timer.start();
    process.start(agent, {});
    bool served = false;
    while (!served && timer.elapsed() < ServeDeadlineMs
           && process.state() != QProcess::NotRunning) {
        const quint16 port = publishedPort(root);
        served = port != 0 && versionAnswers(port);
        // Also notices an agent that ended without serving.
        if (!served)
            process.waitForFinished(RetryMs);
    }
    result->seconds = double(timer.nsecsElapsed()) / 1e9;
    if (served) {
        QThread::msleep(IdleMs);
        result->megabytes = residentMegabytes(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(ServeDeadlineMs))
        process.kill();
    process.waitForFinished();
    return served && result->megabytes > 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir work;
    // The writer's own home, apart from the agents' homes, so its lock and files meet none of
    // theirs.
    const QString writerHome = work.path() + "/writer";
    makePrivateFolder(writerHome + "/run");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, writerHome.toUtf8());
    qputenv("XDG_RUNTIME_DIR", (writerHome + "/run").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (writerHome + "/etc").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Skylet::SkyletApplication app(argc, argv);
    TheCreator::setApplication(&app);

    const QString agent = QCoreApplication::applicationDirPath() + "/../stage/bin/brenmarskylet";
    if (!QFileInfo(agent).isExecutable()) {
        std::fprintf(stderr, "no staged agent at %s: build it first\n", qPrintable(agent));
        return 1;
    }
    const QString storeFolder = work.path() + "/store";
    if (!writeStore(storeFolder)) {
        std::fprintf(stderr, "the store of %d transfers could not be written\n", StoredTransfers);
        return 1;
    }
    const QString store = storeFolder + "/skyletdb.data";

    // Empty and stored starts take turns, so a busy spell of the machine weighs on both alike.
    QList<double> emptySeconds, storedSeconds, emptyRss, storedRss;
    for (int n = 0; n < Starts; ++n) {
        Start empty, stored;
        if (!measure(agent, work.path() + QString("/empty-%1").arg(n), QString(), &empty)
            || !measure(agent, work.path() + QString("/stored-%1").arg(n), store, &stored)) {
            std::fprintf(stderr, "the agent did not serve within %d ms (its output is in %s)\n",
                         ServeDeadlineMs, qPrintable(work.path()));
            work.setAutoRemove(false);
            return 1;
        }
        emptySeconds << empty.seconds;
        storedSeconds << stored.seconds;
        emptyRss << empty.megabytes;
        storedRss << stored.megabytes;
    }
    const double startEmpty = median(emptySeconds);
    const double startStored = median(storedSeconds);
    const double rssEmpty = median(emptyRss);
    const double rssStored = median(storedRss);
    std::printf("start-up to serving, empty home   %8.3f s\n", startEmpty);
    std::printf("start-up to serving, %d stored %8.3f s    bar <= %.1f s: %s, goal <= %.1f s: %s\n",
                StoredTransfers, startStored, StartBarSeconds,
                verdict(startStored <= StartBarSeconds), StartGoalSeconds,
                verdict(startStored <= StartGoalSeconds));
    std::printf("idle RSS, empty home              %8.1f MiB  target <= %.0f MiB: %s\n",
                rssEmpty, RssEmptyTargetMegabytes, verdict(rssEmpty <= RssEmptyTargetMegabytes));
    std::printf("idle RSS, %d stored            %8.1f MiB  bar <= %.0f MiB: %s, goal <= %.0f MiB: %s\n",
                StoredTransfers, rssStored, RssBarMegabytes, verdict(rssStored <= RssBarMegabytes),
                RssGoalMegabytes, verdict(rssStored <= RssGoalMegabytes));
    std::printf("(median of %d starts each, offscreen)\n", Starts);
    return 0;
}
