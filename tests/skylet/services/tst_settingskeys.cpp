/*
 * Checks the typed accessors of Settings key by key, mostly from tables. Two hash tables turn an
 * accessor's name into a callable working on QVariant, so that data rows can name the accessor as
 * text and two test bodies serve all rows. Values under test are put in with the untyped
 * setValue(), and the results are read from the map and from the database row. The remaining tests
 * cover effects outside the map: the logger's level, the effective proxy and the autostart entry.
 * init() opens a new store before every row, so rows do not depend on their order.
 */
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/Settings.h>

#include <bren/Autostart.h>
#include <bren/PathHelpers.h>
#include <ux/Logger.h>
#include <ux/SystemProxySettings.h>

#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace Skylet;

namespace {

// Every getter by name, its result as a variant.
const QHash<QString, std::function<QVariant()>>& getters()
{
    // Built at the first call and shared from then on; the lambdas capture nothing, so each call
    // reads the settings as they are at that moment. Enumerations and ports are cast to int, and
    // the token and bit rates to the 64-bit types of the rows' literals, because the getters()
    // test compares the type of the result as well as its value. A new getter needs an entry here
    // before a row can name it.
    static const QHash<QString, std::function<QVariant()>> table = {
        {"loggingLevel", [] { return QVariant(int(Settings::loggingLevel())); }},
        {"transfersOpenOnBegin", [] { return QVariant(Settings::transfersOpenOnBegin()); }},
        {"transfersCloseOnComplete", [] { return QVariant(Settings::transfersCloseOnComplete()); }},
        {"transfersRemoveMode", [] { return QVariant(int(Settings::transfersRemoveMode())); }},
        {"transfersQueue", [] { return QVariant(Settings::transfersQueue()); }},
        {"transfersMaxConcurrent", [] { return QVariant(Settings::transfersMaxConcurrent()); }},
        {"transfersIterationToken",
         [] { return QVariant(qulonglong(Settings::transfersIterationToken())); }},
        {"downloadsDefaultDir", [] { return QVariant(Settings::downloadsDefaultDir()); }},
        {"downloadsLastSavedDir", [] { return QVariant(Settings::downloadsLastSavedDir()); }},
        {"downloadsPromptForDir", [] { return QVariant(Settings::downloadsPromptForDir()); }},
        {"connectionLimitDownload", [] { return QVariant(Settings::connectionLimitDownload()); }},
        {"connectionLimitDownloadUnit",
         [] { return QVariant(int(Settings::connectionLimitDownloadUnit())); }},
        {"connectionLimitUpload", [] { return QVariant(Settings::connectionLimitUpload()); }},
        {"connectionLimitUploadUnit",
         [] { return QVariant(int(Settings::connectionLimitUploadUnit())); }},
        {"connectionLimitDownloadEnable",
         [] { return QVariant(Settings::connectionLimitDownloadEnable()); }},
        {"connectionLimitUploadEnable",
         [] { return QVariant(Settings::connectionLimitUploadEnable()); }},
        {"proxyProvider", [] { return QVariant(Settings::proxyProvider()); }},
        {"proxyHttpUser", [] { return QVariant(Settings::proxyHttpUser()); }},
        {"proxyHttpPassword", [] { return QVariant(Settings::proxyHttpPassword()); }},
        {"proxyHttpProxyUser", [] { return QVariant(Settings::proxyHttpProxyUser()); }},
        {"proxyHttpProxyPassword", [] { return QVariant(Settings::proxyHttpProxyPassword()); }},
        {"proxyHttpHost", [] { return QVariant(Settings::proxyHttpHost()); }},
        {"proxyHttpPort", [] { return QVariant(int(Settings::proxyHttpPort())); }},
        {"proxyHttpUse", [] { return QVariant(Settings::proxyHttpUse()); }},
        {"proxyKestUser", [] { return QVariant(Settings::proxyKestUser()); }},
        {"proxyKestPassword", [] { return QVariant(Settings::proxyKestPassword()); }},
        {"proxyKestHost", [] { return QVariant(Settings::proxyKestHost()); }},
        {"proxyKestPort", [] { return QVariant(int(Settings::proxyKestPort())); }},
        {"proxyKestUse", [] { return QVariant(Settings::proxyKestUse()); }},
        {"proxyKestType", [] { return QVariant(int(Settings::proxyKestType())); }},
        {"retryEnable", [] { return QVariant(Settings::retryEnable()); }},
        {"retryAttempts", [] { return QVariant(Settings::retryAttempts()); }},
        {"retryInterval", [] { return QVariant(Settings::retryInterval()); }},
        {"retryUnit", [] { return QVariant(int(Settings::retryUnit())); }},
        {"retryIntervalSeconds", [] { return QVariant(Settings::retryIntervalSeconds()); }},
        {"downloadBitsPerSecond",
         [] { return QVariant(qlonglong(Settings::connectionLimitDownloadBitsPerSecond())); }},
        {"uploadBitsPerSecond",
         [] { return QVariant(qlonglong(Settings::connectionLimitUploadBitsPerSecond())); }},
        {"hasEffectiveHttpProxy", [] { return QVariant(Settings::hasEffectiveHttpProxy()); }},
        {"effectiveHttpProxyHost", [] { return QVariant(Settings::effectiveHttpProxyHost()); }},
        {"effectiveHttpProxyPort",
         [] { return QVariant(int(Settings::effectiveHttpProxyPort())); }},
        {"bandwidthAutoCache", [] { return QVariant(Settings::bandwidthAutoCache()); }},
    };
    return table;
}

// Every setter by name, with its argument taken from a variant.
const QHash<QString, std::function<void(const QVariant&)>>& setters()
{
    using S = Settings;
    // Each lambda converts the variant to the setter's parameter type. The casts from int to an
    // enumeration let rows pass numbers that name no enumerator, such as 5 for a remove mode or 7
    // for a unit. The cast to quint16 would wrap a larger port, 70000 becoming 4464, so ports that
    // are out of range can be tested only through the stored value in the getter rows.
    static const QHash<QString, std::function<void(const QVariant&)>> table = {
        {"setLoggingLevel", [](const QVariant& v) { S::setLoggingLevel(v.toInt()); }},
        {"setTransfersOpenOnBegin", [](const QVariant& v) { S::setTransfersOpenOnBegin(v.toBool()); }},
        {"setTransfersCloseOnComplete",
         [](const QVariant& v) { S::setTransfersCloseOnComplete(v.toBool()); }},
        {"setTransfersRemoveMode",
         [](const QVariant& v) { S::setTransfersRemoveMode(S::RemoveMode(v.toInt())); }},
        {"setTransfersQueue", [](const QVariant& v) { S::setTransfersQueue(v.toBool()); }},
        {"setTransfersMaxConcurrent",
         [](const QVariant& v) { S::setTransfersMaxConcurrent(v.toUInt()); }},
        {"setTransfersIterationToken",
         [](const QVariant& v) { S::setTransfersIterationToken(v.toULongLong()); }},
        {"setDownloadsDefaultDir", [](const QVariant& v) { S::setDownloadsDefaultDir(v.toString()); }},
        {"setDownloadsLastSavedDir",
         [](const QVariant& v) { S::setDownloadsLastSavedDir(v.toString()); }},
        {"setDownloadsPromptForDir", [](const QVariant& v) { S::setDownloadsPromptForDir(v.toBool()); }},
        {"setConnectionLimitDownload",
         [](const QVariant& v) { S::setConnectionLimitDownload(v.toDouble()); }},
        {"setConnectionLimitDownloadUnit",
         [](const QVariant& v) { S::setConnectionLimitDownloadUnit(S::BandwidthUnit(v.toInt())); }},
        {"setConnectionLimitUploadUnit",
         [](const QVariant& v) { S::setConnectionLimitUploadUnit(S::BandwidthUnit(v.toInt())); }},
        {"setConnectionLimitDownloadEnable",
         [](const QVariant& v) { S::setConnectionLimitDownloadEnable(v.toBool()); }},
        {"setConnectionLimitUpload",
         [](const QVariant& v) { S::setConnectionLimitUpload(v.toDouble()); }},
        {"setConnectionLimitUploadEnable",
         [](const QVariant& v) { S::setConnectionLimitUploadEnable(v.toBool()); }},
        {"setProxyHttpProxyUser", [](const QVariant& v) { S::setProxyHttpProxyUser(v.toString()); }},
        {"setProxyHttpProxyPassword",
         [](const QVariant& v) { S::setProxyHttpProxyPassword(v.toString()); }},
        {"setProxyHttpHost", [](const QVariant& v) { S::setProxyHttpHost(v.toString()); }},
        {"setProxyKestUser", [](const QVariant& v) { S::setProxyKestUser(v.toString()); }},
        {"setProxyKestPassword", [](const QVariant& v) { S::setProxyKestPassword(v.toString()); }},
        {"setProxyKestUse", [](const QVariant& v) { S::setProxyKestUse(v.toBool()); }},
        {"setProxyProvider", [](const QVariant& v) { S::setProxyProvider(v.toString()); }},
        {"setProxyHttpUser", [](const QVariant& v) { S::setProxyHttpUser(v.toString()); }},
        {"setProxyHttpPassword", [](const QVariant& v) { S::setProxyHttpPassword(v.toString()); }},
        {"setProxyKestHost", [](const QVariant& v) { S::setProxyKestHost(v.toString()); }},
        {"setProxyHttpPort", [](const QVariant& v) { S::setProxyHttpPort(quint16(v.toUInt())); }},
        {"setProxyKestPort", [](const QVariant& v) { S::setProxyKestPort(quint16(v.toUInt())); }},
        {"setProxyHttpUse", [](const QVariant& v) { S::setProxyHttpUse(v.toBool()); }},
        {"setProxyKestType", [](const QVariant& v) { S::setProxyKestType(v.toInt()); }},
        {"setRetryEnable", [](const QVariant& v) { S::setRetryEnable(v.toBool()); }},
        {"setRetryAttempts", [](const QVariant& v) { S::setRetryAttempts(v.toUInt()); }},
        {"setRetryInterval", [](const QVariant& v) { S::setRetryInterval(v.toUInt()); }},
        {"setRetryUnit", [](const QVariant& v) { S::setRetryUnit(S::RetryUnit(v.toInt())); }},
    };
    return table;
}

// An invalid variant, used with two meanings: as the value before a call it means that the key is
// not stored, and as the value written it means that the key must still be missing afterwards. It
// differs from an empty text, which is a stored value of its own, as the rows for the last saved
// directory show.
const QVariant ABSENT;

} // namespace

// The test class for the tables above. Its slots getters() and setters() have the same names as
// the table functions, so the class has to reach the tables with a leading "::".
class TestSettingsKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Besides opening the database, it lets a test drop the settings row, ask whether the row
    // exists and read the map back from it, which is how a write is told from a change in memory.
    SkyletTest::StoreFixture _store;

    // Goes through the untyped setValue(), not through the typed setters, so that a row can store
    // what a setter would trim, cap or convert: 250 attempts, a padded provider name or a number
    // as text. An empty map stores nothing and leaves the keys absent.
    void storeAll(const QVariantMap& values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            TheCreator::settings()->setValue(it.key(), it.value());
    }

private Q_SLOTS:
    // Runs once, ahead of the first init(), so the application's names are applied before any
    // store is opened.
    void initTestCase() { ApplicationInfo::applyNames(); }

    void init()
    {
        // Qt Test calls init() and cleanup() around each data row, not just around each function,
        // so every row gets a folder and database of its own and a key stored by one row cannot
        // reach the next. Replacing the pointer also deletes the previous folder.
        _dir.reset(new QTemporaryDir());
        QVERIFY(_store.open(_dir->path()));
    }

    void cleanup()
    {
        // The database is closed here, before the next init() deletes the folder that holds its
        // file.
        SkyletTest::StoreFixture::close();
        // The logger is shared by the whole process, and reading or setting the logging level
        // changes it. Without this, a row that ends at Trace or a test that starts from Fatal
        // would change what later tests log.
        Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Warning);
    }

    // One row per key and reading rule: what is stored (nothing for an absent key) and what
    // the getter gives.
    void getters_data()
    {
        QTest::addColumn<QString>("getter");
        // Usually one key, or an empty map for an absent one. Getters that combine several keys
        // get them together here.
        QTest::addColumn<QVariantMap>("stored");
        // A variant column lets one table hold numbers, flags and texts.
        QTest::addColumn<QVariant>("expected");
        // The default of both directory getters depends on the machine, so the rows compare with
        // the folder found here and not with a fixed path.
        const QString desktop = Bren::Core::desktopFolder();
        // An array of plain structs lets each row be written with braces, including the nested
        // maps, which a chain of << operators would not allow so briefly.
        struct Row
        {
            const char* name;
            // A key of the getter table. Some names are derived values. The interval in seconds
            // multiplies by the unit: 30 minutes give 1800 and 99 hours give 356400. The bit rate
            // multiplies by a power of 1000 and drops the fraction: 2.5 Gbps give 2500000000, and
            // 1.0000009 Kbps give 1000. The fallback to 100 applies to the limit before the unit
            // does, so 0 Kbps gives 100000. A result too large for 64 bits becomes the largest
            // value.
            const char* getter;
            // Texts stand beside native types because imported entries arrive as text. For flags
            // "FALSE", "0" and the empty text mean false, while "no" means true, as in QVariant's
            // own conversion. Numbers in text form are parsed, "3128" to 3128.
            QVariantMap stored;
            // The literal's type matters: the concurrent rows expect 3, an int, whereas the
            // attempts rows expect 3u, an unsigned one. Changing one for the other fails the row
            // even though the numbers are equal.
            QVariant expected;
        };
        // What the rows pin down on bad input differs by key. Words are matched exactly, so
        // "Quit", "kbps" and "MINUTES" give the default. A limit that is zero, negative or not a
        // number gives 100. Ports outside the 16-bit range, 70000 or -1, give 0. Attempts and
        // interval are capped at 99, but attempts text beyond 32 bits, 4294967318, gives 0 and not
        // the default 3. An empty default directory falls back to the desktop, whereas an empty
        // last saved directory stays empty. Most proxy texts are trimmed; the provider and a plain
        // HTTP password are not.
        const Row rows[] = {
            {"level absent", "loggingLevel", {}, 0},
            {"level debug", "loggingLevel", {{"logging.level", 1}}, 1},
            {"level trace", "loggingLevel", {{"logging.level", 2}}, 2},
            {"level 7", "loggingLevel", {{"logging.level", 7}}, 0},
            {"level as text", "loggingLevel", {{"logging.level", "2"}}, 2},
            {"open absent", "transfersOpenOnBegin", {}, true},
            {"open false", "transfersOpenOnBegin", {{"transfers.openOnBegin", false}}, false},
            {"open text FALSE", "transfersOpenOnBegin", {{"transfers.openOnBegin", "FALSE"}}, false},
            {"open text 0", "transfersOpenOnBegin", {{"transfers.openOnBegin", "0"}}, false},
            {"open empty text", "transfersOpenOnBegin", {{"transfers.openOnBegin", ""}}, false},
            {"open text no", "transfersOpenOnBegin", {{"transfers.openOnBegin", "no"}}, true},
            {"close absent", "transfersCloseOnComplete", {}, false},
            {"remove absent", "transfersRemoveMode", {}, 0},
            {"remove complete", "transfersRemoveMode", {{"transfers.removeMode", "complete"}}, 1},
            {"remove quit", "transfersRemoveMode", {{"transfers.removeMode", "quit"}}, 2},
            {"remove capitalised", "transfersRemoveMode", {{"transfers.removeMode", "Quit"}}, 0},
            {"remove as number", "transfersRemoveMode", {{"transfers.removeMode", 1}}, 0},
            {"queue absent", "transfersQueue", {}, true},
            {"concurrent absent", "transfersMaxConcurrent", {}, 3},
            {"concurrent stored", "transfersMaxConcurrent", {{"transfers.maxConcurrent", 5u}}, 5},
            {"concurrent text", "transfersMaxConcurrent", {{"transfers.maxConcurrent", "7"}}, 7},
            {"token absent", "transfersIterationToken", {}, 0ull},
            {"token large", "transfersIterationToken",
             {{"transfers.iterationToken", qulonglong(1) << 40}}, qulonglong(1) << 40},
            {"token max text", "transfersIterationToken",
             {{"transfers.iterationToken", "18446744073709551615"}},
             std::numeric_limits<qulonglong>::max()},
            {"default dir absent", "downloadsDefaultDir", {}, desktop},
            {"default dir empty", "downloadsDefaultDir", {{"downloads.defaultDir", ""}}, desktop},
            {"default dir set", "downloadsDefaultDir", {{"downloads.defaultDir", "/data"}}, "/data"},
            {"last dir absent", "downloadsLastSavedDir", {}, desktop},
            {"last dir follows default", "downloadsLastSavedDir",
             {{"downloads.defaultDir", "/data"}}, "/data"},
            {"last dir empty", "downloadsLastSavedDir", {{"downloads.lastSavedDir", ""}}, ""},
            {"prompt absent", "downloadsPromptForDir", {}, false},
            {"down limit absent", "connectionLimitDownload", {}, 100.0},
            {"down limit 0", "connectionLimitDownload", {{"connection.limit.download", 0.0}}, 100.0},
            {"down limit text", "connectionLimitDownload",
             {{"connection.limit.download", "fast"}}, 100.0},
            {"down limit 2.5", "connectionLimitDownload", {{"connection.limit.download", 2.5}}, 2.5},
            {"down limit imported", "connectionLimitDownload",
             {{"connection.limit.download", "12.5"}}, 12.5},
            {"down unit absent", "connectionLimitDownloadUnit", {}, 1},
            {"down unit Kbps", "connectionLimitDownloadUnit",
             {{"connection.limit.downloadUnit", "Kbps"}}, 0},
            {"down unit kbps", "connectionLimitDownloadUnit",
             {{"connection.limit.downloadUnit", "kbps"}}, 1},
            {"down unit Gbps", "connectionLimitDownloadUnit",
             {{"connection.limit.downloadUnit", "Gbps"}}, 2},
            {"up limit absent", "connectionLimitUpload", {}, 100.0},
            {"up limit set", "connectionLimitUpload", {{"connection.limit.upload", 3.0}}, 3.0},
            {"up unit absent", "connectionLimitUploadUnit", {}, 1},
            {"up unit Kbps", "connectionLimitUploadUnit",
             {{"connection.limit.uploadUnit", "Kbps"}}, 0},
            {"down enable absent", "connectionLimitDownloadEnable", {}, false},
            {"up enable absent", "connectionLimitUploadEnable", {}, false},
            {"provider absent", "proxyProvider", {}, "system"},
            {"provider untrimmed", "proxyProvider", {{"proxy.provider", " manual "}}, " manual "},
            {"http user trimmed", "proxyHttpUser", {{"proxy.http.user", " bob "}}, "bob"},
            {"http password as stored", "proxyHttpPassword",
             {{"proxy.http.password", " pw "}}, " pw "},
            {"http proxy user trimmed", "proxyHttpProxyUser",
             {{"proxy.http.proxyUser", "\tann "}}, "ann"},
            {"http proxy password trimmed", "proxyHttpProxyPassword",
             {{"proxy.http.proxyPassword", " s "}}, "s"},
            // The scrambled forms the setters write (default key over the UTF-8 bytes).
            {"http password scrambled", "proxyHttpPassword",
             {{"proxy.http.password", "scrambled:0001"}}, "pw"},
            {"http proxy password scrambled", "proxyHttpProxyPassword",
             {{"proxy.http.proxyPassword", "scrambled:000605"}}, "ppw"},
            {"http host trimmed", "proxyHttpHost", {{"proxy.http.host", " p.example "}},
             "p.example"},
            {"http port absent", "proxyHttpPort", {}, 0},
            {"http port", "proxyHttpPort", {{"proxy.http.port", 8080}}, 8080},
            {"http port text", "proxyHttpPort", {{"proxy.http.port", "3128"}}, 3128},
            {"http port too big", "proxyHttpPort", {{"proxy.http.port", 70000}}, 0},
            {"http port negative", "proxyHttpPort", {{"proxy.http.port", -1}}, 0},
            {"http use absent", "proxyHttpUse", {}, true},
            {"kest user trimmed", "proxyKestUser", {{"proxy.kest.user", " k "}}, "k"},
            {"kest password trimmed", "proxyKestPassword", {{"proxy.kest.password", " k "}}, "k"},
            {"kest password scrambled", "proxyKestPassword",
             {{"proxy.kest.password", "scrambled:1b0605"}}, "kpw"},
            {"kest host trimmed", "proxyKestHost", {{"proxy.kest.host", " h "}}, "h"},
            {"kest port high", "proxyKestPort", {{"proxy.kest.port", "65535"}}, 65535},
            {"kest use absent", "proxyKestUse", {}, false},
            {"kest type absent", "proxyKestType", {}, 0},
            {"kest type dnats", "proxyKestType", {{"proxy.kest.type", 1}}, 1},
            {"retry absent", "retryEnable", {}, true},
            {"attempts absent", "retryAttempts", {}, 3u},
            {"attempts 98", "retryAttempts", {{"retry.attempts", 98u}}, 98u},
            {"attempts capped", "retryAttempts", {{"retry.attempts", 250u}}, 99u},
            {"attempts text above 32 bits", "retryAttempts",
             {{"retry.attempts", "4294967318"}}, 0u},
            {"interval absent", "retryInterval", {}, 30u},
            {"interval capped", "retryInterval", {{"retry.interval", 250u}}, 99u},
            {"unit absent", "retryUnit", {}, 0},
            {"unit minutes", "retryUnit", {{"retry.unit", "minutes"}}, 1},
            {"unit hours", "retryUnit", {{"retry.unit", "hours"}}, 2},
            {"unit capitals", "retryUnit", {{"retry.unit", "MINUTES"}}, 0},
            // Derived values.
            {"interval seconds default", "retryIntervalSeconds", {}, 30u},
            {"interval 30 minutes", "retryIntervalSeconds",
             {{"retry.interval", 30u}, {"retry.unit", "minutes"}}, 1800u},
            {"interval in capitals", "retryIntervalSeconds",
             {{"retry.interval", 30u}, {"retry.unit", "MINUTES"}}, 30u},
            {"interval 99 hours", "retryIntervalSeconds",
             {{"retry.interval", 99u}, {"retry.unit", "hours"}}, 356400u},
            {"down bps default", "downloadBitsPerSecond", {}, 100000000ll},
            {"down bps 2.5 Gbps", "downloadBitsPerSecond",
             {{"connection.limit.download", 2.5}, {"connection.limit.downloadUnit", "Gbps"}},
             2500000000ll},
            {"down bps 0 Kbps", "downloadBitsPerSecond",
             {{"connection.limit.download", 0.0}, {"connection.limit.downloadUnit", "Kbps"}},
             100000ll},
            {"down bps fraction dropped", "downloadBitsPerSecond",
             {{"connection.limit.download", 1.0000009}, {"connection.limit.downloadUnit", "Kbps"}},
             1000ll},
            {"down bps negative", "downloadBitsPerSecond", {{"connection.limit.download", -5.0}},
             100000000ll},
            {"down bps not a number", "downloadBitsPerSecond",
             {{"connection.limit.download", std::nan("")}}, 100000000ll},
            {"down bps huge", "downloadBitsPerSecond",
             {{"connection.limit.download", 1e300}, {"connection.limit.downloadUnit", "Gbps"}},
             std::numeric_limits<qlonglong>::max()},
            {"up bps 500 Kbps", "uploadBitsPerSecond",
             {{"connection.limit.upload", 500.0}, {"connection.limit.uploadUnit", "Kbps"}},
             500000ll},
            {"manual proxy", "hasEffectiveHttpProxy",
             {{"proxy.provider", "manual"}, {"proxy.http.host", "p.example"}}, true},
            {"manual proxy host", "effectiveHttpProxyHost",
             {{"proxy.provider", "manual"}, {"proxy.http.host", " p.example "}}, "p.example"},
            {"manual proxy port", "effectiveHttpProxyPort",
             {{"proxy.provider", "manual"}, {"proxy.http.port", 3128}}, 3128},
            {"manual proxy unused", "hasEffectiveHttpProxy",
             {{"proxy.provider", "manual"}, {"proxy.http.use", false}}, false},
            {"manual proxy unused host", "effectiveHttpProxyHost",
             {{"proxy.provider", "manual"}, {"proxy.http.use", false},
              {"proxy.http.host", "p.example"}},
             ""},
            {"padded provider", "hasEffectiveHttpProxy",
             {{"proxy.provider", " manual "}, {"proxy.http.host", "p.example"}}, false},
            {"unknown provider", "hasEffectiveHttpProxy", {{"proxy.provider", "pac"}}, false},
            {"auto cache", "bandwidthAutoCache", {{"bandwidth.autoCache", true}}, false},
        };
        // The order of the << operands has to follow the addColumn() calls, and their types have
        // to match the columns. The row name is what a failure report shows, so it tells the key
        // and the case.
        for (const Row& row : rows)
            QTest::newRow(row.name) << row.getter << row.stored << row.expected;
    }
    void getters()
    {
        QFETCH(QString, getter);
        QFETCH(QVariantMap, stored);
        QFETCH(QVariant, expected);
        // The leading "::" is needed because the plain name finds this slot. The check is needed
        // because value() on a missing name returns an empty std::function, and calling that
        // throws; a misspelt row now fails with the name it asked for.
        QVERIFY2(::getters().contains(getter), qPrintable(getter));
        // Has to come before the getter is called; with an empty map this does nothing and the
        // getter answers from its default.
        storeAll(stored);
        // The second pair of parentheses calls the function found. For loggingLevel this also
        // changes the logger, which cleanup() puts back.
        const QVariant actual = ::getters().value(getter)();
        QCOMPARE(actual, expected);
        // Variants holding different number types can compare equal, 3 and 3u for example, so the
        // type needs a check of its own.
        QCOMPARE(actual.typeId(), expected.typeId());
    }

    // What each setter writes and when: `written` is the stored value afterwards (absent
    // when nothing is there), `writes` whether the database row was written.
    void setters_data()
    {
        // The columns follow one call from start to end: which setter, which key it should touch,
        // the value stored before, the argument, the value afterwards, and whether a write took
        // place.
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<bool>("writes");
        // Needed for the rows in which a directory is set to its own default and must therefore
        // stay unstored.
        const QString desktop = Bren::Core::desktopFolder();
        struct Row
        {
            const char* name;
            const char* setter;
            // The key the setter is expected to change. It is given separately from the setter, so
            // a setter that writes to a wrong key fails its row.
            const char* key;
            // Stored untyped before the call, so it may be a value the setter itself would not
            // write, such as 250 attempts.
            QVariant before;
            // Given to the setter after the conversion in its lambda, so its type may differ from
            // the one stored: 3 is passed as an int for the concurrent transfers, yet 3u is
            // stored.
            QVariant argument;
            // Compared by value and type. Enumerations are stored as words, 0 becoming "Kbps" for
            // a unit and 2 becoming "hours" for the retry unit, while the logging level and the
            // proxy type stay numbers. Ports are stored as int although the setter takes 16 bits.
            QVariant written;
            // Two kinds of setters are told apart here. Some compare with the value in effect and
            // skip the write when it is equal, so setting a default on an absent key stores
            // nothing. Others, such as the logging level, the limits and the proxy use flags,
            // write even an unchanged value.
            bool writes;
        };
        // The comparison uses the value as the getter reads it. With 250 attempts stored, the
        // getter gives 99, so setting 99 writes nothing and 250 stays. Setting 250 on an absent
        // key stores 99. The provider is trimmed first, so " manual " over "manual" writes
        // nothing. The last saved directory can be emptied, since an absent key means the desktop
        // and not an empty text; emptying it again writes nothing. Numbers that name no enumerator
        // leave an absent key absent. A password of blanks is stored as an empty text, without the
        // scrambled prefix.
        const Row rows[] = {
            {"level", "setLoggingLevel", "logging.level", ABSENT, 2, 2, true},
            {"level same", "setLoggingLevel", "logging.level", 2, 2, 2, true},
            {"open to default", "setTransfersOpenOnBegin", "transfers.openOnBegin", ABSENT, true,
             ABSENT, false},
            {"open off", "setTransfersOpenOnBegin", "transfers.openOnBegin", ABSENT, false, false,
             true},
            {"close on", "setTransfersCloseOnComplete", "transfers.closeOnComplete", ABSENT, true,
             true, true},
            {"remove complete", "setTransfersRemoveMode", "transfers.removeMode", ABSENT, 1,
             "complete", true},
            {"remove complete again", "setTransfersRemoveMode", "transfers.removeMode",
             "complete", 1, "complete", false},
            {"remove to default", "setTransfersRemoveMode", "transfers.removeMode", ABSENT, 0,
             ABSENT, false},
            {"remove unknown", "setTransfersRemoveMode", "transfers.removeMode", ABSENT, 5, ABSENT,
             false},
            {"queue off", "setTransfersQueue", "transfers.queue", ABSENT, false, false, true},
            {"concurrent", "setTransfersMaxConcurrent", "transfers.maxConcurrent", ABSENT, 3, 3u,
             true},
            {"token", "setTransfersIterationToken", "transfers.iterationToken", ABSENT,
             qulonglong(1) << 40, qulonglong(1) << 40, true},
            {"default dir to desktop", "setDownloadsDefaultDir", "downloads.defaultDir", ABSENT,
             desktop, ABSENT, false},
            {"default dir", "setDownloadsDefaultDir", "downloads.defaultDir", ABSENT, "/data",
             "/data", true},
            {"last dir to desktop", "setDownloadsLastSavedDir", "downloads.lastSavedDir", ABSENT,
             desktop, ABSENT, false},
            {"last dir emptied", "setDownloadsLastSavedDir", "downloads.lastSavedDir", ABSENT, "",
             "", true},
            {"last dir empty again", "setDownloadsLastSavedDir", "downloads.lastSavedDir", "", "",
             "", false},
            {"prompt on", "setDownloadsPromptForDir", "downloads.promptForDir", ABSENT, true, true,
             true},
            {"down limit", "setConnectionLimitDownload", "connection.limit.download", ABSENT, 2.5,
             2.5, true},
            {"down unit to default", "setConnectionLimitDownloadUnit",
             "connection.limit.downloadUnit", ABSENT, 1, ABSENT, false},
            {"down unit Kbps", "setConnectionLimitDownloadUnit", "connection.limit.downloadUnit",
             ABSENT, 0, "Kbps", true},
            {"down unit unknown", "setConnectionLimitDownloadUnit",
             "connection.limit.downloadUnit", ABSENT, 7, ABSENT, false},
            {"up unit Gbps", "setConnectionLimitUploadUnit", "connection.limit.uploadUnit", ABSENT,
             2, "Gbps", true},
            {"down enable same", "setConnectionLimitDownloadEnable",
             "connection.limit.download.enable", ABSENT, false, false, true},
            {"up limit", "setConnectionLimitUpload", "connection.limit.upload", ABSENT, 0.5, 0.5,
             true},
            {"up limit same", "setConnectionLimitUpload", "connection.limit.upload", 0.5, 0.5, 0.5,
             true},
            {"up enable off", "setConnectionLimitUploadEnable", "connection.limit.upload.enable",
             ABSENT, false, false, true},
            {"up enable same", "setConnectionLimitUploadEnable", "connection.limit.upload.enable",
             true, true, true, true},
            {"provider padded same", "setProxyProvider", "proxy.provider", "manual", " manual ",
             "manual", false},
            {"provider to default", "setProxyProvider", "proxy.provider", ABSENT, "system", ABSENT,
             false},
            {"provider padded", "setProxyProvider", "proxy.provider", ABSENT, " firefox ",
             "firefox", true},
            {"http user", "setProxyHttpUser", "proxy.http.user", ABSENT, " u ", "u", true},
            // The proxy passwords are stored trimmed and scrambled.
            {"http password", "setProxyHttpPassword", "proxy.http.password", ABSENT, " pw ",
             "scrambled:0001", true},
            {"http password emptied", "setProxyHttpPassword", "proxy.http.password", "pw", " ",
             "", true},
            {"kest host", "setProxyKestHost", "proxy.kest.host", "h", "h", "h", true},
            {"http proxy user", "setProxyHttpProxyUser", "proxy.http.proxyUser", ABSENT, " pu ",
             "pu", true},
            {"http proxy password", "setProxyHttpProxyPassword", "proxy.http.proxyPassword",
             ABSENT, " ppw ", "scrambled:000605", true},
            {"http host", "setProxyHttpHost", "proxy.http.host", "h", " proxy.local ",
             "proxy.local", true},
            {"kest user", "setProxyKestUser", "proxy.kest.user", ABSENT, " ku ", "ku", true},
            {"kest password", "setProxyKestPassword", "proxy.kest.password", ABSENT, " kpw ",
             "scrambled:1b0605", true},
            {"kest use", "setProxyKestUse", "proxy.kest.use", ABSENT, true, true, true},
            {"kest use same", "setProxyKestUse", "proxy.kest.use", false, false, false, true},
            {"http port", "setProxyHttpPort", "proxy.http.port", ABSENT, 8080u, 8080, true},
            {"kest port", "setProxyKestPort", "proxy.kest.port", ABSENT, 65535u, 65535, true},
            {"http use same", "setProxyHttpUse", "proxy.http.use", ABSENT, true, true, true},
            {"kest type", "setProxyKestType", "proxy.kest.type", ABSENT, 1, 1, true},
            {"retry to default", "setRetryEnable", "retry.enable", ABSENT, true, ABSENT, false},
            {"retry off", "setRetryEnable", "retry.enable", ABSENT, false, false, true},
            {"attempts capped", "setRetryAttempts", "retry.attempts", ABSENT, 250u, 99u, true},
            {"attempts to default", "setRetryAttempts", "retry.attempts", ABSENT, 3u, ABSENT,
             false},
            {"attempts at cap", "setRetryAttempts", "retry.attempts", 250u, 99u, 250u, false},
            {"interval capped", "setRetryInterval", "retry.interval", ABSENT, 100u, 99u, true},
            {"interval to default", "setRetryInterval", "retry.interval", ABSENT, 30u, ABSENT,
             false},
            {"unit hours", "setRetryUnit", "retry.unit", ABSENT, 2, "hours", true},
            {"unit unknown", "setRetryUnit", "retry.unit", ABSENT, 5, ABSENT, false},
        };
        // Same order as the columns above. The first two operands are C strings that fill QString
        // columns, and the three variants are passed on as they are, so an invalid one stays
        // invalid.
        for (const Row& row : rows)
            QTest::newRow(row.name) << row.setter << row.key << row.before << row.argument
                                    << row.written << row.writes;
    }
    void setters()
    {
        QFETCH(QString, setter);
        QFETCH(QString, key);
        QFETCH(QVariant, before);
        QFETCH(QVariant, argument);
        QFETCH(QVariant, written);
        QFETCH(bool, writes);
        // Guards the call below in the same way as in getters(): an unknown name would yield an
        // empty function.
        QVERIFY2(::setters().contains(setter), qPrintable(setter));
        // An invalid value is not passed on, so that the key is really missing and the setter
        // meets its default.
        if (before.isValid())
            TheCreator::settings()->setValue(key, before);
        // Opening the database and the setValue() above have both written the row. Dropping it
        // after them and right before the call means that a row found later can only come from the
        // setter.
        _store.dropRow();

        ::setters().value(setter)(argument);
        // Read from the map in memory and without a default, so a key that was not stored gives an
        // invalid variant, equal to ABSENT.
        const QVariant actual = TheCreator::settings()->value(key);
        QCOMPARE(actual, written);
        QCOMPARE(actual.typeId(), written.typeId());
        // Checked in both directions: a missing write fails the row, and so does a needless one.
        QCOMPARE(_store.rowExists(), writes);
        // Without a write there is no row to read. With one, the value is read back from the
        // database, which shows that its type also survived being stored and not just the number
        // or text.
        if (writes) {
            const QVariant stored = _store.storedMap().value(key);
            QCOMPARE(stored, written);
            QCOMPARE(stored.typeId(), written.typeId());
        }
    }

    void loggingLevelSetsTheLogger_data()
    {
        // An invalid variant stands for the absent key, as in the tables above.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("threshold");
        QTest::newRow("absent") << QVariant() << int(Ux::Core::Logger::Info);
        QTest::newRow("debug") << QVariant(1) << int(Ux::Core::Logger::Debug);
        QTest::newRow("trace") << QVariant(2) << int(Ux::Core::Logger::Trace);
        // An unknown level has to behave like an absent one, so the logger ends at Info.
        QTest::newRow("7") << QVariant(7) << int(Ux::Core::Logger::Info);
    }
    void loggingLevelSetsTheLogger()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, threshold);
        if (stored.isValid())
            TheCreator::settings()->setValue("logging.level", stored);
        // Fatal is none of the expected thresholds, so the final check can pass only if the getter
        // has moved the level.
        Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Fatal);
        // Called for its effect on the logger; the returned number is covered by the getter rows.
        Settings::loggingLevel();
        QCOMPARE(Ux::Core::Logger::instance()->level(), threshold);
    }

    void setLoggingLevelAppliesAtOnce()
    {
        Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Fatal);
        // No getter is called between this and the check, so the setter itself must have changed
        // the logger.
        Settings::setLoggingLevel(1);
        QCOMPARE(Ux::Core::Logger::instance()->level(), int(Ux::Core::Logger::Debug));
    }

    void firefoxProviderFallsBackToTheSystem()
    {
        // The isolated home has no Firefox profile.
        Settings::setProxyProvider("firefox");
        // The expected proxy is asked from the system and not written as a literal, because the
        // machine running the test may have one configured. The comparison then holds with or
        // without a system proxy.
        const QNetworkProxy system = Ux::Net::SystemProxySettings().proxy(QNetworkProxy::HttpProxy);
        const QNetworkProxy effective = Settings::effectiveHttpProxy();
        QCOMPARE(effective.type(), system.type());
        QCOMPARE(effective.hostName(), system.hostName());
        QCOMPARE(effective.port(), system.port());
    }

    void manualProxyCarriesNoCredentials()
    {
        // A user and a proxy password are stored on purpose: the empty credentials checked at the
        // end then show that the proxy leaves them out, not that there were none to pass on.
        storeAll({{"proxy.provider", "manual"}, {"proxy.http.host", "p.example"},
                  {"proxy.http.port", 3128}, {"proxy.http.user", "u"},
                  {"proxy.http.proxyPassword", "pw"}});
        const QNetworkProxy proxy = Settings::effectiveHttpProxy();
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QString("p.example"));
        QCOMPARE(proxy.port(), quint16(3128));
        QVERIFY(proxy.user().isEmpty());
        QVERIFY(proxy.password().isEmpty());
    }

    void autostartEntry()
    {
        const QString entry = Bren::Core::autostartEntryPath("BrenmarSkylet");
        // Comes before anything is written. If the path were outside the configured folder, the
        // test would stop here and leave the autostart entries of the person running it untouched.
        QVERIFY(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
        QVERIFY(!Settings::isAutostart());
        QVERIFY(!QFileInfo::exists(entry));

        Settings::setAutostart(true);
        // The whole text is compared, with the path of this test program as the command to start.
        QCOMPARE(SkyletTest::readAll(entry),
                 Bren::Core::autostartEntryText("BrenmarSkylet",
                                                QCoreApplication::applicationFilePath()));

        // A found entry is rewritten, so a moved executable's path is refreshed.
        QVERIFY(Bren::Core::writeAutostartEntry("BrenmarSkylet", "/old/place/brenmarskylet"));
        // The query has a side effect: it finds the entry with the old path, answers true and
        // rewrites the file, which the next comparison checks.
        QVERIFY(Settings::isAutostart());
        QCOMPARE(SkyletTest::readAll(entry),
                 Bren::Core::autostartEntryText("BrenmarSkylet",
                                                QCoreApplication::applicationFilePath()));

        Settings::setAutostart(false);
        QVERIFY(!QFileInfo::exists(entry));
        // The refresh applies to an entry that is found; after the removal the query must answer
        // false.
        QVERIFY(!Settings::isAutostart());
    }
};

// As the Q_OBJECT class is declared in this source file, its generated code has to be included
// below for the test to link.
SKYLET_TEST_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"
