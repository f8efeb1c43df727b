/*
 * Turns the settings of a request into one engine run and follows its figures. startProcess()
 * prepares the environment, registers the transfer with the management server, has the path files
 * made, and only then builds the command line and starts the engine. The message handlers add to
 * the base's handling. Until a notification has announced the total size, the byte counts and the
 * progress come from the base; after that they cover the whole transfer.
 */
#include "Kest2Transfer.h"

#include "EnginePaths.h"
#include "KestmgrMessage.h"
#include "KestmgrVocabulary.h"
#include "MgmtServer.h"

#include <bren/PathHelpers.h>
#include <ux/Logger.h>

#include <QRegularExpression>

namespace Bren {
namespace Kest {

using Mgr::KestmgrMessage;

namespace {

const QString ArgumentsError = QStringLiteral("Error creating kestxfer arguments");
const QString ListTypeError = QStringLiteral("File list type is invalid.");

// A value that passes quoteForCommandLine and stands between double quotes.
QString quoted(const QString& value)
{
    return QLatin1Char('"') + Core::quoteForCommandLine(value) + QLatin1Char('"');
}

// The --policy word of the command line, from the policy and the priority.
QString policyArgument(int policy, int priority)
{
    // The priority counts only for Fair, where 1 gives "high"; an unknown policy gives "fair" even
    // with priority 1.
    switch (policy) {
    case Fixed:
        return QStringLiteral("fixed");
    case Fair:
        return priority == 1 ? QStringLiteral("high") : QStringLiteral("fair");
    case Trickle:
        return QStringLiteral("low");
    default:
        return QStringLiteral("fair");
    }
}

// A counter field: 0 when missing or not an unsigned decimal number.
quint64 readCounter(const QString& text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

Kest2Transfer::Kest2Transfer(const KestRequest& request) : KestTransfer(request)
{
}

Kest2Transfer::~Kest2Transfer() = default;

KestTransfer* createKestTransfer(const KestRequest& request)
{
    return new Kest2Transfer(request);
}

bool Kest2Transfer::isUsableUserString(const QString& userString)
{
    // The pattern leaves out spaces, quotes and slashes, and its "+" refuses an empty string. "."
    // and ".." match it but name existing folders, so they are ruled out separately.
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return token.match(userString).hasMatch() && userString != QLatin1String(".")
        && userString != QLatin1String("..");
}

quint16 Kest2Transfer::mgmtVersion() const
{
    return MgmtVersion;
}

QString Kest2Transfer::quotedEnginePath() const
{
    return QLatin1Char('"') + engineProgram() + QLatin1Char('"');
}

void Kest2Transfer::startProcess()
{
    // Checked before this method registers or creates anything under the string.
    if (!isUsableUserString(userString())) {
        Ux::Core::error(QStringLiteral("Kest2Transfer::startProcess() - the user string is not "
                                       "usable in a path or on the command line."));
        fail(ErrorArguments, ArgumentsError);
        return;
    }
    // The passwords, the passphrase, the token and the cookie travel in the environment.
    // buildArguments() puts none of them on the command line, which is logged below.
    _process->setEnvironment(buildEnvironment(password(), token(), cookie(), filePassphrase(),
                                              proxyPassword(), httpUser(), httpPassword(),
                                              httpProxyUser(), httpProxyPassword()));
    const QString program = quotedEnginePath();
    // Registered before the engine starts, so that its first message already finds the transfer.
    // The QPointer turns null if this object is deleted while the entry remains.
    MgmtServer::instance()->registerTransfer(userString(), QPointer<QObject>(this));
    _registered = true;
    watchProcessErrors(_process);
    armInitTimer();
    // Comes before buildArguments(), which gives up without a list file name and a list type.
    createPathFiles();
    const QString arguments = buildArguments();
    if (arguments.isEmpty()) {
        fail(ErrorArguments, ArgumentsError);
        return;
    }
    // The joined text serves only the log line; startEngine() takes the program unquoted and the
    // arguments apart.
    const QString command = program + QLatin1Char(' ') + arguments;
    Ux::Core::info(QStringLiteral("Spawning KEST transfer (command: %1).")
                           .arg(Core::commandForLog(command)));
    startEngine(_process, engineProgram(), arguments);
}

// Each piece brings its own leading or trailing blank, so pieces can be added or left out freely.
// An empty result is the error sign: it is returned only when pathListArguments() refuses.
QString Kest2Transfer::buildArguments()
{
    QString text;
    if (logLevel() == 1)
        text += QStringLiteral(" -D");
    else if (logLevel() == 2)
        text += QStringLiteral(" -DDD");
    if (!logDir().isEmpty())
        text += QStringLiteral(" -L ") + quoted(logDir());
    text += QStringLiteral(" -P %1").arg(sshPort());
    // Mode 1 is public key authentication; the key file comes from the install tree, not from the
    // request.
    if (authMode() == 1)
        text += QStringLiteral(" -i ") + quoted(sshKeyFile());
    text += QStringLiteral(" -O %1").arg(udpPort());
    if (cipher() == 0)
        text += QStringLiteral(" -T");
    // The priority goes out twice, inside the policy word and as -U, where everything but 1 is
    // sent as 2.
    text += QStringLiteral(" --policy=") + policyArgument(policy(), priority());
    text += priority() == 1 ? QStringLiteral(" -U  1") : QStringLiteral(" -U  2");
    text += rateArguments();
    if (!autoDetectPathMtu())
        text += QStringLiteral(" -Z %1").arg(datagramSize());
    if (createPath())
        text += QStringLiteral(" -d");
    // A value outside 0 to 3 leaves the option out, and the choice to the engine.
    if (resumeCheck() >= 0 && resumeCheck() <= 3)
        text += QStringLiteral(" -k %1 ").arg(resumeCheck());
    if (httpFallback())
        text += httpFallbackArguments();
    if (!proxyHost().isEmpty())
        text += proxyArguments();
    // Needs both a passphrase and content protection. Direction 1 sends and encrypts, 0 receives
    // and decrypts; another value adds neither option.
    if (!filePassphrase().isEmpty() && contentProtection()) {
        if (direction() == 1)
            text += QStringLiteral(" --file-crypt=encrypt ");
        else if (direction() == 0)
            text += QStringLiteral(" --file-crypt=decrypt ");
    }
    // This port and the user string after it lead the engine's reports back here: startProcess()
    // registered the transfer with the same server under the same string.
    text += QStringLiteral(" -M %1").arg(MgmtServer::instance()->serverPort());
    text += QStringLiteral(" -u ") + userString() + QLatin1Char(' ');
    text += QStringLiteral("--ignore-host-key ");
    text += QStringLiteral("--user=") + quoted(user()) + QLatin1Char(' ');
    text += QStringLiteral("--host=") + quoted(host());
    if (direction() == 0)
        text += QStringLiteral(" --mode=recv");
    else if (direction() == 1)
        text += QStringLiteral(" --mode=send");
    if (!tags().isEmpty())
        text += QStringLiteral(" --tags=") + quoted(tags());
    if (!workFolder().isEmpty())
        text += QStringLiteral(" --file-manifest=text --file-manifest-path=") + quoted(workFolder());
    const QString root = sourceRoot();
    if (!root.trimmed().isEmpty()) {
        // The prefix must end in a separator, and an added one has to stand inside the quotes, so
        // quoted() is not used: /data gives "/data/", while /data/ stays as it is.
        const bool endsWithSeparator =
                root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'));
        text += QStringLiteral(" --source-prefix=\"") + Core::quoteForCommandLine(root)
              + (endsWithSeparator ? QStringLiteral("\"") : QStringLiteral("/\""));
    }
    const QString list = pathListArguments();
    if (list.isEmpty())
        return QString();
    return text + list;
}

QString Kest2Transfer::rateArguments() const
{
    QString text;
    // An automatic rate of 0 leaves the option out, but a rate of 0 that is not automatic is still
    // sent as "-l 0". With automatic rates, a target of 50 percent and a minimum of 0, the result
    // is " -l 50% -wf".
    if (!isAutoRate() || targetRate() != 0) {
        text += QStringLiteral(" -l %1").arg(targetRate());
        if (targetRateIsPercent())
            text += QLatin1Char('%');
    }
    if (!isAutoRate() || minRate() != 0) {
        text += QStringLiteral(" -m %1").arg(minRate());
        if (minRateIsPercent())
            text += QLatin1Char('%');
    }
    // The same condition makes onSession() enter MeasuringBandwidth, so the two must change
    // together.
    if (targetRateIsPercent() || minRateIsPercent())
        text += QStringLiteral(" -wf");
    return text;
}

QString Kest2Transfer::httpFallbackArguments() const
{
    QString text = QStringLiteral(" -y 1 ");
    if (httpFallbackPort() != 0)
        text += QStringLiteral(" -t %1").arg(httpFallbackPort());
    if (!httpProxyHost().isEmpty()) {
        // The port belongs inside the quotes: host gw with port 8080 gives -x "gw:8080", and port
        // 0 gives -x "gw".
        text += QStringLiteral(" -x \"") + Core::quoteForCommandLine(httpProxyHost());
        if (httpProxyPort() != 0)
            text += QStringLiteral(":%1").arg(httpProxyPort());
        text += QLatin1Char('"');
    }
    text += QStringLiteral(" -I ") + quoted(httpFallbackCertFile());
    text += QStringLiteral(" -Y ") + quoted(httpFallbackKeyFile());
    return text;
}

QString Kest2Transfer::proxyArguments() const
{
    QString text = QStringLiteral(" --proxy \"");
    const QString type = Core::quoteForCommandLine(proxyType());
    if (!type.isEmpty())
        text += type + QStringLiteral("://");
    const QString proxyUserText = Core::quoteForCommandLine(proxyUser());
    if (!proxyUserText.isEmpty())
        text += proxyUserText + QLatin1Char('@');
    text += Core::quoteForCommandLine(proxyHost());
    if (proxyPort() != 0)
        text += QStringLiteral(":%1").arg(proxyPort());
    return text + QStringLiteral("\" ");
}

QString Kest2Transfer::pathListArguments()
{
    const QString listFile = pathListFile();
    if (listFile.isEmpty() || _listType == 0) {
        Ux::Core::error(ListTypeError);
        return QString();
    }
    // The root is a positional argument: one that began with "-" would read as an option.
    const QString root = destinationRoot();
    if (root.startsWith(QLatin1Char('-'))) {
        Ux::Core::error(ListTypeError
                        + QStringLiteral(" The destination root must not begin with \"-\"."));
        return QString();
    }
    // Type 1 is a plain list; every other type that got past the check above is sent as a list of
    // pairs.
    QString text = _listType == 1 ? QStringLiteral(" --file-list=")
                                  : QStringLiteral(" --file-pair-list=");
    text += quoted(listFile);
    text += root.isEmpty() ? QStringLiteral(" /") : QLatin1Char(' ') + quoted(root);
    return text;
}

quint64 Kest2Transfer::bytesWritten() const
{
    // Both figures must have arrived; until then the base's count is the better answer.
    if (_fileBytes != 0 && _preTransferBytes != 0)
        return _fileBytes;
    return KestTransfer::bytesWritten();
}

quint64 Kest2Transfer::bytesRemaining() const
{
    if (_preTransferBytes == 0)
        return KestTransfer::bytesRemaining();
    // The counters are unsigned, so the difference would wrap to a huge number once more bytes are
    // counted than announced: 1200 of 1000 gives 0.
    return _fileBytes >= _preTransferBytes ? 0 : _preTransferBytes - _fileBytes;
}

quint64 Kest2Transfer::bytesTotal() const
{
    return _preTransferBytes != 0 ? _preTransferBytes : KestTransfer::bytesTotal();
}

float Kest2Transfer::progress() const
{
    if (_preTransferBytes == 0)
        return KestTransfer::progress();
    if (_fileBytes >= _preTransferBytes)
        return 1.0f;
    // The total cannot be 0 here. The division is done in double, because float alone would round
    // large counters before dividing.
    return float(double(_fileBytes) / double(_preTransferBytes));
}

quint32 Kest2Transfer::bandwidthMeasurement() const
{
    return _bandwidthMeasurement;
}

void Kest2Transfer::onSession(KestmgrMessage* message)
{
    KestTransfer::onSession(message);
    // Set after the base's handling, so that a state set there does not replace this one.
    if (targetRateIsPercent() || minRateIsPercent())
        setState(MeasuringBandwidth);
}

void Kest2Transfer::onNotification(KestmgrMessage* message)
{
    // The base's signals may reach a prompt that removes this object, and the message with it.
    const QPointer<Kest2Transfer> self(this);
    KestTransfer::onNotification(message);
    if (!self)
        return;
    // The first total other than 0 is kept for the whole run; a missing or unreadable field leaves
    // 0, and the next notification is tried again.
    if (_preTransferBytes == 0)
        _preTransferBytes = readCounter(message->value(Mgr::FIELD_PRETRANSFERBYTES));
    if (_bandwidthMeasurement == 0) {
        bool ok = false;
        const uint value = message->value(Mgr::FIELD_BWMEASUREMENT).toUInt(&ok, 10);
        _bandwidthMeasurement = ok ? value : 0;
        // Only the first measurement other than 0 gets here, so the signal goes out once.
        // Receiving fills its first argument, sending its second.
        if (_bandwidthMeasurement != 0) {
            if (direction() == 0)
                emit measuredBandwidth(_bandwidthMeasurement, 0);
            else if (direction() == 1)
                emit measuredBandwidth(0, _bandwidthMeasurement);
            // A slot on this signal may delete the object too, so the pointer is tested again
            // before the message is read.
            if (!self)
                return;
        }
    }
    if (message->value(Mgr::FIELD_TRANSPORT) == QLatin1String("HTTP"))
        _httpTransport = true;
}

void Kest2Transfer::takeTransferFigures(KestmgrMessage* message)
{
    // STATS always carries the figures. STOP never does and DONE not always: a figure they leave
    // out keeps its value, or progress would drop back to 0 at the end of a file or of the run.
    const bool keepMissing = message->type() != Mgr::TYPE_STATS;
    // Answers false only when a missing field was skipped. In STATS a missing field counts as 0
    // and still answers true.
    const auto take = [message, keepMissing](const QString& name, quint64& figure) {
        const QString text = message->value(name);
        if (keepMissing && text.isEmpty())
            return false;
        figure = readCounter(text);
        return true;
    };
    take(Mgr::FIELD_TRANSFERBYTES, _transferBytes);
    take(Mgr::FIELD_FILEBYTES, _fileBytes);
    // Without a new elapsed time there is no rate sample, since the new byte count would be paired
    // with an old time. The byte figures stored above stay.
    if (!take(Mgr::FIELD_ELAPSEDUSEC, _elapsedUsec))
        return;
    _rateSamples.append(RateSample(_transferBytes, _elapsedUsec));
    updateRate(RateWindowUsec);
}

void Kest2Transfer::onStats(KestmgrMessage* message)
{
    // The figures are stored first, here and in onDone(), so that the base's handling already sees
    // the new values.
    takeTransferFigures(message);
    KestTransfer::onStats(message);
}

void Kest2Transfer::onDone(KestmgrMessage* message)
{
    takeTransferFigures(message);
    KestTransfer::onDone(message);
}

} // namespace Kest
} // namespace Bren
