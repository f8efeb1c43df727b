/*
 * Holds the settings as one map from key to value, backed by a database table, and gives typed
 * access to them. Typed getters read through small helpers that convert the value and supply a
 * default; setters put the value in the map, which is then saved as a whole. While the database is
 * closed, changes stay in memory, and the first access after it opens lays them over the stored
 * values. An import fills the same map from an older QSettings store and hands saved passwords and
 * hosts to a delegate. The derived values at the end combine several settings into a rate, a
 * duration or a proxy.
 */
#include "Settings.h"

#include "CheckedSettingsStore.h"
#include "DatabaseManager.h"
#include "ISettingsImportDelegate.h"
#include "Password.h"
#include "TheCreator.h"
#include "VariantNumbers.h"

#include <bren/Autostart.h>
#include <bren/PathHelpers.h>
#include <ux/FirefoxProxySettings.h>
#include <ux/Logger.h>
#include <ux/SystemProxySettings.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Skylet {

using Ux::Core::Logger;

// These texts are the keys under which values are saved, so changing one leaves values saved under
// the former text unread and the setting back at its default.
const QString Settings::LOGGING_LEVEL = QStringLiteral("logging.level");
const QString Settings::TRANSFERS_OPEN_ON_BEGIN = QStringLiteral("transfers.openOnBegin");
const QString Settings::TRANSFERS_CLOSE_ON_COMPLETE = QStringLiteral("transfers.closeOnComplete");
const QString Settings::TRANSFERS_REMOVE_MODE = QStringLiteral("transfers.removeMode");
const QString Settings::TRANSFERS_QUEUE = QStringLiteral("transfers.queue");
const QString Settings::TRANSFERS_MAX_CONCURRENT = QStringLiteral("transfers.maxConcurrent");
const QString Settings::TRANSFERS_ITERATION_TOKEN = QStringLiteral("transfers.iterationToken");
const QString Settings::DOWNLOADS_DEFAULT_DIR = QStringLiteral("downloads.defaultDir");
const QString Settings::DOWNLOADS_LAST_SAVED_DIR = QStringLiteral("downloads.lastSavedDir");
const QString Settings::DOWNLOADS_PROMPT_FOR_DIR = QStringLiteral("downloads.promptForDir");
const QString Settings::CONNECTION_LIMIT_DOWNLOAD = QStringLiteral("connection.limit.download");
const QString Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT =
    QStringLiteral("connection.limit.downloadUnit");
const QString Settings::CONNECTION_LIMIT_UPLOAD = QStringLiteral("connection.limit.upload");
const QString Settings::CONNECTION_LIMIT_UPLOAD_UNIT = QStringLiteral("connection.limit.uploadUnit");
const QString Settings::CONNECTION_LIMIT_DOWNLOAD_ENABLE =
    QStringLiteral("connection.limit.download.enable");
const QString Settings::CONNECTION_LIMIT_UPLOAD_ENABLE =
    QStringLiteral("connection.limit.upload.enable");
const QString Settings::PROXY_PROVIDER = QStringLiteral("proxy.provider");
const QString Settings::PROXY_HTTP_USER = QStringLiteral("proxy.http.user");
const QString Settings::PROXY_HTTP_PASSWORD = QStringLiteral("proxy.http.password");
const QString Settings::PROXY_HTTP_PROXY_USER = QStringLiteral("proxy.http.proxyUser");
const QString Settings::PROXY_HTTP_PROXY_PASSWORD = QStringLiteral("proxy.http.proxyPassword");
const QString Settings::PROXY_HTTP_HOST = QStringLiteral("proxy.http.host");
const QString Settings::PROXY_HTTP_PORT = QStringLiteral("proxy.http.port");
const QString Settings::PROXY_HTTP_USE = QStringLiteral("proxy.http.use");
const QString Settings::PROXY_KEST_USER = QStringLiteral("proxy.kest.user");
const QString Settings::PROXY_KEST_PASSWORD = QStringLiteral("proxy.kest.password");
const QString Settings::PROXY_KEST_HOST = QStringLiteral("proxy.kest.host");
const QString Settings::PROXY_KEST_PORT = QStringLiteral("proxy.kest.port");
const QString Settings::PROXY_KEST_USE = QStringLiteral("proxy.kest.use");
const QString Settings::PROXY_KEST_TYPE = QStringLiteral("proxy.kest.type");
const QString Settings::RETRY_ENABLE = QStringLiteral("retry.enable");
const QString Settings::RETRY_ATTEMPTS = QStringLiteral("retry.attempts");
const QString Settings::RETRY_INTERVAL = QStringLiteral("retry.interval");
const QString Settings::RETRY_UNIT = QStringLiteral("retry.unit");

// effectiveHttpProxy compares the stored provider with these exactly; any other text ends in no
// proxy.
const QString Settings::PROXY_PROVIDER_SYSTEM = QStringLiteral("system");
const QString Settings::PROXY_PROVIDER_FIREFOX = QStringLiteral("firefox");
const QString Settings::PROXY_PROVIDER_MANUAL = QStringLiteral("manual");

// The autostart entry is looked up, written and removed by this name; under a changed name an
// existing entry would no longer be found.
const QString Settings::AUTOSTART_NAME = QStringLiteral("BrenmarSkylet");

namespace {

// Nothing here deletes the delegate, so whoever sets it must keep it alive during an import or set
// null again.
ISettingsImportDelegate* g_importDelegate = nullptr;

// A key whose last part contains one of these words, in any case, holds a secret and never goes
// to the log: "passwords", "proxy.http.proxyPassword", and keys copied from another store that
// spell them differently ("proxy/http/Password").
const QStringList SECRET_WORDS = {QStringLiteral("password"), QStringLiteral("passphrase")};

// The older store's groups that their models import; every key containing one is skipped
// when the rest is copied (a case-sensitive substring test).
const QString OLD_PASSWORDS = QStringLiteral("passwords");
const QString OLD_TRUSTED_HOSTS = QStringLiteral("trustedHosts");
const QString OLD_RESTRICTED_HOSTS = QStringLiteral("restrictedHosts");
const QString OLD_CONTENT_PROTECTION = QStringLiteral("contentProtection");
const QStringList OLD_MODEL_GROUPS = {OLD_PASSWORDS, OLD_CONTENT_PROTECTION, OLD_TRUSTED_HOSTS,
                                      OLD_RESTRICTED_HOSTS};

// The older store's bandwidth keys, replaced by the connection.limit keys.
const QString OLD_CONNECTION_TYPE = QStringLiteral("connection.type");
const QString OLD_CONNECTION_TYPE_EXACT = QStringLiteral("exact");
const QString OLD_DOWNSTREAM = QStringLiteral("connection.exact.downstream");
const QString OLD_DOWNSTREAM_UNIT = QStringLiteral("connection.exact.downstreamUnit");
const QString OLD_UPSTREAM = QStringLiteral("connection.exact.upstream");
const QString OLD_UPSTREAM_UNIT = QStringLiteral("connection.exact.upstreamUnit");

// Pairs an enum value with its stored text. The same table serves reading and writing, so a text
// that was written reads back as the same value.
struct EnumText
{
    int value;
    const char* text;
};

const EnumText REMOVE_MODES[] = {
    {Settings::Manual, "manual"}, {Settings::Complete, "complete"}, {Settings::Quit, "quit"}};
const EnumText BANDWIDTH_UNITS[] = {
    {Settings::Kbps, "Kbps"}, {Settings::Mbps, "Mbps"}, {Settings::Gbps, "Gbps"}};
const EnumText RETRY_UNITS[] = {
    {Settings::Seconds, "seconds"}, {Settings::Minutes, "minutes"}, {Settings::Hours, "hours"}};

// Indexed by the BandwidthUnit value, so Kbps, Mbps and Gbps must stay 0, 1 and 2 for the factors
// to match.
const double BANDWIDTH_FACTORS[] = {1e3, 1e6, 1e9};
// Indexed by the RetryUnit value in the same way: seconds, minutes, hours.
const uint RETRY_UNIT_SECONDS[] = {1, 60, 3600};

// Stored texts are compared exactly: "kbps" or "Seconds" read as the default.
template <size_t N>
int enumFromText(const QVariant& stored, const EnumText (&table)[N], int defaultValue)
{
    // A number is not converted to text first; anything but a string reads as the default.
    if (stored.typeId() != QMetaType::QString)
        return defaultValue;
    const QString text = stored.toString();
    for (const EnumText& entry : table) {
        if (text == QLatin1String(entry.text))
            return entry.value;
    }
    return defaultValue;
}

template <size_t N>
QString textFromEnum(int value, const EnumText (&table)[N])
{
    for (const EnumText& entry : table) {
        if (entry.value == value)
            return QLatin1String(entry.text);
    }
    // The null string tells storeEnumOnChange that the value is not in the table.
    return QString();
}

QVariant stored(const QString& key, const QVariant& defaultValue = QVariant())
{
    // Without a default, a missing key gives an invalid QVariant, which callers can tell from a
    // stored empty text.
    return TheCreator::settings()->value(key, defaultValue);
}

void store(const QString& key, const QVariant& value)
{
    // Each call saves the whole map, not just this key, which is what the OnChange helpers below
    // spare when nothing changed.
    TheCreator::settings()->setValue(key, value);
}

bool boolValue(const QString& key, bool defaultValue)
{
    // The default covers a missing key. A stored text is converted by QVariant, which reads
    // "false", "0" and an empty text as false, so flags imported as text work too.
    return stored(key, defaultValue).toBool();
}

void storeBoolOnChange(const QString& key, bool current, bool value)
{
    // The current value already includes the default, so setting the default on a missing key
    // stores nothing and the key stays absent.
    if (current != value)
        store(key, value);
}

QString trimmedText(const QString& key)
{
    // Trimmed here although the setters trim as well, because imported values enter the map
    // without passing a setter.
    return stored(key, QString()).toString().trimmed();
}

// Leads a proxy password that is stored scrambled; one without it was stored in the clear by an
// older version or the import, and is scrambled at its next write.
const QString SCRAMBLED_SECRET_MARKER = QStringLiteral("scrambled:");

// The proxy passwords are not kept readable in the database file: the default key is XORed
// over their UTF-8 bytes, which go through the scrambler as Latin-1 so that every character
// survives.
void storeSecret(const QString& key, const QString& secret)
{
    // An empty secret is stored as plain empty text without the marker, and storedSecret returns
    // it unchanged.
    const QString clear = secret.trimmed();
    // For example "é" is the UTF-8 bytes C3 A9, which become two Latin-1 characters, so each
    // character given to the scrambler fits in one byte.
    store(key, clear.isEmpty() ? clear
                               : SCRAMBLED_SECRET_MARKER
                                     + Password::scrambleUnbounded(
                                         QString::fromLatin1(clear.toUtf8()), QString()));
}

QString storedSecret(const QString& key)
{
    const QString text = stored(key, QString()).toString();
    if (!text.startsWith(SCRAMBLED_SECRET_MARKER))
        return text;
    // Undoes storeSecret in reverse order: cut the marker, unscramble, turn the Latin-1 characters
    // back into bytes and decode those as UTF-8.
    return QString::fromUtf8(
        Password::unscrambleUnbounded(text.mid(SCRAMBLED_SECRET_MARKER.size()), QString())
            .toLatin1());
}

template <size_t N>
void storeEnumOnChange(const QString& key, int current, int value, const EnumText (&table)[N])
{
    // A value outside the table has no text and is ignored, so the earlier setting stays in place.
    const QString text = textFromEnum(value, table);
    if (!text.isNull() && current != value)
        store(key, text);
}

quint16 portValue(const QString& key)
{
    bool ok = false;
    const uint port = variantToUInt(stored(key, 0), &ok);
    // A number beyond 65535 gives 0 instead of wrapping: 70000 would otherwise turn into port
    // 4464.
    return ok && port <= std::numeric_limits<quint16>::max() ? quint16(port) : 0;
}

uint cappedValue(const QString& key, uint defaultValue)
{
    // The cap is applied on reading too, since an imported number has not gone through
    // storeCappedOnChange.
    return std::min(variantToUInt(stored(key, defaultValue)), Settings::RETRY_CAP);
}

void storeCappedOnChange(const QString& key, uint current, uint value)
{
    // The comparison uses the uncapped value, so asking for more than the cap stores the cap again
    // even if it is already there.
    if (value != current)
        store(key, std::min(value, Settings::RETRY_CAP));
}

double limitValue(const QString& key)
{
    const double limit = stored(key).toDouble();
    // A missing key, a text that is no number and a stored 0 all convert to 0.0 and give the
    // default. Negative numbers pass through here and are replaced in bitsPerSecond.
    return limit == 0.0 ? Settings::DEFAULT_LIMIT : limit;
}

// A limit that is not a positive number counts as the default, and the product is kept
// inside the 64-bit range: converting a larger double to an integer is undefined.
qint64 bitsPerSecond(double limit, Settings::BandwidthUnit unit)
{
    if (!std::isfinite(limit) || limit <= 0.0)
        limit = Settings::DEFAULT_LIMIT;
    // For example 2.5 with Mbps gives 2.5 * 1e6 = 2500000 bits per second.
    const double product = limit * BANDWIDTH_FACTORS[unit];
    // The largest qint64 has no exact double and rounds up to 2^63, one beyond the range. The test
    // below must therefore be >=, because a product of exactly 2^63 would not fit either.
    const double max = double(std::numeric_limits<qint64>::max());
    return product >= max ? std::numeric_limits<qint64>::max() : qint64(product);
}

bool isSecretKey(const QString& key)
{
    static const QRegularExpression separators(QStringLiteral("[./]"));
    // Section -1 is the text after the last dot or slash: "proxy.http.proxyPassword" gives
    // "proxyPassword". A key without a separator, such as "passwords", is taken whole.
    const QString last = key.section(separators, -1);
    for (const QString& word : SECRET_WORDS) {
        if (last.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// ---- The map and its store

void Settings::setImportDelegate(ISettingsImportDelegate* delegate)
{
    // Replaces any earlier delegate; with null, an import counts the passwords and hosts it finds
    // but does not pass them on.
    g_importDelegate = delegate;
}

QVariantMap Settings::map() const
{
    loadIfDatabaseOpened();
    // The caller gets a copy, so changes to it do not reach the settings; those must go through
    // setValue.
    return _map;
}

QVariantMap Settings::mapForLog() const
{
    QVariantMap copy = map();
    // Removes entries from the copy, which leaves the secrets in _map untouched.
    copy.removeIf([](const QVariantMap::iterator& it) { return isSecretKey(it.key()); });
    return copy;
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue) const
{
    loadIfDatabaseOpened();
    // The default is for a missing key; a key stored with an empty value returns that empty value.
    return _map.value(key, defaultValue);
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    loadIfDatabaseOpened();
    _map.insert(key, value);
    save();
}

void Settings::load()
{
    DatabaseManager* database = TheCreator::databaseManager();
    // Left false when the database is closed, which lets loadIfDatabaseOpened try again at a later
    // access.
    _loaded = database->database().isOpen();
    if (!_loaded) {
        Logger::instance()->error(QStringLiteral(
            "Settings::load() - the database is not open; the stored settings are read once it is."));
        return;
    }
    // Replaces the map outright, so changes held in memory alone are dropped here, unlike in
    // loadIfDatabaseOpened, which keeps them.
    _map = database->getSettings();
}

void Settings::loadIfDatabaseOpened() const
{
    // Once the settings are loaded this returns at once, so it is cheap enough to stand before
    // each access. It is const because getters call it, though it fills the cached map.
    if (_loaded || !TheCreator::databaseManager()->database().isOpen())
        return;
    _loaded = true;
    QVariantMap stored = TheCreator::databaseManager()->getSettings();
    // Inserting the in-memory map second lets its values win: stored {a: 1, b: 2} with {b: 3} in
    // memory gives {a: 1, b: 3}.
    stored.insert(_map);
    _map = stored;
}

void Settings::save()
{
    // Merges first, so that the map handed to the database also holds the values stored there and
    // not just those set before it opened.
    loadIfDatabaseOpened();
    // The caller gets no result. The change stays in _map, and the next save after the database
    // opens writes it along with the rest.
    if (!_loaded) {
        Logger::instance()->error(
            QStringLiteral("Settings::save() - the database is not open; the change is kept in memory."));
        return;
    }
    TheCreator::databaseManager()->storeSettings(_map);
}

void Settings::clear()
{
    // Both copies have to go: with the map alone emptied, the next load would bring the stored
    // values back.
    _map.clear();
    TheCreator::databaseManager()->emptyTable(DatabaseManager::SETTINGS_TABLE);
}

void Settings::migrateFromSystem()
{
    CheckedSettingsStore older;
    // The source is a parameter of importFrom, so the same import can run on a store other than
    // this default one.
    importFrom(older);
}

void Settings::importFrom(QSettings& older)
{
    // Counts the entries that belong to the delegate, even when there is none, so that the warning
    // below can tell how many were left out.
    int forModels = 0;
    // Returns the number of array entries, 0 when the array is missing, so an older store without
    // passwords skips the loop.
    const int passwords = older.beginReadArray(OLD_PASSWORDS);
    for (int i = 0; i < passwords; ++i) {
        older.setArrayIndex(i);
        ++forModels;
        if (g_importDelegate)
            g_importDelegate->importPassword(
                older.value(QStringLiteral("host")).toString(),
                older.value(QStringLiteral("realm")).toString(),
                older.value(QStringLiteral("user")).toString(),
                older.value(QStringLiteral("scrambled")).toString());
    }
    // Must close the array before the groups are read, since an open array prefixes the keys read
    // after it.
    older.endArray();

    // The number goes to importHost with each host, telling the delegate which of the two groups
    // it came from.
    const QPair<QString, int> hostGroups[] = {{OLD_TRUSTED_HOSTS, 1}, {OLD_RESTRICTED_HOSTS, 0}};
    for (const auto& group : hostGroups) {
        older.beginGroup(group.first);
        // The host is the value, not the key, and childKeys lists the direct keys of the group
        // without those of nested groups.
        for (const QString& key : older.childKeys()) {
            ++forModels;
            if (g_importDelegate)
                g_importDelegate->importHost(older.value(key).toString(), group.second);
        }
        // Without this the second group would be opened inside the first and looked up as
        // "trustedHosts/restrictedHosts".
        older.endGroup();
    }

    older.beginGroup(OLD_CONTENT_PROTECTION);
    for (const QString& key : older.childKeys()) {
        ++forModels;
        if (g_importDelegate)
            g_importDelegate->importContentProtectionHost(older.value(key).toString());
    }
    older.endGroup();

    if (!g_importDelegate && forModels > 0)
        Logger::instance()->warning(
            QStringLiteral("Settings::migrateFromSystem() - %1 saved passwords and hosts of the "
                           "older store were not imported.")
                .arg(forModels));

    // allKeys gives full paths, so an array entry such as "passwords/1/host" contains a group name
    // and is left out. "proxy.http.password" lacks the final s of "passwords" and is copied.
    for (const QString& key : older.allKeys()) {
        const bool owned = std::any_of(OLD_MODEL_GROUPS.begin(), OLD_MODEL_GROUPS.end(),
                                       [&key](const QString& group) { return key.contains(group); });
        // An imported value replaces one already in the map under the same key. It bypasses the
        // typed setters, so it may be untrimmed, out of range or unscrambled, and the getters have
        // to cope with that.
        if (!owned)
            _map.insert(key, older.value(key));
    }
    // Works on the keys just copied into the map and runs before the save, so the renamed keys are
    // what gets stored. A single save then covers the whole import instead of one per key.
    importOlderBandwidthKeys();
    save();
}

void Settings::importOlderBandwidthKeys()
{
    // With another connection type the older keys stay in the map as they are, and no limit is
    // switched on.
    if (!_map.contains(OLD_CONNECTION_TYPE)
        || _map.value(OLD_CONNECTION_TYPE).toString() != OLD_CONNECTION_TYPE_EXACT)
        return;
    // Both directions are switched on even if one has no older limit; limitValue then supplies the
    // default for it.
    _map.insert(CONNECTION_LIMIT_DOWNLOAD_ENABLE, true);
    _map.insert(CONNECTION_LIMIT_UPLOAD_ENABLE, true);
    // With the type gone, a further call does nothing until an import brings the key back.
    _map.remove(OLD_CONNECTION_TYPE);

    // The older store's own defaults: Mbps downstream, Kbps upstream.
    const struct
    {
        // The references bind to the key constants, which have static storage and so outlive this
        // table.
        const QString& limit;
        const QString& unit;
        const QString& newLimit;
        const QString& newUnit;
        const char* defaultUnit;
    } sides[] = {{OLD_DOWNSTREAM, OLD_DOWNSTREAM_UNIT, CONNECTION_LIMIT_DOWNLOAD,
                  CONNECTION_LIMIT_DOWNLOAD_UNIT, "Mbps"},
                 {OLD_UPSTREAM, OLD_UPSTREAM_UNIT, CONNECTION_LIMIT_UPLOAD,
                  CONNECTION_LIMIT_UPLOAD_UNIT, "Kbps"}};
    for (const auto& side : sides) {
        // A side without a limit is skipped whole, so a unit stored on its own remains under its
        // older key.
        if (!_map.contains(side.limit))
            continue;
        // take returns the value and removes the older key in one step, so the limit is not kept
        // under two names.
        _map.insert(side.newLimit, _map.take(side.limit));
        if (_map.contains(side.unit))
            _map.insert(side.newUnit, _map.take(side.unit));
        else
            _map.insert(side.newUnit, QString::fromLatin1(side.defaultUnit));
    }
}

// ---- Typed accessors

Settings::LogLevel Settings::loggingLevel()
{
    // Reading the level also applies it to the logger, so this getter has a side effect that
    // setLoggingLevel relies on.
    const int level = variantToInt(stored(LOGGING_LEVEL, 0));
    switch (level) {
    case Debug:
        Logger::instance()->setLevel(Logger::Debug);
        return Debug;
    case Trace:
        Logger::instance()->setLevel(Logger::Trace);
        return Trace;
    // Any other number, including the default 0 if it is neither of the above, means Info; the
    // stored number itself is not corrected.
    default:
        Logger::instance()->setLevel(Logger::Info);
        return Info;
    }
}

void Settings::setLoggingLevel(int level)
{
    store(LOGGING_LEVEL, level);
    // Called for its side effect: it reads the new value back and sets the logger to it.
    loggingLevel();
}

bool Settings::transfersOpenOnBegin()
{
    return boolValue(TRANSFERS_OPEN_ON_BEGIN, true);
}

void Settings::setTransfersOpenOnBegin(bool open)
{
    storeBoolOnChange(TRANSFERS_OPEN_ON_BEGIN, transfersOpenOnBegin(), open);
}

bool Settings::transfersCloseOnComplete()
{
    return boolValue(TRANSFERS_CLOSE_ON_COMPLETE, false);
}

void Settings::setTransfersCloseOnComplete(bool close)
{
    storeBoolOnChange(TRANSFERS_CLOSE_ON_COMPLETE, transfersCloseOnComplete(), close);
}

Settings::RemoveMode Settings::transfersRemoveMode()
{
    // A missing key, an unknown text or a value that is not text gives Manual.
    return RemoveMode(enumFromText(stored(TRANSFERS_REMOVE_MODE), REMOVE_MODES, Manual));
}

void Settings::setTransfersRemoveMode(RemoveMode mode)
{
    storeEnumOnChange(TRANSFERS_REMOVE_MODE, transfersRemoveMode(), mode, REMOVE_MODES);
}

bool Settings::transfersQueue()
{
    return boolValue(TRANSFERS_QUEUE, true);
}

void Settings::setTransfersQueue(bool queue)
{
    storeBoolOnChange(TRANSFERS_QUEUE, transfersQueue(), queue);
}

int Settings::transfersMaxConcurrent()
{
    return variantToInt(stored(TRANSFERS_MAX_CONCURRENT, 3));
}

void Settings::setTransfersMaxConcurrent(uint count)
{
    store(TRANSFERS_MAX_CONCURRENT, count);
}

quint64 Settings::transfersIterationToken()
{
    return variantToUInt64(stored(TRANSFERS_ITERATION_TOKEN, 0));
}

void Settings::setTransfersIterationToken(quint64 token)
{
    store(TRANSFERS_ITERATION_TOKEN, qulonglong(token));
}

QString Settings::downloadsDefaultDir()
{
    const QString dir = stored(DOWNLOADS_DEFAULT_DIR, QString()).toString();
    // An empty text counts as not set, so storing one brings the desktop folder back.
    return dir.isEmpty() ? Bren::Core::desktopFolder() : dir;
}

void Settings::setDownloadsDefaultDir(const QString& dir)
{
    // Compared with the effective folder: choosing the desktop while nothing is stored writes
    // nothing, and the setting keeps following the desktop folder.
    if (dir != downloadsDefaultDir())
        store(DOWNLOADS_DEFAULT_DIR, dir);
}

QString Settings::downloadsLastSavedDir()
{
    const QVariant dir = stored(DOWNLOADS_LAST_SAVED_DIR);
    // Tests whether the key exists, not whether the text is empty, so a stored empty text is
    // returned as such and does not fall back to the default folder.
    return dir.isValid() ? dir.toString() : downloadsDefaultDir();
}

void Settings::setDownloadsLastSavedDir(const QString& dir)
{
    // A folder equal to the default is not stored while the key is missing, so the result then
    // follows later changes of the default folder.
    if (dir != downloadsLastSavedDir())
        store(DOWNLOADS_LAST_SAVED_DIR, dir);
}

bool Settings::downloadsPromptForDir()
{
    return boolValue(DOWNLOADS_PROMPT_FOR_DIR, false);
}

void Settings::setDownloadsPromptForDir(bool prompt)
{
    storeBoolOnChange(DOWNLOADS_PROMPT_FOR_DIR, downloadsPromptForDir(), prompt);
}

double Settings::connectionLimitDownload()
{
    return limitValue(CONNECTION_LIMIT_DOWNLOAD);
}

void Settings::setConnectionLimitDownload(double limit)
{
    // Stored without a check; unusable numbers are replaced on reading. Setting 0 in effect
    // restores the default, because limitValue treats it as not set.
    store(CONNECTION_LIMIT_DOWNLOAD, limit);
}

Settings::BandwidthUnit Settings::connectionLimitDownloadUnit()
{
    return BandwidthUnit(
        enumFromText(stored(CONNECTION_LIMIT_DOWNLOAD_UNIT), BANDWIDTH_UNITS, Mbps));
}

void Settings::setConnectionLimitDownloadUnit(BandwidthUnit unit)
{
    storeEnumOnChange(CONNECTION_LIMIT_DOWNLOAD_UNIT, connectionLimitDownloadUnit(), unit,
                      BANDWIDTH_UNITS);
}

double Settings::connectionLimitUpload()
{
    return limitValue(CONNECTION_LIMIT_UPLOAD);
}

void Settings::setConnectionLimitUpload(double limit)
{
    store(CONNECTION_LIMIT_UPLOAD, limit);
}

Settings::BandwidthUnit Settings::connectionLimitUploadUnit()
{
    return BandwidthUnit(enumFromText(stored(CONNECTION_LIMIT_UPLOAD_UNIT), BANDWIDTH_UNITS, Mbps));
}

void Settings::setConnectionLimitUploadUnit(BandwidthUnit unit)
{
    storeEnumOnChange(CONNECTION_LIMIT_UPLOAD_UNIT, connectionLimitUploadUnit(), unit,
                      BANDWIDTH_UNITS);
}

bool Settings::connectionLimitDownloadEnable()
{
    return boolValue(CONNECTION_LIMIT_DOWNLOAD_ENABLE, false);
}

void Settings::setConnectionLimitDownloadEnable(bool enable)
{
    store(CONNECTION_LIMIT_DOWNLOAD_ENABLE, enable);
}

bool Settings::connectionLimitUploadEnable()
{
    return boolValue(CONNECTION_LIMIT_UPLOAD_ENABLE, false);
}

void Settings::setConnectionLimitUploadEnable(bool enable)
{
    store(CONNECTION_LIMIT_UPLOAD_ENABLE, enable);
}

QString Settings::proxyProvider()
{
    return stored(PROXY_PROVIDER, PROXY_PROVIDER_SYSTEM).toString();
}

void Settings::setProxyProvider(const QString& provider)
{
    // Both sides are trimmed, so a provider that differs just in outer spaces does not cause a
    // write.
    if (provider.trimmed() != proxyProvider().trimmed())
        store(PROXY_PROVIDER, provider.trimmed());
}

QString Settings::proxyHttpUser()
{
    return trimmedText(PROXY_HTTP_USER);
}

void Settings::setProxyHttpUser(const QString& user)
{
    store(PROXY_HTTP_USER, user.trimmed());
}

QString Settings::proxyHttpPassword()
{
    return storedSecret(PROXY_HTTP_PASSWORD);
}

void Settings::setProxyHttpPassword(const QString& password)
{
    storeSecret(PROXY_HTTP_PASSWORD, password);
}

QString Settings::proxyHttpProxyUser()
{
    return trimmedText(PROXY_HTTP_PROXY_USER);
}

void Settings::setProxyHttpProxyUser(const QString& user)
{
    store(PROXY_HTTP_PROXY_USER, user.trimmed());
}

QString Settings::proxyHttpProxyPassword()
{
    // Trimmed on reading as well, because storedSecret returns a text without the marker exactly
    // as it was stored.
    return storedSecret(PROXY_HTTP_PROXY_PASSWORD).trimmed();
}

void Settings::setProxyHttpProxyPassword(const QString& password)
{
    storeSecret(PROXY_HTTP_PROXY_PASSWORD, password);
}

QString Settings::proxyHttpHost()
{
    return trimmedText(PROXY_HTTP_HOST);
}

void Settings::setProxyHttpHost(const QString& host)
{
    store(PROXY_HTTP_HOST, host.trimmed());
}

quint16 Settings::proxyHttpPort()
{
    return portValue(PROXY_HTTP_PORT);
}

void Settings::setProxyHttpPort(quint16 port)
{
    // Widening to int loses nothing, and portValue checks the range again on the way back.
    store(PROXY_HTTP_PORT, int(port));
}

bool Settings::proxyHttpUse()
{
    // On by default, but effectiveHttpProxy looks at it just for the manual provider, so by itself
    // it does not switch a proxy on.
    return boolValue(PROXY_HTTP_USE, true);
}

void Settings::setProxyHttpUse(bool use)
{
    store(PROXY_HTTP_USE, use);
}

QString Settings::proxyKestUser()
{
    return trimmedText(PROXY_KEST_USER);
}

void Settings::setProxyKestUser(const QString& user)
{
    store(PROXY_KEST_USER, user.trimmed());
}

QString Settings::proxyKestPassword()
{
    return storedSecret(PROXY_KEST_PASSWORD).trimmed();
}

void Settings::setProxyKestPassword(const QString& password)
{
    storeSecret(PROXY_KEST_PASSWORD, password);
}

QString Settings::proxyKestHost()
{
    return trimmedText(PROXY_KEST_HOST);
}

void Settings::setProxyKestHost(const QString& host)
{
    store(PROXY_KEST_HOST, host.trimmed());
}

quint16 Settings::proxyKestPort()
{
    return portValue(PROXY_KEST_PORT);
}

void Settings::setProxyKestPort(quint16 port)
{
    store(PROXY_KEST_PORT, int(port));
}

bool Settings::proxyKestUse()
{
    return boolValue(PROXY_KEST_USE, false);
}

void Settings::setProxyKestUse(bool use)
{
    store(PROXY_KEST_USE, use);
}

Settings::KestProxyType Settings::proxyKestType()
{
    return KestProxyType(variantToInt(stored(PROXY_KEST_TYPE, 0)));
}

void Settings::setProxyKestType(int type)
{
    store(PROXY_KEST_TYPE, type);
}

bool Settings::retryEnable()
{
    return boolValue(RETRY_ENABLE, true);
}

void Settings::setRetryEnable(bool enable)
{
    storeBoolOnChange(RETRY_ENABLE, retryEnable(), enable);
}

uint Settings::retryAttempts()
{
    return cappedValue(RETRY_ATTEMPTS, 3);
}

void Settings::setRetryAttempts(uint attempts)
{
    storeCappedOnChange(RETRY_ATTEMPTS, retryAttempts(), attempts);
}

uint Settings::retryInterval()
{
    return cappedValue(RETRY_INTERVAL, 30);
}

void Settings::setRetryInterval(uint interval)
{
    // The current interval is compared as a bare number; the unit is a separate setting, so
    // changing from 30 seconds to 30 minutes writes the unit alone.
    storeCappedOnChange(RETRY_INTERVAL, retryInterval(), interval);
}

Settings::RetryUnit Settings::retryUnit()
{
    return RetryUnit(enumFromText(stored(RETRY_UNIT), RETRY_UNITS, Seconds));
}

void Settings::setRetryUnit(RetryUnit unit)
{
    storeEnumOnChange(RETRY_UNIT, retryUnit(), unit, RETRY_UNITS);
}

// ---- Derived values

qint64 Settings::connectionLimitDownloadBitsPerSecond()
{
    // The enable flag is not consulted, so a caller must check connectionLimitDownloadEnable
    // itself. With neither limit nor unit stored, the result is DEFAULT_LIMIT times 1e6.
    return bitsPerSecond(connectionLimitDownload(), connectionLimitDownloadUnit());
}

qint64 Settings::connectionLimitUploadBitsPerSecond()
{
    return bitsPerSecond(connectionLimitUpload(), connectionLimitUploadUnit());
}

uint Settings::retryIntervalSeconds()
{
    // An interval of 5 with minutes gives 5 * 60 = 300. The multiplication is done in uint, so
    // RETRY_CAP times 3600 has to fit in that type; keep this in mind when changing the cap.
    return retryInterval() * RETRY_UNIT_SECONDS[retryUnit()];
}

QNetworkProxy Settings::effectiveHttpProxy()
{
    // The provider text is compared as stored: an imported " manual " counts as no proxy.
    const QString provider = proxyProvider();
    if (provider == PROXY_PROVIDER_SYSTEM)
        return Ux::Net::SystemProxySettings().proxy(QNetworkProxy::HttpProxy);
    if (provider == PROXY_PROVIDER_FIREFOX) {
        const QNetworkProxy firefox =
            Ux::Net::FirefoxProxySettings().proxy(QNetworkProxy::HttpProxy);
        // DefaultProxy is taken as no answer from the Firefox settings and leads to the system
        // proxy. An explicit NoProxy is an answer and is returned as it is.
        if (firefox.type() != QNetworkProxy::DefaultProxy)
            return firefox;
        return Ux::Net::SystemProxySettings().proxy(QNetworkProxy::HttpProxy);
    }
    // The proxy built here carries host and port but no user name or password. With the manual
    // provider switched off by proxyHttpUse, control falls through to no proxy.
    if (provider == PROXY_PROVIDER_MANUAL && proxyHttpUse())
        return QNetworkProxy(QNetworkProxy::HttpProxy,
                             stored(PROXY_HTTP_HOST, QString()).toString(), proxyHttpPort());
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QString Settings::effectiveHttpProxyHost()
{
    // Resolved once and kept, so the type test and the host name refer to the same proxy.
    const QNetworkProxy proxy = effectiveHttpProxy();
    return proxy.type() == QNetworkProxy::HttpProxy ? proxy.hostName().trimmed() : QString();
}

quint16 Settings::effectiveHttpProxyPort()
{
    const QNetworkProxy proxy = effectiveHttpProxy();
    // 0 stands for no HTTP proxy; a proxy of another type, such as SOCKS, counts as none here as
    // well.
    return proxy.type() == QNetworkProxy::HttpProxy ? proxy.port() : 0;
}

bool Settings::hasEffectiveHttpProxy()
{
    return effectiveHttpProxy().type() == QNetworkProxy::HttpProxy;
}

bool Settings::bandwidthAutoCache()
{
    return false;
}

// The entry is refreshed whenever it is found, so a moved executable is started from its new
// place at the next log-in.
bool Settings::isAutostart()
{
    // A missing entry is reported and not created, so asking does not switch autostart on.
    if (!Bren::Core::autostartEntryExists(AUTOSTART_NAME))
        return false;
    // The result stays true even if this rewrite fails, since an entry was found; setAutostart
    // logs the failure.
    setAutostart(true);
    return true;
}

void Settings::setAutostart(bool enable)
{
    // The entry gets the path of the running executable, which is what makes the refresh in
    // isAutostart follow a moved program.
    const bool done =
        enable ? Bren::Core::writeAutostartEntry(AUTOSTART_NAME,
                                                 QCoreApplication::applicationFilePath())
               : Bren::Core::removeAutostartEntry(AUTOSTART_NAME);
    // A failure is logged and not returned, so a caller that needs the outcome has to ask
    // isAutostart.
    if (!done)
        Logger::instance()->warning(
            QStringLiteral("Could not %1 the autostart entry %2.")
                .arg(enable ? QStringLiteral("write") : QStringLiteral("remove"),
                     Bren::Core::autostartEntryPath(AUTOSTART_NAME)));
}

} // namespace Skylet
