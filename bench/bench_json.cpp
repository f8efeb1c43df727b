// Decodes and encodes an activity answer of 100 transfers with the agent's codec and with
// QJsonDocument, and prints both rates and their ratio.

#include <bren/Json.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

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
    return 0;
}
