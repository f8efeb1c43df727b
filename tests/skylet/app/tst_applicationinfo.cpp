/*
 * Checks the names that decide where QSettings keeps its file, and the data folder below the home
 * folder. That folder is made on first request, closed to group and others, and a second request
 * returns the same path. When it cannot be made, the home folder itself is the answer. The cases
 * share one home folder, so each depends on cleanup() having removed .brenmar.
 */
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>

#include <QDir>
#include <QFileInfo>

using Skylet::ApplicationInfo;

class TestApplicationInfo : public QObject
{
    Q_OBJECT

    static QFileDevice::Permissions others(const QString& path)
    {
        // The owner's bits are masked out: 0700 leaves an empty set, 0750 leaves the group's read
        // and execute bits.
        return QFileInfo(path).permissions()
               & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

private Q_SLOTS:
    void cleanup()
    {
        QDir(QDir::homePath() + "/.brenmar").removeRecursively();
        // homeIsTheFallback() leaves a plain file here, which removeRecursively() does not delete.
        QFile::remove(QDir::homePath() + "/.brenmar");
    }

    void namesSelectTheSettingsStore()
    {
        ApplicationInfo::applyNames();
        QCOMPARE(QCoreApplication::organizationName(), QString("Brenmar"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Brenmar Skylet"));
        QCOMPARE(QSettings().fileName(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/Brenmar/Brenmar Skylet.conf");
    }

    void dataFolderIsCreatedForTheOwnerOnly()
    {
        const QString expected = QDir::homePath() + "/.brenmar/skylet";
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(ApplicationInfo::appDataDir(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QCOMPARE(others(expected), QFileDevice::Permissions());
        QCOMPARE(others(QDir::homePath() + "/.brenmar"), QFileDevice::Permissions());
        QCOMPARE(ApplicationInfo::appDataDir(), expected);
    }

    void homeIsTheFallback()
    {
        // A file where the folder's parent should be: the folder cannot be made.
        QVERIFY(SkyletTest::writeAll(QDir::homePath() + "/.brenmar", "x"));
        QCOMPARE(ApplicationInfo::appDataDir(), QDir::homePath());
    }
};

SKYLET_TEST_MAIN(TestApplicationInfo)
#include "tst_applicationinfo.moc"
