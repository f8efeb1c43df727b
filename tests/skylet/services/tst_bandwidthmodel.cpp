/*
 * Checks the model that keeps a down and up rate per host, both through its table interface and
 * through what it leaves in the settings. The model is a single instance for the whole process, so
 * the cases build on each other and must run in their order: the store is seeded first, the first
 * use of the model loads it, and each later case starts from the rows the last one left.
 * storedArray reads the settings afresh, which shows that changes are written at once.
 */
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/BandwidthModel.h>
#include <bren/gui/Formatters.h>

#include <QSettings>

#include <limits>

using namespace Skylet;

namespace {

Bandwidth record(const QString& host, quint64 down, quint64 up)
{
    Bandwidth b;
    b.setHost(host);
    b.setDownstream(down);
    b.setUpstream(up);
    return b;
}

// "host down up" per element of the stored array.
QStringList storedArray()
{
    // A default QSettings finds its store by the application's names, so this sees the model's
    // data only after initTestCase has applied them.
    QSettings store;
    QStringList elements;
    const int size = store.beginReadArray("bandwidths");
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        elements << QStringLiteral("%1 %2 %3")
                        .arg(store.value("host").toString(), store.value("downstream").toString(),
                             store.value("upstream").toString());
    }
    store.endArray();
    return elements;
}

} // namespace

// One instance lives for the whole process: the first case loads a seeded store.
class TestBandwidthModel : public QObject
{
    Q_OBJECT

    static BandwidthModel* model() { return BandwidthModel::instance(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first QSettings, or the seed would land in a different store.
        ApplicationInfo::applyNames();
        QSettings store;
        store.beginWriteArray("bandwidths");
        store.setArrayIndex(0);
        store.setValue("host", "z.example");
        // The largest 64-bit unsigned number, kept as text; it would be spoilt by a detour through
        // a signed or floating type.
        store.setValue("downstream", "18446744073709551615");
        store.setValue("upstream", "not a number");
        // Element 1 has no host and must be dropped. Element 2 has no upstream, which must read as
        // 0.
        store.setArrayIndex(1);
        store.setValue("downstream", 5);
        store.setArrayIndex(2);
        store.setValue("host", "a.example");
        store.setValue("downstream", 1);
        store.endArray();
    }

    void loadSkipsElementsWithoutHost()
    {
        // The first call to model() in the process, and so the moment the seed is loaded: three
        // elements give two rows, ordered by host and not by their place in the store.
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(model()->bandwidthAt(0).host(), QString("a.example"));
        QCOMPARE(model()->bandwidthForHost("z.example").downstream(),
                 Q_UINT64_C(18446744073709551615));
        QCOMPARE(model()->bandwidthForHost("z.example").upstream(), quint64(0));
        // No such host exists, so the rows stay as they are; the store below holds the cleaned
        // form, with 0 in place of the text.
        model()->remove("nothing.example");
        QCOMPARE(storedArray(),
                 (QStringList{"a.example 1 0", "z.example 18446744073709551615 0"}));
    }

    void addRefusesEmptyHostAndReplaces()
    {
        QVERIFY(!model()->add(record("", 1, 1)));
        QVERIFY(model()->add(record("a.example", 1500000, 0)));
        QCOMPARE(storedArray(),
                 (QStringList{"a.example 1500000 0", "z.example 18446744073709551615 0"}));
        // An unknown host or a row out of range, on either side, gives an empty record.
        QCOMPARE(model()->bandwidthForHost("missing").host(), QString());
        QCOMPARE(model()->bandwidthAt(2).host(), QString());
        QCOMPARE(model()->bandwidthAt(-1).host(), QString());
    }

    void dataShowsRatesOrUnknown()
    {
        QCOMPARE(model()->data(model()->index(0, 0)), QVariant("a.example"));
        QCOMPARE(model()->data(model()->index(0, 1)), QVariant(Bren::Gui::formatRate(1500000.0)));
        // An upstream of 0 is shown as unknown and not as a rate of zero.
        QCOMPARE(model()->data(model()->index(0, 2)), QVariant("Unknown"));
        QVERIFY(!model()->data(model()->index(0, 3)).isValid());
        QVERIFY(!model()->data(model()->index(0, 1), Qt::EditRole).isValid());
        QCOMPARE(model()->headerData(1, Qt::Horizontal), QVariant("Download"));
        QCOMPARE(model()->headerData(2, Qt::Vertical), QVariant("Upload"));
        QVERIFY(!model()->headerData(3, Qt::Horizontal).isValid());
    }

    void removeRowsRemovesARange()
    {
        model()->add(record("m.example", 7, 8));
        // With three rows, 3 is the first index past the end.
        QVERIFY(!model()->removeRows(3, 1));
        QVERIFY(!model()->removeRows(-1, 1));
        QVERIFY(!model()->removeRows(0, 0));
        QCOMPARE(storedArray().size(), 3);
        // Takes a.example and m.example, rows 0 and 1, and leaves z.example.
        QVERIFY(model()->removeRows(0, 2));
        QCOMPARE(storedArray(), QStringList{"z.example 18446744073709551615 0"});
        // A view may pass any count: the largest one must not wrap past the end.
        model()->add(record("b.example", 1, 1));
        // The count is cut to the rows that exist: from row 1 of two, only z.example goes. Adding
        // 1 to the largest int would overflow.
        QVERIFY(model()->removeRows(1, std::numeric_limits<int>::max()));
        QCOMPARE(storedArray(), QStringList{"b.example 1 1"});
        QVERIFY(model()->removeRows(0, 5));
        QCOMPARE(model()->rowCount(), 0);
    }

    void removeAllEmptiesTheArray()
    {
        model()->add(record("a.example", 1, 2));
        QVERIFY(model()->removeAll());
        QCOMPARE(storedArray(), QStringList());
    }
};

SKYLET_TEST_MAIN(TestBandwidthModel)
#include "tst_bandwidthmodel.moc"
