/*
 * Fills the security lists with sample entries, shows the preferences window once and saves a
 * picture of each page and each Security tab. The checks cover only the setup and whether a
 * picture could be saved; how it looks is left to the viewer. All rows share one store and one
 * window, both set up in initTestCase, so each row selects its own page or tab first.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "PrefPageSupport.h"
#include "Screenshot.h"
#include "SecurityFixture.h"
#include "TestMain.h"

#include <desktop/PreferencesWindow.h>
#include <services/TheCreator.h>

#include <QTabWidget>

using namespace Skylet;

// The preferences window on a real X display, on each page and on each tab of the Security
// page with its lists filled in, for a person to look at.
class TestPreferencesWindowScreenshot : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;

    static PreferencesWindow* window() { return TheCreator::preferencesWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here in initTestCase keeps all the picture tests from running on another
        // platform plugin.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
        QVERIFY(_store.open());
        ContentProtectionHostsModel::instance()->load();
        HostsModel* hosts = TheCreator::hostsModel();
        // Mixed case and a full address give the list different kinds of entries to show.
        for (const char* host : {"intranet.example", "Files.example", "https://example.com/a"})
            hosts->add(host, 1);
        // The middle entry is a, a single backslash and b once the compiler has read the escape.
        for (const char* host : {"untrusted.example", "a\\b", "100%"})
            hosts->add(host, 0);
        // One host with two users, so that the list has rows differing only in the user.
        SkyletTest::SecurityLists::addCredential("files.example", "bob", "secret-1");
        SkyletTest::SecurityLists::addCredential("files.example", "ann", "secret-2");
        SkyletTest::SecurityLists::addCredential("upload.example", "carol", "secret-3");
        ContentProtectionHostsModel::instance()->add("upload.example");
        ContentProtectionHostsModel::instance()->add("vault.example");
        window()->display();
        // Exposed is enough for a picture; the window need not have the focus.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }
    void cleanupTestCase() { _store.close(); }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        const QStringList names{"general", "transfers", "network", "bandwidth", "security"};
        // The position in the list is the page number given to setPage, so the names must stay in
        // page order.
        for (int page = 0; page < names.size(); ++page)
            QTest::newRow(qPrintable(names.at(page))) << page;
    }
    void pages()
    {
        QFETCH(int, page);
        window()->setPage(page);
        // The row's name becomes part of the picture's name, as in preferences-general.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(SkyletTest::saveScreenshot(window(), QStringLiteral("preferences-") + tag));
    }

    void securityTabs_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("trusted") << "_trustedHostsTab";
        QTest::newRow("restricted") << "_restrictedHostsTab";
        QTest::newRow("passwords") << "_passwordsTab";
        QTest::newRow("protection") << "_copyProtectionTab";
    }
    void securityTabs()
    {
        QFETCH(QString, tab);
        // Set for every row, so that a single row can also be run on its own.
        window()->setPage(4);
        auto* tabs = SkyletTest::child<QTabWidget>(window(), "_tabWidget");
        // The tab is chosen by the object name of its page and not by position, so the order of
        // the tabs does not matter here.
        tabs->setCurrentWidget(SkyletTest::child(window(), qPrintable(tab)));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(SkyletTest::saveScreenshot(window(), QStringLiteral("preferences-security-") + tag));
    }
};

SKYLET_TEST_MAIN(TestPreferencesWindowScreenshot)
#include "tst_preferenceswindow_screenshot.moc"
