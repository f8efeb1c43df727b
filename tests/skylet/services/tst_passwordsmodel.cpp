/*
 * Tests the table of saved logins together with the database that keeps it. Each test gets a
 * database in a temporary folder of its own, works on the model that TheCreator hands out, and
 * compares the table with the list read back from the store. A login is identified by host and
 * user together. reopen() closes the database and opens the same file again, which shows what
 * survives a restart and how a load cleans up a list that was written past the model.
 */
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <app/ApplicationInfo.h>
#include <services/PasswordsModel.h>
#include <services/Settings.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace Skylet;

namespace {

// The user is set before the password because the user name is the key the secret is scrambled
// with. In the other order the secret could not be read back.
Password credential(const QString& host, const QString& user, const QString& secret = "pw")
{
    Password password;
    password.setHost(host);
    password.setUser(user);
    password.setPassword(secret, false);
    return password;
}

// Turns a stored list into "host/user" texts in stored order, so that both the entries and their
// order can be compared.
QStringList hostsAndUsers(const QVariant& stored)
{
    QStringList entries;
    for (const QVariant& entry : stored.toList()) {
        const Password password = entry.value<Password>();
        entries << password.host() + "/" + password.user();
    }
    return entries;
}

} // namespace

class TestPasswordsModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;

    // Asked for on each use and not kept, so that calls after reopen() reach the model that
    // TheCreator hands out then.
    PasswordsModel* model() const { return TheCreator::passwordsModel(); }
    QStringList stored() { return hostsAndUsers(_store.storedMap().value(PASSWORDS_KEY)); }

    void reopen()
    {
        // The file has to be closed before it is opened again under the same folder and name.
        SkyletTest::StoreFixture::close();
        QVERIFY(TheCreator::databaseManager()->initialize(_dir->path(), "skyletdb.data"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        ApplicationInfo::applyNames();
        Password::registerMetaType();
    }
    void init()
    {
        // The assignment deletes the folder of the previous test, whose database cleanup() has
        // closed by then.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->path()));
    }
    void cleanup() { SkyletTest::StoreFixture::close(); }

    void addStoresAndReplacesSameHostAndUser()
    {
        QVERIFY(model()->add(credential("a.example", "bob", "one")));
        QVERIFY(model()->add(credential("b.example", "bob")));
        // The same host and user replace the old entry, and the new one goes to the end: a.example
        // moves behind b.example.
        QVERIFY(model()->add(credential("a.example", "bob", "two")));
        QCOMPARE(stored(), (QStringList{"b.example/bob", "a.example/bob"}));
        QCOMPARE(model()->find("a.example", "bob").password(true), QString("two"));
        QCOMPARE(model()->accountList(), (QVariantList{"bob@b.example", "bob@a.example"}));

        // An empty host is refused, and the table keeps its two rows.
        QVERIFY(!model()->add(credential("", "bob")));
        QCOMPARE(model()->rowCount(), 2);
    }

    void emptyUserMatchesNothing()
    {
        // An empty user never counts as a match, so the second add() does not replace the first,
        // find() gives an empty Password, and remove() takes nothing away.
        model()->add(credential("a.example", ""));
        model()->add(credential("a.example", ""));
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(model()->find("a.example", "").host(), QString());
        model()->remove("a.example", "");
        QCOMPARE(model()->rowCount(), 2);
    }

    void removeOfAMissingPairChangesNothing()
    {
        model()->add(credential("a.example", "bob"));
        QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
        // With the stored row deleted, a save would create it again. That it is still missing
        // after remove() proves that nothing was written.
        _store.dropRow();
        model()->remove("a.example", "alice");
        QCOMPARE(resets.count(), 0);
        QVERIFY(!_store.rowExists());

        model()->remove("a.example", "bob");
        QCOMPARE(resets.count(), 1);
        QCOMPARE(stored(), QStringList());
    }

    void removeRowsTakesOneRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left");
        // Asks for five rows from row 0 on, but just "a" goes: the count has no effect.
        QTest::newRow("count ignored") << 0 << 5 << true << QStringList{"b", "c"};
        QTest::newRow("last") << 2 << 1 << true << QStringList{"a", "b"};
        // Three rows have the indexes 0 to 2, so 3 is the first one refused.
        QTest::newRow("past the end") << 3 << 1 << false << QStringList{"a", "b", "c"};
        QTest::newRow("negative") << -1 << 1 << false << QStringList{"a", "b", "c"};
    }
    void removeRowsTakesOneRow()
    {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, result);
        QFETCH(QStringList, left);
        for (const char* host : {"a", "b", "c"})
            model()->add(credential(QString::fromLatin1(host), "u"));
        QCOMPARE(model()->removeRows(row, count), result);
        QStringList hosts;
        for (int r = 0; r < model()->rowCount(); ++r)
            hosts << model()->data(model()->index(r, 0)).toString();
        QCOMPARE(hosts, left);
        // The removal has to reach the store too, or the row would return at the next start.
        QCOMPARE(stored().size(), left.size());
    }

    void tableShowsHostAndUserOnly()
    {
        model()->add(credential("a.example", "bob"));
        QCOMPARE(model()->columnCount(), 2);
        QCOMPARE(model()->data(model()->index(0, 0)), QVariant("a.example"));
        QCOMPARE(model()->data(model()->index(0, 1)), QVariant("bob"));
        // The cells answer the display role alone, and there is no third column that could show
        // the password.
        QVERIFY(!model()->data(model()->index(0, 0), Qt::EditRole).isValid());
        QVERIFY(!model()->index(0, 2).isValid());
        QVERIFY(!model()->index(1, 0).isValid());
        QCOMPARE(model()->headerData(0, Qt::Horizontal), QVariant("Host"));
        // The orientation makes no difference to the titles.
        QCOMPARE(model()->headerData(1, Qt::Vertical), QVariant("User"));
        QVERIFY(!model()->headerData(2, Qt::Horizontal).isValid());
        QVERIFY(!model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void survivesARestart_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("Latin-1") << QString("hello");
        QTest::newRow("Cyrillic") << QString::fromUtf8("пароль");
        QTest::newRow("CJK") << QString::fromUtf8("密码口令");
    }
    void survivesARestart()
    {
        QFETCH(QString, secret);
        model()->add(credential("a.example", "bob", secret));
        // After this the secret has to come from the file, unscrambled with the user name stored
        // beside it.
        reopen();
        QCOMPARE(model()->find("a.example", "bob").password(true), secret);
    }

    void loadDropsEmptyHostsAndKeepsTheLaterDuplicate()
    {
        Password noHost = credential("", "bob");
        // Written straight to the settings, past the checks of add(), to give the load a list that
        // the model itself would not produce.
        const QVariantList list{QVariant::fromValue(credential("a.example", "bob", "one")),
                                QVariant::fromValue(noHost), QVariant("not a password"),
                                QVariant::fromValue(credential("b.example", "eve")),
                                QVariant::fromValue(credential("a.example", "bob", "two"))};
        TheCreator::settings()->setValue(PASSWORDS_KEY, list);
        reopen();
        // Of five entries two are left: the one without a host, the one that is no Password and
        // the earlier a.example/bob are dropped.
        QCOMPARE(model()->rowCount(), 2);
        // The later duplicate keeps its place at the end, and the cleaned list is what the store
        // now holds.
        QCOMPARE(stored(), (QStringList{"b.example/eve", "a.example/bob"}));
        QCOMPARE(model()->find("a.example", "bob").password(true), QString("two"));
    }

    void storedTextIsNoList()
    {
        // Text under the key must load as an empty table, not as a list made from its two letters.
        TheCreator::settings()->setValue(PASSWORDS_KEY, QString("ab"));
        reopen();
        QCOMPARE(model()->rowCount(), 0);
    }
};

SKYLET_TEST_MAIN(TestPasswordsModel)
#include "tst_passwordsmodel.moc"
