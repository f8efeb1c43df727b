/*
 * Checks autostart entries at two levels: the entry text built for an executable path, compared
 * byte for byte, and the file kept under XDG_CONFIG_HOME. The file tests compare what they read
 * back with the text function's result, so the quoting rules are spelled out only in the table.
 * They share one config folder, so each one removes the entry it wrote.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/Autostart.h>

#include <QDir>
#include <QFile>

using namespace Bren::Core;
using SkyletTest::readAll;

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entryLivesInTheConfigHome()
    {
        QCOMPARE(autostartEntryPath("BrenmarSkylet"),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/BrenmarSkylet.desktop");
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("execLine");
        QTest::newRow("plain") << "/opt/brenmar/bin/brenmarskylet"
                               << QByteArray("Exec=\"/opt/brenmar/bin/brenmarskylet\"");
        QTest::newRow("blank") << "/opt/my apps/x" << QByteArray("Exec=\"/opt/my apps/x\"");
        // The quoting escape is itself a backslash, which the string rule then doubles.
        QTest::newRow("quote") << "/a\"b" << QByteArray("Exec=\"/a\\\\\"b\"");
        QTest::newRow("backtick and dollar")
            << "/a`$b" << QByteArray("Exec=\"/a\\\\`\\\\$b\"");
        // One backslash becomes four: quoting makes it two, and the string rule doubles each of
        // those.
        QTest::newRow("backslash") << "/a\\b" << QByteArray("Exec=\"/a\\\\\\\\b\"");
        // A single percent sign starts a field code in an Exec line, so a literal one is doubled.
        QTest::newRow("percent") << "/100%/x" << QByteArray("Exec=\"/100%%/x\"");
        // A raw break would end the Exec line and let the rest of the path pass as a key of its
        // own.
        QTest::newRow("line break") << "/a\nName=x" << QByteArray("Exec=\"/a\\nName=x\"");
        QTest::newRow("non-ascii") << QString::fromUtf8("/h\xc3\xa9/x")
                                   << QByteArray("Exec=\"/h\xc3\xa9/x\"");
    }
    void entryText()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, execLine);
        const QByteArray text = autostartEntryText("BrenmarSkylet", path);
        QCOMPARE(text, "[Desktop Entry]\nType=Application\nName=BrenmarSkylet\n" + execLine + "\n");
        QCOMPARE(text.count('\n'), 4);
    }

    void writeRewriteAndRemove()
    {
        const QString path = autostartEntryPath("Skylet Test");
        QVERIFY(!autostartEntryExists("Skylet Test"));
        QVERIFY(writeAutostartEntry("Skylet Test", "/usr/bin/first"));
        QVERIFY(autostartEntryExists("Skylet Test"));
        QCOMPARE(readAll(path), autostartEntryText("Skylet Test", "/usr/bin/first"));
        QVERIFY(writeAutostartEntry("Skylet Test", "/usr/bin/second"));
        QCOMPARE(readAll(path), autostartEntryText("Skylet Test", "/usr/bin/second"));
        QVERIFY(removeAutostartEntry("Skylet Test"));
        QVERIFY(!QFile::exists(path));
        // Removing an entry that is already gone counts as success.
        QVERIFY(removeAutostartEntry("Skylet Test"));
    }

    void createsMissingFolderPrivate()
    {
        // An earlier test may have left the folder behind, and then the write would not have to
        // create it.
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart").removeRecursively();
        QVERIFY(writeAutostartEntry("Fresh", "/x"));
        const QFileInfo folder(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart");
        QVERIFY(folder.isDir());
        // The mask covers the group and other permission bits, so only the owner may have access.
        QCOMPARE(int(folder.permissions() & 0x0077), 0);
        QVERIFY(removeAutostartEntry("Fresh"));
    }
};

SKYLET_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
