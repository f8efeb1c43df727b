/*
 * Turns the first item of a start request into a new transfer. parseTransferSpecs picks the item
 * apart, maps its settings and passes the same property map to parseTransferSpec, which adds the
 * specification's members in a fixed order and builds the transfer from the full map. The first
 * member refused ends the work with *error set; no transfer exists until all members have passed,
 * so only the last checks have one to dispose of. The copy for the page is made at the end from
 * the page's own maps, not from the properties.
 */
#include "Transfers4HttpHandler.h"

#include "services/TheCreator.h"
#include "services/Utils.h"
#include "services/VariantNumbers.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferPropertyMap.h"
#include "webapi/RequestMembers.h"

#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Http = Ux::Net::Http;
namespace Key = TransferKeys;
using RequestMembers::Word;

namespace {

constexpr int MAX_TEXT = 1 << 30;
constexpr uint MAX_PORT = 65535;

const QString SETTINGS_KEY = QStringLiteral("brenmar_skylet_settings");
const QString SPECS_KEY = QStringLiteral("transfer_specs");
const QString PATHS_KEY = QStringLiteral("paths");
const QString TAGS_KEY = QStringLiteral("tags");
const QString BRENMAR_KEY = QStringLiteral("brenmar");

// In these tables the first word is the one a page writes and the second the one that is stored:
// "send" goes into the properties as "push".
const Word DIRECTIONS[] = {
    {QLatin1String("send"), QLatin1String("push")},
    {QLatin1String("receive"), QLatin1String("pull")},
};
const Word CIPHERS[] = {
    {QLatin1String("aes-128"), QLatin1String("aes-128")},
    {QLatin1String("none"), QLatin1String("none")},
};
// Page and property words differ here, "sparse_checksum" being stored as "sparse", so messages to
// the page must list the first column.
const Word RESUME_CHECKS[] = {
    {QLatin1String("none"), QLatin1String("none")},
    {QLatin1String("attributes"), QLatin1String("attribute")},
    {QLatin1String("sparse_checksum"), QLatin1String("sparse")},
    {QLatin1String("full_checksum"), QLatin1String("full")},
};
// Which content protection goes with which direction.
const Word CONTENT_PROTECTIONS[] = {
    {QLatin1String("encrypt"), QLatin1String("send")},
    {QLatin1String("decrypt"), QLatin1String("receive")},
};

// A member mapped by one of the validators of the utilities onto a property.
struct Member
{
    const char* key;
    const QString& property;
};

// The validator's return value is left alone; ok alone decides, and it counts as accepted unless
// the validator clears it.
bool mapBool(const Member& member, const QVariantMap& in, QVariantMap* out, QString* error)
{
    bool ok = true;
    TheCreator::utils()->validateAndMapBoolField(QLatin1String(member.key), in, member.property,
                                                 out, &ok, error, true);
    return ok;
}

// The bounds handed on are 0 and 65535, the largest number a 16-bit port field can hold.
bool mapPort(const Member& member, const QVariantMap& in, QVariantMap* out, QString* error)
{
    bool ok = true;
    TheCreator::utils()->validateAndMapQUIntField(QLatin1String(member.key), in, member.property,
                                                  out, 0, MAX_PORT, &ok, error, true);
    return ok;
}

bool mapText(const QString& key, const QString& property, const QVariantMap& in,
             QVariantMap* out, QString* error)
{
    bool ok = true;
    TheCreator::utils()->validateAndMapStringField(key, in, property, out, &ok, error, MAX_TEXT,
                                                   true);
    return ok;
}

// Returns false so that a caller can set the message and give up in one statement. It writes no
// log line; callers that want one log before they call it.
bool refuse(QString* error, const QString& message)
{
    *error = message;
    return false;
}

// The trimmed text of an optional word member; false when it is absent or blank, with the
// absence line written (and the blank one, when given).
bool optionalWord(const QVariantMap& in, const QString& key, bool logBlank, QString* word)
{
    // An absent member leaves *word untouched, a blank one makes it empty. Both give false, which
    // the callers take as "nothing asked for" and answer with true, not as a refusal.
    if (!in.contains(key)) {
        Ux::Core::debug(QStringLiteral("Does not contain \"%1\"").arg(key));
        return false;
    }
    *word = RequestMembers::text(in.value(key)).trimmed();
    if (word->isEmpty() && logBlank)
        Ux::Core::debug(QStringLiteral("Does contain \"%1\" but is empty").arg(key));
    return !word->isEmpty();
}

void logWordInserted(const QString& key, const QString& given, const QString& property,
                     const QString& stored)
{
    Ux::Core::debug(QStringLiteral("Valid key \"%1\" -> %2. Inserting %3 -> %4")
                        .arg(key, given, property, stored));
}

// Only writes to the log: missing tags do not refuse a start, and taggedSpec creates them for the
// page's copy. "brenmar" is looked at only when there are tags at all.
void logTags(const QVariantMap& spec)
{
    const QVariantMap tags = RequestMembers::map(spec.value(TAGS_KEY));
    if (tags.isEmpty())
        Ux::Core::debug(QStringLiteral("\"tags\" field not found or is empty."));
    else if (RequestMembers::map(tags.value(BRENMAR_KEY)).isEmpty())
        Ux::Core::debug(QStringLiteral("\"brenmar\" field not found or is empty."));
}

bool mapContentProtection(const QVariantMap& spec, const QString& direction,
                          QVariantMap* properties, QString* error)
{
    const QString key = Key::CONTENT_PROTECTION;
    QString value;
    if (!optionalWord(spec, key, true, &value))
        return true;
    // The second column is compared here and not stored: "encrypt" passes with "send" and is
    // refused with "receive". The direction must be the page's word, as "push" would match neither
    // row.
    const Word* protection = RequestMembers::findWord(CONTENT_PROTECTIONS, value);
    if (!protection || direction.toLower() != protection->stored) {
        const QString message = QStringLiteral("Invalid key \"%1\"-> %2 for direction %3. "
                                               "Supported values are \"encrypt\" for send and "
                                               "\"decrypt\" for receive")
                                    .arg(key, value, direction);
        // Only the logged copy is escaped; *error gets the message with the page's text as it was
        // given.
        Ux::Core::error(Http::escapeForLog(message));
        return refuse(error, message);
    }
    Ux::Core::debug(QStringLiteral("Valid key \"%1\"-> %2 for direction %3. Inserting %4 -> %5")
                        .arg(key, value, direction, key, QStringLiteral("true")));
    // The word itself is not kept, just that protection is wanted; whether to encrypt or decrypt
    // follows from the direction it was checked against.
    properties->insert(key, true);
    return true;
}

// 0 asks the engine to find the path's MTU itself; the number is kept as sent (the transfer
// fits it to the engine's field).
bool mapDatagramSize(const QVariantMap& spec, QVariantMap* properties, QString* error)
{
    const QString key = QStringLiteral("dgram_size");
    const QString autoMtu = Key::AUTO_DETECT_PATH_MTU;
    // Shared by the two cases that leave the size to the engine, an absent member and a 0. Neither
    // stores a size.
    const auto insertAutoMtu = [&] {
        Ux::Core::debug(QStringLiteral("Inserting %1 -> %2").arg(autoMtu, QStringLiteral("true")));
        properties->insert(autoMtu, true);
    };
    if (!spec.contains(key)) {
        Ux::Core::debug(QStringLiteral("Does not contain \"dgram_size\""));
        insertAutoMtu();
        return true;
    }
    const QVariant value = spec.value(key);
    bool ok = false;
    // Texts in base 10: QVariant's own conversion would wrap "4294967296" to 0.
    const uint size = value.typeId() == QMetaType::QString ? value.toString().toUInt(&ok, 10)
                                                            : variantToUInt(value, &ok);
    // "4294967295" still fits and goes on; "4294967296", "-1" and "1.5" end here.
    if (!ok) {
        return refuse(error, QStringLiteral("\"dgram_size\" is invalid.  Could not convert to "
                                            "unsigned int: ")
                                 + RequestMembers::text(value));
    }
    if (size == 0) {
        Ux::Core::debug(QStringLiteral("\"dgram_size\" <= 0. Setting auto mtu to true"));
        insertAutoMtu();
        return true;
    }
    const QString inserting = QStringLiteral("Valid key \"dgram_size\". Inserting %1 -> %2");
    Ux::Core::debug(inserting.arg(autoMtu, QStringLiteral("false")));
    Ux::Core::debug(inserting.arg(Key::DATAGRAM_SIZE, QString::number(size)));
    // Written as false and not just left out, so that the properties state outright that the given
    // size is to be used: 1492 gives false and 1492.
    properties->insert(autoMtu, false);
    properties->insert(Key::DATAGRAM_SIZE, size);
    return true;
}

bool mapCipher(const QVariantMap& spec, QVariantMap* properties, QString* error)
{
    const QString key = QStringLiteral("cipher");
    QString value;
    // Absent or blank is not the same as "none": the first two leave the property unset, while
    // "none" is stored as a choice.
    if (!optionalWord(spec, key, true, &value))
        return true;
    const Word* cipher = RequestMembers::findWord(CIPHERS, value);
    if (!cipher) {
        const QString message =
            QStringLiteral("Invalid key \"%1\"-> %2. Supported values are \"aes-128\"  or \"none\"")
                .arg(key, value);
        Ux::Core::error(Http::escapeForLog(message));
        return refuse(error, message);
    }
    logWordInserted(key, value, Key::ENCRYPTION_CIPHER, cipher->stored);
    properties->insert(Key::ENCRYPTION_CIPHER, QString(cipher->stored));
    return true;
}

bool mapResume(const QVariantMap& spec, QVariantMap* properties, QString* error)
{
    const QString key = QStringLiteral("resume");
    QString value;
    // A blank word passes without a log line, unlike a blank cipher, because of the false given
    // here.
    if (!optionalWord(spec, key, false, &value))
        return true;
    const Word* check = RequestMembers::findWord(RESUME_CHECKS, value);
    if (!check) {
        return refuse(error, QStringLiteral("\"resume\" contains invalid values.  Accepts "
                                            "\"none\",\"attributes\",\"sparse_checksum\","
                                            "\"full_checksum\". Given :%1")
                                 .arg(value));
    }
    logWordInserted(key, value, Key::RESUME_CHECK, check->stored);
    properties->insert(Key::RESUME_CHECK, QString(check->stored));
    return true;
}

// The specification as it goes back to the page: the new transfer's id in its tags.
QVariantMap taggedSpec(QVariantMap spec, const QString& transferId)
{
    // The maps read out are copies, so each has to be put back into the one around it, the inner
    // one first. A specification with tags {"a": 1} goes back with {"a": 1, "brenmar": {"xfer_id":
    // id}}; an "xfer_id" the page sent itself is replaced.
    QVariantMap tags = RequestMembers::map(spec.value(TAGS_KEY));
    QVariantMap brenmar = RequestMembers::map(tags.value(BRENMAR_KEY));
    brenmar.insert(QStringLiteral("xfer_id"), transferId);
    tags.insert(BRENMAR_KEY, brenmar);
    spec.insert(TAGS_KEY, tags);
    return spec;
}

// Cuts the connections first, because deleteLater only deletes once control is back in the event
// loop and the object lives on until then.
void dispose(Transfer* transfer)
{
    transfer->disconnectAll();
    transfer->deleteLater();
}

} // namespace

QList<QPointer<Transfer>> Transfers4HttpHandler::parseTransferSpecs(QVariantMap request,
                                                                    quint16* code,
                                                                    QString* error)
{
    *code = Http::StatusCode::NotAcceptable;
    const QVariantList specs = RequestMembers::list(request.value(SPECS_KEY));
    if (specs.isEmpty()) {
        *error = QStringLiteral("\"transfer_specs\" is empty or doesn't exist");
        return {};
    }
    // Items after the first are not read. The messages below count from 1, so their "index 1" is
    // this item.
    const QVariantMap item = RequestMembers::map(specs.first());
    if (item.isEmpty()) {
        *error = QStringLiteral("\"{brenmar_skylet_settings:{..},transfer_spec:{..}}\" object "
                                "could not be parsed from index 1 of transfer_specs list");
        return {};
    }
    const QVariantMap spec = RequestMembers::map(item.value(_transferSpecKey));
    if (spec.isEmpty()) {
        *error = QStringLiteral("\"transfer_spec\" is empty or doesn't exist from index 1 of "
                                "transfer_specs list object");
        return {};
    }
    const QVariantMap settings = RequestMembers::map(item.value(SETTINGS_KEY));
    QVariantMap properties;
    // Settings are optional: without them the map is empty and parseSettings accepts it. They go
    // in before the specification's members, so a later insert under the same key would win over
    // them.
    if (!parseSettings(settings, &properties, error))
        return {};
    // Read as QVariant reads a boolean: only JSON false, null, "", "0" and "false" say false.
    const QString returnPathsKey = QStringLiteral("return_paths");
    // The test for presence comes first since an absent value would read as false, while leaving
    // the member out means that the paths are returned.
    const bool returnPaths =
        !settings.contains(returnPathsKey) || settings.value(returnPathsKey).toBool();

    const QPointer<Transfer> transfer = parseTransferSpec(spec, &properties, code, error);
    if (!transfer)
        return {};
    const QString id = transfer->transferId();
    // Both maps pass through responseTransferSpec because start later logs this input map and
    // sends it to the page, so no secret may get into it. It can only be built now, as the id in
    // the tags is the new transfer's.
    transfer->setTransferInputMap(
        {{SETTINGS_KEY, responseTransferSpec(settings, false)},
         {QStringLiteral("uuid"), id},
         {_transferSpecKey, responseTransferSpec(taggedSpec(spec, id), !returnPaths)}});
    // The transfer has no parent and is in no list yet: whoever receives it must add it to the
    // transfer list or dispose of it.
    return {transfer};
}

bool Transfers4HttpHandler::parseSettings(const QVariantMap& settings, QVariantMap* properties,
                                          QString* error)
{
    if (settings.isEmpty())
        return true;
    if (!mapText(QStringLiteral("app_id"), Key::APP_ID, settings, properties, error)
        || !mapBool({"allow_dialogs", Key::ALLOW_DIALOGS}, settings, properties, error))
        return false;
    // A blank link is logged and skipped, not refused, and there is no length limit as there is
    // for the application id.
    const QString backLink =
        RequestMembers::text(settings.value(QStringLiteral("back_link"))).trimmed();
    if (backLink.isEmpty())
        Ux::Core::debug(
            QStringLiteral("\"brenmar_skylet_settings.back_link\" field not found or is empty."));
    else
        properties->insert(Key::BACK_LINK, backLink);
    return mapBool({"use_absolute_destination_path", Key::USE_ABSOLUTE_DESTINATION_PATH},
                   settings, properties, error);
}

QPointer<Transfer> Transfers4HttpHandler::parseTransferSpec(QVariantMap spec,
                                                            QVariantMap* properties,
                                                            quint16* code, QString* error)
{
    *code = Http::StatusCode::NotAcceptable;
    // The root members have the same name in the specification as in the properties, so one key
    // serves for both.
    if (!mapText(Key::SOURCE_ROOT, Key::SOURCE_ROOT, spec, properties, error)
        || !mapText(Key::DESTINATION_ROOT, Key::DESTINATION_ROOT, spec, properties, error))
        return nullptr;
    // Here the list only has to have an item; the paths are checked by validatePaths, once the
    // transfer has been built from them.
    const QVariantList paths = RequestMembers::list(spec.value(PATHS_KEY));
    if (paths.isEmpty()) {
        *error = QStringLiteral("\"paths\" is empty or doesn't exist");
        return nullptr;
    }
    properties->insert(Key::PATHS, paths);
    logTags(spec);
    if (!parseDirectionAndHost(spec, properties, error))
        return nullptr;
    // parseAuthentication may have chosen a code of its own. Since start answers with *code, it is
    // set back to 406 to keep that the one code for a refused specification.
    if (!parseAuthentication(spec, properties, code, error)) {
        *code = Http::StatusCode::NotAcceptable;
        return nullptr;
    }
    if (!parseRates(spec, properties, code, error) || !parseEngineOptions(spec, properties, error))
        return nullptr;

    // Inserted after the request's members, so these values replace whatever an earlier step may
    // have stored under the same keys.
    properties->insert(Key::API_VERSION, apiVersion());
    properties->insert(Key::TRANSFER_ID, TransferManager::createTransferId());
    // Created without a parent, so each failure from here on must dispose of it before returning
    // null.
    QPointer<Transfer> transfer = new Transfer;
    if (!transfer->deSerialize(*properties, true)) {
        *error = QStringLiteral("Problem parsing JSON input");
        dispose(transfer);
        return nullptr;
    }
    if (!transfer->validatePaths(error)) {
        dispose(transfer);
        return nullptr;
    }
    *code = Http::StatusCode::Ok;
    // A successful parse can leave text in *error, such as the notice that a rate is absent, and
    // the caller must not take that for a failure.
    error->clear();
    return transfer;
}

bool Transfers4HttpHandler::parseDirectionAndHost(const QVariantMap& spec,
                                                  QVariantMap* properties, QString* error)
{
    const QString direction =
        RequestMembers::text(spec.value(QStringLiteral("direction"))).trimmed();
    if (direction.isEmpty()) {
        return refuse(error, QStringLiteral("\"direction\" is empty or doesn't exist.  Acceptable "
                                            "values are \"send\" or \"receive\" "));
    }
    // Looked up before anything is inserted, so an unknown word leaves no operation in the
    // properties.
    const Word* operation = RequestMembers::findWord(DIRECTIONS, direction);
    if (!operation) {
        return refuse(error, QStringLiteral("\"direction\"=\"%1\".  Acceptable values are "
                                            "\"send\" or \"receive\".")
                                 .arg(direction));
    }
    properties->insert(Key::OPERATION, QString(operation->stored));

    QString host = RequestMembers::text(spec.value(QStringLiteral("remote_host"))).trimmed();
    if (host.isEmpty())
        return refuse(error, QStringLiteral("\"remote_host\" is empty or doesn't exist."));
    // A host given as a web address loses its scheme; a port or path written after the name stays
    // in the stored host.
    host.remove(QStringLiteral("http://"));
    host.remove(QStringLiteral("https://"));
    properties->insert(Key::HOST, host);
    // Passes on the page's word and not the stored operation, because the protection table is
    // keyed by "send" and "receive".
    return mapContentProtection(spec, direction, properties, error);
}

bool Transfers4HttpHandler::parseEngineOptions(const QVariantMap& spec, QVariantMap* properties,
                                               QString* error)
{
    // The chain runs from left to right and stops at the first false, so *error keeps the message
    // of the first member refused: with a bad "ssh_port" and a bad "cipher", the page hears of the
    // port. Reordering it changes which one is reported.
    return mapPort({"kest_port", Key::UDP_PORT}, spec, properties, error)
        && mapPort({"ssh_port", Key::HOST_PORT}, spec, properties, error)
        && mapDatagramSize(spec, properties, error) && mapCipher(spec, properties, error)
        && mapBool({"http_fallback", Key::HTTP_FALLBACK}, spec, properties, error)
        && mapPort({"http_fallback_port", Key::HTTP_PORT}, spec, properties, error)
        && mapBool({"create_dir", Key::CREATE_PATH}, spec, properties, error)
        && mapResume(spec, properties, error);
}

QVariantMap Transfers4HttpHandler::responseTransferSpec(QVariantMap map, bool withoutPaths)
{
    // The secrets go whatever withoutPaths says; the argument only decides on the paths. The maps
    // given here have different shapes: settings, a bare specification, or an input map with the
    // specification inside it.
    QVariantMap result = stripPasswords(map);
    if (!withoutPaths)
        return result;
    result.remove(PATHS_KEY);
    QVariantMap nested = RequestMembers::map(result.value(_transferSpecKey));
    // The nested map is a copy and has to be put back after the change. The test keeps a map
    // without a nested specification from gaining an empty one.
    if (!nested.isEmpty()) {
        nested.remove(PATHS_KEY);
        result.insert(_transferSpecKey, nested);
    }
    return result;
}

} // namespace Skylet
