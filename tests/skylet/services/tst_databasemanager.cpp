/*
 * Drives DatabaseManager against real SQLite files in a temporary folder and judges it by its
 * return values, its log lines and the bytes it leaves on disk. A test typically builds a file
 * with the helpers or through the manager, calls initialize() and then reads the result over a
 * separate SqlFile connection. TheCreator::destroyAll() stands for the end of a program run, so
 * calling it and then initialize() again plays a restart. The cases cover opening, setting aside
 * and salvaging bad files, migration from version 2, the row operations and the codec that turns
 * variants into blobs.
 */
#include "LogRecorder.h"
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <services/TheCreator.h>

#include <bren/InstallConfig.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <limits>

#include <memory>
#include <optional>
#include <unistd.h>

using namespace Skylet;
using SkyletTest::LogRecorder;
using SkyletTest::SqlFile;

// A value type of the test's own, to show that registered types survive the blob codec by
// name and that a blob naming a type nobody registered does not decode.
struct TestCredential
{
    QString user;
    qint32 code = 0;
    // Lets QCOMPARE compare a decoded credential with the one that was stored.
    bool operator==(const TestCredential& other) const
    {
        return user == other.user && code == other.code;
    }
};
// The two operators must name the fields in the same order, because the stream carries no field
// names.
QDataStream& operator<<(QDataStream& out, const TestCredential& c)
{
    return out << c.user << c.code;
}
QDataStream& operator>>(QDataStream& in, TestCredential& c)
{
    return in >> c.user >> c.code;
}
// Makes the type usable inside a QVariant. Finding it by name while decoding also needs the
// qRegisterMetaType call in initTestCase().
Q_DECLARE_METATYPE(TestCredential)

namespace {

const QString FILE_NAME = QStringLiteral("skyletdb.data");
// The order counts as well as the names: insertRow() binds its values by position in this order.
const QStringList TRANSFER_COLUMNS = {"id", "app_id", "status", "data", "time_added",
                                      "time_modified"};
const QStringList SETTINGS_COLUMNS = {"id", "data"};
const QString SETTINGS_SQL =
    QStringLiteral("create table settings (id varchar primary key not null, data blob)");
// A schema for fixtures. Its spacing differs from the statement the manager runs, which
// verifyFreshDatabase() uses to tell the two tables apart.
const QString TRANSFER_SQL = QStringLiteral(
    "create table transfer (id varchar primary key not null, app_id varchar, status varchar, "
    "data blob, time_added UNSIGNED BIG INT, time_modified UNSIGNED BIG INT)");

// A mask of the group and other flags. ANDing a file's permissions with it gives zero exactly when
// nobody but the owner has access.
constexpr QFileDevice::Permissions NOT_OWNER =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Encodes with the manager's own codec, so fixture rows hold data in the form getTransfers()
// expects.
QByteArray blobOf(const QVariantMap& map)
{
    return DatabaseManager::blobFromVariant(QVariant(map));
}

// A database file as an older or foreign program left it.
void makeDatabase(const QString& path, int version, const QString& transferSql = TRANSFER_SQL,
                  const QString& settingsSql = SETTINGS_SQL)
{
    SqlFile file(path);
    // An empty settingsSql leaves the settings table out, which is how the "no settings table"
    // fixture is made.
    if (!settingsSql.isEmpty())
        QVERIFY2(file.exec(settingsSql), qPrintable(file.lastError));
    QVERIFY2(file.exec(transferSql), qPrintable(file.lastError));
    QVERIFY(file.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
}

// Writes past the manager, so a test can store rows that the manager's own methods might not
// produce. A failed QVERIFY2 here leaves this helper only; the calling test goes on, though it is
// marked as failed.
void insertRow(const QString& path, const QVariantList& values)
{
    SqlFile file(path);
    QVERIFY2(file.exec(QStringLiteral("insert into transfer values (?, ?, ?, ?, ?, ?)"), values),
             qPrintable(file.lastError));
}

// A version-3 file with enough rows to span many pages.
void makeFilledDatabase(const QString& path)
{
    makeDatabase(path, 3);
    SqlFile file(path);
    for (int i = 0; i < 40; ++i) {
        // 2000 characters take 4000 bytes as UTF-16, so 40 rows come to more than 160000 bytes.
        // The letter changes with the row and repeats after 26.
        const QVariantMap data{{"payload", QString(2000, QChar('a' + i % 26))}};
        QVERIFY(file.exec(QStringLiteral("insert into transfer values (?, ?, ?, ?, ?, ?)"),
                          {QString::number(i), "app", "finished", blobOf(data), 1, 2}));
    }
}

// The payload of a transfer row that the store fixture writes: large enough for each row to
// fill a page of its own.
QString payloadOf(int row)
{
    // 1200 characters make 2400 bytes in the stream, so two rows would need 4800 bytes and cannot
    // share a page of 4096. Rows 0 to 9 use the letters a to j, so a payload identifies its row.
    return QString(1200, QChar('a' + row));
}

// The page of the file that holds the row's payload; -1 when none does.
int pageOfPayload(const QByteArray& file, int pageSize, int row)
{
    // QDataStream writes texts as UTF-16, big-endian.
    const QString text = payloadOf(row).left(100);
    // A view of the string's memory in the host's byte order. The swap below assumes a
    // little-endian host, where "a" is stored as 61 00 and has to become 00 61.
    const QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray bigEndian(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        bigEndian[i] = bytes.at(i + 1);
        bigEndian[i + 1] = bytes.at(i);
    }
    // Looks for the first 100 characters, 200 bytes, instead of the whole payload. The integer
    // division turns the offset into a page number: with pages of 4096 bytes, offset 9000 lies on
    // page 2, counted from 0.
    const qsizetype at = file.indexOf(bigEndian);
    return at < 0 ? -1 : int(at / pageSize);
}

// Asks the file itself, so the helpers hold for whatever page size SQLite chose.
int pageSizeOf(const QString& path)
{
    return SqlFile(path).scalar("PRAGMA page_size").toInt();
}

// Writes garbage over one page of the file, counted from 0.
void damagePage(const QString& path, int page)
{
    const int pageSize = pageSizeOf(path);
    QByteArray bytes = SkyletTest::readAll(path);
    // The file must be a whole number of pages and the page must lie inside it; otherwise the
    // replacement would lengthen the file or hit a neighbour.
    QVERIFY(pageSize > 0 && bytes.size() % pageSize == 0 && page < bytes.size() / pageSize);
    // Overwrites exactly as many bytes as it removes, so the file keeps its size and the damage is
    // confined to one page.
    bytes.replace(qsizetype(page) * pageSize, pageSize, QByteArray(pageSize, '\xA5'));
    QVERIFY(SkyletTest::writeAll(path, bytes));
}

void damageLastPage(const QString& path)
{
    // Pages count from 0, so a file of 12 pages has its last one at 11.
    damagePage(path, int(QFileInfo(path).size() / pageSizeOf(path)) - 1);
}

} // namespace

// Tests here stand alone, unlike a suite that builds on shared state: init() gives each one a new
// folder, an emptied QSettings store and a new log, and cleanup() tears the manager down.
class TestDatabaseManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Optional so that recording can start in init() and end in cleanup() while the test object
    // lives on.
    std::optional<LogRecorder> _log;

    QString folder() const { return _dir->path(); }
    QString path() const { return _dir->path() + "/" + FILE_NAME; }
    // Fetched anew at each use, because a pointer kept across destroyAll() would outlive its
    // object.
    DatabaseManager* db() const { return TheCreator::databaseManager(); }
    bool initialize() { return db()->initialize(folder(), FILE_NAME); }

    // Fills the plain QSettings store, from which a first start imports. The sync puts the value
    // on disk before the manager looks for it.
    void seedOlderStore(const QString& key, const QVariant& value)
    {
        QSettings older;
        older.setValue(key, value);
        older.sync();
    }

    // A store as the agent writes it: the user's settings and ten transfers.
    void makeStoreWithTenTransfers()
    {
        // Goes through the manager, so the file has the schema and page layout of real use. The
        // closing destroyAll() releases the file, which lets callers damage its bytes directly.
        QVERIFY(initialize());
        TheCreator::settings()->setValue("retry.unit", "hours");
        for (int row = 0; row < 10; ++row)
            QVERIFY(db()->insertOrReplaceTransfer(QString("t%1").arg(row), "app", "finished",
                                                  {{"payload", payloadOf(row)}}, 1000 + row,
                                                  2000 + row));
        TheCreator::destroyAll();
    }

    // Checks the version, the columns and the row count of a store the manager has just created. A
    // rebuild that salvages rows passes their number; otherwise the table must be empty.
    void verifyFreshDatabase(int transfers = 0)
    {
        SqlFile file(path());
        QCOMPARE(file.scalar("PRAGMA user_version").toInt(), 3);
        QCOMPARE(file.columns("transfer"), TRANSFER_COLUMNS);
        QCOMPARE(file.columns("settings"), SETTINGS_COLUMNS);
        QCOMPARE(file.scalar("select count(*) from transfer").toInt(), transfers);
        // SQLite keeps the statements as written: a new store reads like the older ones.
        QCOMPARE(file.scalar("select sql from sqlite_master where name = 'transfer'").toString(),
                 QString("CREATE TABLE transfer (id varchar primary key not null, app_id varchar, "
                         "status varchar, data blob,  time_added UNSIGNED BIG INT, "
                         "time_modified UNSIGNED BIG INT )"));
    }

private Q_SLOTS:
    // The names must be set before init() runs, as it already opens a QSettings. Registering
    // TestCredential is what lets a blob that names the type be decoded.
    void initTestCase()
    {
        ApplicationInfo::applyNames();
        qRegisterMetaType<TestCredential>();
    }

    void init()
    {
        _dir.reset(new QTemporaryDir());
        QVERIFY(_dir->isValid());
        // The QSettings store lies outside the temporary folder, so values seeded by one test
        // would otherwise be imported by the next.
        QSettings().clear();
        _log.emplace();
    }

    void cleanup()
    {
        // The manager is closed while the recorder and the folder still exist, so its database
        // file is still there and its closing messages are still recorded.
        TheCreator::destroyAll();
        _log.reset();
        QSettings().clear();
    }

    // ---- Opening

    void newFileIsCreatedWithSchemaAndImport()
    {
        // None of the three levels below the temporary folder exists yet, so initialize() has to
        // create them, and the mode check at the end covers each.
        const QString nested = folder() + "/home/.brenmar/skylet";
        seedOlderStore("retry.unit", "hours");
        QVERIFY(db()->initialize(nested, FILE_NAME));
        const QString file = nested + "/" + FILE_NAME;
        QCOMPARE(db()->path(), file);
        {
            SqlFile sql(file);
            QCOMPARE(sql.scalar("PRAGMA user_version").toInt(), 3);
            QCOMPARE(sql.columns("transfer"), TRANSFER_COLUMNS);
            QCOMPARE(sql.columns("settings"), SETTINGS_COLUMNS);
        }
        // The value was written to QSettings alone, so finding it here proves the import.
        QCOMPARE(TheCreator::settings()->value("retry.unit"), QVariant("hours"));
        QVERIFY(_log->inOrder({"Info: Database file " + file
                                    + " does not exist.  Migrating from system.",
                                "Info: Connected to database: " + file}));

        QVERIFY(QFileInfo(file).permissions() & QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(file).permissions() & NOT_OWNER, QFileDevice::Permissions());
        for (const QString& dir : {nested, folder() + "/home/.brenmar", folder() + "/home"})
            QCOMPARE(QFileInfo(dir).permissions() & NOT_OWNER, QFileDevice::Permissions());
    }

    void existingFolderKeepsItsMode()
    {
        // The start-up falls back to the home folder itself when its own folder cannot be made.
        const QFileDevice::Permissions readable = QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ExeOwner | readable));
        // The folder was made readable for others beforehand. It must keep that mode, while the
        // database file inside it is private all the same.
        QVERIFY(initialize());
        QCOMPARE(QFileInfo(folder()).permissions() & NOT_OWNER, readable);
        QCOMPARE(QFileInfo(path()).permissions() & NOT_OWNER, QFileDevice::Permissions());
    }

    void connectionCredentialsComeFromTheInstallConfig_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no file") << QByteArray() << "dorvel" << "Tolvane486";
        // Lines that begin with a semicolon are comments, so the result has to be the same
        // defaults as without a file.
        QTest::newRow("commented out") << QByteArray("[database]\n;user=x\n;password=y\n")
                                       << "dorvel" << "Tolvane486";
        // The quotes keep the semicolon and the equals sign inside the value. Unquoted, the
        // semicolon could begin a comment.
        QTest::newRow("set") << QByteArray("[database]\nuser=alice\npassword=\"s;e=c\"\n")
                             << "alice" << "s;e=c";
    }
    void connectionCredentialsComeFromTheInstallConfig()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const QString file = folder() + "/brenmar.conf";
        // An empty column means that no file is written, so the configured path points at nothing.
        if (!config.isEmpty())
            QVERIFY(SkyletTest::writeAll(file, config));
        Bren::Core::InstallConfig::setConfigFile(file);
        const bool opened = initialize();
        // Reset before the first check on the result: a failing QVERIFY returns at once and would
        // leave later tests reading this file.
        Bren::Core::InstallConfig::setConfigFile(QString());
        QVERIFY(opened);
        QCOMPARE(db()->database().hostName(), QString("localhost"));
        QCOMPARE(db()->database().userName(), user);
        QCOMPARE(db()->database().password(), password);
        QCOMPARE(db()->database().connectionName(), QString("skyletdb"));
        // Goes through the lines recorded from the opening onwards, so a password in any message
        // of the start-up fails the test.
        for (const QString& line : _log->lines())
            QVERIFY2(!line.contains(password), qPrintable(line));
    }

    void journalIsPrivate()
    {
        QVERIFY(initialize());
        QSqlDatabase connection = db()->database();
        // SQLite keeps its rollback journal while a transaction has written but not ended, so the
        // file's mode has to be looked at between the insert and the rollback.
        QVERIFY(connection.transaction());
        QVERIFY(db()->insertOrReplaceTransfer("t", "a", "queued", {{"k", 1}}, 1, 2));
        const QString journal = path() + "-journal";
        QVERIFY(QFileInfo::exists(journal));
        QCOMPARE(QFileInfo(journal).permissions() & NOT_OWNER, QFileDevice::Permissions());
        QVERIFY(connection.rollback());
    }

    void existingFileIsUsedWithoutImport()
    {
        QVERIFY(initialize());
        QVERIFY(db()->insertOrReplaceTransfer("kept", "app", "finished", {{"k", 1}}, 5, 6));
        TheCreator::destroyAll();
        // Seeded after the first start, so the value can reach the new store only if the second
        // start wrongly imports.
        seedOlderStore("retry.unit", "hours");
        // Drops the lines of the first start, which did create the file and would trip the
        // "Migrating from system" check below.
        _log->clear();

        QVERIFY(initialize());
        QVERIFY(_log->contains("Info: Existing database version: 3"));
        QVERIFY(!_log->contains("Migrating from system"));
        QVERIFY(!_log->contains("Backing up"));
        QVERIFY(!TheCreator::settings()->value("retry.unit").isValid());
        QVERIFY(db()->hasTransfer("kept"));
        QVERIFY(!QFileInfo::exists(path() + ".bak"));
    }

    // Not a byte changes, the schema version included, so that an intact store opens where
    // nothing can be written (a full disk, a read-only folder).
    void intactStoreOpensWithoutAWrite()
    {
        makeFilledDatabase(path());
        const QByteArray original = SkyletTest::readAll(path());

        QVERIFY(initialize());
        TheCreator::destroyAll();

        // Compared after the manager is gone, so writes made while closing would show up too.
        QCOMPARE(SkyletTest::readAll(path()), original);
        QVERIFY(_log->contains("Info: Existing database version: 3"));
    }

    void unusableFileIsSetAsideAndReplaced_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<QStringList>("absentLog");
        // How many of the file's transfers the new store holds: those that can still be read.
        QTest::addColumn<int>("kept");
        const QString conflict =
            "Error: Database version conflict, creating new database and backing up existing.";
        const QString rebuild = "Info: Backing up database and creating tables.";
        // The version alone condemns this file: its columns are right, hence no message about
        // column sizes.
        QTest::newRow("version 0") << "version 0"
                                   << QStringList{"Existing database version: 0", conflict, rebuild}
                                   << QStringList{"Column sizes"} << 0;
        QTest::newRow("version 7") << "version 7"
                                   << QStringList{"Existing database version: 7", conflict, rebuild}
                                   << QStringList{} << 0;
        // SQLite takes a file of no bytes for an empty database, whose user_version reads as 0. It
        // therefore ends in the version conflict and not in a failed query.
        QTest::newRow("empty file") << "empty file"
                                    << QStringList{"Existing database version: 0", conflict}
                                    << QStringList{} << 0;
        QTest::newRow("seventh column")
            << "seventh column"
            << QStringList{"Error: Column sizes do not match for table: transfer ", conflict, rebuild}
            << QStringList{} << 0;
        // The table still has six columns, so the count matches and the name has to give it away.
        // That is why the message about sizes must be absent.
        QTest::newRow("renamed column") << "renamed column" << QStringList{conflict, rebuild}
                                        << QStringList{"Column sizes"} << 0;
        QTest::newRow("no settings table")
            << "no settings table"
            << QStringList{"Error: Column sizes do not match for table: settings ", conflict}
            << QStringList{} << 0;
        QTest::newRow("text file")
            << "text file"
            << QStringList{"Info: DataBaseManager::createConnection() - Querying version failed. ",
                           rebuild}
            << QStringList{conflict} << 0;
        // The half of the file that is left holds the first 18 of its 40 rows whole.
        QTest::newRow("truncated") << "truncated" << QStringList{rebuild} << QStringList{} << 18;
        // The doubled backslash stands for a backslash and an n in the log: line breaks in
        // SQLite's report are escaped to keep a message on one line.
        QTest::newRow("damaged page")
            << "damaged page"
            << QStringList{"Database integrity check failed: *** in database main ***\\nPage ",
                           conflict, rebuild}
            << QStringList{} << 40;
    }
    void unusableFileIsSetAsideAndReplaced()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expectedLog);
        QFETCH(QStringList, absentLog);
        QFETCH(int, kept);
        // Turns the row's name into a file at path(). The statement has one closing bracket and
        // one "status", so the two replacements below change just the intended place.
        if (fixture == "version 0")
            makeDatabase(path(), 0);
        else if (fixture == "version 7")
            makeDatabase(path(), 7);
        else if (fixture == "empty file")
            QVERIFY(SkyletTest::writeAll(path(), QByteArray()));
        else if (fixture == "seventh column")
            makeDatabase(path(), 3, QString(TRANSFER_SQL).replace(")", ", extra varchar)"));
        else if (fixture == "renamed column")
            makeDatabase(path(), 3, QString(TRANSFER_SQL).replace("status", "state"));
        else if (fixture == "no settings table")
            makeDatabase(path(), 3, TRANSFER_SQL, QString());
        else if (fixture == "text file")
            QVERIFY(SkyletTest::writeAll(path(), QByteArray("not a database\n").repeated(64)));
        else if (fixture == "truncated" || fixture == "damaged page") {
            makeFilledDatabase(path());
            QByteArray bytes = SkyletTest::readAll(path());
            // Guards the edits that follow: the file has to be much longer than the 12288 bytes
            // that the damage reaches, and half of it must still hold rows.
            QVERIFY(bytes.size() > 40000);
            if (fixture == "truncated")
                bytes.truncate(bytes.size() / 2);
            else
                bytes.replace(8192, 4096, QByteArray(4096, '\xA5'));
            // For the damaged page, bytes 8192 to 12287 are overwritten, the third page when pages
            // have 4096 bytes. The expected count of 40 shows that no transfer is lost with it.
            QVERIFY(SkyletTest::writeAll(path(), bytes));
        }
        // Taken just before the start, as the backup must match it byte for byte, damage included.
        const QByteArray original = SkyletTest::readAll(path());
        seedOlderStore("retry.unit", "hours");

        // An unusable file is no reason to fail: the start succeeds with a new store in its place.
        QVERIFY(initialize());
        QVERIFY2(_log->inOrder(expectedLog), qPrintable(_log->lines().join('\n')));
        for (const QString& text : absentLog)
            QVERIFY2(!_log->contains(text), qPrintable(text));
        // SQLite's own texts (the quick check's lists several problems) stay on one line each.
        for (const QString& line : _log->lines())
            QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), original);
        QCOMPARE(QFileInfo(path() + ".bak").permissions() & NOT_OWNER, QFileDevice::Permissions());
        // Rows are carried over from the truncated and the damaged file. The other fixtures hold
        // no transfers, so their new tables are empty.
        verifyFreshDatabase(kept);
        // A file existed, so the older store is not imported.
        QVERIFY(!TheCreator::settings()->value("retry.unit").isValid());
        // The new store works.
        QVERIFY(db()->insertOrReplaceTransfer("t", "a", "queued", {{"k", 1}}, 1, 2));
        // The salvaged rows have the ids 0 to 39, so the new id "t" adds a row and replaces none.
        QCOMPARE(db()->getTransfers().size(), kept + 1);
    }

    void rebuildKeepsOlderBackup()
    {
        QVERIFY(SkyletTest::writeAll(path(), "not a database, first"));
        QVERIFY(SkyletTest::writeAll(path() + ".bak", "older backup"));
        // The older backup moves to ".bak.1" first, which frees ".bak" for the file that is set
        // aside now.
        QVERIFY(initialize());
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), QByteArray("not a database, first"));
        QCOMPARE(SkyletTest::readAll(path() + ".bak.1"), QByteArray("older backup"));
        verifyFreshDatabase();
    }

    void rebuildsInARowKeepStoresWithRows_data()
    {
        // What each replaced store holds, oldest first, and which of them (counted from 1)
        // "skyletdb.data.bak" and "skyletdb.data.bak.1" hold afterwards.
        QTest::addColumn<QStringList>("stores");
        // In {3, 1} the first number belongs to ".bak" and the second to ".bak.1": the third store
        // is the newest backup and the first one survived behind it.
        QTest::addColumn<QList<int>>("kept");
        // The first store goes to ".bak" and moves to ".bak.1" when the second arrives. The third
        // then takes the place of the empty second, so the rows of the first stay.
        QTest::newRow("rows, then two left empty")
            << QStringList{"rows", "empty", "empty"} << QList<int>{3, 1};
        // A first start stores settings of its own, here empty lists, and these must not make a
        // store look worth keeping.
        QTest::newRow("settings of the first start count as empty")
            << QStringList{"rows", "first-start settings", "first-start settings"}
            << QList<int>{3, 1};
        QTest::newRow("settings of the user's own count as rows")
            << QStringList{"settings", "empty", "empty"} << QList<int>{3, 1};
        // What cannot be decoded may still be the user's data, so it is treated like a store with
        // content.
        QTest::newRow("unreadable settings count as rows")
            << QStringList{"unreadable settings", "empty", "empty"} << QList<int>{3, 1};
        // The empty third store does not displace either of the two with rows, so the newest
        // backup is the second store.
        QTest::newRow("two with rows, then an empty one")
            << QStringList{"rows", "rows", "empty"} << QList<int>{2, 1};
        QTest::newRow("an empty one between two with rows")
            << QStringList{"rows", "empty", "rows"} << QList<int>{3, 1};
        QTest::newRow("rows in a table of another build")
            << QStringList{"foreign table", "empty", "empty"} << QList<int>{3, 1};
        // When the stores rank alike, age decides: the two newest stay and the first is dropped.
        QTest::newRow("all with rows") << QStringList{"rows", "rows", "rows"} << QList<int>{3, 2};
        QTest::newRow("all empty") << QStringList{"empty", "empty", "empty"} << QList<int>{3, 2};
    }
    void rebuildsInARowKeepStoresWithRows()
    {
        QFETCH(QStringList, stores);
        QFETCH(QList<int>, kept);
        // Two builds of different schema versions started in turn: each start replaces the
        // store the other one left. The version a store is written with tells them apart.
        const int otherVersion = 10;
        // The first store comes from the helper; the later rounds reuse the fresh version-3 file
        // that the preceding initialize() left.
        makeDatabase(path(), 3);
        for (int n = 1; n <= stores.size(); ++n) {
            {
                SqlFile file(path());
                // Stamps the versions 11, 12 and 13. They all differ from 3, so each start finds a
                // conflict, and the number later tells which store a backup is.
                QVERIFY(file.exec(
                    QStringLiteral("PRAGMA user_version = %1").arg(otherVersion + n)));
                const QString& content = stores.at(n - 1);
                const QString settingsRow("insert into settings values ('user', ?)");
                if (content == "rows")
                    QVERIFY(file.exec("insert into transfer values (?, ?, ?, ?, ?, ?)",
                                      {"t", "app", "finished", blobOf({{"k", n}}), 1, 2}));
                else if (content == "first-start settings")
                    QVERIFY(file.exec(settingsRow, {blobOf({{"passwords", QVariantList()},
                                                            {"hosts.contentprotection",
                                                             QStringList()}})}));
                else if (content == "settings")
                    QVERIFY(file.exec(settingsRow, {blobOf({{"retry.unit", "hours"}})}));
                else if (content == "unreadable settings")
                    QVERIFY(file.exec(settingsRow, {QByteArray("not a stream")}));
                else if (content == "foreign table")
                    QVERIFY(file.exec("create table queue (id varchar)")
                            && file.exec("insert into queue values ('q')"));
            }
            // The inner braces above have closed the SqlFile, so the manager finds the file
            // without a second connection to it.
            QVERIFY(initialize());
            QVERIFY(_log->contains(QStringLiteral("Existing database version: %1")
                                       .arg(otherVersion + n)));
            TheCreator::destroyAll();
        }
        // No transfers are expected even after stores with rows: a store of another version is set
        // aside whole and its rows are not copied.
        verifyFreshDatabase();
        const QString backups[] = {path() + ".bak", path() + ".bak.1"};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(SqlFile(backups[i]).scalar("PRAGMA user_version").toInt(),
                     otherVersion + kept.at(i));
            QCOMPARE(QFileInfo(backups[i]).permissions() & NOT_OWNER, QFileDevice::Permissions());
        }
        // Three stores were replaced but two backups remain, so the number of copies is limited.
        QVERIFY(!QFileInfo::exists(path() + ".bak.2"));
    }

    void readableRowsOfADamagedStoreAreKept_data()
    {
        QTest::addColumn<bool>("lastPage");
        QTest::newRow("last page") << true;
        QTest::newRow("a page in the middle") << false;
    }
    void readableRowsOfADamagedStoreAreKept()
    {
        QFETCH(bool, lastPage);
        makeStoreWithTenTransfers();
        const int pageSize = pageSizeOf(path());
        // The row whose page is damaged: t9, the last one written, or t4 from the middle.
        const int lost = lastPage ? 9 : 4;
        const int page = pageOfPayload(SkyletTest::readAll(path()), pageSize, lost);
        // Makes sure that the row called "last page" really lies there and does not merely happen
        // to be damaged elsewhere.
        if (lastPage)
            QCOMPARE(page, int(QFileInfo(path()).size() / pageSize) - 1);
        // Page 0 holds the file header and the schema, and damaging it would be another case. A
        // result of -1, payload not found, is refused here too.
        QVERIFY(page > 0);
        damagePage(path(), page);
        const QByteArray damaged = SkyletTest::readAll(path());
        // The first start logged lines of its own; without this the count of warnings could
        // include them.
        _log->clear();

        QVERIFY(initialize());
        QVERIFY(_log->contains("Error: Database integrity check failed: "));
        // The backup keeps the damaged bytes, so what the salvage could not read is not thrown
        // away.
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), damaged);
        QCOMPARE(QFileInfo(path() + ".bak").permissions() & NOT_OWNER, QFileDevice::Permissions());
        // The salvaged rows went into a new file, which has to pass SQLite's own check.
        QCOMPARE(SqlFile(path()).scalar("PRAGMA quick_check").toString(), QString("ok"));
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 9);
        // The counter for the records advances only past rows that survived. With t4 lost, t5 is
        // compared with the record at index 4.
        for (int row = 0, at = 0; row < 10; ++row) {
            if (row == lost)
                continue;
            const TransferRecord expected{{"id", QString("t%1").arg(row)},
                                          {"app_id", "app"},
                                          {"status", "finished"},
                                          {"data", QVariantMap{{"payload", payloadOf(row)}}},
                                          {"time_added", qulonglong(1000 + row)},
                                          {"time_modified", qulonglong(2000 + row)}};
            QCOMPARE(records.at(at++), expected);
        }
        QCOMPARE(TheCreator::settings()->value("retry.unit"), QVariant("hours"));
        QCOMPARE(_log->countContaining("Warning: "), 1);
        // The lost row is still counted among the ten that were found, so the message tells how
        // much is missing.
        QVERIFY2(_log->contains("Warning: DataBaseManager::backupAndCreateTables() - copied 9 of "
                                "10 transfer rows and 1 of 1 settings rows that could be found "
                                "in the damaged database "
                                + path() + ".bak."),
                 qPrintable(_log->lines().join('\n')));
    }

    // The stores that replace a damaged one can be damaged in turn; the backup that still
    // holds rows outlasts those that hold none or cannot be read at all.
    void backupWithReadableRowsOutlastsWorseOnes_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("later stores unreadable") << true;
        QTest::newRow("later stores empty and damaged") << false;
    }
    void backupWithReadableRowsOutlastsWorseOnes()
    {
        QFETCH(bool, unreadable);
        makeStoreWithTenTransfers();
        damageLastPage(path());
        const QByteArray withRows = SkyletTest::readAll(path());
        QByteArray latest;
        // Three starts: the first sets aside the store with rows, the next two bring worse ones.
        // The rows move to ".bak.1" at the second start and must still be there after the third.
        for (int start = 1; start <= 3; ++start) {
            QVERIFY(initialize());
            QVERIFY(QFileInfo::exists(path() + ".bak"));
            TheCreator::destroyAll();
            // Leaves before another store is prepared, so latest stays the one that the third
            // start set aside.
            if (start == 3)
                break;
            if (unreadable) {
                // As long as the store it replaces, but filled with the digit of the round, so the
                // garbage of round 1 and that of round 2 can be told apart.
                const QByteArray garbage(int(QFileInfo(path()).size()), char('0' + start));
                QVERIFY(SkyletTest::writeAll(path(), garbage));
            } else {
                // The store in place holds the nine salvaged rows. Removing it makes the next
                // start create one without transfers, which is then damaged.
                QVERIFY(QFile::remove(path()));
                QVERIFY(initialize());
                TheCreator::destroyAll();
                damageLastPage(path());
            }
            latest = SkyletTest::readAll(path());
        }
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), latest);
        QCOMPARE(SkyletTest::readAll(path() + ".bak.1"), withRows);
        QVERIFY(!QFileInfo::exists(path() + ".bak.2"));
    }

    void fileThatCannotBeSetAsideIsKept()
    {
        QVERIFY(SkyletTest::writeAll(path(), "not a database"));
        QVERIFY(SkyletTest::writeAll(path() + ".bak", "older backup"));
        // An older backup that cannot be rotated out of the way.
        QVERIFY(QDir().mkpath(path() + ".bak.1/full"));
        QVERIFY(!initialize());
        QVERIFY(_log->inOrder({"Error: DataBaseManager::backupAndCreateTables() - could not "
                               "remove database file: ",
                               "Error: Could not create backup and reconnect.",
                               "Error: DatabaseManager::initialize() - "}));
        // A failed start must leave both files as they were; the store may not be deleted just
        // because it could not be moved.
        QCOMPARE(SkyletTest::readAll(path()), QByteArray("not a database"));
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), QByteArray("older backup"));
    }

    void lockedFileIsLeftAlone()
    {
        makeFilledDatabase(path());
        const QByteArray original = SkyletTest::readAll(path());
        SqlFile locker(path());
        // An exclusive transaction keeps other connections from reading too, so the manager cannot
        // even query the version.
        QVERIFY2(locker.exec("BEGIN EXCLUSIVE"), qPrintable(locker.lastError));
        // Set before initialize() so that the opening gives up after 50 ms and the test stays
        // short.
        db()->setBusyTimeout(50);

        QVERIFY(!initialize());
        QVERIFY(_log->contains("Error: DatabaseManager::initialize() - "));
        // A lock says nothing about the file's content, so it must not be taken for damage that
        // calls for a rebuild.
        QVERIFY(!_log->contains("Backing up database"));
        QVERIFY(!QFileInfo::exists(path() + ".bak"));
        QVERIFY(locker.exec("ROLLBACK"));
        QCOMPARE(SkyletTest::readAll(path()), original);
    }

    void folderAtDatabasePathIsLeftAlone()
    {
        // A directory takes the place of the file, so SQLite cannot open it. It must not be moved
        // aside as a broken database would be, which the file inside it confirms.
        QVERIFY(QDir().mkpath(path()));
        QVERIFY(SkyletTest::writeAll(path() + "/inside", "x"));
        QVERIFY(!initialize());
        QVERIFY(_log->contains("Error: Could not create database connection: "));
        QVERIFY(!_log->contains("Backing up database"));
        QCOMPARE(SkyletTest::readAll(path() + "/inside"), QByteArray("x"));
    }

    void folderThatCannotBeCreatedFailsTheStart()
    {
        // A plain file stands where a parent folder is needed, so the folder below it cannot be
        // made by anyone, whatever the user's rights.
        QVERIFY(SkyletTest::writeAll(folder() + "/plainfile", "x"));
        QVERIFY(!db()->initialize(folder() + "/plainfile/sub", FILE_NAME));
        QVERIFY2(_log->inOrder({"Error: Could not create database connection: ",
                                "Info: Backing up database and creating tables.",
                                "Error: DataBaseManager::backupAndCreateTables() - create "
                                "connection failed: ",
                                "Error: Could not create backup and reconnect.",
                                "Error: DatabaseManager::initialize() - "}),
                 qPrintable(_log->lines().join('\n')));
        QVERIFY(_log->contains("Info: Closing database: "));
        // The failed start must not leave a half-open connection behind for later statements to
        // use.
        QVERIFY(!db()->database().isOpen());
    }

    // ---- Migration from version 2

    void migrationRewritesRows_data()
    {
        QTest::addColumn<QVariant>("sources");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QVariantList>("expectedPaths");
        QTest::addColumn<QString>("expectedRoot");
        QTest::addColumn<QString>("expectedLog");
        // A data function runs before init() has made the folder for the row, so the rows use the
        // marker %DIR%, which the test replaces by the real path.
        const QVariantMap a{{"source", "C:/a"}};
        const QVariantMap b{{"source", "C:/b"}};
        QVariantMap aWithFile = a;
        aWithFile.insert("destination", "x.bin");
        QTest::newRow("existing folder")
            << QVariant(QVariantList{"C:/a", "C:/b"}) << "%DIR%" << QVariantList{a, b} << "%DIR%"
            << QString();
        // The destination names a file that does not exist. Its name goes to the first path as
        // "destination", the second path gets none, and the root keeps the slash at its end.
        QTest::newRow("file in folder")
            << QVariant(QStringList{"C:/a", "C:/b"}) << "%DIR%/x.bin"
            << QVariantList{aWithFile, b} << "%DIR%/" << QString();
        QTest::newRow("empty list") << QVariant(QVariantList{}) << "%DIR%" << QVariantList{}
                                    << QString() << "sources is invalid. Skipping transfer t1.";
        // One text is not a list of sources, even though QVariant could be asked to convert it.
        QTest::newRow("single text") << QVariant(QString("C:/a")) << "%DIR%" << QVariantList{}
                                     << QString() << "sources is invalid. Skipping transfer t1.";
        // One empty source spoils the whole transfer; the usable C:/a is not migrated alone.
        QTest::newRow("empty source")
            << QVariant(QVariantList{"C:/a", ""}) << "%DIR%" << QVariantList{} << QString()
            << "Found an invalid source. Skipping transfer t1.";
    }
    void migrationRewritesRows()
    {
        QFETCH(QVariant, sources);
        QFETCH(QString, destination);
        QFETCH(QVariantList, expectedPaths);
        QFETCH(QString, expectedRoot);
        QFETCH(QString, expectedLog);
        const QString dir = folder();
        destination.replace("%DIR%", dir);
        expectedRoot.replace("%DIR%", dir);

        makeDatabase(path(), 2);
        const QVariantMap old{{"sources", sources}, {"destination", destination},
                              {"transfer_id", "t1"}, {"rate", 5u}};
        insertRow(path(), {"t1", "app", "finished", blobOf(old), 1000, 2000});
        // Read before the migration, so a time_modified at or after it proves that the row was
        // stamped anew and did not keep 2000.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        QVERIFY(initialize());
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        const TransferRecord& record = records.first();
        const QVariantMap data = record.value("data").toMap();
        QCOMPARE(record.value("time_added").toULongLong(), 1000ull);
        // An empty list of paths marks the rows that must be skipped. Those stay in the table with
        // their old data and times, and the store still becomes version 3.
        if (expectedPaths.isEmpty()) {
            QVERIFY2(_log->contains("Error: Migration from Schema 2 - " + expectedLog),
                     qPrintable(_log->lines().join('\n')));
            QCOMPARE(data, old);
            QCOMPARE(record.value("time_modified").toULongLong(), 2000ull);
        } else {
            QCOMPARE(data.value("paths").toList(), expectedPaths);
            QCOMPARE(data.value("destination_root").toString(), expectedRoot);
            // The old keys are replaced, not doubled, while keys the migration has no interest in,
            // such as rate, pass through with their type.
            QVERIFY(!data.contains("sources"));
            QVERIFY(!data.contains("destination"));
            QCOMPARE(data.value("transfer_id"), QVariant("t1"));
            QCOMPARE(data.value("rate"), QVariant(5u));
            QVERIFY(record.value("time_modified").toULongLong() >= quint64(before));
        }
        SqlFile file(path());
        QCOMPARE(file.scalar("PRAGMA user_version").toInt(), 3);
        SqlFile backup(path() + ".bak");
        // The backup is the store from before the migration, so it still carries version 2 and the
        // row.
        QCOMPARE(backup.scalar("PRAGMA user_version").toInt(), 2);
        QCOMPARE(backup.scalar("select status from transfer").toString(), QString("finished"));
    }

    void migrationSkipsUnusableRowsAndKeepsOlderBackup()
    {
        makeDatabase(path(), 2);
        const QVariantMap good{{"sources", QVariantList{"C:/a"}}, {"destination", folder()}};
        // Three rows each lack something the migration needs: an id, a status or data. The fourth
        // lacks just its time_added and is migrated with a warning.
        insertRow(path(), {"", "app", "finished", blobOf(good), 1, 2});
        insertRow(path(), {"nostatus", "app", "", blobOf(good), 1, 2});
        insertRow(path(), {"nodata", "app", "finished", QByteArray(), 1, 2});
        insertRow(path(), {"notime", "app", "finished", blobOf(good), QVariant(), 2});
        QVERIFY(SkyletTest::writeAll(path() + ".bak", "older backup"));

        QVERIFY(initialize());
        QVERIFY(_log->contains("Error: Migration from Schema 2 - id is empty. Skipping."));
        QVERIFY(_log->contains("Error: Migration from Schema 2 - status is empty. Skipping."));
        QVERIFY(_log->contains("Error: Migration from Schema 2 - data is empty. Skipping transfer nodata."));
        QCOMPARE(_log->countContaining(
                     "Warning: Migration from Schema 2 - unable to retrieve time_added value."),
                 1);
        // Here the existing backup stays under its name, whereas a rebuild moves it to ".bak.1".
        QCOMPARE(SkyletTest::readAll(path() + ".bak"), QByteArray("older backup"));

        // Reads the table directly, because getTransfers() would leave out the very rows whose
        // survival is checked.
        SqlFile file(path());
        QCOMPARE(file.scalar("select time_added from transfer where id = 'notime'").toInt(), 0);
        const QVariantMap migrated = DatabaseManager::variantFromBlob(
            file.scalar("select data from transfer where id = 'notime'").toByteArray()).toMap();
        const QVariantList expected{QVariantMap{{"source", "C:/a"}}};
        QCOMPARE(migrated.value("paths").toList(), expected);
        // All four rows are still there: skipping a row means leaving it unchanged, not deleting
        // it.
        QCOMPARE(file.scalar("select count(*) from transfer").toInt(), 4);
    }

    // ---- Rows

    void storeSettingsKeepsOneRow()
    {
        QVERIFY(initialize());
        QVERIFY(db()->storeSettings({{"a", 1}}));
        // The second map replaces the first as a whole. Key "a" is gone afterwards, so callers
        // have to pass the complete settings each time.
        QVERIFY(db()->storeSettings({{"b", QStringList{"x", "y"}}}));
        SqlFile file(path());
        QCOMPARE(file.scalar("select count(*) from settings").toInt(), 1);
        QCOMPARE(file.scalar("select id from settings").toString(), QString("user"));
        QCOMPARE(db()->getSettings(), (QVariantMap{{"b", QStringList{"x", "y"}}}));
    }

    void getSettingsOfEmptyTable()
    {
        QVERIFY(initialize());
        _log->clear();
        QCOMPARE(db()->getSettings(), QVariantMap());
        // An empty table is normal for a new store and must not be reported as unreadable
        // settings.
        QVERIFY(_log->lines().isEmpty());
    }

    void unreadableSettingsAreKept()
    {
        QVERIFY(initialize());
        // The length is passed because the bytes begin with zeros, at which a C string would end
        // at once.
        const QByteArray first("\x00\x00\x00\x08\x00\x00\x00\x00\x05garbage", 17);
        const QByteArray second("another unreadable row");
        for (const QByteArray& blob : {first, second}) {
            SqlFile file(path());
            QVERIFY(file.exec("insert or replace into settings values ('user', ?)", {blob}));
            // Callers get an empty map and could then store new settings over the row, so the
            // unreadable blob has to be in a file of its own by the time this call returns.
            QCOMPARE(db()->getSettings(), QVariantMap());
        }
        const QString backup = db()->settingsBackupPath();
        QCOMPARE(backup, path() + ".settings.bak");
        // The newest unreadable row has the plain name and the earlier one was moved to ".1", as
        // with the backups of the database.
        QCOMPARE(SkyletTest::readAll(backup), second);
        QCOMPARE(SkyletTest::readAll(backup + ".1"), first);
        QCOMPARE(QFileInfo(backup).permissions() & NOT_OWNER, QFileDevice::Permissions());
        QCOMPARE(_log->countContaining("Error: DatabaseManager::getSettings() - the stored "
                                       "settings cannot be read; they are kept in "
                                       + backup),
                 2);
    }

    void insertOfStoredIdUpdatesIt()
    {
        QVERIFY(initialize());
        QVERIFY(db()->insertOrReplaceTransfer("t", "app", "queued", {{"k", 1}}, 10, 20));
        QVERIFY(_log->contains("Debug: DatabaseManager::insertOrReplace() - id t succeeded."));
        QVERIFY(db()->insertOrReplaceTransfer("t", "app2", "finished", {{"k", 2}}, 11, 21));
        // The insert fails on the primary key and is logged as an error, then the update takes
        // over. The call as a whole still returns true.
        QVERIFY(_log->contains("Error: DatabaseManager::insertOrReplaceTransfer() - "));
        QVERIFY(_log->contains("Debug: DatabaseManager::updateTransfer() - id t succeeded."));
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        const TransferRecord expected{{"id", "t"},
                                      {"app_id", "app2"},
                                      {"status", "finished"},
                                      {"data", QVariantMap{{"k", 2}}},
                                      {"time_added", 11ull},
                                      {"time_modified", 21ull}};
        QCOMPARE(records.first(), expected);
    }

    void recordsKeepValuesAndTypes()
    {
        QVERIFY(initialize());
        // The values sit where a careless conversion would change them: 4000000000 exceeds a
        // signed 32-bit int, and 1 shifted by 50 needs 64 bits.
        const QVariantMap data{{"int", -7},
                               {"uint", 4000000000u},
                               {"u64", qulonglong(1) << 50},
                               {"bool", true},
                               {"double", 2.5},
                               {"list", QStringList{"a", "b"}},
                               {"nested", QVariantMap{{"paths", QVariantList{QVariantMap{
                                                                   {"source", "/x"}}}}}},
                               {"text", QString::fromUtf8("gr\xc3\xbc\xc3\x9f")}};
        const quint64 added = 1700000000123ull;
        QVERIFY(db()->insertOrReplaceTransfer("id'1\"", "", "transferring", data, added,
                                              added + 1));
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        const TransferRecord& r = records.first();
        QCOMPARE(r.value("id"), QVariant("id'1\""));
        QCOMPARE(r.value("app_id"), QVariant(""));
        QCOMPARE(r.value("data"), QVariant(data));
        // Comparing variants can treat equal numbers of different types as equal, so the type is
        // checked separately.
        QCOMPARE(r.value("data").toMap().value("uint").typeId(), int(QMetaType::UInt));
        QCOMPARE(r.value("time_added").typeId(), int(QMetaType::ULongLong));
        QCOMPARE(r.value("time_added").toULongLong(), added);
        QCOMPARE(r.value("time_modified").toULongLong(), added + 1);
        QVERIFY(_log->contains("Debug: DatabaseManager::getTransfers() retrieved 1 transfers"));
    }

    // A row whose first write failed is stored by the next write that succeeds.
    void updateOfAMissingIdStoresTheRow()
    {
        QVERIFY(initialize());
        // The id was not inserted before, so a plain UPDATE would change no row. The call has to
        // store it and report success.
        QVERIFY(db()->updateTransfer("t", "app", "finished", {{"k", 2}}, 11, 21));
        QVERIFY(_log->contains("Debug: DatabaseManager::updateTransfer() - id t succeeded."));
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        const TransferRecord expected{{"id", "t"},
                                      {"app_id", "app"},
                                      {"status", "finished"},
                                      {"data", QVariantMap{{"k", 2}}},
                                      {"time_added", 11ull},
                                      {"time_modified", 21ull}};
        QCOMPARE(records.first(), expected);
    }

    // Another process's lock costs one busy wait, not one per statement; once a statement
    // gets through, the next lock is waited for again.
    void aLockedStoreIsWaitedForOnce()
    {
        QVERIFY(initialize());
        const int busyMs = 1000;
        db()->setBusyTimeout(busyMs);
        SqlFile locker(path());
        QVERIFY2(locker.exec("BEGIN EXCLUSIVE"), qPrintable(locker.lastError));
        QElapsedTimer clock;
        clock.start();
        // False here means that the question could not be answered. The same value is returned for
        // an id that is not stored.
        QVERIFY(!db()->hasTransfer("t"));
        QVERIFY(!db()->insertOrReplaceTransfer("t", "app", "queued", {{"k", 1}}, 1, 2));
        QVERIFY(!db()->updateTransfer("t", "app", "running", {{"k", 1}}, 1, 3));
        QVERIFY(!db()->storeSettings({{"k", 1}}));
        QVERIFY(clock.elapsed() >= busyMs);
        // Four calls run against the lock. Waiting in each would take about 4000 ms; one wait of
        // 1000 ms followed by three quick failures stays below 2000.
        QVERIFY2(clock.elapsed() < 2 * busyMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(locker.exec("ROLLBACK"));

        // The first statement that gets through ends the quick failures. It also stores the row
        // that the failed insert above could not.
        QVERIFY(db()->updateTransfer("t", "app", "finished", {{"k", 1}}, 1, 4));
        QCOMPARE(db()->getTransfers().size(), 1);
        QVERIFY(locker.exec("BEGIN EXCLUSIVE"));
        clock.restart();
        QVERIFY(!db()->updateTransfer("t", "app", "removed", {{"k", 1}}, 1, 5));
        // The lower bound is the point: a new lock is waited for in full again and not refused at
        // once.
        QVERIFY(clock.elapsed() >= busyMs);
        QVERIFY(locker.exec("ROLLBACK"));
    }

    void deleteAndHasOfMissingIds()
    {
        QVERIFY(initialize());
        QVERIFY(!db()->hasTransfer("nope"));
        QVERIFY(_log->contains("Debug: DatabaseManager::hasTransfer() - id nope return query next: 0"));
        // Deleting an id that is not there counts as success, because the wanted state is already
        // reached.
        QVERIFY(db()->deleteTransfer("nope"));
        QVERIFY(_log->contains("Info: Delete transfer from database nope"));
    }

    void idsWithQuotes()
    {
        QVERIFY(initialize());
        // If the id were pasted into the SQL, the quote would end the text and the rest would run
        // as a statement. The columns are checked at the end to show that the table survived.
        const QString id = "a'b\"c; drop table transfer; --";
        QVERIFY(db()->insertOrReplaceTransfer(id, "x", "queued", {{"k", 1}}, 1, 2));
        QVERIFY(db()->hasTransfer(id));
        QVERIFY(!db()->hasTransfer("a"));
        QVERIFY(db()->deleteTransfer(id));
        QVERIFY(!db()->hasTransfer(id));
        QCOMPARE(SqlFile(path()).columns("transfer"), TRANSFER_COLUMNS);
    }

    void unusableRowsAreSkippedAndKept_data()
    {
        QTest::addColumn<QVariantList>("row");
        QTest::addColumn<QString>("expectedLog");
        const QByteArray good = blobOf({{"k", 1}});
        QTest::newRow("empty id") << QVariantList{"", "a", "queued", good, 1, 2}
                                  << "Error: DatabaseManager::getTransfers() id is empty. Skipping.";
        QTest::newRow("empty status")
            << QVariantList{"x", "a", "", good, 1, 2}
            << "Error: DatabaseManager::getTransfers() status is empty. Skipping.";
        QTest::newRow("null status")
            << QVariantList{"x", "a", QVariant(), good, 1, 2}
            << "Error: DatabaseManager::getTransfers() status is empty. Skipping.";
        QTest::newRow("empty data")
            << QVariantList{"x", "a", "queued", QByteArray(), 1, 2}
            << "Error: DatabaseManager::getTransfers() data is empty. Skipping.";
        // Three bytes are cut from the end, so the blob begins well and fails late. Nothing of it
        // may be returned as a record.
        QTest::newRow("damaged data")
            << QVariantList{"x", "a", "queued", good.left(good.size() - 3), 1, 2}
            << "Error: DatabaseManager::getTransfers() data of x cannot be read. Skipping.";
        QTest::newRow("foreign data")
            << QVariantList{"x", "a", "queued", QByteArray("{\"k\": 1}"), 1, 2}
            << "Error: DatabaseManager::getTransfers() data of x cannot be read. Skipping.";
    }
    void unusableRowsAreSkippedAndKept()
    {
        QFETCH(QVariantList, row);
        QFETCH(QString, expectedLog);
        QVERIFY(initialize());
        QVERIFY(db()->insertOrReplaceTransfer("before", "a", "queued", {{"n", 1}}, 1, 2));
        // The bad row goes in between two good ones, so the reading has to continue after it. The
        // names of the good ones sort in the order of insertion, so either order gives the same
        // result.
        insertRow(path(), row);
        QVERIFY(db()->insertOrReplaceTransfer("zafter", "a", "queued", {{"n", 2}}, 1, 2));

        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).value("id"), QVariant("before"));
        QCOMPARE(records.at(1).value("id"), QVariant("zafter"));
        QCOMPARE(_log->countContaining(expectedLog), 1);
        // Three rows remain in the file although two are returned: reading does not delete what it
        // cannot use.
        QCOMPARE(SqlFile(path()).scalar("select count(*) from transfer").toInt(), 3);
    }

    void unreadableTimesReadAsZero_data()
    {
        QTest::addColumn<QVariant>("added");
        QTest::addColumn<QVariant>("modified");
        QTest::addColumn<QString>("warning");
        QTest::newRow("null added") << QVariant() << QVariant(5)
                                    << "Warning: DatabaseManager::getTransfers() unable to "
                                       "retrieve time_added value.";
        // SQLite does not enforce the declared column type, so a text such as "soon" can sit in a
        // number column.
        QTest::newRow("text modified") << QVariant(5) << QVariant("soon")
                                       << "Warning: DatabaseManager::getTransfers() unable to "
                                          "retrieve time_modified value.";
    }
    void unreadableTimesReadAsZero()
    {
        QFETCH(QVariant, added);
        QFETCH(QVariant, modified);
        QFETCH(QString, warning);
        QVERIFY(initialize());
        insertRow(path(), {"x", "a", "queued", blobOf({{"k", 1}}), added, modified});
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        // Maps the fixture to the result: null converts to 0 and stays 0, while a column that
        // holds the number 5 must still read as 5. One unreadable time does not affect the other.
        const quint64 expectedAdded = added.toInt() > 0 ? 5 : 0;
        const quint64 expectedModified = modified.typeId() == QMetaType::Int ? 5 : 0;
        QCOMPARE(records.first().value("time_added").toULongLong(), expectedAdded);
        QCOMPARE(records.first().value("time_modified").toULongLong(), expectedModified);
        QCOMPARE(_log->countContaining("Warning: "), 1);
        QCOMPARE(_log->countContaining(warning), 1);
    }

    // A clock set before 1970 gives negative times. The row's interface carries them in their
    // unsigned form; the file holds them as the signed numbers they are.
    void timesBeforeTheEpochAreKept_data()
    {
        QTest::addColumn<bool>("throughStore");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<qint64>("modified");
        const qint64 in1965 =
            QDateTime(QDate(1965, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("1965") << true << in1965 << in1965 + 1500;
        // As an unsigned number, -1 is 18446744073709551615. Casting it back to qint64 gives -1
        // again.
        QTest::newRow("just before the epoch") << true << qint64(-1) << qint64(0);
        QTest::newRow("modified after the epoch") << true << in1965 << qint64(1700000000123);
        // Written directly to the file, so the reading is tested without the manager's own
        // writing.
        QTest::newRow("negative in the file") << false << qint64(-5) << qint64(5);
    }
    void timesBeforeTheEpochAreKept()
    {
        QFETCH(bool, throughStore);
        QFETCH(qint64, added);
        QFETCH(qint64, modified);
        QVERIFY(initialize());
        if (throughStore)
            QVERIFY(db()->insertOrReplaceTransfer("t", "app", "finished", {{"k", 1}},
                                                  quint64(added), quint64(modified)));
        else
            insertRow(path(), {"t", "app", "finished", blobOf({{"k", 1}}), added, modified});
        {
            SqlFile file(path());
            // SQLite integers are signed with 64 bits. The unsigned form of a negative time does
            // not fit them, so the type shows whether the value was turned back into a signed one
            // before it was stored.
            QCOMPARE(file.scalar("select typeof(time_added) from transfer").toString(),
                     QString("integer"));
            QCOMPARE(file.scalar("select time_added from transfer").toLongLong(), added);
            QCOMPARE(file.scalar("select time_modified from transfer").toLongLong(), modified);
        }
        const QList<TransferRecord> records = db()->getTransfers();
        QCOMPARE(records.size(), 1);
        QCOMPARE(qint64(records.first().value("time_added").toULongLong()), added);
        QCOMPARE(qint64(records.first().value("time_modified").toULongLong()), modified);
        // A negative time is a valid value and must not be reported like an unreadable one.
        QCOMPARE(_log->countContaining("Warning: "), 0);
    }

    void emptyTableAcceptsOnlyItsTables()
    {
        QVERIFY(initialize());
        QVERIFY(db()->insertOrReplaceTransfer("t", "a", "queued", {{"k", 1}}, 1, 2));
        QVERIFY(db()->storeSettings({{"a", 1}}));
        // The name cannot be bound as a parameter in SQL, so the method has to compare it with the
        // tables it knows. This text begins with a valid name and must still be refused.
        db()->emptyTable("transfer; delete from settings");
        QVERIFY(_log->contains("Error: DataBaseManager::emptyTable(): unknown table "));
        QCOMPARE(db()->getTransfers().size(), 1);
        db()->emptyTable(DatabaseManager::TRANSFER_TABLE);
        QVERIFY(db()->getTransfers().isEmpty());
        QCOMPARE(db()->getSettings().size(), 1);
    }

    void columnNamesAndTypes_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // Positions count from 0 to 5. One step outside on either side gives empty texts and no
        // failure.
        QTest::newRow("-1") << -1 << "" << "";
        QTest::newRow("0") << 0 << "id" << "varchar primary key not null";
        QTest::newRow("3") << 3 << "data" << "blob";
        QTest::newRow("4") << 4 << "time_added" << "UNSIGNED BIG INT";
        QTest::newRow("5") << 5 << "time_modified" << "UNSIGNED BIG INT";
        QTest::newRow("6") << 6 << "" << "";
    }
    void columnNamesAndTypes()
    {
        QFETCH(int, position);
        QFETCH(QString, name);
        QFETCH(QString, type);
        // A manager that was never initialized suffices, as the column lists do not depend on an
        // open database.
        DatabaseManager manager;
        QCOMPARE(manager.transferColumnName(position), name);
        QCOMPARE(manager.transferColumnType(position), type);
        QCOMPARE(manager.transferColumns().size(), 6);
        QCOMPARE(manager.settingsColumns().size(), 2);
    }

    // ---- Blob codec

    void blobIsQt46Stream()
    {
        // {"a": "x", "b": 1} as a stream of version 12 writes it, with the Qt 4 type numbers.
        const QByteArray known = QByteArray::fromHex(
            "00000008000000000200000002006100"
            "00000a00000000020078000000020062"
            "000000020000000001");
        // The fixed bytes pin the format: a round trip alone would also pass if writing and
        // reading changed together, and then blobs in existing stores could no longer be read.
        const QVariantMap map{{"a", "x"}, {"b", 1}};
        bool ok = false;
        QCOMPARE(DatabaseManager::variantFromBlob(known, &ok), QVariant(map));
        QVERIFY(ok);
        const QByteArray blob = DatabaseManager::blobFromVariant(QVariant(map));
        // Only the beginning is compared with fixed bytes; the rest is covered by decoding the
        // blob again.
        QVERIFY(blob.startsWith(QByteArray::fromHex("000000080000000002")));
        QCOMPARE(DatabaseManager::variantFromBlob(blob), QVariant(map));
    }

    void damagedBlobsReportFailure_data()
    {
        QTest::addColumn<QByteArray>("blob");
        const QByteArray good = blobOf({{"a", "x"}, {"b", 1}});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << good.left(good.size() - 1);
        // A complete value followed by one more byte is an error as well, so decoding has to use
        // up the whole blob.
        QTest::newRow("trailing bytes") << good + QByteArray("\x01", 1);
        QTest::newRow("unknown type number") << QByteArray::fromHex("0000fffe00");
        QTest::newRow("text") << QByteArray("hello world");
        // Counts far beyond the bytes that follow; Qt would reserve room for them first.
        QTest::newRow("list of 1.5e9") << QByteArray::fromHex("00000009005b000400");
        QTest::newRow("text list of 4e9") << QByteArray::fromHex("0000000b00ffffffff");
        QTest::newRow("map of 4e9") << QByteArray::fromHex("0000000800ffffffff");
        QTest::newRow("nested list of 4e9")
            << QByteArray::fromHex("000000080000000001000000020061" "0000000900fffffff0");
        QTest::newRow("bit array of 4e9 bits") << QByteArray::fromHex("0000000d00ffffffff");
        QTest::newRow("image") << QByteArray::fromHex("000000460000000000");
        QTest::newRow("text of an odd byte count") << QByteArray::fromHex("0000000a000000000300610062");
        QTest::newRow("text longer than the bytes") << QByteArray::fromHex("0000000a00000000080061");
        QTest::newRow("double cut short") << QByteArray::fromHex("0000000600000000");
        QTest::newRow("byte array list") << QByteArray::fromHex("0000003100ffffffff");
        // A level takes 9 bytes and announces one element, so the blob is about 900000 bytes long
        // and no count in it looks excessive. A reader that recursed without a limit would need
        // 100000 nested calls and run out of stack.
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += QByteArray::fromHex("000000090000000001");
        QTest::newRow("lists nested 100000 deep") << deep;
    }
    void damagedBlobsReportFailure()
    {
        QFETCH(QByteArray, blob);
        // Starts as true, so the check fails if the function forgets to set the flag.
        bool ok = true;
        DatabaseManager::variantFromBlob(blob, &ok);
        QVERIFY(!ok);
    }

    // The reader takes values apart itself; each must come back as QDataStream's own operator
    // reads it, type, null flag and all.
    void valuesReadAsQDataStreamReadsThem_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant("Grüße 😀");
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("null text") << QVariant(QString());
        // Has the type QString but carries the variant's own null flag, unlike the row before,
        // where a null text is wrapped as a value.
        QTest::newRow("text variant marked null") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("int marked null") << QVariant(QMetaType::fromType<int>());
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
        QTest::newRow("uint max") << QVariant(std::numeric_limits<uint>::max());
        QTest::newRow("long long min") << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("unsigned long long max")
            << QVariant(std::numeric_limits<qulonglong>::max());
        QTest::newRow("double") << QVariant(-1234.5e-300);
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("float") << QVariant(2.5f);
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2));
        // The same keys occur in both maps with different values, so a reader that reuses key
        // texts must not mix up their entries.
        QTest::newRow("maps sharing keys")
            << QVariant(QVariantList{QVariantMap{{"k", 1}, {"x", "a"}},
                                     QVariantMap{{"k", 2}, {"x", QString()}}});
        QTest::newRow("text list") << QVariant(QStringList{"a", QString(), "", "ä"});
    }
    void valuesReadAsQDataStreamReadsThem()
    {
        QFETCH(QVariant, value);
        const QByteArray blob = DatabaseManager::blobFromVariant(value);
        QDataStream stream(blob);
        // QDataStream's default version differs from that of the blob. Without this line the
        // reference value would be read by other rules than it was written.
        stream.setVersion(QDataStream::Qt_4_6);
        QVariant expected;
        stream >> expected;
        bool ok = false;
        const QVariant back = DatabaseManager::variantFromBlob(blob, &ok);
        QVERIFY(ok);
        // Type and null flag are compared first because equality of two variants does not prove
        // that they agree.
        QCOMPARE(back.typeId(), expected.typeId());
        QCOMPARE(back.isNull(), expected.isNull());
        QCOMPARE(back, expected);
        // A null QString equals an empty one, so the difference has to be asked for separately.
        if (expected.typeId() == QMetaType::QString)
            QCOMPARE(back.toString().isNull(), expected.toString().isNull());
    }

    void containersDecodeAsQtWritesThem()
    {
        // Mixes the kinds of value a settings map can hold, nested up to three maps deep,
        // including an invalid variant and a null text inside lists.
        const QVariantMap map{{"hash", QVariantHash{{"k", QVariantList{1, "two", QVariant()}}}},
                              {"texts", QStringList{"a", QString(), ""}},
                              {"empty list", QVariantList{}},
                              {"nested", QVariantMap{{"deeper", QVariantMap{{"x", 1.5f}}}}},
                              {"long", qlonglong(-5)},
                              {"time", QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)},
                              {"bytes", QByteArray("\x00\x01", 2)},
                              // What Qt's own JSON conversion makes of a JSON null.
                              {"null", QVariant::fromValue(nullptr)},
                              {"signed char", QVariant::fromValue(qint8(-3))}};
        bool ok = false;
        const QVariant back = DatabaseManager::variantFromBlob(blobOf(map), &ok);
        QVERIFY(ok);
        QCOMPARE(back, QVariant(map));
        QCOMPARE(back.toMap().value("hash").typeId(), int(QMetaType::QVariantHash));
        // 1.5 as a float equals 1.5 as a double, so the comparison above would not notice a
        // widened number.
        QCOMPARE(back.toMap().value("nested").toMap().value("deeper").toMap().value("x").typeId(),
                 int(QMetaType::Float));
    }

    void registeredTypesTravelByName()
    {
        const TestCredential credential{"alice", 42};
        const QVariantMap map{{"a", 1},
                              {"passwords", QVariantList{QVariant::fromValue(credential)}},
                              {"z", "last"}};
        const QByteArray blob = blobOf(map);
        // The name is part of the bytes, so renaming such a type makes the blobs already stored
        // unreadable.
        QVERIFY(blob.contains("TestCredential"));
        bool ok = false;
        const QVariantMap back = DatabaseManager::variantFromBlob(blob, &ok).toMap();
        QVERIFY(ok);
        QCOMPARE(back.value("passwords").toList().first().value<TestCredential>(), credential);

        // The same bytes naming a type that was never registered: nothing of the map survives,
        // the entries around it included.
        QByteArray foreign = blob;
        // The new name also has 14 characters, so the length in front of it stays right and the
        // lookup of the name is all that fails.
        foreign.replace("TestCredential", "TestCredentiaX");
        QCOMPARE(DatabaseManager::variantFromBlob(foreign, &ok).toMap(), QVariantMap());
        // The flag is still true from the decoding above, so this shows that it is reset on
        // failure.
        QVERIFY(!ok);
    }
};

SKYLET_TEST_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
