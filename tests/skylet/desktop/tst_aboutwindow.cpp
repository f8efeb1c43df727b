/*
 * Checks the about window's texts, flags, fixed size, close key and change of language. The tests
 * share the one window that TheCreator hands out, so initTestCase() must set the application
 * before the first of them asks for it. Tests that show the window hide it again, and the language
 * test removes its translator, which leaves the next test a hidden window in English.
 */
#include <app/SkyletApplication.h>
// Stands before TestMain.h so that the test's main can use this class; the static_cast of qApp in
// initTestCase() relies on it.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "IsolatedEnvironment.h"
#include "TestMain.h"

#include <desktop/AboutWindow.h>
#include <services/TheCreator.h>

#include <QLabel>
#include <QTranslator>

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
        // Counts the image's own pixels, not the size of the label.
        QCOMPARE(child<QLabel>(window(), "_imageLbl")->pixmap().size(), QSize(70, 70));
    }

    // A dialog window kept above the others, with a title and a close button only.
    void theWindowCannotBeResized()
    {
        const Qt::WindowFlags flags = window()->windowFlags();
        // Compares the whole type because Qt::Dialog contains the bit of Qt::Window, so testing
        // for that flag alone could not tell the two apart.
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
        // Asks for double the size; a window of fixed size stays as it was.
        window()->resize(size * 2);
        QCOMPARE(window()->size(), size);
        window()->hide();
    }

    void theCloseKeyHidesAndDisplayShowsAgain()
    {
        window()->display();
        window()->activateWindow();
        // A key shortcut works only in the active window, so the test waits for that before
        // sending it.
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), QKeySequence::keyBindings(QKeySequence::Close).first());
        QVERIFY(window()->isHidden());
        window()->display();
        QVERIFY(window()->isVisible());
        QCOMPARE(text("versionLbl"), QString("Internal (3.3.3.84169)"));
        window()->hide();
    }

    // The product name stays as it is; the title and the two lines follow the language.
    void aLanguageChangeRetranslates()
    {
        QTranslator german;
        QVERIFY(german.load(SkyletTest::IsolatedEnvironment::stageDir()
                            + "/localization/de_DE/brenmarskylet_de.qm"));
        QVERIFY(QCoreApplication::installTranslator(&german));
        // The language change reaches the window through the event loop, hence the waiting
        // compare. The labels are then compared at once, so they must change together with the
        // title.
        QTRY_COMPARE(window()->windowTitle(), QString("Über - Brenmar Skylet"));
        QCOMPARE(text("versionLbl"), QString("Intern (3.3.3.84169)"));
        QCOMPARE(text("releaseVersionLbl"), QString("Ausgabe (3.3.3)"));
        QCOMPARE(text("label"), QString("Brenmar Skylet"));
        QVERIFY(QCoreApplication::removeTranslator(&german));
        QTRY_COMPARE(window()->windowTitle(), QString("About - Brenmar Skylet"));
        QCOMPARE(text("versionLbl"), QString("Internal (3.3.3.84169)"));
    }
};

SKYLET_TEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
