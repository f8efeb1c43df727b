// The transfer's record: the default map, the writer and the reader.

#include "Transfer.h"

#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferPropertyMap.h"

#include <kest/KestTransfer.h>
#include <ux/Logger.h>

#include <algorithm>
#include <limits>

namespace Skylet {

using Bren::Kest::KestRequest;
using Bren::Kest::KestTransfer;
namespace Key = TransferKeys;

namespace {

// Built once at start-up below, after the keys, and rebuilt by a transfer that finds it empty.
TransferPropertyMap processDefaults;

// The object exists for its constructor's effect. It stands below processDefaults because objects
// of one source file are constructed in the order of their definitions; placed above, it would
// fill a map that is not yet constructed.
struct DefaultsAtStartUp
{
    DefaultsAtStartUp() { Transfer::ensureDefaultPropertyMap(); }
} const defaultsAtStartUp;

// Compares the exact stored type instead of asking whether the value converts, since a text would
// also convert.
bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The engine keeps the datagram size in 16 bits: a larger size saturates instead of wrapping
// (70000 would otherwise become 4464).
quint16 engineDatagramSize(qint64 size)
{
    constexpr qint64 largest = std::numeric_limits<quint16>::max();
    // Negative sizes become 0 before the cast; -1 would otherwise turn into 65535.
    if (size <= largest)
        return quint16(std::max<qint64>(size, 0));
    Ux::Core::Logger::instance()->warning(
        QStringLiteral("Datagram size %1 is above 65535; using 65535.").arg(size));
    return quint16(largest);
}

} // namespace

// The typed lookup over one record, with the defaults of the process-wide map.
class Transfer::RecordReader
{
public:
    // The reader keeps a reference, so the map must outlive it. deSerialize() meets this by
    // building both as locals of one call, the map first.
    explicit RecordReader(const TransferPropertyMap& map) : _map(map) {}

    template <typename T>
    T get(const QString& key) const
    {
        // Filled in by the lookup and dropped: the readers do not distinguish a stored value from
        // a default.
        bool usedDefault = false;
        // A default may be held in another numeric type than the one asked for: the datagram size
        // is stored as a qint32 and read here as a qint64, still 1492. A key that the defaults
        // lack gives an empty variant, whose value is T's own empty one: 0, false or an empty
        // text.
        return TheCreator::utils()->value(_map, key, processDefaults.value(key).value<T>(),
                                          &usedDefault);
    }
    QString text(const QString& key) const { return get<QString>(key); }
    bool flag(const QString& key) const { return get<bool>(key); }
    qint32 int32(const QString& key) const { return get<qint32>(key); }
    qint64 int64(const QString& key) const { return get<qint64>(key); }
    quint64 uint64(const QString& key) const { return get<quint64>(key); }
    // Without the type check: whatever converts, converts.
    QVariant plain(const QString& key) const { return _map.value(key); }
    // Tells a key that is absent from one that holds its default, which get() cannot do;
    // readRates() depends on this for the priority.
    bool holds(const QString& key) const { return _map.contains(key); }

private:
    const TransferPropertyMap& _map;
};

// The fallbacks for records that lack a key. Changing one changes how such records are read, not
// what propertyMap() writes, as that inserts its keys unconditionally. Keys left out here, such as
// the target rate and the "is scrambled" flags, fall back to 0, false or an empty text.
TransferPropertyMap Transfer::defaultPropertyMap()
{
    return {
        {Key::ALLOW_DIALOGS, true},
        {Key::AUTHENTICATION_METHOD, QStringLiteral("password")},
        {Key::STATUS, QStringLiteral("unconnected")},
        {Key::PREVIOUS_STATUS, QStringLiteral("unconnected")},
        {Key::HOST_PORT, qint32(22)},
        {Key::HTTP_FALLBACK, false},
        {Key::HTTP_PORT, qint32(80)},
        {Key::CREATE_PATH, false},
        {Key::RESUME_CHECK, QStringLiteral("sparse")},
        {Key::UDP_PORT, qint32(33001)},
        {Key::DATAGRAM_SIZE, qint32(1492)},
        {Key::AUTO_DETECT_PATH_MTU, true},
        {Key::POLICY, QStringLiteral("fair")},
        {Key::LOCK_POLICY, false},
        {Key::TARGET_RATE_AS_PERCENT, false},
        {Key::LOCK_TARGET, false},
        {Key::MINIMUM_RATE, qint32(0)},
        {Key::LOCK_MINIMUM, false},
        {Key::MINIMUM_RATE_AS_PERCENT, false},
        {Key::BANDWIDTH_CAP, qint32(0)},
        {Key::PRIORITY, qint32(2)},
        {Key::ENCRYPTION_CIPHER, QStringLiteral("none")},
        {Key::CONTENT_PROTECTION, false},
        {Key::USE_ABSOLUTE_DESTINATION_PATH, false},
        {Key::URL_AUTH_PARAM, QStringLiteral("none")},
    };
}

// May be called any number of times: a map that is already filled is left as it is.
void Transfer::ensureDefaultPropertyMap()
{
    if (processDefaults.isEmpty())
        processDefaults = defaultPropertyMap();
}

// Writes the record that deSerialize() reads, including each key its readers ask for. A transfer
// that fails checkValid() still gives a full map, with the engine's part taken from an empty
// request and from zeros. A new property needs its line here and its counterpart in one of the
// read methods.
TransferPropertyMap Transfer::propertyMap() const
{
    // The accessors predate const and change nothing.
    Transfer& self = const_cast<Transfer&>(*this);
    const bool valid = self.checkValid();
    // One copy, so that the engine's values are read as one consistent set.
    const KestRequest request = valid ? _fileTransfer->request() : KestRequest();
    const Password credentials = self.credentials();
    TransferPropertyMap map;
    map.insert(Key::TRANSFER_ID, self.transferId());
    map.insert(Key::APP_ID, self.appId());
    map.insert(Key::STATUS, self.stateString());
    map.insert(Key::PREVIOUS_STATUS, self.previousStateString());
    map.insert(Key::ITERATION_TOKEN, self.iterationToken());
    map.insert(Key::OPERATION, self.operation());
    // Tokens and cookies run long: the bounded scrambler would store them as nothing.
    map.insert(Key::TOKEN_IS_SCRAMBLED, true);
    map.insert(Key::TOKEN, Password::scrambleUnbounded(request.token(), QString()));
    map.insert(Key::COOKIE_IS_SCRAMBLED, true);
    map.insert(Key::COOKIE, Password::scrambleUnbounded(request.cookie(), QString()));
    map.insert(Key::ALLOW_DIALOGS, self.allowDialogs());
    map.insert(Key::BACK_LINK, self.backLink());
    map.insert(Key::AUTHENTICATION_METHOD, self.authenticationMethod());
    map.insert(Key::SOURCE_ROOT, request.sourceRoot());
    map.insert(Key::DESTINATION_ROOT, request.destinationRoot());
    map.insert(Key::PATHS, request.paths());
    map.insert(Key::HOST, credentials.host());
    map.insert(Key::HOST_USER, credentials.user());
    // Same pairing as for the token: with true, readCredentials() hands the text on as already
    // scrambled, so the value below must not be the clear password.
    map.insert(Key::HOST_PASSWORD_IS_SCRAMBLED, true);
    map.insert(Key::HOST_PASSWORD, credentials.password(false));
    // Going through quint16 keeps the stored port within 0 to 65535: a value of -25536 would be
    // written as 40000.
    map.insert(Key::HOST_PORT, qint32(quint16(request.sshPort())));
    map.insert(Key::HTTP_FALLBACK, request.httpFallback());
    map.insert(Key::HTTP_PORT, quint32(request.httpFallbackPort()));
    map.insert(Key::CREATE_PATH, request.createPath());
    map.insert(Key::RESUME_CHECK, self.resumeCheck());
    map.insert(Key::PASSPHRASE_IS_SCRAMBLED, true);
    map.insert(Key::PASSPHRASE, self.scrambledPassphrase());
    map.insert(Key::CONTENT_PROTECTION, request.contentProtection());
    map.insert(Key::UDP_PORT, quint32(request.udpPort()));
    map.insert(Key::DATAGRAM_SIZE, qint32(request.datagramSize()));
    map.insert(Key::AUTO_DETECT_PATH_MTU, request.autoDetectPathMtu());
    map.insert(Key::PRIORITY, qint32(self.priority()));
    map.insert(Key::POLICY, self.policy());
    map.insert(Key::LOCK_POLICY, request.lockPolicy());
    map.insert(Key::TARGET_RATE_AS_PERCENT, request.targetRateIsPercent());
    map.insert(Key::LOCK_TARGET, request.lockTargetRate());
    // The rates come from the file transfer and not from the request copy, so each needs its own
    // guard against an invalid transfer.
    map.insert(Key::MINIMUM_RATE, valid ? _fileTransfer->minimumRate() : quint64(0));
    map.insert(Key::LOCK_MINIMUM, request.lockMinRate());
    map.insert(Key::MINIMUM_RATE_AS_PERCENT, request.minRateIsPercent());
    map.insert(Key::BANDWIDTH_CAP, valid ? _fileTransfer->bandwidthCap() : quint64(0));
    map.insert(Key::TARGET_RATE, valid ? _fileTransfer->targetRate() : quint64(0));
    map.insert(Key::ENCRYPTION_CIPHER, self.encryptionCipher());
    map.insert(Key::TRANSFER_INPUT_MAP, self.transferInputMap());
    map.insert(Key::ADDED_TIME, self.addedTime());
    map.insert(Key::START_TIME, self.startTime());
    map.insert(Key::MODIFIED_TIME, self.modifiedTime());
    map.insert(Key::END_TIME, self.endTime());
    map.insert(Key::PROGRESS, self.progress());
    map.insert(Key::API_VERSION, self.apiVersion());
    map.insert(Key::USE_ABSOLUTE_DESTINATION_PATH, self.useAbsoluteDestinationPath());
    map.insert(Key::URL_AUTH_PARAM, self.urlAuthParam());
    map.insert(Key::SESSION_ID, valid ? engine()->sessionId() : QString());
    map.insert(Key::MANIFEST_FILE_PATH, valid ? engine()->manifestFile() : QString());
    // deSerialize() reads neither the error code nor its description back; they are output only.
    map.insert(Key::ERROR_CODE, quint32(valid ? _fileTransfer->errorCode() : 0));
    map.insert(Key::ERROR_DESCRIPTION, self.errorDescription());
    return map;
}

// Applies a record in a fixed order: identity, operation, access, paths, credentials, then options
// that cannot fail. With validate set, an unknown operation, unusable paths or an empty host end
// the read; without it they are tolerated. A false return can leave the transfer partly filled: an
// empty host is found only after the identity, the roots and the paths have been set.
bool Transfer::deSerialize(TransferPropertyMap map, bool validate)
{
    if (map.isEmpty()) {
        Ux::Core::error(QStringLiteral("Error: Transfer::deSerialize() - parse unsuccessful."));
        return false;
    }
    // The read methods below use the engine without testing it again, so this check has to come
    // before them.
    if (!checkValid())
        return false;
    const RecordReader record(map);
    readIdentity(record);
    // Depends on readIdentity() having set the state from the record. Returning here, ahead of
    // validation, lets the record of a removed transfer load even when it has no paths or host.
    if (_state == Removed) {
        Ux::Core::debug(QStringLiteral("Transfer::setPropertyMap() - Not setting any more "
                                       "properties for removed transfer."));
        return true;
    }
    // The operation is set in either mode; validate only decides whether a refusal ends the read.
    if (!setOperation(record.text(Key::OPERATION)) && validate) {
        Ux::Core::error(QStringLiteral("Transfer::setPropertyMap() setting operation failed."));
        return false;
    }
    readAccess(record);
    // The order matters on failure: when the paths are refused, the credentials are not touched.
    if (!readPaths(record, validate) || !readCredentials(record, validate))
        return false;
    readEngineOptions(record);
    readRates(record);
    readAttributes(record);
    return true;
}

void Transfer::readIdentity(const RecordReader& record)
{
    setTransferId(record.text(Key::TRANSFER_ID));
    if (transferId().isEmpty())
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("Transfer::setPropertyMap() transfer id is empty"));
    setAppId(record.text(Key::APP_ID));
    const QString status = record.text(Key::STATUS);
    // A record without a status gets "unconnected" from the defaults; only a status that is
    // present but empty leaves the current state alone.
    if (!status.isEmpty())
        setStateFromString(status);
    const QString previous = record.text(Key::PREVIOUS_STATUS);
    if (!previous.isEmpty())
        setPrevStateFromString(previous);
    // Converted without a type check, so a token held as a number or as digits in a text both
    // work. A missing one becomes 0.
    setIterationToken(record.plain(Key::ITERATION_TOKEN).toULongLong());
}

void Transfer::readAccess(const RecordReader& record)
{
    KestTransfer* kest = engine();
    const QString token = record.text(Key::TOKEN);
    // A record without the flag reads it as false, and its token is taken as clear text. The
    // cookie below follows the same rule.
    kest->setToken(record.flag(Key::TOKEN_IS_SCRAMBLED)
                       ? Password::unscrambleUnbounded(token, QString())
                       : token);
    const QString cookie = record.text(Key::COOKIE);
    kest->setCookie(record.flag(Key::COOKIE_IS_SCRAMBLED)
                        ? Password::unscrambleUnbounded(cookie, QString())
                        : cookie);
    setAllowDialogs(record.flag(Key::ALLOW_DIALOGS));
    setBackLink(record.text(Key::BACK_LINK));
    setAuthenticationMethod(record.text(Key::AUTHENTICATION_METHOD));
    kest->setSourceRoot(record.text(Key::SOURCE_ROOT));
    kest->setDestinationRoot(record.text(Key::DESTINATION_ROOT));
}

// Hands the list to the engine in one piece, after the checks, so a refused list leaves the
// engine's earlier paths in place. Without validate, even an empty list is passed on and replaces
// them.
bool Transfer::readPaths(const RecordReader& record, bool validate)
{
    // Qt 6 would turn a text into a list of its characters; only a list is a list here.
    const QVariant stored = record.plain(Key::PATHS);
    // A single text such as "a.bin" therefore counts as no paths at all, which validation then
    // refuses.
    const QVariantList paths = isList(stored) ? stored.toList() : QVariantList();
    // The layout of a long list costs more than the rest of the read: only when it is written.
    if (Ux::Core::Logger::instance()->isEnabled(Ux::Core::Logger::Debug, QString())) {
        Ux::Core::debug(QStringLiteral("Transfer::setPropertyMap() - paths: \n %1")
                            .arg(TheCreator::utils()->prettyPrint(paths, 1)));
    }
    if (paths.isEmpty() && validate) {
        Ux::Core::error(
            QStringLiteral("Transfer::setPropertyMap() - found empty paths, aborting. Id: %1")
                .arg(transferId()));
        return false;
    }
    if (validate) {
        for (const QVariant& item : paths) {
            // As the engine takes them: only a map is a pair, not a hash Qt would convert.
            const QVariantMap pair =
                item.typeId() == QMetaType::QVariantMap ? item.toMap() : QVariantMap();
            // Only the source is required: a pair without a destination is valid, and the file
            // then keeps its source name. A source of nothing but spaces counts as empty, though
            // the engine later receives the texts untrimmed. An item that is not a map has become
            // an empty pair above and fails here too.
            const auto source = pair.constFind(Bren::Kest::PathSourceKey);
            if (source == pair.constEnd() || source->toString().trimmed().isEmpty()) {
                Ux::Core::error(QStringLiteral("Transfer::setPropertyMap() - item in paths does "
                                               "not contain %1 key, aborting. Id: %2")
                                    .arg(Bren::Kest::PathSourceKey, transferId()));
                return false;
            }
        }
    }
    engine()->setPaths(paths);
    return true;
}

// Builds the credentials completely before handing them over, so the transfer never receives a
// host without its user and password.
bool Transfer::readCredentials(const RecordReader& record, bool validate)
{
    const QString host = record.text(Key::HOST);
    if (host.isEmpty() && validate) {
        Ux::Core::error(
            QStringLiteral("Transfer::setPropertyMap() - found empty host, aborting. Id: %1")
                .arg(transferId()));
        return false;
    }
    Password credentials;
    credentials.setHost(host);
    // The user first: a clear password is scrambled with the user name as its key.
    credentials.setUser(record.text(Key::HOST_USER));
    const QString password = record.text(Key::HOST_PASSWORD);
    // A missing flag reads as false, so a map that says nothing about scrambling is taken to hold
    // the clear password.
    if (record.flag(Key::HOST_PASSWORD_IS_SCRAMBLED)) {
        credentials.setPassword(password, true);
        setCredentials(credentials);
    } else {
        // The engine gets the clear text as given, never its round trip through the scrambler.
        setCredentials(credentials, password);
    }
    return true;
}

// Options missing from the record are set to their defaults, not left as they were; the passphrase
// is the exception.
void Transfer::readEngineOptions(const RecordReader& record)
{
    KestTransfer* kest = engine();
    kest->setSshPort(quint16(record.int32(Key::HOST_PORT)));
    kest->setHttpFallback(record.flag(Key::HTTP_FALLBACK));
    kest->setHttpFallbackPort(record.int32(Key::HTTP_PORT));
    kest->setCreatePath(record.flag(Key::CREATE_PATH));
    setResumeCheck(record.text(Key::RESUME_CHECK));
    const QString passphrase = record.text(Key::PASSPHRASE);
    // An empty or missing passphrase changes nothing, so one already held by the transfer stays.
    if (!passphrase.isEmpty()) {
        if (record.flag(Key::PASSPHRASE_IS_SCRAMBLED))
            setScrambledPassphrase(passphrase);
        else
            setPassphrase(passphrase);
    }
    kest->setContentProtection(record.flag(Key::CONTENT_PROTECTION));
    // A passphrase switches content protection on even when the record says false. It asks the
    // transfer, not the local text, so a passphrase set before this read counts as well; the
    // explicit "this" is needed because the local variable hides the method.
    if (!this->passphrase().isEmpty())
        kest->setContentProtection(true);
    kest->setUdpPort(record.int32(Key::UDP_PORT));
    // Read in 64 bits so that the limit sees the whole number: cut to 32 bits, 4294968788 would
    // pass as 1492 instead of ending at 65535.
    kest->setDatagramSize(engineDatagramSize(record.int64(Key::DATAGRAM_SIZE)));
    kest->setAutoDetectPathMtu(record.flag(Key::AUTO_DETECT_PATH_MTU));
}

void Transfer::readRates(const RecordReader& record)
{
    // For a map without a priority this applies the default of 2 first, and the policy word that
    // follows may still change it.
    setPriority(record.int32(Key::PRIORITY));
    setPolicy(record.text(Key::POLICY));
    // "fair", which every stored record holds for priorities 1 and 2 alike, sets priority 2: a
    // stored priority is applied again, so that a high-priority transfer stays one. Maps from
    // the web interface hold no priority and keep what their policy word gave.
    if (record.holds(Key::PRIORITY))
        setPriority(record.int32(Key::PRIORITY));
    KestTransfer* kest = engine();
    kest->setLockPolicy(record.flag(Key::LOCK_POLICY));
    _fileTransfer->setTargetRatePct(record.flag(Key::TARGET_RATE_AS_PERCENT));
    kest->setLockTargetRate(record.flag(Key::LOCK_TARGET));
    // Rates are read as unsigned 64-bit numbers, although their defaults are held as 32-bit zeros;
    // the lookup converts them.
    _fileTransfer->setMinimumRate(record.uint64(Key::MINIMUM_RATE));
    kest->setLockMinRate(record.flag(Key::LOCK_MINIMUM));
    _fileTransfer->setMinimumRatePct(record.flag(Key::MINIMUM_RATE_AS_PERCENT));
    _fileTransfer->setBwCap(record.uint64(Key::BANDWIDTH_CAP));
    // The defaults hold no target rate, so a record without one passes 0 here.
    SetTargetRate(record.uint64(Key::TARGET_RATE), true);
}

void Transfer::readAttributes(const RecordReader& record)
{
    setEncryptionCipher(record.text(Key::ENCRYPTION_CIPHER));
    setTransferInputMap(record.get<QVariantMap>(Key::TRANSFER_INPUT_MAP));
    // None of the four times has a default, so a missing one is set to 0 and does not keep its
    // former value.
    setAddedTime(record.int64(Key::ADDED_TIME));
    setStartTime(record.int64(Key::START_TIME));
    setModifiedTime(record.int64(Key::MODIFIED_TIME));
    setEndTime(record.int64(Key::END_TIME));
    // Set directly: reading a record is no progress to announce.
    _progress = record.plain(Key::PROGRESS).toFloat();
    // Converted freely, so a version stored as the number 1 reads as "1", and a missing one as an
    // empty text.
    setApiVersion(record.plain(Key::API_VERSION).toString());
    setUseAbsoluteDestinationPath(record.flag(Key::USE_ABSOLUTE_DESTINATION_PATH));
    setUrlAuthParam(record.text(Key::URL_AUTH_PARAM));
    // Both texts are set even when the record lacks them, which clears what the engine held
    // before.
    engine()->setSessionId(record.text(Key::SESSION_ID));
    engine()->setManifestFile(record.text(Key::MANIFEST_FILE_PATH));
}

} // namespace Skylet
