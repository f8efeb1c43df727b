/*
 * Turns environment variables into a StandinConfig and checks logins against the users read from
 * there. A value that cannot be read does not stop the reading: the field's default stays in force
 * and the first such variable is named in the config's error, so the order of the reads decides
 * which one is reported. Callers have to look at that error themselves.
 */
#include "StandinConfig.h"

#include "Decimal.h"

#include <limits>

namespace Standin {

namespace {

// The config's error for a variable that cannot be read.
QString refuse(const char* name)
{
    return QStringLiteral("%1 cannot be read").arg(QLatin1String(name));
}

// An unset or empty variable leaves the field at its default without an error. The limit of
// 3600000 is an hour and keeps the value well within an int.
void readMilliseconds(const QProcessEnvironment& environment, const char* name, int& field, QString& error)
{
    const QString text = environment.value(QLatin1String(name));
    if (text.isEmpty())
        return;
    quint64 value = 0;
    if (parseDecimal(text, 3600000, value))
        field = int(value);
    else if (error.isEmpty())
        error = refuse(name);
}

// "code" or "code:phase", the phase one of init, session, transfer or a byte count.
bool readFailure(const QString& text, FailureInjection& failure)
{
    const QString codeText = text.section(QLatin1Char(':'), 0, 0);
    // Takes everything after the first colon, so 19 alone has an empty phase, which the table
    // below treats like "transfer". 19:session fails after the session, and 19:4096 matches no
    // name and is read as a byte count.
    const QString phaseText = text.section(QLatin1Char(':'), 1);
    quint64 code = 0;
    // Code 0 is refused, since 0 stands for no failure.
    if (!parseDecimal(codeText, 50, code) || code == 0)
        return false;
    failure.code = int(code);
    static const QList<QPair<QString, FailureInjection::Phase>> phases = {
        {QString(), FailureInjection::BeforeTransfer},
        {QStringLiteral("init"), FailureInjection::AfterInit},
        {QStringLiteral("session"), FailureInjection::AfterSession},
        {QStringLiteral("transfer"), FailureInjection::BeforeTransfer},
    };
    for (const auto& phase : phases) {
        if (phase.first == phaseText) {
            failure.phase = phase.second;
            return true;
        }
    }
    failure.phase = FailureInjection::AfterBytes;
    return parseDecimal(phaseText, std::numeric_limits<qint64>::max(), failure.afterBytes);
}

// "user:secret" entries separated by ";".
bool readUsers(const QString& text, QList<QPair<QString, QString>>& users)
{
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // A colon at position 0 would mean an empty user name and is refused like a missing one.
        // Only the first colon splits, so a:b:c is user a with the secret b:c.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        users.append({entry.left(colon), entry.mid(colon + 1)});
    }
    return true;
}

} // namespace

StandinConfig readStandinConfig(const QProcessEnvironment& environment)
{
    StandinConfig config;
    config.root = environment.value(QLatin1String(Variable::Root));
    config.recordFile = environment.value(QLatin1String(Variable::Record));
    // Any text that is not empty switches this on, even "0".
    config.noInit = !environment.value(QLatin1String(Variable::NoInit)).isEmpty();
    config.httpTransport = environment.value(QLatin1String(Variable::Transport)) == QLatin1String("HTTP");
    // Tests whether the variable is set, not whether it has text: set but empty means that users
    // are checked and none is known, so each login is refused.
    if (environment.contains(QLatin1String(Variable::Users))) {
        config.checkUsers = true;
        if (!readUsers(environment.value(QLatin1String(Variable::Users)), config.users))
            config.error = refuse(Variable::Users);
    }
    const QString failure = environment.value(QLatin1String(Variable::Fail));
    if (!failure.isEmpty() && !readFailure(failure, config.failure) && config.error.isEmpty()) {
        config.failure = FailureInjection();
        config.error = refuse(Variable::Fail);
    }
    // Must follow the reset above, which would wipe the description.
    config.failure.description = environment.value(QLatin1String(Variable::FailText)).toUtf8();
    const QString link = environment.value(QLatin1String(Variable::LinkKbps));
    quint64 linkKbps = 0;
    if (!link.isEmpty()) {
        if (parseDecimal(link, std::numeric_limits<quint32>::max(), linkKbps) && linkKbps > 0)
            config.linkKbps = quint32(linkKbps);
        else if (config.error.isEmpty())
            config.error = refuse(Variable::LinkKbps);
    }
    readMilliseconds(environment, Variable::QueryTimeoutMs, config.queryTimeoutMs, config.error);
    readMilliseconds(environment, Variable::CloseTimeoutMs, config.closeTimeoutMs, config.error);
    readMilliseconds(environment, Variable::StatsIntervalMs, config.statsIntervalMs, config.error);
    readMilliseconds(environment, Variable::LoginDelayMs, config.loginDelayMs, config.error);
    return config;
}

bool acceptsCredentials(const StandinConfig& config, const QString& user, const QString& password,
    const QString& token, bool publicKey)
{
    if (!config.checkUsers)
        return true;
    // The search goes on after an entry that does not match, so a user may be listed several times
    // with different secrets, such as a password and a token.
    for (const auto& entry : config.users) {
        if (entry.first != user)
            continue;
        if (publicKey && token.isEmpty())
            return true;
        // An empty password or token never matches, even if the entry's secret is empty too.
        if ((!publicKey && !password.isEmpty() && password == entry.second)
            || (!token.isEmpty() && token == entry.second))
            return true;
    }
    return false;
}

} // namespace Standin
