#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "Screenshot.h"
#include "TestMain.h"

#include <services/TheCreator.h>

#include <QMenu>

// The tray menu as the start-up builds it, popped up on a real X display for a person to look
// at; a bare X server has no tray to open it from.
class TestTrayMenuScreenshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTrayMenu()
    {
        auto* application = static_cast<Skylet::SkyletApplication*>(qApp);
        Skylet::TheCreator::setApplication(application);
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testHandler);
        application->initialize();
        qInstallMessageHandler(testHandler);
        QMenu* menu = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QMenu*>(widget))
                menu = found;
        }
        QVERIFY(menu);

        menu->popup(QPoint(40, 40));

        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(SkyletTest::saveScreenshot(menu, "tray-menu"));
        menu->hide();
    }
};

SKYLET_TEST_MAIN(TestTrayMenuScreenshot)
#include "tst_traymenu_screenshot.moc"
