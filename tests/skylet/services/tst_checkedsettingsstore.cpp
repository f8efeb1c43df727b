/*
 * Runs CheckedSettingsStore over settings files written by hand or by QSettings and checks two
 * results: the warning in the log and the copy left beside the store. The tests follow one
 * pattern: a FreshSettingsStore supplies the path, bytes are put there, a LogRecorder is started,
 * and a CheckedSettingsStore is opened and closed in its own braces. The log and the files are
 * inspected after that. The recorder starts after the preparation, so its counts cover the opening
 * alone.
 */
#include "FreshSettingsStore.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/CheckedSettingsStore.h>
#include <services/PrivateSettingsStore.h>

#include <QFile>

using Skylet::CheckedSettingsStore;
using SkyletTest::FreshSettingsStore;
using SkyletTest::LogRecorder;

namespace {

// The part of the warning that does not depend on paths, so tests can count the warnings without
// building the whole line.
const QString DAMAGED = QStringLiteral("did not read back whole");

// Mirrors the naming of the copy: the store's full file name with ".bak" appended, so "x.conf"
// gives "x.conf.bak". An older copy gets a further ".1".
QString copyOf(const QString& store)
{
    return store + QStringLiteral(".bak");
}

// The file's mode: the "User" flags follow whoever asks, not the file.
QFile::Permissions mode(const QString& path)
{
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

} // namespace

class TestCheckedSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QSettings' default constructor finds its file by the organization and application names, so
    // these must be set before a store is opened.
    void initTestCase() { Skylet::ApplicationInfo::applyNames(); }

    void aDamagedStoreIsCopiedAsideAtItsFirstOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a quote left open swallows the lines after it")
            << QByteArray("[trustedHosts]\na.example=\"a.example\nb.example=b.example\n\n"
                          "[restrictedHosts]\nc.example=c.example\n")
            << true;
        QTest::newRow("a line that is no entry")
            << QByteArray("[trustedHosts]\na.example=a.example\nb.example\n") << true;
        QTest::newRow("a section left open")
            << QByteArray("[trustedHosts\na.example=a.example\n") << true;
        // Unusual but valid text. The repeated key yields one entry from two lines and the escaped
        // quotes do not leave the value open, so neither may count as damage.
        QTest::newRow("quotes, comments, repeated keys and blank lines")
            << QByteArray("; kept by hand\n[General]\nspaced=\"  a, b \"\nsaid=\"x \\\"y\\\"\"\n"
                          "\r\n[trustedHosts]\na.example=a.example\na.example=a.example\n"
                          "a%2Fb.example=a/b.example\n")
            << false;
    }
    void aDamagedStoreIsCopiedAsideAtItsFirstOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        FreshSettingsStore fresh;
        const QString store = fresh.fileName();
        QVERIFY(SkyletTest::writeAll(store, bytes));
        // The store starts out readable by group and others, so the mode check further down shows
        // that the copy does not take over these flags.
        QVERIFY(QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner
                                                 | QFile::ReadGroup | QFile::ReadOther));
        LogRecorder log;

        { CheckedSettingsStore opened; }

        // A whole store must leave no copy behind, so the file's existence has to equal the flag
        // in both directions.
        QCOMPARE(QFile::exists(copyOf(store)), damaged);
        QCOMPARE(log.count(QStringLiteral("Warning: The settings store %1 did not read back "
                                          "whole; it is kept as it was in %2.")
                               .arg(store, copyOf(store))),
                 damaged ? 1 : 0);
        if (damaged) {
            // The copy must hold the bytes from before the opening, including the lines the parser
            // could not make entries of.
            QCOMPARE(SkyletTest::readAll(copyOf(store)), bytes);
            QCOMPARE(mode(copyOf(store)), QFile::ReadOwner | QFile::WriteOwner);
        }
    }

    // QSettings writes every entry on a line of its own, escapes and all.
    void whatTheStoreWritesReadsBackWhole()
    {
        FreshSettingsStore fresh;
        {
            // The inner braces matter: QSettings writes its pending changes when it is destroyed,
            // so the file is complete before the checked store opens it.
            QSettings store;
            store.setValue("lines", "one\ntwo\n[section]\nkey=value");
            store.setValue("quote", "\"open");
            store.setValue("list", QStringList{" a", "b, c"});
            // The length is given because the bytes begin with a zero, where a plain C string
            // would end.
            store.setValue("bytes", QByteArray("\0\n\"=", 4));
            store.setValue("trustedHosts/a%b\\c/d", "a%b\\c/d");
            store.beginWriteArray("bandwidths");
            store.setArrayIndex(0);
            store.setValue("host", "x.example");
            store.endArray();
        }
        LogRecorder log;

        { CheckedSettingsStore opened; }

        QVERIFY2(!log.contains(DAMAGED), qPrintable(log.lines().join('\n')));
        QVERIFY(!QFile::exists(copyOf(fresh.fileName())));
    }

    // QSettings also reads the administrator's store; its keys must not make up for lines lost
    // in the user's.
    void aDamagedStoreIsFoundBesideTheAdministratorsStore()
    {
        FreshSettingsStore fresh;
        QVERIFY(SkyletTest::writeAll(fresh.systemFileName(),
                                     "[trustedHosts]\nx.example=x.example\ny.example=y.example\n"));
        // The open quote draws the next two lines into the value of a.example, so three written
        // lines yield one key. The two keys of the system store would bring the total back to
        // three, which is how a count over both stores would miss the loss.
        QVERIFY(SkyletTest::writeAll(fresh.fileName(),
                                     "[trustedHosts]\na.example=\"a.example\nb.example=b.example\n"
                                     "c.example=c.example\n"));
        LogRecorder log;

        { CheckedSettingsStore opened; }

        QVERIFY(QFile::exists(copyOf(fresh.fileName())));
        QCOMPARE(log.countContaining(DAMAGED), 1);
    }

    // Opens the same damaged store three times, the last time through PrivateSettingsStore. A
    // second check would log another warning and push the first copy to ".bak.1", and the test
    // rules out both.
    void theStoreIsCheckedOncePerRun()
    {
        FreshSettingsStore fresh;
        const QByteArray bytes("[trustedHosts]\na.example=\"a.example\nb.example=b.example\n");
        QVERIFY(SkyletTest::writeAll(fresh.fileName(), bytes));
        LogRecorder log;

        { CheckedSettingsStore first; }
        { CheckedSettingsStore second; }
        { Skylet::PrivateSettingsStore writer; }

        QCOMPARE(log.countContaining(DAMAGED), 1);
        QCOMPARE(SkyletTest::readAll(copyOf(fresh.fileName())), bytes);
        QVERIFY(!QFile::exists(copyOf(fresh.fileName()) + QStringLiteral(".1")));
    }

    // An earlier copy is given the older name instead of being written over.
    void anEarlierCopyIsKept()
    {
        FreshSettingsStore fresh;
        const QString copy = copyOf(fresh.fileName());
        QVERIFY(SkyletTest::writeAll(copy, "earlier"));
        // The quote opened for a is not closed again, so this store counts as damaged and needs
        // the ".bak" name that is already taken.
        QVERIFY(SkyletTest::writeAll(fresh.fileName(), "[trustedHosts]\na=\"a\nb=b\n"));
        LogRecorder log;

        { CheckedSettingsStore opened; }

        QCOMPARE(SkyletTest::readAll(copy + QStringLiteral(".1")), QByteArray("earlier"));
        QCOMPARE(SkyletTest::readAll(copy), QByteArray("[trustedHosts]\na=\"a\nb=b\n"));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for the
// Q_OBJECT code to be built.
SKYLET_TEST_MAIN(TestCheckedSettingsStore)
#include "tst_checkedsettingsstore.moc"
