#pragma once

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

namespace Standin {

// The variables through which tests steer the stand-in engine.
namespace Variable {
inline constexpr char Root[] = "KESTXFER_STANDIN_ROOT";
inline constexpr char Users[] = "KESTXFER_STANDIN_USERS";
inline constexpr char Fail[] = "KESTXFER_STANDIN_FAIL";
inline constexpr char FailText[] = "KESTXFER_STANDIN_FAIL_TEXT";
inline constexpr char LinkKbps[] = "KESTXFER_STANDIN_LINK_KBPS";
inline constexpr char NoInit[] = "KESTXFER_STANDIN_NOINIT";
inline constexpr char Record[] = "KESTXFER_STANDIN_RECORD";
inline constexpr char QueryTimeoutMs[] = "KESTXFER_STANDIN_QUERY_TIMEOUT_MS";
inline constexpr char CloseTimeoutMs[] = "KESTXFER_STANDIN_CLOSE_TIMEOUT_MS";
inline constexpr char StatsIntervalMs[] = "KESTXFER_STANDIN_STATS_INTERVAL_MS";
inline constexpr char Transport[] = "KESTXFER_STANDIN_TRANSPORT";
inline constexpr char LoginDelayMs[] = "KESTXFER_STANDIN_LOGIN_DELAY_MS";
} // namespace Variable

// The variables the agent hands the engine; the values are secrets except the proxy user.
namespace Secret {
inline constexpr char Password[] = "BRENMAR_SCP_PASS";
inline constexpr char Token[] = "BRENMAR_SCP_TOKEN";
inline constexpr char Cookie[] = "BRENMAR_SCP_COOKIE";
inline constexpr char FilePassphrase[] = "BRENMAR_SCP_FILEPASS";
inline constexpr char ProxyPassword[] = "BRENMAR_PROXY_PASS";
inline constexpr char HttpProxyUser[] = "BRENMAR_SCP_PROXY_AUTH_USER";
inline constexpr char HttpProxyPassword[] = "BRENMAR_SCP_PROXY_AUTH_PASSWORD";
} // namespace Secret

// An engine error to report instead of finishing: at a phase of the run, or once the given
// number of bytes has been moved.
struct FailureInjection
{
    enum Phase { None, AfterInit, AfterSession, BeforeTransfer, AfterBytes };
    Phase phase = None;
    int code = 0;
    quint64 afterBytes = 0;
    QByteArray description; // empty: the code's own text
};

struct StandinConfig
{
    static constexpr quint32 DefaultLinkKbps = 1000000;
    static constexpr int DefaultQueryTimeoutMs = 30000;
    static constexpr int DefaultCloseTimeoutMs = 5000;
    static constexpr int DefaultStatsIntervalMs = 1000;

    QString root;                         // the folder that plays the remote server
    bool checkUsers = false;              // false: any credentials are accepted
    QList<QPair<QString, QString>> users; // user and the password or token that logs it in
    FailureInjection failure;
    quint32 linkKbps = DefaultLinkKbps;
    bool noInit = false;
    bool httpTransport = false; // "HTTP": a run allowed to fall back reports HTTP transport
    QString recordFile;
    int queryTimeoutMs = DefaultQueryTimeoutMs;
    int closeTimeoutMs = DefaultCloseTimeoutMs;
    int statsIntervalMs = DefaultStatsIntervalMs;
    int loginDelayMs = 0; // how long a test login takes before it answers

    // The first variable that could not be read; empty when all could.
    QString error;
};

StandinConfig readStandinConfig(const QProcessEnvironment& environment);

// Whether user logs in with the password or the token. With public-key authentication the
// password is only a placeholder: a token is checked when there is one, else the user must be
// known.
bool acceptsCredentials(const StandinConfig& config, const QString& user, const QString& password,
    const QString& token, bool publicKey);

} // namespace Standin
