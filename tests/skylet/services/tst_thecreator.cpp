/*
 * Checks the life cycle of the shared services behind TheCreator: getters that create on first
 * use, and destroyAll(), which takes everything down in a fixed order. The application is
 * registered once, then the tests open a database in a subfolder of their own, fetch services and
 * watch them go through QObject::destroyed or QPointer. One test fills an older QSettings store
 * first and expects its contents in the models, also after a restart. The case without an
 * application runs in a separate process, because it ends that process.
 */
#include <app/SkyletApplication.h>
// Set ahead of the test headers so that they can see it. The cast in initTestCase() is valid only
// if qApp really is an object of this class.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <desktop/AboutWindow.h>
#include <services/ContentProtectionHostsModel.h>
#include <services/HostsModel.h>
#include <services/PasswordsModel.h>
#include <desktop/PreferencesWindow.h>
#include <services/Settings.h>
#include <desktop/TransfersWindow.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace Skylet;

class TestTheCreator : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private Q_SLOTS:
    // Runs once before the first test. That is enough because destroyAll() keeps the application
    // pointer, which the first test checks.
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    // Runs after each test, failed ones included, so no service leaks into the next. It often
    // follows a destroyAll() in the test itself, so a second call with nothing left has to work.
    void cleanup() { TheCreator::destroyAll(); }

    void gettersCreateOnceAndDestroyAllInOrder()
    {
        QVERIFY(TheCreator::databaseManager()->initialize(_dir.path() + "/order", "skyletdb.data"));
        // Two calls have to give the same pointer, so the getter creates on the first call and
        // hands out that object afterwards.
        QCOMPARE(TheCreator::utils(), TheCreator::utils());
        QCOMPARE(TheCreator::settings(), TheCreator::settings());
        // Created in another order than they go.
        QList<QObject*> services{TheCreator::passwordsModel(), TheCreator::hostsModel(),
                                 TheCreator::aboutWindow(), TheCreator::preferencesWindow(),
                                 TheCreator::transfersWindow()};
        QCOMPARE(TheCreator::transfersWindow(), services.last());
        QCOMPARE(TheCreator::passwordsModel(), services.first());
        QStringList order;
        const QStringList names{"passwords", "hosts", "about", "preferences", "transfers"};
        // The database goes third, before any window or model: each notes whether its
        // connection was still there.
        for (int i = 0; i < services.size(); ++i)
            connect(services.at(i), &QObject::destroyed, this, [&order, name = names.at(i)] {
                // The lambda writes to the local list, so the services must be gone before this
                // function returns. Put no check that can fail between connect and destroyAll(): a
                // failure returns early, and cleanup() would then fire into a dead variable.
                order << name;
                if (QSqlDatabase::contains(DatabaseManager::CONNECTION_NAME))
                    order << "database still open";
            });
        TheCreator::destroyAll();
        // An exact match also proves that the connection was gone by the first signal, since
        // otherwise "database still open" would stand between the names.
        QCOMPARE(order, (QStringList{"transfers", "preferences", "about", "hosts", "passwords"}));
        QVERIFY(TheCreator::application() == qApp);
    }

    // The transfer list still has its database while it goes, and takes its transfers along.
    void theTransferListIsMadeOnceAndGoesBeforeTheDatabase()
    {
        QVERIFY(TheCreator::databaseManager()->initialize(_dir.path() + "/list", "skyletdb.data"));
        // QPointer turns null when its object is deleted, so it can be asked safely after
        // destroyAll().
        QPointer<TransferManager> list = TheCreator::transferManager();
        QCOMPARE(TheCreator::transferManager(), list.data());
        auto* transfer = new Transfer();
        transfer->deSerialize({{"transfer_id", "0f6a4c1e-1d2b-4c3d-9e8f-a0b1c2d3e4f5"},
                               {"app_id", "app"},
                               {"status", "finished"},
                               {"operation", "pull"},
                               {"paths", QVariantList{QVariantMap{{"source", "a"}}}}},
                              false);
        quint16 code = 0;
        QString error;
        QVERIFY(list->add(transfer, true, &code, &error));
        QPointer<Transfer> held = transfer;
        bool databaseOpen = false;
        connect(list, &QObject::destroyed, this, [&] {
            // QObject's destructor emits destroyed after TransferManager's own destructor body has
            // run, so true means the connection outlasted that too.
            databaseOpen = QSqlDatabase::contains(DatabaseManager::CONNECTION_NAME);
        });
        TheCreator::destroyAll();
        QVERIFY(list.isNull());
        // The test never deletes the transfer. Once added, it goes with the list.
        QVERIFY(held.isNull());
        QVERIFY(databaseOpen);
    }

    void importOfTheOlderStoreFillsTheModels()
    {
        {
            // The inner scope matters: QSettings writes pending changes when it is destroyed, so
            // the older store is complete before the database is initialized.
            QSettings older;
            // The store outlives a test run, so leftovers of an earlier one are dropped first.
            older.clear();
            older.beginWriteArray("passwords");
            older.setArrayIndex(0);
            older.setValue("host", "files.example");
            older.setValue("realm", "r");
            older.setValue("user", "bob");
            older.setValue("scrambled", "0a0a0e0e00");
            // This second entry has a user but no host, and the import has to skip it: the account
            // list below holds just bob.
            older.setArrayIndex(1);
            older.setValue("user", "nohost");
            // Closes the array before the host keys are written. Otherwise they would land under
            // the prefix of the second entry, "passwords/2/".
            older.endArray();
            older.setValue("trustedHosts/1", "good.example");
            older.setValue("restrictedHosts/1", "bad.example");
            older.setValue("contentProtection/1", "cp.example");
        }
        QVERIFY(TheCreator::databaseManager()->initialize(_dir.path() + "/import", "skyletdb.data"));

        PasswordsModel* passwords = TheCreator::passwordsModel();
        QCOMPARE(passwords->accountList(), QVariantList{"bob@files.example"});
        const Password imported = passwords->find("files.example", "bob");
        QCOMPARE(imported.realm(), QString("r"));
        QCOMPARE(imported.password(true), QString("hello"));
        QVERIFY(TheCreator::hostsModel()->isTrusted("good.example"));
        QVERIFY(TheCreator::hostsModel()->isRestricted("bad.example"));
        QVERIFY(ContentProtectionHostsModel::instance()->contains("cp.example"));

        // Everything reached the database: a restart reads it back.
        TheCreator::destroyAll();
        // The same folder as before, so this opens the existing database and not a new one. Bob
        // must then appear once, neither lost nor doubled.
        QVERIFY(TheCreator::databaseManager()->initialize(_dir.path() + "/import", "skyletdb.data"));
        QCOMPARE(TheCreator::passwordsModel()->accountList(), QVariantList{"bob@files.example"});
        QCOMPARE(TheCreator::settings()->value(ContentProtectionHostsModel::HOSTS_KEY),
                 QVariant(QVariantList{"cp.example"}));
    }

    void missingApplicationEndsTheProcess()
    {
        QProcess probe;
        // The probe program must lie beside the test binary. If it can't start, waitForFinished()
        // returns false and the test fails there.
        probe.start(QCoreApplication::applicationDirPath() + "/noapplicationprobe", {});
        QVERIFY(probe.waitForFinished(30000));
        // Checked before the exit code, which means something only after a normal exit. A crash or
        // abort would fail here.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 1);
        QVERIFY(probe.readAllStandardError().contains("\"_application != NULL\" failed"));
        QVERIFY(!probe.readAllStandardOutput().contains("reached"));
    }
};

SKYLET_TEST_MAIN(TestTheCreator)
#include "tst_thecreator.moc"
