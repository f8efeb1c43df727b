/*
 * Turns an argument list into an EngineOptions through a table that pairs each option name with
 * the way its value arrives and a function that stores it. parseEngineOptions walks the arguments
 * once, looks each option up and runs its store function. It keeps the first error but goes on
 * reading, so that a later -M or -u is still filled in. Only when nothing was refused does
 * checkCombination test what the mode needs. resolveRate comes in later, once the link speed is
 * known.
 */
#include "EngineOptions.h"

#include "Decimal.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <limits>

namespace Standin {

namespace {

// Flag has no value, Value takes the following argument even if that starts with a dash, and
// Assigned carries it after the first "=" of the same argument.
enum class OptionKind { Flag, Value, Assigned };

// Stores the option's value; returns why the value is refused, or "".
using Store = std::function<QString(EngineOptions&, const QString&)>;

struct OptionRule
{
    const char* name;
    OptionKind kind;
    Store store;
};

QString badValue(const char* name, const QString& value)
{
    return QStringLiteral("bad value for %1: \"%2\"").arg(QLatin1String(name), value);
}

// The given field, when there is one, tells "-M 0" from no -M at all, since both leave the port at
// 0. The lambda captures by copy because it lives on in the static table after this call returns.
Store port(quint16 EngineOptions::*field, const char* name, bool EngineOptions::*given = nullptr)
{
    return [=](EngineOptions& options, const QString& value) {
        quint64 number = 0;
        if (!parseDecimal(value, std::numeric_limits<quint16>::max(), number))
            return badValue(name, value);
        options.*field = quint16(number);
        if (given)
            options.*given = true;
        return QString();
    };
}

// Takes any text, even an empty one, so "--user=" counts as given with an empty name.
Store text(QString EngineOptions::*field, bool EngineOptions::*given = nullptr)
{
    return [=](EngineOptions& options, const QString& value) {
        options.*field = value;
        if (given)
            options.*given = true;
        return QString();
    };
}

Store flag(bool EngineOptions::*field, bool value)
{
    return [=](EngineOptions& options, const QString&) {
        options.*field = value;
        return QString();
    };
}

Store logLevel(int level)
{
    return [=](EngineOptions& options, const QString&) {
        options.logLevel = level;
        return QString();
    };
}

Store rate(RateOption EngineOptions::*field, const char* name)
{
    // "50%" is cut to "50" and stored as 50 with percent set; "101%" is refused, as is a lone "%",
    // which leaves no digits. The field is assigned whole after the check, so a refused value
    // leaves the default in place.
    return [=](EngineOptions& options, const QString& value) {
        RateOption parsed;
        parsed.given = true;
        parsed.percent = value.endsWith(QLatin1Char('%'));
        quint64 number = 0;
        const QString digits = parsed.percent ? value.chopped(1) : value;
        if (!parseDecimal(digits, parsed.percent ? 100 : std::numeric_limits<quint32>::max(), number))
            return badValue(name, value);
        parsed.value = quint32(number);
        options.*field = parsed;
        return QString();
    };
}

// A number from a fixed range into an int field.
Store choice(int EngineOptions::*field, const char* name, int low, int high)
{
    // Both bounds are inclusive: parseDecimal enforces high, the second test low. Neither may be
    // negative, because they are compared as unsigned numbers.
    return [=](EngineOptions& options, const QString& value) {
        quint64 number = 0;
        if (!parseDecimal(value, quint64(high), number) || number < quint64(low))
            return badValue(name, value);
        options.*field = int(number);
        return QString();
    };
}

QString storeDatagramSize(EngineOptions& options, const QString& value)
{
    quint64 number = 0;
    // Zero is refused because a datagramSize of 0 already means that the path MTU is detected.
    if (!parseDecimal(value, 65535, number) || number == 0)
        return badValue("-Z", value);
    options.datagramSize = quint32(number);
    return QString();
}

QString storeHttpFallback(EngineOptions& options, const QString& value)
{
    if (value != QLatin1String("0") && value != QLatin1String("1"))
        return badValue("-y", value);
    options.httpFallback = value == QLatin1String("1");
    return QString();
}

QString storeUserString(EngineOptions& options, const QString& value)
{
    // It names the session and the engine's own log file: a plain token only.
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!token.match(value).hasMatch())
        return badValue("-u", value);
    options.userString = value;
    return QString();
}

// optionTable copies the word lists when it is first called, so that call must come after the
// static objects of this unit have been constructed.
const QList<QPair<QString, RatePolicy>> PolicyWords = {
    {QStringLiteral("fixed"), RatePolicy::Fixed},
    {QStringLiteral("high"), RatePolicy::High},
    {QStringLiteral("fair"), RatePolicy::Fair},
    {QStringLiteral("low"), RatePolicy::Low},
};

const QList<QPair<QString, EngineMode>> ModeWords = {
    {QStringLiteral("recv"), EngineMode::Receive},
    {QStringLiteral("send"), EngineMode::Send},
    {QStringLiteral("test-login"), EngineMode::TestLogin},
};

// One of the table's words, stored as what it stands for.
template <typename T>
Store word(T EngineOptions::*field, const char* name, const QList<QPair<QString, T>>& words)
{
    return [=](EngineOptions& options, const QString& value) {
        for (const auto& entry : words) {
            if (entry.first == value) {
                options.*field = entry.second;
                return QString();
            }
        }
        return badValue(name, value);
    };
}

QString storeManifest(EngineOptions& options, const QString& value)
{
    if (value != QLatin1String("text"))
        return badValue("--file-manifest", value);
    options.textManifest = true;
    return QString();
}

QString storeFileCrypt(EngineOptions& options, const QString& value)
{
    if (value != QLatin1String("encrypt") && value != QLatin1String("decrypt"))
        return badValue("--file-crypt", value);
    options.fileCrypt = value;
    return QString();
}

// Both list options write the same two fields, so only the later one would survive;
// parseEngineOptions therefore rejects the pair once all arguments are read.
Store fileList(bool pairs)
{
    return [=](EngineOptions& options, const QString& value) {
        if (value.isEmpty())
            return badValue(pairs ? "--file-pair-list" : "--file-list", value);
        options.fileList = value;
        options.pairList = pairs;
        return QString();
    };
}

// Built on the first call and never changed afterwards, which keeps the pointers that findOption
// returns valid.
const QList<OptionRule>& optionTable()
{
    static const QList<OptionRule> table = {
        {"-D", OptionKind::Flag, logLevel(1)},
        {"-DDD", OptionKind::Flag, logLevel(2)},
        {"-L", OptionKind::Value, text(&EngineOptions::logDir)},
        {"-P", OptionKind::Value, port(&EngineOptions::sshPort, "-P")},
        {"-i", OptionKind::Value, text(&EngineOptions::sshKeyFile)},
        {"-O", OptionKind::Value, port(&EngineOptions::udpPort, "-O")},
        {"-T", OptionKind::Flag, flag(&EngineOptions::encryption, false)},
        {"--policy", OptionKind::Assigned, word(&EngineOptions::policy, "--policy", PolicyWords)},
        {"-U", OptionKind::Value, choice(&EngineOptions::priority, "-U", 1, 2)},
        {"-l", OptionKind::Value, rate(&EngineOptions::targetRate, "-l")},
        {"-m", OptionKind::Value, rate(&EngineOptions::minRate, "-m")},
        {"-wf", OptionKind::Flag, flag(&EngineOptions::percentRates, true)},
        {"-Z", OptionKind::Value, storeDatagramSize},
        {"-d", OptionKind::Flag, flag(&EngineOptions::createPath, true)},
        {"-k", OptionKind::Value, choice(&EngineOptions::resumeCheck, "-k", 0, 3)},
        {"-y", OptionKind::Value, storeHttpFallback},
        {"-t", OptionKind::Value, port(&EngineOptions::httpFallbackPort, "-t")},
        {"-x", OptionKind::Value, text(&EngineOptions::httpProxy)},
        {"-I", OptionKind::Value, text(&EngineOptions::httpFallbackCertFile)},
        {"-Y", OptionKind::Value, text(&EngineOptions::httpFallbackKeyFile)},
        {"--proxy", OptionKind::Value, text(&EngineOptions::proxy)},
        {"--file-crypt", OptionKind::Assigned, storeFileCrypt},
        {"-M", OptionKind::Value, port(&EngineOptions::mgmtPort, "-M", &EngineOptions::mgmtPortGiven)},
        {"-u", OptionKind::Value, storeUserString},
        {"--ignore-host-key", OptionKind::Flag, flag(&EngineOptions::ignoreHostKey, true)},
        {"--user", OptionKind::Assigned, text(&EngineOptions::user, &EngineOptions::userGiven)},
        {"--host", OptionKind::Assigned, text(&EngineOptions::host, &EngineOptions::hostGiven)},
        {"--mode", OptionKind::Assigned, word(&EngineOptions::mode, "--mode", ModeWords)},
        {"--tags", OptionKind::Assigned, text(&EngineOptions::tags)},
        {"--file-manifest", OptionKind::Assigned, storeManifest},
        {"--file-manifest-path", OptionKind::Assigned, text(&EngineOptions::manifestFolder)},
        {"--source-prefix", OptionKind::Assigned, text(&EngineOptions::sourcePrefix)},
        {"--file-list", OptionKind::Assigned, fileList(false)},
        {"--file-pair-list", OptionKind::Assigned, fileList(true)},
    };
    return table;
}

// Names must match exactly: "-D" does not match "-DDD", and "-P22" is unknown rather than -P with
// a value.
const OptionRule* findOption(const QString& name)
{
    for (const OptionRule& rule : optionTable()) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

// What the mode needs beyond the single options; "" when the combination is usable.
QString checkCombination(const EngineOptions& options)
{
    if (options.mode == EngineMode::Unset)
        return QStringLiteral("no --mode given");
    if (!options.hostGiven || options.host.isEmpty())
        return QStringLiteral("no --host given");
    // Unlike the host, the user may be empty as long as the option was given.
    if (!options.userGiven)
        return QStringLiteral("no --user given");
    // A test login uses neither the management channel nor a file list, so it leaves before those
    // checks.
    if (options.mode == EngineMode::TestLogin)
        return options.destinationRootGiven ? QStringLiteral("a test login takes no destination") : QString();
    if (!options.mgmtPortGiven)
        return QStringLiteral("no -M given");
    if (options.userString.isEmpty())
        return QStringLiteral("no -u given");
    if (options.fileList.isEmpty())
        return QStringLiteral("no --file-list or --file-pair-list given");
    if (!options.destinationRootGiven)
        return QStringLiteral("no destination given");
    return QString();
}

} // namespace

EngineOptions parseEngineOptions(const QStringList& arguments)
{
    EngineOptions options;
    // Names whose value was handed to a store function, even if that refused it.
    QSet<QString> seen;
    QString error;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Whatever has no leading dash and was not consumed as an option's value is the
        // destination. An empty argument counts too, which is why a separate flag records that one
        // was given.
        if (!argument.startsWith(QLatin1Char('-'))) {
            if (options.destinationRootGiven && error.isEmpty())
                error = QStringLiteral("more than one destination: \"%1\"").arg(argument);
            options.destinationRootGiven = true;
            options.destinationRoot = argument;
            continue;
        }
        // Only names with two dashes are split, and at the first "=": "--host=a=b" gives "a=b",
        // while "-P=22" is looked up whole and is unknown.
        const qsizetype equals
            = argument.startsWith(QLatin1String("--")) ? argument.indexOf(QLatin1Char('=')) : -1;
        const QString name = equals < 0 ? argument : argument.left(equals);
        const OptionRule* rule = findOption(name);
        QString refusal;
        QString value;
        if (!rule) {
            refusal = QStringLiteral("unknown option %1").arg(name);
        } else if (rule->kind == OptionKind::Assigned) {
            // Without "=" the value becomes the whole argument, but the refusal keeps it from
            // being stored.
            if (equals < 0)
                refusal = QStringLiteral("%1 needs =value").arg(name);
            value = argument.mid(equals + 1);
        } else if (equals >= 0) {
            // This catches "--proxy=x": --proxy takes its value from the next argument.
            refusal = QStringLiteral("%1 takes no =value").arg(name);
        } else if (rule->kind == OptionKind::Value) {
            // The value is consumed even if the option is then refused as a repeat, so it cannot
            // be mistaken for a destination.
            if (i + 1 >= arguments.size())
                refusal = QStringLiteral("%1 needs a value").arg(name);
            else
                value = arguments[++i];
        }
        // A repeated option would let a later one quietly change what an earlier one said.
        if (refusal.isEmpty() && seen.contains(name))
            refusal = QStringLiteral("%1 given twice").arg(name);
        // Storing goes on after an earlier error, because refusing the command line over the
        // channel needs -M and -u wherever they stand.
        if (refusal.isEmpty()) {
            seen.insert(name);
            refusal = rule->store(options, value);
        }
        // The first refusal is the one reported.
        if (error.isEmpty())
            error = refusal;
    }
    if (error.isEmpty() && seen.contains(QStringLiteral("--file-list"))
        && seen.contains(QStringLiteral("--file-pair-list")))
        error = QStringLiteral("both --file-list and --file-pair-list given");
    options.error = error.isEmpty() ? checkCombination(options) : error;
    return options;
}

// An absent option gives 0, which EngineRun takes as no target. 33% of 1000 gives 330, and
// fractions are dropped. The product is formed in 64 bits because a fast link times 100 can exceed
// 32; with at most 100 percent the result fits again.
quint32 resolveRate(const RateOption& rate, quint32 linkKbps)
{
    if (!rate.percent)
        return rate.value;
    return quint32(quint64(linkKbps) * rate.value / 100);
}

} // namespace Standin
