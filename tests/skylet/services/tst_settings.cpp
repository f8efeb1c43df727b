/*
 * Tests the settings map against a real database file: what a set writes, what a reopen loads,
 * what becomes of an unreadable row, and how entries of an older QSettings store reach a new
 * database. init() gives each test an open store in its own folder and a log recorder, and
 * cleanup() undoes both. Tests that need another starting state close the store first, prepare the
 * file or QSettings, and then initialize the database manager again, because the import runs
 * inside that call.
 */
#include "LogRecorder.h"
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/ISettingsImportDelegate.h>
#include <services/Settings.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace Skylet;
using SkyletTest::LogRecorder;
using SkyletTest::SqlFile;

namespace {

// Records what the import hands to the models, in order.
class RecordingImportDelegate : public ISettingsImportDelegate
{
public:
    // An empty field leaves its separators in place, so host h2 with no realm or user and the
    // password ff gives "password h2", three spaces, "ff".
    void importPassword(const QString& host, const QString& realm, const QString& user,
                        const QString& scrambledPassword) override
    {
        calls << QStringLiteral("password %1 %2 %3 %4").arg(host, realm, user, scrambledPassword);
    }
    void importHost(const QString& host, int access) override
    {
        calls << QStringLiteral("host %1 %2").arg(host).arg(access);
    }
    void importContentProtectionHost(const QString& host) override
    {
        calls << QStringLiteral("contentProtection %1").arg(host);
    }
    // One list for the three kinds of call, so a comparison also checks the order between kinds.
    QStringList calls;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;
    std::optional<LogRecorder> _log;

    // Asked for at each use, so that no test holds the pointer across a close and a new
    // initialize().
    Settings* settings() const { return TheCreator::settings(); }

    // Opens a new database file, which imports the older store as it stands.
    bool openNewDatabase(const QString& name)
    {
        // The file name is the usual one; the separate subfolder is what makes the database new.
        const QString folder = _dir->path() + "/" + name;
        return TheCreator::databaseManager()->initialize(folder, "skyletdb.data");
    }

private Q_SLOTS:
    // Has to come before the first default-constructed QSettings, which finds its storage through
    // the application's names.
    void initTestCase() { ApplicationInfo::applyNames(); }

    void init()
    {
        _dir.reset(new QTemporaryDir());
        QVERIFY(_store.open(_dir->path()));
        // Made after the store is open, so that the checks see messages from the test's own steps.
        _log.emplace();
    }

    void cleanup()
    {
        SkyletTest::StoreFixture::close();
        // The import test registers a local object. cleanup() also runs after a failed check has
        // left the test early, so the dangling pointer is dropped here and not at the end of that
        // test.
        Settings::setImportDelegate(nullptr);
        _log.reset();
        // Entries left in the older store would be imported by the next test that opens a new
        // database.
        QSettings().clear();
    }

    void valueOfAbsentKeyGivesDefault()
    {
        // The import of the new file has saved once; nothing may write again.
        QVERIFY(_store.rowExists());
        // With the row gone, a read that saved anything would bring it back, which the last check
        // would notice.
        _store.dropRow();
        QCOMPARE(settings()->value("no.such.key", 7), QVariant(7));
        QVERIFY(!settings()->value("no.such.key").isValid());
        QVERIFY(!_store.rowExists());
    }

    void setValueWritesTheWholeMapEveryTime()
    {
        settings()->setValue("a", 1);
        settings()->setValue("b", QStringList{"x"});
        QCOMPARE(_store.storedMap(), (QVariantMap{{"a", 1}, {"b", QStringList{"x"}}}));
        // Setting "a" to the value it already has must restore the row, and "b" with it: the write
        // is not skipped for an equal value and covers the whole map in memory.
        _store.dropRow();
        settings()->setValue("a", 1);
        QVERIFY(_store.rowExists());
        QCOMPARE(_store.storedMap(), (QVariantMap{{"a", 1}, {"b", QStringList{"x"}}}));
    }

    void storedMapIsLoadedAtNextStart()
    {
        settings()->setValue("retry.unit", "hours");
        settings()->setValue("nested", QVariantMap{{"list", QVariantList{1u, "two"}}});
        const QVariantMap before = settings()->map();
        SkyletTest::StoreFixture::close();
        // Same folder and file name as the test's store, so the existing row is loaded and nothing
        // new is created.
        QVERIFY(TheCreator::databaseManager()->initialize(_dir->path(), "skyletdb.data"));
        QCOMPARE(settings()->map(), before);
    }

    void unreadableRowIsKeptAndDefaultsApply()
    {
        SkyletTest::StoreFixture::close();
        const QByteArray garbage("this is not a settings map");
        {
            // The inner scope closes this second connection before the database manager opens the
            // file again.
            SqlFile file(_store.path());
            QVERIFY(file.exec("insert or replace into settings values ('user', ?)", {garbage}));
        }
        QVERIFY(TheCreator::databaseManager()->initialize(_dir->path(), "skyletdb.data"));
        QCOMPARE(Settings::retryAttempts(), 3u);
        QVERIFY(_log->contains("Error: DatabaseManager::getSettings() - the stored settings "
                               "cannot be read; they are kept in "));
        // The first set after the failed load replaces the row, so the unreadable bytes must by
        // then be in the side file, unchanged.
        settings()->setValue("a", 1);
        QCOMPARE(SkyletTest::readAll(_store.path() + ".settings.bak"), garbage);
    }

    void settingsAskedForBeforeTheDatabaseOpensKeepTheStoredOnes()
    {
        settings()->setValue("retry.attempts", 7u);
        SkyletTest::StoreFixture::close();

        // Asked for before the start-up opens the database: defaults, and nothing is written.
        QCOMPARE(Settings::retryAttempts(), 3u);
        // Set while no database is open: the value stays in memory and has to survive the load
        // that follows.
        Settings::setRetryUnit(Settings::Hours);
        QVERIFY(_log->contains("Error: Settings::load() - the database is not open"));
        QVERIFY(TheCreator::databaseManager()->initialize(_dir->path(), "skyletdb.data"));

        // The stored 7 replaces the default 3 seen before, while the unit set in between is kept
        // on top of the stored entries.
        QCOMPARE(Settings::retryAttempts(), 7u);
        QCOMPARE(Settings::retryUnit(), Settings::Hours);
        // The next set writes the merged map: the stored key, the one set early and the new one.
        settings()->setValue("b", 2);
        QCOMPARE(_store.storedMap(),
                 (QVariantMap{{"retry.attempts", 7u}, {"retry.unit", "hours"}, {"b", 2}}));
    }

    // The key decides, by a secret word at its end: "proxy/http/Password" is dropped despite the
    // slash and the capital, while "password.hint.shown", which only starts with the word, is
    // logged.
    void mapForLogDropsSecrets_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("logged");
        QTest::newRow("passwords") << "passwords" << false;
        QTest::newRow("http password") << "proxy.http.password" << false;
        QTest::newRow("http proxy password") << "proxy.http.proxyPassword" << false;
        QTest::newRow("kest password") << "proxy.kest.password" << false;
        QTest::newRow("imported spelling") << "proxy/http/Password" << false;
        QTest::newRow("passphrase") << "content.passphrase" << false;
        QTest::newRow("user") << "proxy.http.user" << true;
        QTest::newRow("host") << "proxy.kest.host" << true;
        QTest::newRow("word elsewhere") << "password.hint.shown" << true;
    }
    void mapForLogDropsSecrets()
    {
        QFETCH(QString, key);
        QFETCH(bool, logged);
        settings()->setValue(key, "secret");
        // An ordinary entry beside the tested one shows that the filter drops single entries, not
        // the whole map.
        settings()->setValue("transfers.queue", true);
        const QVariantMap forLog = settings()->mapForLog();
        QCOMPARE(forLog.contains(key), logged);
        QVERIFY(forLog.contains("transfers.queue"));
        // The filter works on what it returns; the settings themselves keep the secret.
        QVERIFY(settings()->map().contains(key));
    }

    void clearEmptiesMapAndTable()
    {
        settings()->setValue("a", 1);
        settings()->setValue("b", 2);
        settings()->clear();
        QVERIFY(settings()->map().isEmpty());
        QVERIFY(!_store.rowExists());
        // A set after clear() starts from an empty map, so "a" and "b" must not come back.
        settings()->setValue("c", 3);
        QCOMPARE(_store.storedMap(), (QVariantMap{{"c", 3}}));
    }

    void importHandsModelEntriesOverAndCopiesTheRest()
    {
        SkyletTest::StoreFixture::close();
        {
            QSettings older;
            older.beginWriteArray("passwords");
            older.setArrayIndex(0);
            older.setValue("host", "h1");
            older.setValue("realm", "r1");
            older.setValue("user", "u1");
            older.setValue("scrambled", "0a0b");
            // Realm and user are left out here, and the delegate must receive them as empty texts.
            older.setArrayIndex(1);
            older.setValue("host", "h2");
            older.setValue("scrambled", "ff");
            older.endArray();
            older.setValue("trustedHosts/1", "good.example");
            older.setValue("restrictedHosts/1", "bad.example");
            older.setValue("contentProtection/1", "cp.example");
            older.setValue("oldpasswordsList/k", "skipped");
            older.setValue("transfers.queue", false);
            older.setValue("proxy.provider", " manual ");
            older.sync();
        }
        RecordingImportDelegate delegate;
        // Registered before the database is opened, since the entries are handed over during that
        // call.
        Settings::setImportDelegate(&delegate);
        QVERIFY(openNewDatabase("fresh"));

        // Passwords come first, then trusted hosts with access 1, restricted hosts with access 0,
        // and content protection hosts.
        QCOMPARE(delegate.calls,
                 (QStringList{"password h1 r1 u1 0a0b", "password h2   ff", "host good.example 1",
                              "host bad.example 0", "contentProtection cp.example"}));
        const QVariantMap map = settings()->map();
        // Neither the entries handed to the delegate nor the oldpasswordsList group may appear in
        // the map.
        QCOMPARE(map.keys(), (QStringList{"proxy.provider", "transfers.queue"}));
        // Copied unconverted: the Linux store gives texts back.
        QCOMPARE(map.value("transfers.queue"), QVariant("false"));
        QCOMPARE(map.value("proxy.provider"), QVariant(" manual "));
        // The text "false" has to count as false, although an absent key gives true.
        QVERIFY(!Settings::transfersQueue());
        // The blanks were copied too, so the provider does not match "manual" and no manual proxy
        // applies.
        QVERIFY(!Settings::hasEffectiveHttpProxy());
        // Read straight from the file: the import must have saved the map without a later set.
        SqlFile file(_dir->path() + "/fresh/skyletdb.data");
        QCOMPARE(DatabaseManager::variantFromBlob(
                     file.scalar("select data from settings").toByteArray()).toMap(),
                 map);
    }

    void importWithoutReceiverSaysWhatItLeft()
    {
        SkyletTest::StoreFixture::close();
        {
            QSettings older;
            older.setValue("trustedHosts/1", "good.example");
            older.setValue("contentProtection/1", "cp.example");
            older.sync();
        }
        // No delegate is registered, so the one trusted host and the one content protection host
        // make up the 2 in the warning.
        QVERIFY(openNewDatabase("fresh"));
        QVERIFY(_log->contains("Warning: Settings::migrateFromSystem() - 2 saved passwords and "
                               "hosts of the older store were not imported."));
    }

    // Type "exact" turns into both enable flags, even with one limit given, and the type key
    // disappears. A limit without a unit gets Kbps for upload and Mbps for download, so upstream
    // 500 becomes "500" with "Kbps".
    void importOfOlderBandwidthKeys_data()
    {
        QTest::addColumn<QVariantMap>("older");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("exact, upstream only")
            << QVariantMap{{"connection.type", "exact"}, {"connection.exact.upstream", 500}}
            << QVariantMap{{"connection.limit.download.enable", true},
                           {"connection.limit.upload.enable", true},
                           {"connection.limit.upload", "500"},
                           {"connection.limit.uploadUnit", "Kbps"}};
        QTest::newRow("exact, downstream only")
            << QVariantMap{{"connection.type", "exact"}, {"connection.exact.downstream", 20}}
            << QVariantMap{{"connection.limit.download.enable", true},
                           {"connection.limit.upload.enable", true},
                           {"connection.limit.download", "20"},
                           {"connection.limit.downloadUnit", "Mbps"}};
        QTest::newRow("exact with units")
            << QVariantMap{{"connection.type", "exact"},
                           {"connection.exact.downstream", "2.5"},
                           {"connection.exact.downstreamUnit", "Gbps"},
                           {"connection.exact.upstream", "7"},
                           {"connection.exact.upstreamUnit", "Mbps"}}
            << QVariantMap{{"connection.limit.download.enable", true},
                           {"connection.limit.upload.enable", true},
                           {"connection.limit.download", "2.5"},
                           {"connection.limit.downloadUnit", "Gbps"},
                           {"connection.limit.upload", "7"},
                           {"connection.limit.uploadUnit", "Mbps"}};
        // A unit without its limit is not converted and stays under its old key.
        QTest::newRow("exact, units without limits")
            << QVariantMap{{"connection.type", "exact"},
                           {"connection.exact.upstreamUnit", "Mbps"}}
            << QVariantMap{{"connection.limit.download.enable", true},
                           {"connection.limit.upload.enable", true},
                           {"connection.exact.upstreamUnit", "Mbps"}};
        QTest::newRow("another type")
            << QVariantMap{{"connection.type", "unlimited"}, {"connection.exact.upstream", 500}}
            << QVariantMap{{"connection.type", "unlimited"}, {"connection.exact.upstream", "500"}};
        // The type is compared with case, so "Exact" is copied like any other entry.
        QTest::newRow("case differs")
            << QVariantMap{{"connection.type", "Exact"}}
            << QVariantMap{{"connection.type", "Exact"}};
    }
    void importOfOlderBandwidthKeys()
    {
        QFETCH(QVariantMap, older);
        QFETCH(QVariantMap, expected);
        SkyletTest::StoreFixture::close();
        {
            QSettings store;
            for (auto it = older.cbegin(); it != older.cend(); ++it)
                store.setValue(it.key(), it.value());
            store.sync();
        }
        QVERIFY(openNewDatabase("fresh"));
        // Compares the whole map, so an old key left behind fails the row as well.
        QCOMPARE(settings()->map(), expected);
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in a source file, not in
// a header.
SKYLET_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
