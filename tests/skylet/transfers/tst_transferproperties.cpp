/*
 * Checks how a Transfer turns into a property map and back: the typed lookup, the default map, the
 * writer propertyMap() and the reader deSerialize(). The tests share one transfer, made anew for
 * each test row, and one store opened in a temporary directory for the run. The data functions
 * name an input with its expected result, and the test of the same name runs the row. The reader's
 * tests first move the transfer off its defaults, so that a setting the reader skips is seen. The
 * round trips write a shaped transfer, read the map into a second one, directly or through the
 * database, and compare what that one writes.
 */
#include <app/SkyletApplication.h>
// initTestCase() casts qApp to this class without a check, so the application that the test main
// creates has to be of this type.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "TestMain.h"

#include <services/DatabaseManager.h>
#include <services/Password.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferPropertyMap.h>

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;
using Skylet::Password;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferPropertyMap;
namespace Key = Skylet::TransferKeys;

namespace {

// The record keys with the type the writer gives each.
const QList<QPair<QString, int>>& recordTypes()
{
    // Built once and shared. The writer's test takes both key and type from here, while badInput()
    // uses just the keys to put junk under each one. A key added to the record needs a row here
    // and a new count in the two tests that expect 55.
    static const QList<QPair<QString, int>> types = {
        {"transfer_id", QMetaType::QString},
        {"app_id", QMetaType::QString},
        {"status", QMetaType::QString},
        {"previous_status", QMetaType::QString},
        {"iteration_token", QMetaType::ULongLong},
        {"operation", QMetaType::QString},
        {"token_is_scrambled", QMetaType::Bool},
        {"token", QMetaType::QString},
        {"cookie_is_scrambled", QMetaType::Bool},
        {"cookie", QMetaType::QString},
        {"allow_dialogs", QMetaType::Bool},
        {"back_link", QMetaType::QString},
        {"authentication_method", QMetaType::QString},
        {"source_root", QMetaType::QString},
        {"destination_root", QMetaType::QString},
        {"paths", QMetaType::QVariantList},
        {"host", QMetaType::QString},
        {"host_user", QMetaType::QString},
        {"host_password_is_scrambled", QMetaType::Bool},
        {"host_password", QMetaType::QString},
        {"host_port", QMetaType::Int},
        {"http_fallback", QMetaType::Bool},
        {"http_port", QMetaType::UInt},
        {"create_path", QMetaType::Bool},
        {"resume_check", QMetaType::QString},
        {"passphrase_is_scrambled", QMetaType::Bool},
        {"passphrase", QMetaType::QString},
        {"content_protection", QMetaType::Bool},
        {"udp_port", QMetaType::UInt},
        {"datagram_size", QMetaType::Int},
        {"auto_detect_path_mtu", QMetaType::Bool},
        {"priority", QMetaType::Int},
        {"policy", QMetaType::QString},
        {"lock_policy", QMetaType::Bool},
        {"target_rate_as_percent", QMetaType::Bool},
        {"lock_target", QMetaType::Bool},
        {"minimum_rate", QMetaType::ULongLong},
        {"lock_minimum", QMetaType::Bool},
        {"minimum_rate_as_percent", QMetaType::Bool},
        {"bandwidth_cap", QMetaType::ULongLong},
        {"target_rate", QMetaType::ULongLong},
        {"encryption_cipher", QMetaType::QString},
        {"transfer_input_map", QMetaType::QVariantMap},
        {"added_time", QMetaType::LongLong},
        {"start_time", QMetaType::LongLong},
        {"modified_time", QMetaType::LongLong},
        {"end_time", QMetaType::LongLong},
        {"progress", QMetaType::Float},
        {"api_version", QMetaType::QString},
        {"use_absolute_destination_path", QMetaType::Bool},
        {"url_auth_param", QMetaType::QString},
        {"session_id", QMetaType::QString},
        {"manifest_file_path", QMetaType::QString},
        {"error_code", QMetaType::UInt},
        {"error_description", QMetaType::QString},
    };
    return types;
}

// Builds the list form the reader expects under "paths": one map per source, with an empty
// destination. For {"a"} it gives a list holding {source: "a", destination: ""}.
QVariantList pathItems(const QStringList& sources)
{
    QVariantList items;
    // An empty source list gives an empty QVariantList, not a null variant.
    for (const QString& source : sources)
        items << QVariantMap{{"source", source}, {"destination", QString()}};
    return items;
}

// The typed lookup for the default's type, so that one table covers every instance.
QVariant lookUp(const QVariantMap& map, const QString& key, const QVariant& fallback, bool* used)
{
    // The utils object comes from TheCreator, so initTestCase() has to register the application
    // before a row runs.
    const Skylet::Utils* utils = TheCreator::utils();
    // The type of the fallback picks the overload, not the type of the value in the map. A row
    // with fallback QVariant(7) therefore tests the int32 lookup even when the map holds a uint, a
    // double or text.
    switch (fallback.typeId()) {
    case QMetaType::QString:
        return utils->value(map, key, fallback.toString(), used);
    // The casts to the fixed-width Qt types pick the overload, since value() differs by the type
    // of its third argument.
    case QMetaType::Int:
        return utils->value(map, key, qint32(fallback.toInt()), used);
    case QMetaType::LongLong:
        return utils->value(map, key, qint64(fallback.toLongLong()), used);
    case QMetaType::ULongLong:
        return utils->value(map, key, quint64(fallback.toULongLong()), used);
    case QMetaType::Bool:
        return utils->value(map, key, fallback.toBool(), used);
    case QMetaType::QVariantMap:
        return utils->value(map, key, fallback.toMap(), used);
    }
    // A fallback of another type reaches this point with used untouched and an invalid variant,
    // which fails the type comparison in typedLookup(). A new overload needs its own case above.
    return QVariant();
}

// A map of a web request for a download of one file: secrets in clear, no flags.
TransferPropertyMap requestMap()
{
    // This is the smallest map in these tests that passes a validated read: it has an operation,
    // one path with a source, and a host. Rows derive their input by changing or removing one or
    // more of its keys. The user "ann" matters too, because scrambled passwords in the rows are
    // made with that name.
    return {{"transfer_id", "t-1"},
            {"app_id", "app"},
            {"operation", "pull"},
            {"paths", pathItems({"/remote/a.bin"})},
            {"host", "files.example"},
            {"host_user", "ann"},
            {"host_password", "pw"}};
}

} // namespace

// The record of a transfer: the typed lookup, the default map, the writer and the reader.
class TestTransferProperties : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after the temporary directory, so it is destroyed first, while the directory still
    // exists.
    SkyletTest::StoreFixture _store;
    std::unique_ptr<Transfer> _transfer;

    // Both accessors go through _transfer, so they hold only between init() and cleanup(); outside
    // that span the pointer is null.
    KestTransfer* engine() const { return _transfer->fileTransfer()->kesttransfer(); }
    KestFileTransfer* file() const { return _transfer->fileTransfer(); }

    // Settings far from every default, so that a read that leaves one alone shows.
    void moveAwayFromTheDefaults()
    {
        // The operation is not set here, which is why the row with the operation "upload" can tell
        // what a fresh transfer reports when the value is not taken.
        _transfer->setAppId("other-app");
        engine()->setSshPort(2222);
        engine()->setUdpPort(4000);
        engine()->setDatagramSize(1000);
        engine()->setAutoDetectPathMtu(false);
        // The second call decides the policy that stays, "fixed". The first passes through "high",
        // the policy that rows further down tie to priority 1, against the default of 2.
        _transfer->setPolicy("high");
        _transfer->setPolicy("fixed");
        _transfer->setResumeCheck("full");
        _transfer->setEncryptionCipher("aes-128");
        _transfer->setUrlAuthParam("yes");
        _transfer->setAllowDialogs(false);
        file()->setMinimumRate(5000);
        file()->setBwCap(90000000);
        // The locks are set after the policy and the rates, so the values above are in place
        // before anything is locked.
        engine()->setLockPolicy(true);
        engine()->setLockTargetRate(true);
        engine()->setLockMinRate(true);
        // The path "old" and the host "old.example" serve as markers: the "removed" check looks
        // for both to prove that the reader stopped before it reached them.
        engine()->setPaths(pathItems({"old"}));
        Password old;
        old.setHost("old.example");
        old.setUser("old");
        _transfer->setCredentials(old, "oldpw");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This comes before the store is opened, since the services used from here on are reached
        // through TheCreator.
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        // The database file lives in the temporary directory, so a run starts without rows from an
        // earlier one.
        QVERIFY(_store.open(_dir.path()));
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    // Qt Test calls init() and cleanup() around each data row, not just around each test function.
    // A row therefore can't see settings left by the one before it.
    void init() { _transfer = std::make_unique<Transfer>(); }
    // The transfer goes before cleanupTestCase() closes the store, so it doesn't outlive the
    // services.
    void cleanup() { _transfer.reset(); }

    // The rows fix which stored types a lookup accepts. Numbers of another width or sign are
    // converted to the fallback's type, while text, bools and floats are not taken for numbers,
    // nor numbers for text or bools. A refused value gives the fallback and reports it as used,
    // just as a missing key does.
    void typedLookup_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<bool>("usedDefault");

        // The map isn't empty but lacks "k", which separates a missing key from the empty map of
        // the next row.
        QTest::newRow("missing") << QVariantMap{{"other", 1}} << QVariant(7) << QVariant(7)
                                 << true;
        QTest::newRow("empty map") << QVariantMap() << QVariant("d") << QVariant("d") << true;
        QTest::newRow("text") << QVariantMap{{"k", "x"}} << QVariant("d") << QVariant("x")
                              << false;
        // QVariant itself could turn "22" into 22. The expected 7 shows that the lookup looks at
        // the stored type and doesn't simply convert.
        QTest::newRow("text for a number")
            << QVariantMap{{"k", "22"}} << QVariant(7) << QVariant(7) << true;
        QTest::newRow("uint for int")
            << QVariantMap{{"k", 2222u}} << QVariant(7) << QVariant(2222) << false;
        QTest::newRow("int64 for int")
            << QVariantMap{{"k", qint64(2222)}} << QVariant(7) << QVariant(2222) << false;
        // 1300000000000 doesn't fit in 32 bits, so a lookup that passed through an int would
        // return a different number.
        QTest::newRow("uint64 for int64")
            << QVariantMap{{"k", quint64(1300000000000)}} << QVariant(qint64(0))
            << QVariant(qint64(1300000000000)) << false;
        QTest::newRow("int for uint64")
            << QVariantMap{{"k", 5}} << QVariant(quint64(0)) << QVariant(quint64(5)) << false;
        // 2.6 gives 3, where a plain cast to int would give 2.
        QTest::newRow("double rounded")
            << QVariantMap{{"k", 2.6}} << QVariant(7) << QVariant(3) << false;
        // Float is not among the numbers.
        QTest::newRow("float for int")
            << QVariantMap{{"k", 2.0f}} << QVariant(7) << QVariant(7) << true;
        // The fallback is true on purpose: converting the stored 0 would give false, so true can
        // come only from the fallback. The text "false" in the next row works the same way.
        QTest::newRow("int for bool")
            << QVariantMap{{"k", 0}} << QVariant(true) << QVariant(true) << true;
        QTest::newRow("text for bool")
            << QVariantMap{{"k", "false"}} << QVariant(true) << QVariant(true) << true;
        QTest::newRow("bool") << QVariantMap{{"k", false}} << QVariant(true) << QVariant(false)
                              << false;
        // Converting true would give 1, so the expected 7 shows that a bool isn't accepted as a
        // number.
        QTest::newRow("bool for int")
            << QVariantMap{{"k", true}} << QVariant(7) << QVariant(7) << true;
        QTest::newRow("map") << QVariantMap{{"k", QVariantMap{{"a", 1}}}}
                             << QVariant(QVariantMap()) << QVariant(QVariantMap{{"a", 1}})
                             << false;
        QTest::newRow("list for map") << QVariantMap{{"k", QVariantList{1}}}
                                      << QVariant(QVariantMap()) << QVariant(QVariantMap())
                                      << true;
        QTest::newRow("number for text")
            << QVariantMap{{"k", 4}} << QVariant("d") << QVariant("d") << true;
    }
    void typedLookup()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QVariant, fallback);
        QFETCH(QVariant, result);
        QFETCH(bool, usedDefault);
        // Starts as the opposite of the expected value, so a lookup that forgets to write the flag
        // fails in both directions.
        bool used = !usedDefault;

        const QVariant found = lookUp(map, "k", fallback, &used);

        // The type is compared on its own because QVariant treats numbers of different types as
        // equal when their values match: an int 5 and a quint64 5 would pass the next comparison.
        QCOMPARE(found.typeId(), fallback.typeId());
        QCOMPARE(found, result);
        QCOMPARE(used, usedDefault);
    }

    void defaultPropertyMap()
    {
        // The numbers are plain int literals, though the writer gives some of these keys another
        // type: "udp_port" is an int here and a UInt in a written record. The typed lookup accepts
        // both, so the two maps needn't agree on integer types.
        const TransferPropertyMap expected = {
            {"allow_dialogs", true},
            {"authentication_method", "password"},
            {"status", "unconnected"},
            {"previous_status", "unconnected"},
            {"host_port", 22},
            {"http_fallback", false},
            {"http_port", 80},
            {"create_path", false},
            {"resume_check", "sparse"},
            {"udp_port", 33001},
            {"datagram_size", 1492},
            {"auto_detect_path_mtu", true},
            {"policy", "fair"},
            {"lock_policy", false},
            {"target_rate_as_percent", false},
            {"lock_target", false},
            {"minimum_rate", 0},
            {"lock_minimum", false},
            {"minimum_rate_as_percent", false},
            {"bandwidth_cap", 0},
            {"priority", 2},
            {"encryption_cipher", "none"},
            {"content_protection", false},
            {"use_absolute_destination_path", false},
            {"url_auth_param", "none"},
        };
        const TransferPropertyMap defaults = Transfer::defaultPropertyMap();
        // The expected table has 25 keys too. Equal sizes together with the contains() checks
        // below mean that the two key sets match, so an extra default fails here and a missing one
        // in the loop.
        QCOMPARE(defaults.size(), 25);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(defaults.contains(it.key()), qPrintable(it.key()));
            // Typed as the literal: text, bool or int32.
            QCOMPARE(defaults.value(it.key()).typeId(), it.value().typeId());
            // Equality of variants ignores the difference between integer types, which is why the
            // type was compared first.
            QCOMPARE(defaults.value(it.key()), it.value());
        }
    }

    void theWriterWritesEveryKeyWithItsType()
    {
        const TransferPropertyMap map = _transfer->propertyMap();
        // With the size fixed at 55 and each of the 55 table keys found below, the map can hold no
        // key outside the table. This runs on a fresh transfer, so keys with nothing set are
        // written as well.
        QCOMPARE(map.size(), 55);
        for (const auto& [key, type] : recordTypes()) {
            QVERIFY2(map.contains(key), qPrintable(key));
            // QVERIFY2 rather than QCOMPARE, so that a failure names the key and not just two type
            // numbers.
            QVERIFY2(map.value(key).typeId() == type, qPrintable(key));
        }
        // None of the reserved names is written.
        for (const QString& reserved :
             {Key::KEY_PATH, Key::FILE_PARAMETERS, Key::CHANNEL_PARAMETERS,
              Key::SECURITY_PARAMETERS, Key::RATE_PARAMETERS, Key::RATE_HISTORY, Key::PROXY_HOST,
              Key::PROXY_PORT})
            QVERIFY(!map.contains(reserved));
    }

    // Token and cookie of any length go in scrambled and come back whole.
    void secretsAreWrittenScrambled_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short") << 12;
        // 63 and 64 lie on the two sides of the limit where the bounded scrambler stops being
        // compared below.
        QTest::newRow("63") << 63;
        QTest::newRow("64") << 64;
        QTest::newRow("2,000") << 2000;
    }
    void secretsAreWrittenScrambled()
    {
        QFETCH(int, length);
        const QString token = QString(length, QLatin1Char('t'));
        const QString cookie = QString(length, QLatin1Char('c'));
        // Token and cookie get the same length but different letters, so a mix-up of the two would
        // show in both the map and the restored transfer.
        engine()->setToken(token);
        engine()->setCookie(cookie);
        Password credentials;
        credentials.setHost("files.example");
        credentials.setUser("ann");
        _transfer->setCredentials(credentials, "pw");
        _transfer->setPassphrase("phrase");
        // The path, like the host above, is needed for the validated read at the end, which
        // refuses a map without either.
        engine()->setPaths(pathItems({"a"}));
        // The recorder starts after the setup, so the error count covers just what the writer
        // logs.
        SkyletTest::LogRecorder log;

        const TransferPropertyMap map = _transfer->propertyMap();

        for (const char* flag : {"token_is_scrambled", "cookie_is_scrambled",
                                 "host_password_is_scrambled", "passphrase_is_scrambled"})
            QCOMPARE(map.value(flag), QVariant(true));
        QCOMPARE(map.value("token").toString(), Password::scrambleUnbounded(token, QString()));
        QCOMPARE(map.value("cookie").toString(), Password::scrambleUnbounded(cookie, QString()));
        // Below 64 characters the stored form is the bounded scrambler's, as rows always had.
        if (length < Password::MAX_PASS_LENGTH)
            QCOMPARE(map.value("token").toString(), Password::scramble(token, QString()));
        // The host password is scrambled with the user name as second argument, the other secrets
        // with an empty one. User and password therefore belong together in a record: changing
        // "host_user" alone would leave a password scrambled for another name.
        QCOMPARE(map.value("host_password").toString(), Password::scramble("pw", "ann"));
        QCOMPARE(map.value("passphrase").toString(), Password::scramble("phrase", QString()));
        // Rules out that the comparisons above passed because both sides were empty, as they would
        // be if scrambling had failed.
        for (const char* secret : {"token", "cookie", "host_password", "passphrase"})
            QVERIFY(!map.value(secret).toString().isEmpty());
        QCOMPARE(log.countContaining("Error:"), 0);

        // Reading into a second transfer proves that the secrets come from the map and not from
        // state kept in the first.
        Transfer restored;
        QVERIFY(restored.deSerialize(map, true));
        QCOMPARE(restored.fileTransfer()->kesttransfer()->token(), token);
        QCOMPARE(restored.fileTransfer()->kesttransfer()->cookie(), cookie);
        QCOMPARE(restored.fileTransfer()->kesttransfer()->password(), QString("pw"));
        QCOMPARE(restored.passphrase(), QString("phrase"));
    }

    // The reader's cases, each a map, the validate flag, the result, the line it logs and what
    // the transfer holds afterwards.
    void deSerialize_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<bool>("validate");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("check");

        const TransferPropertyMap request = requestMap();
        // Returns a changed copy, so rows don't affect one another. insert() replaces a key that
        // is there and adds one that isn't: with({{"host_port", 2222u}}) is the request plus a
        // port, with({{"operation", "push"}}) the request with another operation.
        auto with = [&](std::initializer_list<std::pair<const char*, QVariant>> changes) {
            TransferPropertyMap map = request;
            for (const auto& [key, value] : changes)
                map.insert(key, value);
            return map;
        };
        auto without = [&](const char* key) {
            TransferPropertyMap map = request;
            map.remove(key);
            return map;
        };

        // An empty map is refused before anything is set, unlike the later failures: the check
        // finds the app id and the port as they were. log.count() compares the whole line, so the
        // doubled prefix is part of the expected text.
        QTest::newRow("empty map") << QVariantMap() << true << false
                                   << "Error: Error: Transfer::deSerialize() - parse unsuccessful."
                                   << "unchanged";
        // A missing id gives a warning but not a failure when validation is off, and the rest is
        // still read.
        QTest::newRow("no id") << QVariantMap{{"app_id", "a"}} << false << true
                               << "Warning: Transfer::setPropertyMap() transfer id is empty"
                               << "no id";
        // This row and the next use the same map. Without validation, the missing keys take their
        // defaults and the read succeeds; with it, the missing operation ends the read.
        QTest::newRow("only the id") << QVariantMap{{"transfer_id", "t-1"}} << false << true
                                     << "" << "defaults";
        QTest::newRow("only the id, validated")
            << QVariantMap{{"transfer_id", "t-1"}} << true << false
            << "Error: Transfer::setPropertyMap() setting operation failed." << "";
        // The bad value isn't taken over: the check finds "pull" as the operation, and the host
        // from the same map is still read.
        QTest::newRow("bad operation, not validated")
            << with({{"operation", "upload"}}) << false << true << "" << "request";
        // For a removed transfer the reader takes ids, states and iteration token and then returns
        // true. The path and host in this map are valid, so the check can show that they were left
        // out on purpose.
        QTest::newRow("removed")
            << with({{"status", "removed"},
                     {"previous_status", "finished"},
                     {"iteration_token", quint64(7)},
                     {"operation", "push"},
                     {"policy", "fixed"}})
            << true << true
            << "Debug: Transfer::setPropertyMap() - Not setting any more properties for removed "
               "transfer."
            << "removed";
        QTest::newRow("empty paths")
            << with({{"paths", QVariantList()}}) << true << false
            << "Error: Transfer::setPropertyMap() - found empty paths, aborting. Id: t-1" << "";
        QTest::newRow("empty paths, not validated")
            << with({{"paths", QVariantList()}}) << false << true << "" << "no paths";
        // Text under "paths" counts as an empty list: it is refused with the same line, and
        // without validation it leaves no paths.
        QTest::newRow("paths as text")
            << with({{"paths", "/remote/a.bin"}}) << true << false
            << "Error: Transfer::setPropertyMap() - found empty paths, aborting. Id: t-1" << "";
        QTest::newRow("paths as text, not validated")
            << with({{"paths", "/remote/a.bin"}}) << false << true << "" << "no paths";
        QTest::newRow("only a destination")
            << with({{"paths", QVariantList{QVariantMap{{"destination", "d"}}}}}) << true << false
            << "Error: Transfer::setPropertyMap() - item in paths does not contain source key, "
               "aborting. Id: t-1"
            << "";
        // The first item is valid, so the row shows that one bad item refuses the whole list. It
        // also shows that a source of blanks and tabs counts as missing.
        QTest::newRow("a source of blanks")
            << with({{"paths", QVariantList{pathItems({"a"}).first(),
                                            QVariantMap{{"source", " \t "}}}}})
            << true << false
            << "Error: Transfer::setPropertyMap() - item in paths does not contain source key, "
               "aborting. Id: t-1"
            << "";
        QTest::newRow("an item that is no map")
            << with({{"paths", QVariantList{"a"}}}) << true << false
            << "Error: Transfer::setPropertyMap() - item in paths does not contain source key, "
               "aborting. Id: t-1"
            << "";
        // The hash has a proper source, but an item has to be a QVariantMap to be accepted.
        QTest::newRow("an item that is a hash")
            << with({{"paths", QVariantList{QVariantHash{{"source", "s"}}}}}) << true << false
            << "Error: Transfer::setPropertyMap() - item in paths does not contain source key, "
               "aborting. Id: t-1"
            << "";
        // A source is required, a destination isn't.
        QTest::newRow("no destination")
            << with({{"paths", QVariantList{QVariantMap{{"source", "s"}}}}}) << true << true << ""
            << "source only";
        QTest::newRow("empty host")
            << without("host") << true << false
            << "Error: Transfer::setPropertyMap() - found empty host, aborting. Id: t-1" << "";
        QTest::newRow("empty host, not validated")
            << without("host") << false << true << "" << "no host";
        // The text isn't converted, so the port falls back to the default 22. The transfer held
        // 2222 before the read, so 22 also shows that the default was applied and the old value
        // not kept.
        QTest::newRow("port as text") << with({{"host_port", "2222"}}) << true << true << ""
                                      << "port 22";
        QTest::newRow("port as uint") << with({{"host_port", 2222u}}) << true << true << ""
                                      << "port 2222";
        QTest::newRow("port as int64") << with({{"host_port", qint64(2222)}}) << true << true
                                       << "" << "port 2222";
        QTest::newRow("dialogs as int") << with({{"allow_dialogs", 0}}) << true << true << ""
                                        << "dialogs allowed";
        // Not every key goes through the strict lookup. The iteration token takes the text "42"
        // and the API version the number 4, where the port above refuses text.
        QTest::newRow("plain conversions")
            << with({{"iteration_token", "42"}, {"api_version", 4}}) << true << true << ""
            << "plain";
        QTest::newRow("clear password") << request << true << true << "" << "clear password";
        // The second argument has to be the "host_user" of the request, "ann", or the password
        // would not come back as "pw".
        QTest::newRow("scrambled password")
            << with({{"host_password", Password::scramble("pw", "ann")},
                     {"host_password_is_scrambled", true}})
            << true << true << "" << "clear password";
        QTest::newRow("clear password beyond latin-1")
            << with({{"host_password", QString::fromUtf8("пароль")}}) << true << true << ""
            << "cyrillic password";
        QTest::newRow("scrambled password beyond latin-1")
            << with({{"host_password", Password::scramble(QString::fromUtf8("пароль"), "ann")},
                     {"host_password_is_scrambled", true}})
            << true << true << "" << "cyrillic password";
        // "content_protection" is false in the map, yet the check expects it on: a passphrase
        // takes precedence over the flag.
        QTest::newRow("passphrase forces protection")
            << with({{"passphrase", "secret"}, {"content_protection", false}}) << true << true
            << "" << "protected";
        QTest::newRow("scrambled passphrase")
            << with({{"passphrase", Password::scramble("secret", QString())},
                     {"passphrase_is_scrambled", true}})
            << true << true << "" << "protected";
        QTest::newRow("clear token") << with({{"token", "tok"}}) << true << true << ""
                                     << "token";
        QTest::newRow("scrambled token")
            << with({{"token", Password::scrambleUnbounded("tok", QString())},
                     {"token_is_scrambled", true}})
            << true << true << "" << "token";
        // Four different values, each too large for 32 bits, so a swapped or truncated time is
        // noticed.
        QTest::newRow("times")
            << with({{"added_time", qint64(1200000000000)},
                     {"start_time", qint64(1300000000000)},
                     {"modified_time", qint64(1310000000000)},
                     {"end_time", qint64(1320000000000)}})
            << true << true << "" << "times";
        // A priority in the map wins over the one the policy implies: "fair" with a stored 1 gives
        // 1.
        QTest::newRow("stored high priority")
            << with({{"policy", "fair"}, {"priority", 1}}) << true << true << "" << "priority 1";
        QTest::newRow("stored normal priority")
            << with({{"policy", "fair"}, {"priority", 2}}) << true << true << "" << "priority 2";
        // Without a "priority" key the policy decides: "high" gives 1 and "fair" gives 2.
        QTest::newRow("high from a web page") << with({{"policy", "high"}}) << true << true << ""
                                              << "priority 1";
        QTest::newRow("fair from a web page") << with({{"policy", "fair"}}) << true << true << ""
                                              << "priority 2";
        QTest::newRow("progress") << with({{"progress", 0.5f}}) << true << true << ""
                                  << "progress";
    }
    void deSerialize()
    {
        QFETCH(QVariantMap, map);
        QFETCH(bool, validate);
        QFETCH(bool, result);
        QFETCH(QString, line);
        QFETCH(QString, check);
        moveAwayFromTheDefaults();
        // Spy and recorder start after the settings were moved, so they catch just what the read
        // itself causes.
        QSignalSpy progress(_transfer.get(), &Transfer::transferProgress);
        SkyletTest::LogRecorder log;

        QCOMPARE(_transfer->deSerialize(map, validate), result);

        // An empty line means that the row expects no particular text; it doesn't mean that
        // nothing was logged.
        if (!line.isEmpty())
            QCOMPARE(log.count(line), 1);
        // Lines are counted, not occurrences, so the doubled prefix of the empty-map row still
        // counts as 1. Rows that expect a warning, a debug line or nothing have to log no error at
        // all.
        QCOMPARE(log.countContaining("Error:"), line.startsWith("Error:") ? 1 : 0);
        // Reading a record must not announce progress, not even in the row that stores 0.5.
        QCOMPARE(progress.size(), 0);
        // Rows refer to these checks by name, since a data column can't conveniently hold a
        // lambda. The lambdas capture by reference and run after the read, so they see its result.
        // A failed QCOMPARE leaves just the lambda, which does no harm because the call is the
        // last step of the test.
        const QHash<QString, std::function<void()>> checks = {
            {"unchanged",
             [&] {
                 QCOMPARE(_transfer->appId(), QString("other-app"));
                 QCOMPARE(engine()->sshPort(), 2222);
             }},
            {"no id",
             [&] {
                 QCOMPARE(_transfer->transferId(), QString());
                 QCOMPARE(_transfer->appId(), QString("a"));
                 QCOMPARE(engine()->sshPort(), 22);
             }},
            {"defaults",
             [&] {
                 QCOMPARE(_transfer->transferId(), QString("t-1"));
                 QCOMPARE(_transfer->appId(), QString());
                 // The port was 2222 before the read, and the values below were moved as well or
                 // depend on moved ones. Missing keys therefore reset a transfer; they don't leave
                 // its settings alone.
                 QCOMPARE(engine()->sshPort(), 22);
                 QCOMPARE(engine()->udpPort(), 33001);
                 QCOMPARE(int(engine()->datagramSize()), 1492);
                 QVERIFY(engine()->autoDetectPathMtu());
                 QCOMPARE(_transfer->policy(), QString("fair"));
                 QCOMPARE(_transfer->priority(), 2);
                 QCOMPARE(_transfer->resumeCheck(), QString("sparse"));
                 QCOMPARE(_transfer->encryptionCipher(), QString("none"));
                 QCOMPARE(_transfer->urlAuthParam(), QString("none"));
                 QVERIFY(_transfer->allowDialogs());
                 QCOMPARE(file()->minimumRate(), quint64(0));
                 QCOMPARE(file()->bandwidthCap(), quint64(0));
                 QCOMPARE(file()->targetRate(), quint64(0));
                 QVERIFY(_transfer->autoRate());
                 QVERIFY(!engine()->lockPolicy());
                 QVERIFY(!engine()->lockTargetRate());
                 QVERIFY(!engine()->lockMinRate());
                 QCOMPARE(engine()->paths(), QVariantList());
                 // User and password had been set to "old" and "oldpw", so a map without
                 // credentials clears both.
                 QCOMPARE(_transfer->credentials().user(), QString());
                 QCOMPARE(engine()->password(), QString());
             }},
            {"request",
             [&] {
                 QCOMPARE(_transfer->operation(), QString("pull"));
                 QCOMPARE(_transfer->host(), QString("files.example"));
             }},
            {"removed",
             [&] {
                 QCOMPARE(_transfer->transferId(), QString("t-1"));
                 QCOMPARE(_transfer->appId(), QString("app"));
                 QCOMPARE(_transfer->state(), int(Transfer::Removed));
                 QCOMPARE(_transfer->previousState(), int(Transfer::Finished));
                 QCOMPARE(_transfer->iterationToken(), quint64(7));
                 // Nothing further: what was set before stays.
                 QCOMPARE(_transfer->host(), QString("old.example"));
                 QCOMPARE(engine()->paths(), pathItems({"old"}));
                 QCOMPARE(engine()->sshPort(), 2222);
             }},
            {"no paths", [&] { QCOMPARE(engine()->paths(), QVariantList()); }},
            {"source only",
             [&] {
                 QCOMPARE(engine()->paths().size(), 1);
                 QCOMPARE(engine()->paths().first().toMap().value("source"), QVariant("s"));
             }},
            {"no host",
             [&] {
                 // A missing host leaves the earlier one in place, while the user from the same
                 // map is taken over.
                 QCOMPARE(_transfer->credentials().host(), QString("old.example"));
                 QCOMPARE(_transfer->credentials().user(), QString("ann"));
             }},
            {"port 22", [&] { QCOMPARE(engine()->sshPort(), 22); }},
            {"port 2222", [&] { QCOMPARE(engine()->sshPort(), 2222); }},
            {"dialogs allowed", [&] { QVERIFY(_transfer->allowDialogs()); }},
            {"plain",
             [&] {
                 QCOMPARE(_transfer->iterationToken(), quint64(42));
                 QCOMPARE(_transfer->apiVersion(), QString("4"));
             }},
            {"clear password",
             [&] {
                 // The Password object holds the scrambled form, also when the map had the
                 // password in clear. The engine gets it in clear, as the next lines check.
                 QCOMPARE(_transfer->credentials().password(false),
                          Password::scramble("pw", "ann"));
                 QCOMPARE(engine()->user(), QString("ann"));
                 QCOMPARE(engine()->password(), QString("pw"));
             }},
            {"cyrillic password",
             [&] { QCOMPARE(engine()->password(), QString::fromUtf8("пароль")); }},
            {"protected",
             [&] {
                 QCOMPARE(_transfer->passphrase(), QString("secret"));
                 QVERIFY(engine()->contentProtection());
             }},
            {"token", [&] { QCOMPARE(engine()->token(), QString("tok")); }},
            {"times",
             [&] {
                 QCOMPARE(_transfer->addedTime(), qint64(1200000000000));
                 QCOMPARE(_transfer->startTime(), qint64(1300000000000));
                 QCOMPARE(_transfer->modifiedTime(), qint64(1310000000000));
                 QCOMPARE(_transfer->endTime(), qint64(1320000000000));
             }},
            {"priority 1", [&] { QCOMPARE(_transfer->priority(), 1); }},
            {"priority 2", [&] { QCOMPARE(_transfer->priority(), 2); }},
            {"progress", [&] { QCOMPARE(_transfer->progress(), 0.5f); }},
        };
        // Rows that fail partway leave the check empty, since the state of a half-read transfer
        // isn't promised.
        if (!check.isEmpty()) {
            // A misspelt name in a row fails here with that name. Without this test, value() would
            // return an empty std::function, and calling it would throw.
            QVERIFY2(checks.contains(check), qPrintable(check));
            checks.value(check)();
        }
    }

    // Whatever a map holds, the reader answers and the process lives.
    void badInput_data()
    {
        QTest::addColumn<QVariant>("junk");
        QVariantList deep;
        // Even levels wrap the value so far in a map under "source" and odd levels in a list, so
        // the nesting runs through both kinds of container that the reader handles. After 200
        // rounds, the outermost level is a list holding a list.
        for (int level = 0; level < 200; ++level)
            deep = QVariantList{level % 2 ? QVariant(deep)
                                          : QVariant(QVariantMap{{"source", deep}})};
        QTest::newRow("nested lists") << QVariant(deep);
        QTest::newRow("list of lists") << QVariant(QVariantList{QVariantList{1, "x"}, 2.5});
        QTest::newRow("map") << QVariant(QVariantMap{{"source", QVariantMap{{"a", 1}}}});
        QTest::newRow("null") << QVariant();
        QTest::newRow("huge number") << QVariant(1e300);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("string list") << QVariant(QStringList{"a", "b"});
        QTest::newRow("long text") << QVariant(QString(100000, QLatin1Char('x')));
    }
    void badInput()
    {
        QFETCH(QVariant, junk);
        TransferPropertyMap map;
        // The same junk goes under each record key at once, so lookups of different types meet it
        // within one read.
        for (const auto& entry : recordTypes())
            map.insert(entry.first, junk);
        // With the lines written, so that the paths line lays the junk out too.
        SkyletTest::LogRecorder log;
        QVERIFY(!_transfer->deSerialize(map, true));

        Transfer another;
        // Without validation the junk has to be tolerated. The size check afterwards shows that
        // the transfer can still write a full record of 55 keys.
        QVERIFY(another.deSerialize(map, false));
        QCOMPARE(another.propertyMap().size(), 55);
    }

    void hugePathLists()
    {
        QVariantList paths;
        // The destination is a number, which doesn't stop the validated read below: the
        // requirement is on the source.
        for (int i = 0; i < 100000; ++i)
            paths << QVariantMap{{"source", QString("f%1").arg(i)}, {"destination", 42}};
        // The bad items stand at the very end, so the reader has to look through the whole list to
        // find them.
        paths << QVariantList{1, 2} << QVariant() << 7;
        TransferPropertyMap map = requestMap();
        map.insert("paths", paths);
        QVERIFY(!_transfer->deSerialize(map, true));
        // Shrinking cuts off what was appended after the loop and leaves just the good items, so
        // the same map now passes.
        paths.resize(100000);
        map.insert("paths", paths);
        QVERIFY(_transfer->deSerialize(map, true));
        QCOMPARE(engine()->paths().size(), 100000);
    }

    // A page's secrets never reach the log, not even through the paths line.
    void noSecretIsLogged()
    {
        // Every secret contains "s3cret", so one count over the log covers them all. The path item
        // carries secret keys too, because the reader logs the paths it was given.
        TransferPropertyMap map = requestMap();
        map.insert("host_password", "s3cret-pw");
        map.insert("token", "s3cret-token");
        map.insert("cookie", "s3cret-cookie");
        map.insert("passphrase", "s3cret-phrase");
        map.insert("paths", QVariantList{QVariantMap{{"source", "a"},
                                                     {"password", "s3cret-item"},
                                                     {"token", "s3cret-item"}}});
        SkyletTest::LogRecorder log;

        QVERIFY(_transfer->deSerialize(map, true));
        // Called for what it logs, not for its result: the writer handles the same secrets.
        _transfer->propertyMap();

        // Without this line in the log, the zero count below would prove nothing about the paths.
        QVERIFY(log.contains("Debug: Transfer::setPropertyMap() - paths:"));
        QCOMPARE(log.countContaining("s3cret"), 0);
        // Shows that the password did arrive, so its absence from the log isn't due to the reader
        // dropping it.
        QCOMPARE(engine()->password(), QString("s3cret-pw"));
    }

    // Written, read into a new transfer and written again, a record is the same.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("download with a password") << "download";
        QTest::newRow("upload with token, cookie and passphrase") << "upload";
        QTest::newRow("high priority, fixed rates") << "rates";
        QTest::newRow("beyond latin-1") << "unicode";
    }
    void roundTrip()
    {
        QFETCH(QString, shape);
        shapeTransfer(*_transfer, shape);
        const TransferPropertyMap written = _transfer->propertyMap();

        // A fresh transfer, so whatever matches at the end has travelled through the map.
        Transfer restored;
        QVERIFY(restored.deSerialize(written, true));

        compareRecords(restored.propertyMap(), written);
    }

    // The same through the database: stored, read back by the next run, and written again.
    void roundTripThroughTheDatabase_data() { roundTrip_data(); }
    void roundTripThroughTheDatabase()
    {
        QFETCH(QString, shape);
        shapeTransfer(*_transfer, shape);
        const TransferPropertyMap written = _transfer->propertyMap();
        Skylet::DatabaseManager* database = TheCreator::databaseManager();
        // The rows of this test share one store, and the row count further down expects exactly
        // the transfer inserted here.
        database->emptyTable(Skylet::DatabaseManager::TRANSFER_TABLE);
        QVERIFY(database->insertOrReplaceTransfer(_transfer->transferId(), _transfer->appId(),
                                                  _transfer->stateString(), written, 1, 2));

        // Closing and opening again makes the data come from the file and not from memory. The
        // manager is then asked for anew, since the pointer above was taken before the close.
        SkyletTest::StoreFixture::close();
        QVERIFY(TheCreator::databaseManager()->initialize(_dir.path(), "skyletdb.data"));
        const QList<Skylet::TransferRecord> rows = TheCreator::databaseManager()->getTransfers();
        QCOMPARE(rows.size(), 1);
        const QVariantMap data = rows.first().value("data").toMap();
        // Looked at before the read, because the comparison at the end sees a map whose types the
        // writer has set again. This is where a type lost in storage would show.
        QCOMPARE(data.value("progress").typeId(), int(QMetaType::Float));
        Transfer restored;
        QVERIFY(restored.deSerialize(data, true));

        compareRecords(restored.propertyMap(), written);
        QCOMPARE(restored.priority(), _transfer->priority());
    }

private:
    // Kept out of the slots, since Qt Test would run a private slot as a test. Being static, it
    // works on whichever transfer it is given. An unknown shape name takes the last branch, the
    // non-Latin one.
    static void shapeTransfer(Transfer& transfer, const QString& shape)
    {
        KestTransfer* kest = transfer.fileTransfer()->kesttransfer();
        transfer.setTransferId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        transfer.setAppId("app");
        transfer.setAddedTime(1300000000000);
        transfer.setIterationToken(12);
        // A map within a map within a map, so that a store or writer that flattens or drops inner
        // levels is caught.
        transfer.setTransferInputMap(
            {{"transfer_spec", QVariantMap{{"tags", QVariantMap{{"a", "b"}}}}}});
        kest->setSourceRoot("/remote");
        kest->setDestinationRoot("/local/in");
        // One path with a destination and one with an empty one, as both forms have to survive.
        kest->setPaths(QVariantList{QVariantMap{{"source", "a.bin"}, {"destination", "x.bin"}},
                                    QVariantMap{{"source", "b"}, {"destination", ""}}});
        Password credentials;
        credentials.setHost("files.example");
        credentials.setUser("ann");
        if (shape == "download") {
            transfer.setOperation("pull");
            transfer.setCredentials(credentials, "pw");
            kest->setSshPort(2222);
        } else if (shape == "upload") {
            transfer.setOperation("push");
            transfer.setAuthenticationMethod("public_key");
            transfer.setCredentials(credentials, QString());
            // 2000 and 300 characters are both beyond the 64 of the bounded scrambler, so these
            // take the unbounded path.
            kest->setToken(QString(2000, QLatin1Char('k')));
            kest->setCookie(QString(300, QLatin1Char('c')));
            transfer.setPassphrase("phrase");
            kest->setContentProtection(true);
            kest->setHttpFallback(true);
            kest->setHttpFallbackPort(8080);
            kest->setUdpPort(40001);
        } else if (shape == "rates") {
            transfer.setOperation("pull");
            transfer.setCredentials(credentials, "pw");
            transfer.setPolicy("high");
            // The rates are given in an order and size that keep them consistent: minimum 1000000,
            // target 20000000, cap 50000000.
            transfer.fileTransfer()->setBwCap(50000000);
            transfer.fileTransfer()->setMinimumRate(1000000);
            transfer.SetTargetRate(20000000, true);
            kest->setLockPolicy(true);
            kest->setDatagramSize(1200);
            kest->setAutoDetectPathMtu(false);
        } else {
            transfer.setOperation("pull");
            // The user name is changed before the credentials are handed over, because the
            // password is scrambled with it. This way the name and the password both lie beyond
            // Latin-1.
            credentials.setUser(QString::fromUtf8("анна"));
            transfer.setCredentials(credentials, QString::fromUtf8("密码口令"));
            transfer.setPassphrase(QString::fromUtf8("пароль"));
            kest->setContentProtection(true);
            // Five letters repeated 100 times give 500 characters, so the long form is tried with
            // non-Latin text as well.
            kest->setToken(QString::fromUtf8("токен").repeated(100));
        }
    }

    // Compares keys, values and types. A failure returns from this helper and not from the calling
    // test, which goes on with its next line.
    static void compareRecords(const TransferPropertyMap& actual,
                               const TransferPropertyMap& expected)
    {
        // QMap returns its keys sorted, so the lists are equal exactly when the key sets are.
        // After this, value() can't hide a missing key behind an invalid variant.
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key()));
            // Needed beside the comparison of values, since a number that came back in another
            // integer type would still compare equal.
            QVERIFY2(actual.value(it.key()).typeId() == it.value().typeId(), qPrintable(it.key()));
        }
    }
};

// The class has Q_OBJECT in a source file, so its moc file is included after it, at the very end.
SKYLET_TEST_MAIN(TestTransferProperties)
#include "tst_transferproperties.moc"
