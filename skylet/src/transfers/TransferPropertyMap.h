/*
 * Gives the code that builds, stores and reads a transfer's record one shared spelling for each
 * key. A record is a plain QVariantMap, so a misspelt literal would compile and just find nothing,
 * while a misspelt constant stops the build. Nothing here checks a record: whether a key may be
 * absent and how its value is converted is decided where it is read, as modifyRates() does for the
 * rate keys.
 */
#pragma once

#include <QString>
#include <QVariantMap>

namespace Skylet {

// The whole record of one transfer, as stored in its database row and as the web interface
// builds it: key text to value, each value of the type its key expects.
using TransferPropertyMap = QVariantMap;

// The key texts. Inline variables: every one is initialised before anything defined after this
// header in the same file, so the process-wide default map built at start-up never meets one
// unset.
namespace TransferKeys {

// The text, not the constant's name, ends up in stored rows. Renaming a constant is harmless, but
// changing its text leaves the values in rows already saved under a key that nobody looks up any
// more.
inline const QString TRANSFER_ID = QStringLiteral("transfer_id");
inline const QString APP_ID = QStringLiteral("app_id");
// Id, application id, status and the added and modified times also have database columns of their
// own. TransfersModel::loadRow() sets them from those columns after deSerialize() has read the
// map, so for a loaded transfer the columns decide.
inline const QString STATUS = QStringLiteral("status");
inline const QString PREVIOUS_STATUS = QStringLiteral("previous_status");
inline const QString ITERATION_TOKEN = QStringLiteral("iteration_token");
inline const QString OPERATION = QStringLiteral("operation");
inline const QString TOKEN_IS_SCRAMBLED = QStringLiteral("token_is_scrambled");
inline const QString TOKEN = QStringLiteral("token");
inline const QString COOKIE_IS_SCRAMBLED = QStringLiteral("cookie_is_scrambled");
inline const QString COOKIE = QStringLiteral("cookie");
inline const QString ALLOW_DIALOGS = QStringLiteral("allow_dialogs");
inline const QString BACK_LINK = QStringLiteral("back_link");
inline const QString AUTHENTICATION_METHOD = QStringLiteral("authentication_method");
inline const QString SOURCE_ROOT = QStringLiteral("source_root");
inline const QString DESTINATION_ROOT = QStringLiteral("destination_root");
inline const QString PATHS = QStringLiteral("paths");
inline const QString HOST = QStringLiteral("host");
inline const QString HOST_USER = QStringLiteral("host_user");
inline const QString HOST_PASSWORD_IS_SCRAMBLED = QStringLiteral("host_password_is_scrambled");
inline const QString HOST_PASSWORD = QStringLiteral("host_password");
inline const QString HOST_PORT = QStringLiteral("host_port");
inline const QString HTTP_FALLBACK = QStringLiteral("http_fallback");
inline const QString HTTP_PORT = QStringLiteral("http_port");
inline const QString CREATE_PATH = QStringLiteral("create_path");
inline const QString RESUME_CHECK = QStringLiteral("resume_check");
inline const QString PASSPHRASE_IS_SCRAMBLED = QStringLiteral("passphrase_is_scrambled");
inline const QString PASSPHRASE = QStringLiteral("passphrase");
inline const QString CONTENT_PROTECTION = QStringLiteral("content_protection");
inline const QString UDP_PORT = QStringLiteral("udp_port");
inline const QString DATAGRAM_SIZE = QStringLiteral("datagram_size");
inline const QString AUTO_DETECT_PATH_MTU = QStringLiteral("auto_detect_path_mtu");
inline const QString PRIORITY = QStringLiteral("priority");
// modifyRates() trims and lower-cases the word before use, so " Fixed " counts as "fixed"; a word
// that is empty after that refuses the whole request.
inline const QString POLICY = QStringLiteral("policy");
inline const QString LOCK_POLICY = QStringLiteral("lock_policy");
inline const QString TARGET_RATE_AS_PERCENT = QStringLiteral("target_rate_as_percent");
inline const QString LOCK_TARGET = QStringLiteral("lock_target");
// In a modify request the minimum, cap and target are read as unsigned 64-bit numbers, and one
// that is left out keeps the transfer's present value.
inline const QString MINIMUM_RATE = QStringLiteral("minimum_rate");
inline const QString LOCK_MINIMUM = QStringLiteral("lock_minimum");
inline const QString MINIMUM_RATE_AS_PERCENT = QStringLiteral("minimum_rate_as_percent");
// A cap of 0 means no cap: checkRates() then skips both comparisons with it and SetTargetRate()
// does not clip to it.
inline const QString BANDWIDTH_CAP = QStringLiteral("bandwidth_cap");
// Must lie between the minimum and a non-zero cap, both ends included: with minimum 1000 and cap
// 5000, the targets 1000 and 5000 both pass.
inline const QString TARGET_RATE = QStringLiteral("target_rate");
inline const QString ENCRYPTION_CIPHER = QStringLiteral("encryption_cipher");
inline const QString TRANSFER_INPUT_MAP = QStringLiteral("transfer_input_map");
inline const QString ADDED_TIME = QStringLiteral("added_time");
inline const QString START_TIME = QStringLiteral("start_time");
inline const QString MODIFIED_TIME = QStringLiteral("modified_time");
inline const QString END_TIME = QStringLiteral("end_time");
inline const QString PROGRESS = QStringLiteral("progress");
inline const QString API_VERSION = QStringLiteral("api_version");
inline const QString USE_ABSOLUTE_DESTINATION_PATH =
    QStringLiteral("use_absolute_destination_path");
inline const QString URL_AUTH_PARAM = QStringLiteral("url_auth_param");
inline const QString SESSION_ID = QStringLiteral("session_id");
inline const QString MANIFEST_FILE_PATH = QStringLiteral("manifest_file_path");
// Written for the database and the info answer, never read back.
inline const QString ERROR_CODE = QStringLiteral("error_code");
inline const QString ERROR_DESCRIPTION = QStringLiteral("error_description");

// Reserved: nothing writes or reads these.
inline const QString KEY_PATH = QStringLiteral("key-path");
inline const QString FILE_PARAMETERS = QStringLiteral("file_parameters");
inline const QString CHANNEL_PARAMETERS = QStringLiteral("channel_parameters");
inline const QString SECURITY_PARAMETERS = QStringLiteral("security_parameters");
inline const QString RATE_PARAMETERS = QStringLiteral("rate_parameters");
inline const QString RATE_HISTORY = QStringLiteral("rate_history");
inline const QString PROXY_HOST = QStringLiteral("proxy_host");
inline const QString PROXY_PORT = QStringLiteral("proxy_port");

} // namespace TransferKeys

} // namespace Skylet
