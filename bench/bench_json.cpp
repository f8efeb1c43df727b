// Decodes and encodes an activity answer of 100 transfers with the agent's codec and with
// QJsonDocument, and prints both rates and their ratio. Then decodes hostile bodies of the
// largest size the HTTP server takes, and a transfer specification of 100,000 paths, each in a
// child process of its own, and prints the time and the growth of the child's peak memory.

#include <bren/Json.h>
#include <ux/HttpLimits.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

QVariantMap transferSpec(int n)
{
    QVariantList paths;
    for (int p = 0; p < 3; ++p) {
        paths << QVariantMap{{"source", QString("/data/projects/run-%1/part-%2.bin").arg(n).arg(p)},
                             {"destination", QString("incoming/run-%1/part-%2.bin").arg(n).arg(p)}};
    }
    return QVariantMap{{"direction", n % 2 ? "send" : "receive"},
                       {"remote_host", "transfer.example.com"},
                       {"remote_user", "deploy"},
                       {"ssh_port", 33001},
                       {"fasp_port", 33001},
                       {"target_rate_kbps", 100000},
                       {"min_rate_kbps", 0},
                       {"rate_policy", "fair"},
                       {"cipher", "aes-128"},
                       {"tags", QVariantMap{{"client", QVariantMap{{"job", n},
                                                                   {"label", "nightly"}}}}},
                       {"paths", paths}};
}

QVariantMap transfer(int n)
{
    return QVariantMap{
        {"uuid", QString("6f1c0e2a-41d7-4b8e-9a5c-%1").arg(n, 12, 10, QLatin1Char('0'))},
        {"transfer_iteration_token", n * 7},
        {"status", n % 5 ? "running" : "completed"},
        {"previous_status", "initiating"},
        {"title", QString("Nightly results %1").arg(n)},
        {"add_time", "2026-12-21T18:07:12"},
        {"start_time", "2026-12-21T18:07:13"},
        {"end_time", ""},
        {"modify_time", "2026-12-21T18:09:40"},
        {"percentage", 0.4375f},
        {"bytes_expected", quint64(1) << 33},
        {"bytes_written", quint64(3758096384)},
        {"calculated_rate_kbps", 87312},
        {"elapsed_usec", quint64(147000000)},
        {"remaining_usec", quint64(189000000)},
        {"current_file", QString("/data/projects/run-%1/part-1.bin").arg(n)},
        {"error_code", 0},
        {"error_desc", ""},
        {"transfer_spec", transferSpec(n)},
    };
}

QVariantMap activity()
{
    QVariantList transfers;
    for (int n = 0; n < 100; ++n)
        transfers << transfer(n);
    return QVariantMap{{"iteration_token", 4711}, {"result_count", 100}, {"transfers", transfers}};
}

// Rounds per second over two seconds.
template <typename Round>
double roundsPerSecond(Round round)
{
    QElapsedTimer timer;
    int rounds = 0;
    timer.start();
    while (timer.elapsed() < 2000) {
        round();
        ++rounds;
    }
    return rounds / (timer.nsecsElapsed() / 1e9);
}

// A body of the largest accepted size: open, then item repeated as long as it fits, then close.
QByteArray filledBody(const QByteArray& open, const QByteArray& item, const QByteArray& close)
{
    const qsizetype count = (Ux::Net::Http::BodyLimit - open.size() - close.size()) / item.size();
    return open + item.repeated(count) + close;
}

// Distinct keys of 28 characters: the longest whose entries still reach the value limit.
QByteArray uniqueKeysBody()
{
    QByteArray body = "{";
    const QByteArray prefix(18, 'k');
    for (qint64 n = 0;; ++n) {
        const QByteArray entry = '"' + prefix + QByteArray::number(1000000000 + n) + "\":0,";
        if (body.size() + entry.size() + 1 > Ux::Net::Http::BodyLimit)
            break;
        body += entry;
    }
    return body + '}';
}

// Written as text, so that no tree of the sample is left in the child's memory.
QByteArray manyPathsSpec()
{
    QByteArray body = "{\"transfer_spec\":{\"direction\":\"send\",\"remote_host\":"
                      "\"transfer.example.com\",\"remote_user\":\"deploy\",\"paths\":[";
    for (int n = 0; n < 100000; ++n) {
        const QByteArray part = QByteArray::number(n);
        body += "{\"source\":\"/data/projects/run/part-" + part +
                ".bin\",\"destination\":\"incoming/part-" + part + ".bin\"},";
    }
    return body + "]}}";
}

struct Body
{
    const char* name;
    QByteArray (*make)();
};

// Thirteen characters is the longest string of which a full body still holds more than the
// value limit: the costliest strings the limit lets through.
const Body bodies[] = {
    {"[0,0,...]", [] { return filledBody("[", "0,", "]"); }},
    {"[[],[],...]", [] { return filledBody("[", "[],", "]"); }},
    {"[{},{},...]", [] { return filledBody("[", "{},", "]"); }},
    {"[\"\",\"\",...]", [] { return filledBody("[", "\"\",", "]"); }},
    {"[\"x{13}\",...]", [] { return filledBody("[", "\"xxxxxxxxxxxxx\",", "]"); }},
    {"[\"x{11}\\n\",...]", [] { return filledBody("[", "\"xxxxxxxxxxx\\n\",", "]"); }},
    {"[{\"a\":0},...]", [] { return filledBody("[", "{\"a\":0},", "]"); }},
    {"{\"k{28}\":0,...}", uniqueKeysBody},
    {"[\"\\nx...\"] one string", [] { return filledBody("[\"\\n", "x", "\"]"); }},
    {"100,000 paths", manyPathsSpec},
};

long residentKb()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In the child: the body arrives as bytes and becomes the request's text, as in the server, so
// the figure holds the body, its text and the tree. The resident size at the start is the base:
// the inherited peak can only be higher, so the growth printed is never too small.
[[noreturn]] void decodeInChild(const Body& body)
{
    const long baseKb = residentKb();
    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = body.make();
    const qint64 madeNs = timer.nsecsElapsed();
    bool ok = false;
    {
        const QString text = QString::fromUtf8(bytes.constData());
        const QVariant tree = Bren::Json::decode(text, ok);
    }
    const double decodeMs = (timer.nsecsElapsed() - madeNs) / 1e6;
    std::printf("%-24s %9lld bytes  ok=%d  %8.1f ms  peak +%6.1f MB\n", body.name,
                static_cast<long long>(bytes.size()), ok ? 1 : 0, decodeMs,
                (peakKb() - baseKb) / 1024.0);
    std::fflush(stdout);
    _exit(0);
}

bool decodeBodies()
{
    std::printf("\nbodies up to %lld bytes, at most %d values (time: to text, decoded and freed):\n",
                static_cast<long long>(Ux::Net::Http::BodyLimit), Bren::Json::maxValues);
    std::fflush(stdout);
    for (const Body& body : bodies) {
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0)
            decodeInChild(body);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QVariantMap answer = activity();
    const QByteArray ours = Bren::Json::encode(answer);
    const QByteArray theirs = QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact);
    bool ok = false;
    Bren::Json::decode(QString::fromUtf8(ours), ok);
    if (ours.isNull() || !ok || theirs.isEmpty()) {
        std::fprintf(stderr, "the sample does not round-trip\n");
        return 1;
    }

    // Both sides start from bytes and end at bytes; ours also produces the QVariant tree.
    const double codec = roundsPerSecond([&] {
        bool decoded = false;
        const QVariant tree = Bren::Json::decode(QString::fromUtf8(ours), decoded);
        Bren::Json::encode(tree);
    });
    const double reference = roundsPerSecond([&] {
        QJsonDocument::fromJson(theirs).toJson(QJsonDocument::Compact);
    });

    std::printf("activity answer: %lld bytes (ours), %lld bytes (QJsonDocument)\n",
                static_cast<long long>(ours.size()), static_cast<long long>(theirs.size()));
    std::printf("Bren::Json decode+encode:  %8.0f answers/s  %6.1f MB/s\n", codec,
                codec * ours.size() / 1e6);
    std::printf("QJsonDocument parse+write: %8.0f answers/s  %6.1f MB/s\n", reference,
                reference * theirs.size() / 1e6);
    std::printf("ratio: %.2f (target at least 0.50)\n", codec / reference);
    return decodeBodies() ? 0 : 1;
}
