/*
 * Reads and writes a transfer's attributes, turning the engine's numbers into words and back
 * through small tables. What the engine or the file transfer holds is reached after checkValid()
 * succeeds; otherwise a setter changes nothing and most getters answer with a neutral value such
 * as an empty string, "none", -1 or false. The times, the api version and the dialog flag are
 * plain members that need no engine. Admission reads several of these attributes to decide what to
 * ask about a new transfer.
 */
#include "Transfer.h"

#include "transfers/WordTable.h"

#include <kest/KestTransfer.h>

#include <QDateTime>

namespace Skylet {

namespace {

constexpr TransferWord OperationWords[] = {{"pull", 0}, {"push", 1}};
constexpr TransferWord CipherWords[] = {{"none", 0}, {"aes-128", 1}};
// Compared exactly, unlike the other words.
constexpr TransferWord AuthenticationWords[] = {{"password", 0}, {"public_key", 1}};
constexpr TransferWord ResumeCheckWords[] = {
    {"none", 0}, {"attribute", 1}, {"sparse", 2}, {"full", 3}};
constexpr TransferWord UrlAuthWords[] = {{"yes", 0}, {"true", 0}, {"no", 1}, {"false", 1}};

// Has no row in UrlAuthWords, so it reads back through the fallback as "none". Admission tests for
// the same number as UrlAuthNotGiven, so the two must stay equal.
constexpr int UrlAuthNone = 2;

const QString SPARSE = QStringLiteral("sparse");
const QString NONE = QStringLiteral("none");

// Local time in ISO 8601 without milliseconds or offset; nothing for a time never set.
QString timeText(qint64 msecs)
{
    // Zero is the mark for "never set", so the epoch itself cannot be shown as a time.
    if (msecs == 0)
        return QStringLiteral("");
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(Qt::ISODate);
}

} // namespace

int Transfer::direction()
{
    return checkValid() ? engine()->direction() : -1;
}

bool Transfer::setDirection(int direction)
{
    if (!checkValid())
        return false;
    engine()->setDirection(direction);
    return true;
}

// The -1 that direction() gives for an invalid transfer has no row in the table, so the result is
// then empty.
QString Transfer::operation()
{
    return wordOf(OperationWords, direction(), QStringLiteral(""));
}

bool Transfer::setOperation(QString operation)
{
    int direction = 0;
    // The && keeps an unknown word from reaching the engine: "PUSH" is lowered and sets direction
    // 1, while "copy" returns false with the direction unchanged.
    return valueOf(OperationWords, operation.toLower(), &direction) && setDirection(direction);
}

bool Transfer::isDownload()
{
    return checkValid() && _fileTransfer->isDownload();
}

bool Transfer::isUpload()
{
    return checkValid() && _fileTransfer->isUpload();
}

QString Transfer::encryptionCipher()
{
    if (!checkValid())
        return QStringLiteral("");
    return wordOf(CipherWords, _fileTransfer->request().cipher(), NONE);
}

void Transfer::setEncryptionCipher(QString cipher)
{
    int value = 0;
    if (checkValid() && valueOf(CipherWords, cipher.toLower(), &value))
        engine()->setCipher(value);
}

QString Transfer::policy()
{
    return checkValid() ? _fileTransfer->policy() : QStringLiteral("");
}

void Transfer::setPolicy(QString policy)
{
    if (checkValid())
        _fileTransfer->setPolicy(policy);
}

int Transfer::priority()
{
    return checkValid() ? engine()->priority() : -1;
}

void Transfer::setPriority(int priority)
{
    if (checkValid())
        engine()->setPriority(priority);
}

QString Transfer::authenticationMethod()
{
    if (!checkValid())
        return QStringLiteral("");
    return wordOf(AuthenticationWords, engine()->authMode(), QStringLiteral(""));
}

void Transfer::setAuthenticationMethod(QString method)
{
    int mode = 0;
    // Without toLower(), "Password" matches no row and the engine keeps its current mode; the
    // caller is not told.
    if (checkValid() && valueOf(AuthenticationWords, method, &mode))
        engine()->setAuthMode(mode);
}

QString Transfer::resumeCheck()
{
    if (!checkValid())
        return QStringLiteral("");
    // A number without a row reads as "sparse", whereas an invalid transfer gives an empty string.
    return wordOf(ResumeCheckWords, engine()->resumeCheck(), SPARSE);
}

bool Transfer::setResumeCheck(QString check)
{
    int value = 0;
    if (!checkValid() || !valueOf(ResumeCheckWords, check.toLower(), &value))
        return false;
    engine()->setResumeCheck(value);
    return true;
}

QString Transfer::urlAuthParam()
{
    if (!checkValid())
        return NONE;
    // "yes" and "no" come before "true" and "false", so they are the words read back.
    return wordOf(UrlAuthWords, engine()->urlAuthParam(), NONE);
}

void Transfer::setUrlAuthParam(QString value)
{
    if (!checkValid())
        return;
    // Every other word, the empty one too, says nothing about URL authentication.
    int param = UrlAuthNone;
    // The result is ignored because param already holds the answer for an unknown word: "TRUE"
    // gives 0, "No" gives 1 and "maybe" leaves 2.
    valueOf(UrlAuthWords, value.toLower(), &param);
    engine()->setUrlAuthParam(param);
}

bool Transfer::autoRate()
{
    return checkValid() && engine()->isAutoRate();
}

void Transfer::setAutoRate(bool automatic)
{
    if (checkValid())
        engine()->setAutoRate(automatic);
}

QString Transfer::host()
{
    return checkValid() ? _fileTransfer->host() : QStringLiteral("");
}

bool Transfer::hasError()
{
    // The value for no error is -1, so a code of 0 counts as an error.
    return checkValid() && _fileTransfer->errorCode() != -1;
}

QString Transfer::errorDescription()
{
    return checkValid() ? _fileTransfer->errorDescription() : QStringLiteral("");
}

QString Transfer::appId()
{
    return _appId;
}

void Transfer::setAppId(QString appId)
{
    _appId = appId;
}

QString Transfer::backLink()
{
    return _backLink;
}

void Transfer::setBackLink(QString link)
{
    _backLink = link;
}

// Kept as text; admission converts it with toInt(), so "2" follows the API login rules, while an
// empty version reads as 0 and follows those for engine URLs.
QString Transfer::apiVersion()
{
    return _apiVersion;
}

void Transfer::setApiVersion(QString version)
{
    _apiVersion = version;
}

bool Transfer::allowDialogs()
{
    return _allowDialogs;
}

void Transfer::setAllowDialogs(bool allow)
{
    _allowDialogs = allow;
}

bool Transfer::useAbsoluteDestinationPath()
{
    return _useAbsoluteDestinationPath;
}

// When true, admission leaves a download's destination root as given instead of joining it to the
// downloads folder.
void Transfer::setUseAbsoluteDestinationPath(bool use)
{
    _useAbsoluteDestinationPath = use;
}

quint64 Transfer::iterationToken()
{
    return _iterationToken;
}

void Transfer::setIterationToken(quint64 token)
{
    _iterationToken = token;
}

float Transfer::progress()
{
    return _progress;
}

QVariantMap Transfer::transferInputMap()
{
    return _transferInputMap;
}

void Transfer::setTransferInputMap(QVariantMap map)
{
    _transferInputMap = map;
}

QList<quint64> Transfer::rateSamples()
{
    // Replaced, not appended: the engine keeps its whole history and hands it over every time.
    if (checkValid())
        _rateSamples = _fileTransfer->rateSamples();
    // Once the transfer is no longer valid, this is the last list fetched or set.
    return _rateSamples;
}

void Transfer::setRateSamples(QList<quint64> samples)
{
    _rateSamples = samples;
}

qint64 Transfer::addedTime()
{
    return _addedTime;
}

QString Transfer::addedTimeString()
{
    return timeText(_addedTime);
}

// Milliseconds since the epoch; admission sets it last, after the prompts and the limit on active
// transfers.
void Transfer::setAddedTime(qint64 msecs)
{
    _addedTime = msecs;
}

qint64 Transfer::startTime()
{
    return _startTime;
}

QString Transfer::startTimeString()
{
    return timeText(_startTime);
}

void Transfer::setStartTime(qint64 msecs)
{
    _startTime = msecs;
}

qint64 Transfer::modifiedTime()
{
    return _modifiedTime;
}

QString Transfer::modifiedTimeString()
{
    return timeText(_modifiedTime);
}

void Transfer::setModifiedTime(qint64 msecs)
{
    _modifiedTime = msecs;
}

qint64 Transfer::endTime()
{
    return _endTime;
}

QString Transfer::endTimeString()
{
    return timeText(_endTime);
}

void Transfer::setEndTime(qint64 msecs)
{
    _endTime = msecs;
}

} // namespace Skylet
