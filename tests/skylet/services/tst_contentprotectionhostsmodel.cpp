/*
 * Exercises the ContentProtectionHostsModel singleton through its list interface and compares it
 * with what reaches the settings store. The slots run in declaration order and share the one list,
 * so a case's expected rows depend on the cases before it. The stored value is read back through
 * the fixture, which shows that changes are saved and not merely held in memory.
 */
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/ContentProtectionHostsModel.h>
#include <services/Settings.h>

#include <QTemporaryDir>

using namespace Skylet;

// One instance lives for the whole process, so the cases build on each other in order.
class TestContentProtectionHostsModel : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after the folder, so it is destroyed before the folder is removed.
    SkyletTest::StoreFixture _store;

    static ContentProtectionHostsModel* model() { return ContentProtectionHostsModel::instance(); }
    QVariant stored() { return _store.storedMap().value(ContentProtectionHostsModel::HOSTS_KEY); }

private Q_SLOTS:
    void initTestCase()
    {
        ApplicationInfo::applyNames();
        QVERIFY(_store.open(_dir.path()));
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void firstInstanceWithoutEntryIsEmpty()
    {
        QCOMPARE(model()->rowCount(), 0);
        // No entry at all is the starting state. It differs from the empty list that removeAll
        // stores in the last case.
        QVERIFY(!stored().isValid());
    }

    void addTrimsAndMovesToTheEnd()
    {
        QVERIFY(model()->add(" a.example "));
        QVERIFY(model()->add("b.example"));
        // Adding a known host moves it: [a, b] becomes [b, a]. A text of blanks is refused once
        // trimmed.
        QVERIFY(model()->add("a.example"));
        QVERIFY(!model()->add("  "));
        QCOMPARE(stored(), QVariant(QVariantList{"b.example", "a.example"}));
        QVERIFY(model()->contains("a.example"));
        // Trimming happens in add alone; contains compares the text exactly, blanks and case
        // included.
        QVERIFY(!model()->contains(" a.example "));
        QVERIFY(!model()->contains("A.EXAMPLE"));
        QCOMPARE(model()->data(model()->index(1, 0)), QVariant("a.example"));
    }

    void removeRowsTakesOneRow()
    {
        model()->add("c.example");
        QVERIFY(!model()->removeRows(model()->rowCount(), 1));
        QVERIFY(!model()->removeRows(-1, 1));
        QCOMPARE(model()->rowCount(), 3);
        // Three rows are asked for but one goes: [b, a, c] becomes [a, c].
        QVERIFY(model()->removeRows(0, 3));
        QCOMPARE(stored(), QVariant(QVariantList{"a.example", "c.example"}));
    }

    void tableEdges()
    {
        QCOMPARE(model()->columnCount(), 1);
        QVERIFY(!model()->index(0, 1).isValid());
        // The row exists, so the invalid result comes from the role.
        QVERIFY(!model()->data(model()->index(0, 0), Qt::EditRole).isValid());
        QCOMPARE(model()->headerData(0, Qt::Vertical), QVariant("Host"));
        QVERIFY(!model()->headerData(1, Qt::Horizontal).isValid());
    }

    void aStoredTextLoadsAsNoList()
    {
        // A plain text where a list is expected must not turn into a list of one host.
        TheCreator::settings()->setValue(ContentProtectionHostsModel::HOSTS_KEY, "a.example");
        model()->load();
        QCOMPARE(model()->rowCount(), 0);
    }

    void removeAllStoresTheEmptyList()
    {
        model()->add("a.example");
        QVERIFY(model()->removeAll());
        QCOMPARE(stored(), QVariant(QVariantList()));
    }
};

SKYLET_TEST_MAIN(TestContentProtectionHostsModel)
#include "tst_contentprotectionhostsmodel.moc"
