/*
 * Checks the host access table both in memory and in the settings store behind it. The store is
 * emptied before a test, the test changes a model, and the outcome is then read from two sides:
 * rows() flattens the model's table, while storedHosts() opens the store on its own. A second
 * model that loads the same store plays the part of a restart. Access 1 means trusted and 0
 * restricted, and the store keeps these as two groups, trustedHosts and restrictedHosts.
 */
#include "FreshSettingsStore.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/HostsModel.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

using Skylet::HostsModel;

namespace {

// The group's host values as the store holds them.
QStringList storedHosts(const QString& group)
{
    // A default-constructed QSettings finds its file through the application's names, so
    // initTestCase() must have applied them first.
    QSettings store;
    store.beginGroup(group);
    QStringList hosts;
    // childKeys() lists the keys directly in the group. A host whose key contained a bare slash
    // would sit in a subgroup and be absent here.
    for (const QString& key : store.childKeys())
        hosts << store.value(key).toString();
    // The keys need not sort like the hosts they hold, so sorting the values keeps the comparison
    // independent of the keys.
    hosts.sort();
    return hosts;
}

// Gives one "host=access" text per row, in table order, so that a test can compare the whole table
// at once: a trusted a.example becomes "a.example=1".
QStringList rows(HostsModel& model)
{
    QStringList list;
    for (int r = 0; r < model.rowCount(); ++r)
        list << model.data(model.index(r, 0)).toString() + "="
                    + model.data(model.index(r, 1)).toString();
    return list;
}

} // namespace

class TestHostsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Skylet::ApplicationInfo::applyNames(); }
    // Runs before each data row too, so no row sees hosts left by the one before.
    void init() { QSettings().clear(); }

    void addTrimsAndWritesThrough()
    {
        HostsModel model;
        QVERIFY(model.add("  a.example ", 1));
        // add() trims its argument but the look-up does not: the padded text is unknown although
        // it was what add() received.
        QVERIFY(!model.isTrusted("  a.example "));
        QVERIFY(model.isTrusted("a.example"));
        QCOMPARE(storedHosts("trustedHosts"), QStringList{"a.example"});
        // Blanks trim to an empty host, which add() refuses without adding a row.
        QVERIFY(!model.add("   ", 1));
        QCOMPARE(model.rowCount(), 1);
    }

    void storeIsReadableByItsOwnerOnly()
    {
        const QString file = QSettings().fileName();
        // With the file gone the model has to create it, so the permissions checked are those of a
        // new store and not of one left by an earlier test.
        QFile::remove(file);
        HostsModel model;
        model.add("a.example", 1);
        QVERIFY(QFile::exists(file));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther
                                          | QFile::ExeOther;
        // Masked because permissions() also reports the rights of the current user, which would
        // make a plain comparison fail.
        QCOMPARE(QFile::permissions(file) & others, QFile::Permissions());
        QVERIFY(QFile::permissions(file).testFlags(QFile::ReadOwner | QFile::WriteOwner));
    }

    void storeFolderIsPrivateWhenTheStoreMakesIt_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::newRow("made for the store") << false;
        QTest::newRow("already there") << true;
    }
    void storeFolderIsPrivateWhenTheStoreMakesIt()
    {
        QFETCH(bool, existed);
        const QString folder = QFileInfo(QSettings().fileName()).path();
        QVERIFY(QDir(folder).removeRecursively());
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QFile::Permissions open = owner | QFile::ReadGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::ExeOther;
        // Owner, group and other bits together, 0777. As a mask it drops the extra current-user
        // bits that permissions() reports.
        const QFile::Permissions all = open | QFile::WriteGroup | QFile::WriteOther;
        // The folder is made with 0755, open to others for reading, so that a change by the store
        // would show.
        if (existed)
            QVERIFY(QDir().mkdir(folder, open));
        HostsModel model;
        QVERIFY(model.add("a.example", 1));
        QVERIFY(QFile::exists(QSettings().fileName()));
        // A folder that was there keeps its 0755; one made for the store gets 0700.
        QCOMPARE(QFile::permissions(folder) & all, existed ? open : owner);
    }

    void addMovesAHostBetweenGroups()
    {
        HostsModel model;
        model.add("a.example", 0);
        QVERIFY(model.isRestricted("a.example"));
        model.add("a.example", 1);
        // The old entry has to leave its group. If it stayed, the next load would find the host in
        // both groups and make it restricted again.
        QCOMPARE(storedHosts("restrictedHosts"), QStringList());
        QCOMPARE(storedHosts("trustedHosts"), QStringList{"a.example"});
        QCOMPARE(rows(model), QStringList{"a.example=1"});
    }

    void otherAccessIsStoredAsRestricted()
    {
        // An access that is neither 0 nor 1 matches neither query in memory and maps to an empty
        // text, yet it is written to the restricted group. So the host changes from undecided to
        // restricted at the next load, never to trusted.
        HostsModel model;
        model.add("odd.example", 5);
        QCOMPARE(storedHosts("restrictedHosts"), QStringList{"odd.example"});
        QCOMPARE(model.accessMap(), (QVariantMap{{"odd.example", ""}}));
        QVERIFY(!model.isTrusted("odd.example"));
        QVERIFY(!model.isRestricted("odd.example"));
        QVERIFY(model.contains("odd.example"));

        HostsModel reloaded;
        reloaded.load();
        QVERIFY(reloaded.isRestricted("odd.example"));
    }

    void loadNormalisesTheStore()
    {
        {
            // The inner scope ends this QSettings, whose destructor writes pending changes, before
            // the model loads.
            QSettings store;
            store.setValue("trustedHosts/x", "both.example");
            store.setValue("restrictedHosts/y", "both.example");
            store.setValue("trustedHosts/empty", "");
            store.setValue("trustedHosts/key-is-not-the-host", "good.example");
        }
        HostsModel model;
        model.load();
        // Restricted wins for a host found in both groups, the empty host is dropped, and the host
        // is taken from the value, not from its key.
        QCOMPARE(rows(model), (QStringList{"both.example=0", "good.example=1"}));
        // load() also saves what it cleaned up, so both.example is gone from the trusted group in
        // the store as well.
        QCOMPARE(storedHosts("trustedHosts"), QStringList{"good.example"});
        QCOMPARE(storedHosts("restrictedHosts"), QStringList{"both.example"});
        QCOMPARE(model.accessMap(),
                 (QVariantMap{{"both.example", "deny"}, {"good.example", "allow"}}));
    }

    // QSettings reads a quoted value on to the next quote, here to the end of the file: what
    // follows the damaged line is no host any more, and the save of the load would drop it.
    void aDamagedStoreIsKeptBeforeTheLoadSaves_data()
    {
        QTest::addColumn<QByteArray>("quoted");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("quote left open") << QByteArray("\"bad.example") << true;
        QTest::newRow("quote closed") << QByteArray("\"bad.example\"") << false;
    }
    void aDamagedStoreIsKeptBeforeTheLoadSaves()
    {
        QFETCH(QByteArray, quoted);
        QFETCH(bool, damaged);
        SkyletTest::FreshSettingsStore fresh;
        const QString store = fresh.fileName();
        const QString copy = store + ".bak";
        // With the quote left open, the value of bad.example swallows after.example and the whole
        // restrictedHosts group. With it closed, all four hosts are read.
        const QByteArray bytes = "[trustedHosts]\ngood.example=good.example\nbad.example=" + quoted
                                 + "\nafter.example=after.example\n\n[restrictedHosts]\n"
                                   "blocked.example=blocked.example\n";
        QVERIFY(SkyletTest::writeAll(store, bytes));
        SkyletTest::LogRecorder log;

        HostsModel model;
        model.load();
        // A second save, after the one made by load(). It must neither replace the copy with the
        // shortened store nor log the warning again, hence the count of 1 below.
        QVERIFY(model.add("new.example", 1));

        QVERIFY(model.isTrusted("good.example"));
        QVERIFY(model.isTrusted("new.example"));
        QCOMPARE(model.isRestricted("blocked.example"), !damaged);
        QCOMPARE(model.contains("after.example"), !damaged);
        QCOMPARE(log.count(QStringLiteral("Warning: The settings store %1 did not read back "
                                          "whole; it is kept as it was in %2.")
                               .arg(store, copy)),
                 damaged ? 1 : 0);
        QCOMPARE(QFile::exists(copy), damaged);
        if (damaged) {
            // The copy is the store as it was, the restricted host included.
            QCOMPARE(SkyletTest::readAll(copy), bytes);
            // Without the current-user bits, exactly 0600 must remain: the copy is as private as
            // the store.
            QCOMPARE(QFile::permissions(copy)
                         & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner | QFile::WriteOwner);
        }
    }

    void hostsWithSeparatorsSurviveARestart_data()
    {
        // QSettings treats a slash as a group separator and turns a backslash into one, so such
        // hosts cannot be used as keys unchanged. "a%2Fb" already looks escaped and must come back
        // as written, not as "a/b".
        QTest::addColumn<QString>("host");
        QTest::newRow("slash") << "a.example/path";
        QTest::newRow("backslash") << "a.example\\path";
        QTest::newRow("percent") << "a%2Fb";
        QTest::newRow("spaces inside") << "a b";
    }
    void hostsWithSeparatorsSurviveARestart()
    {
        QFETCH(QString, host);
        {
            HostsModel model;
            model.add(host, 1);
            model.add("plain.example", 0);
        }
        HostsModel reloaded;
        reloaded.load();
        QVERIFY(reloaded.isTrusted(host));
        QVERIFY(reloaded.isRestricted("plain.example"));
        // Removal has to arrive at the same key that add() used, or the host would return at the
        // next load.
        reloaded.remove(host);
        QCOMPARE(storedHosts("trustedHosts"), QStringList());
    }

    void removeAllWithAccessKeepsTheOtherGroup()
    {
        HostsModel model;
        model.add("t.example", 1);
        model.add("r.example", 0);
        QVERIFY(model.removeAllWithAccess(0));
        QCOMPARE(rows(model), QStringList{"t.example=1"});
        QCOMPARE(storedHosts("trustedHosts"), QStringList{"t.example"});
        QCOMPARE(storedHosts("restrictedHosts"), QStringList());

        QVERIFY(model.removeAll());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(storedHosts("trustedHosts"), QStringList());
    }

    void tableEdges()
    {
        HostsModel model;
        model.add("b.example", 1);
        model.add("a.example", 0);
        // Rows are ordered by host: b.example was added first but comes second.
        QCOMPARE(rows(model), (QStringList{"a.example=0", "b.example=1"}));
        QVERIFY(!model.data(model.index(2, 0)).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        QVERIFY(!model.index(0, 2).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::EditRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant("Host"));
        // The orientation is ignored, so a vertical header gives the column titles too.
        QCOMPARE(model.headerData(1, Qt::Vertical), QVariant("Access"));
        QVERIFY(!model.headerData(2, Qt::Horizontal).isValid());
        // Removing an unknown or an empty host is allowed and changes nothing.
        model.remove("missing.example");
        model.remove("");
        QCOMPARE(model.rowCount(), 2);
    }
};

SKYLET_TEST_MAIN(TestHostsModel)
#include "tst_hostsmodel.moc"
