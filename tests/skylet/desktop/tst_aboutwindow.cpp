#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "TestMain.h"

#include <desktop/AboutWindow.h>
#include <services/TheCreator.h>

#include <QLabel>

using namespace Skylet;
using SkyletTest::child;

// The about window as the service locator keeps it. The test programs' folder stands where
// bin/ does, with the product's release-version file beside it.
class TestAboutWindow : public QObject
{
    Q_OBJECT

    static AboutWindow* window() { return TheCreator::aboutWindow(); }
    static QString text(const char* label) { return child<QLabel>(window(), label)->text(); }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }

    void theVersions()
    {
        QCOMPARE(window()->windowTitle(), QString("About - Brenmar Skylet"));
        QCOMPARE(text("label"), QString("Brenmar Skylet"));
        QCOMPARE(text("versionLbl"), QString("Internal (3.3.3.84169)"));
        QCOMPARE(text("releaseVersionLbl"), QString("Release (3.3.3)"));
        QVERIFY(!child<QLabel>(window(), "_imageLbl")->pixmap().isNull());
        QCOMPARE(child<QLabel>(window(), "_imageLbl")->pixmap().size(), QSize(70, 70));
    }

    // A dialog window kept above the others, with a title and a close button only.
    void theWindowCannotBeResized()
    {
        const Qt::WindowFlags flags = window()->windowFlags();
        QCOMPARE(window()->windowType(), Qt::Dialog);
        for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowStaysOnTopHint,
                                    Qt::CustomizeWindowHint, Qt::WindowCloseButtonHint})
            QVERIFY(flags.testFlag(hint));
        for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                    Qt::WindowContextHelpButtonHint})
            QVERIFY(!flags.testFlag(hint));
        window()->display();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        const QSize size = window()->size();
        window()->resize(size * 2);
        QCOMPARE(window()->size(), size);
        window()->hide();
    }

    void theCloseKeyHidesAndDisplayShowsAgain()
    {
        window()->display();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), QKeySequence::keyBindings(QKeySequence::Close).first());
        QVERIFY(window()->isHidden());
        window()->display();
        QVERIFY(window()->isVisible());
        QCOMPARE(text("versionLbl"), QString("Internal (3.3.3.84169)"));
        window()->hide();
    }
};

SKYLET_TEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
