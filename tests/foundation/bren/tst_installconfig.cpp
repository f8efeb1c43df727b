/*
 * Checks where the install root and its configuration file are looked for, and how values are read
 * with a fallback default. The configuration path is shared static state, so a test that needs its
 * own file sets it first and the cleanup puts it back.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/InstallConfig.h>

#include <QFile>
#include <QTemporaryDir>

using Bren::Core::InstallConfig;

class TestInstallConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function and data row, so that a path set by one does not reach the
    // next.
    void cleanup() { InstallConfig::setConfigFile(QString()); }

    void rootWithoutMarkerIsParentOfExecutableFolder()
    {
        // Test executables live in build/tests/bin, outside any install tree.
        QDir exeDir(QCoreApplication::applicationDirPath());
        // From build/tests/bin this gives build/tests, so the file is expected at
        // build/tests/etc/brenmar.conf.
        exeDir.cdUp();
        QCOMPARE(InstallConfig::installRoot(), exeDir.absolutePath());
        QCOMPARE(InstallConfig::configFile(), exeDir.absolutePath() + "/etc/brenmar.conf");
    }

    void missingFileGivesDefault()
    {
        InstallConfig::setConfigFile(QDir::tempPath() + "/nothing-here.conf");
        QCOMPARE(InstallConfig::value("database/password", "built-in"), QString("built-in"));
    }

    void valuesOverrideDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << "database/user" << "alice";
        // The quotes in the file keep the semicolon and the hash sign as part of the value.
        QTest::newRow("quoted with specials") << "database/password" << "a;b=c#d";
        QTest::newRow("missing key") << "database/other" << "default";
    }
    void valuesOverrideDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("brenmar.conf");
        QVERIFY(SkyletTest::writeAll(path,
                                     "; comment\n[database]\nuser=alice\npassword=\"a;b=c#d\"\n"));
        InstallConfig::setConfigFile(path);
        QCOMPARE(InstallConfig::value(key, "default"), expected);
    }

    void stagedTreeHasItsFile()
    {
        QVERIFY(QFile::exists(SkyletTest::IsolatedEnvironment::stageDir() + "/etc/brenmar.conf"));
        QVERIFY(QFile::exists(SkyletTest::IsolatedEnvironment::stageDir() + "/product-info.mf"));
    }
};

SKYLET_TEST_MAIN(TestInstallConfig)
#include "tst_installconfig.moc"
