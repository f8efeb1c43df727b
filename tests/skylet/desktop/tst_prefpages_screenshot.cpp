/*
 * Puts one preferences page after another in a window of its own and saves a picture of each. The
 * store is opened once before the first picture and closed after the last, and no slot here resets
 * a setting, so what one slot sets can carry over to the next. Qt Test runs the slots in
 * declaration order, which is why the picture with http_proxy set is taken before the manual proxy
 * provider is chosen.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "PrefPageSupport.h"
#include "Screenshot.h"
#include "TestMain.h"

#include <desktop/BandwidthPrefWidget.h>
#include <desktop/GeneralPrefWidget.h>
#include <desktop/NetworkPrefWidget.h>
#include <desktop/TransfersPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>

using namespace Skylet;

// The preferences pages on a real X display, each on its own, for a person to look at.
class TestPrefPagesScreenshot : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;

    template <typename Page>
    static bool shoot(const QString& name)
    {
        // The page is built here, so settings and environment must be in place before the call. No
        // picture is tried if the window isn't exposed in time.
        Page page;
        page.show();
        return QTest::qWaitForWindowExposed(&page) && SkyletTest::saveScreenshot(&page, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
        QVERIFY(_store.open());
    }
    void cleanupTestCase() { _store.close(); }

    void general() { QVERIFY(shoot<GeneralPrefWidget>("pref-general")); }
    void transfers() { QVERIFY(shoot<TransfersPrefWidget>("pref-transfers")); }
    void bandwidth()
    {
        Settings::setConnectionLimitDownloadEnable(true);
        Settings::setConnectionLimitDownload(2.5);
        QVERIFY(shoot<BandwidthPrefWidget>("pref-bandwidth"));
    }
    void networkSystem()
    {
        // Unset again below, so that the manual page is built without it.
        qputenv("http_proxy", "http://proxy.example:3128");
        QVERIFY(shoot<NetworkPrefWidget>("pref-network-system"));
        qunsetenv("http_proxy");
    }
    void networkManual()
    {
        Settings::setProxyProvider(Settings::PROXY_PROVIDER_MANUAL);
        Settings::setProxyHttpHost("proxy.local");
        Settings::setProxyHttpPort(3128);
        Settings::setProxyHttpProxyUser("bob");
        Settings::setProxyHttpProxyPassword("secret");
        Settings::setProxyKestUse(true);
        Settings::setProxyKestHost("kest.local");
        Settings::setProxyKestPort(33001);
        QVERIFY(shoot<NetworkPrefWidget>("pref-network-manual"));
    }
};

SKYLET_TEST_MAIN(TestPrefPagesScreenshot)
#include "tst_prefpages_screenshot.moc"
