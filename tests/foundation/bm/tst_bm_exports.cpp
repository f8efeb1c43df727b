/*
 * Compares a checked-in style list of names, one per line, with what the nm tool prints for the
 * built library, and fails on a difference in either direction. Both sides become sets, so order
 * and repeated lines do not matter.
 */
#include "TestMain.h"

#include <QFile>
#include <QProcess>
#include <QSet>

// Reads the dynamic symbol table of the shared library: what other programs can link against.
class TestBmExports : public QObject
{
    Q_OBJECT

private:
    static QSet<QByteArray> expectedNames()
    {
        QFile file(QStringLiteral(LIBBM_EXPORTS_FILE));
        // An unreadable list gives an empty set, which the test rejects before it runs nm.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QSet<QByteArray> names;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QByteArray name = line.trimmed();
            if (!name.isEmpty())
                names.insert(name);
        }
        return names;
    }

private Q_SLOTS:
    void exportsExactlyTheListedNames()
    {
        const QSet<QByteArray> expected = expectedNames();
        QVERIFY(!expected.isEmpty());

        QProcess nm;
        nm.start(QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                         QStringLiteral(LIBBM_PATH) });
        // False when nm could not be started or ran longer than 60 seconds.
        QVERIFY(nm.waitForFinished(60000));
        QCOMPARE(nm.exitCode(), 0);
        QSet<QByteArray> exported;
        for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // "address type name"; the version node itself is an absolute symbol.
            if (fields.size() == 3 && fields[1] != "A")
                exported.insert(fields[2].split('@').first());
        }
        // Two separate differences let the failure message print the very names that are absent or
        // unexpected.
        const QSet<QByteArray> missing = expected - exported;
        const QSet<QByteArray> extra = exported - expected;
        QVERIFY2(missing.isEmpty(), QList<QByteArray>(missing.begin(), missing.end()).join(' ').constData());
        QVERIFY2(extra.isEmpty(), QList<QByteArray>(extra.begin(), extra.end()).join(' ').constData());
    }
};

SKYLET_TEST_MAIN(TestBmExports)
#include "tst_bm_exports.moc"
