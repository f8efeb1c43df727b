/*
 * Checks the one transfers window that the service locator hands out: its form, how it is
 * displayed and hidden, its two buttons and its translation. The window lives across all cases
 * while the fixture is opened and closed around each, so the cases hide the window themselves and
 * compare row counts with a number read shortly before. What the window does out of sight, such as
 * forcing itself to the foreground, is read from the log.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "LogRecorder.h"
#include "TestMain.h"
#include "TransferRowSupport.h"

#include <desktop/PreferencesWindow.h>
#include <desktop/TransferStatusWidgetContainer.h>
#include <desktop/TransfersWindow.h>
#include <services/Utils.h>

#include <QMenu>
#include <QPushButton>
#include <QTranslator>

using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransfersWindow;
using SkyletTest::LogRecorder;
using SkyletTest::TransferRowFixture;

namespace {

// Compared as a whole line, number included, so it matches only while the usual threshold is in
// force and not the 0 that a case sets for a moment.
const QString BELOW_THRESHOLD =
    QStringLiteral("Debug: Utils::SetForegroundWindowInternal() below threshold 2000.");

// Found by its type, not by an object name; null if the window holds no such list.
QListWidget* transfersList(TransfersWindow* window)
{
    return window->findChild<Skylet::TransferStatusWidgetContainer*>();
}

} // namespace

// The transfers window, the singleton the agent uses, over transfers of the real list.
class TestTransfersWindow : public QObject
{
    Q_OBJECT

    TransferRowFixture _fixture;

    static TransfersWindow* window() { return TheCreator::transfersWindow(); }


private Q_SLOTS:
    void initTestCase()
    {
        TransferRowFixture::startServices(static_cast<Skylet::SkyletApplication*>(qApp));
    }
    // The window's list follows the transfer list from its making on.
    void init()
    {
        QVERIFY(_fixture.open());
        QVERIFY(window());
    }
    void cleanup() { _fixture.close(); }

    void theForm()
    {
        QCOMPARE(window()->windowTitle(), QString("Transfers - Brenmar Skylet"));
        auto* prefs = window()->findChild<QPushButton*>("_prefsBtn");
        QCOMPARE(prefs->toolTip(), QString("Preferences"));
        QVERIFY(!prefs->icon().isNull());
        QCOMPARE(window()->findChild<QPushButton*>("_cleanUpBtn")->text(), QString("Clear List"));
        QVERIFY(transfersList(window()));
        QCOMPARE(transfersList(window())->parentWidget(),
                 window()->findChild<QWidget*>("_contentWidget"));
    }

    void display_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("raiseOnly");
        QTest::addColumn<bool>("shown");

        QTest::newRow("hidden") << "hidden" << false << true;
        QTest::newRow("minimized") << "minimized" << false << true;
        // With raiseOnly set, a hidden window must stay hidden, where a plain call shows it.
        QTest::newRow("hidden, raise only") << "hidden" << true << false;
    }
    void display()
    {
        QFETCH(QString, before);
        QFETCH(bool, raiseOnly);
        QFETCH(bool, shown);
        // An earlier case may have left the window in another state, so each row starts from
        // hidden.
        window()->hide();
        if (before == "minimized")
            window()->showMinimized();
        LogRecorder log;

        window()->Display(raiseOnly);

        QCOMPARE(log.count("Debug: TransfersWindow::Display()"), 1);
        QCOMPARE(window()->isVisible(), shown);
        // A minimized window still counts as visible, so isVisible() alone would not show that it
        // was restored.
        QVERIFY(!window()->isMinimized());
        window()->hide();
    }

    // The forced activation spaces itself out; activate and raise still happen.
    void aSecondDisplaySoonAfterIsNotForced()
    {
        Skylet::Utils* utils = TheCreator::utils();
        // With a threshold of 0 the first call is never too soon, however recently another case
        // displayed the window.
        utils->setForegroundThresholdForTest(0);
        LogRecorder first;
        window()->Display(false);
        QCOMPARE(first.countContaining("below threshold"), 0);
        // The usual threshold is back before the second call, which follows at once and therefore
        // falls below it.
        utils->setForegroundThresholdForTest(Skylet::Utils::foregroundThreshold);
        LogRecorder second;

        window()->Display(false);

        QCOMPARE(second.count(BELOW_THRESHOLD), 1);
        window()->hide();
    }

    void closingHidesAndKeepsTheRows_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("close key") << true;
        QTest::newRow("close button") << false;
    }
    void closingHidesAndKeepsTheRows()
    {
        QFETCH(bool, byKey);
        QVERIFY(_fixture.finished("a.bin"));
        // Read before closing, so the comparison holds whatever number of rows the window has.
        const int rows = transfersList(window())->count();
        QVERIFY(rows >= 1);
        window()->Display(false);
        // The close key is handled through a shortcut, which needs the active window.
        QVERIFY(QTest::qWaitForWindowActive(window()));

        if (byKey)
            QTest::keySequence(window(), QKeySequence::keyBindings(QKeySequence::Close).first());
        else
            window()->close();

        QVERIFY(!window()->isVisible());
        window()->Display(false);
        QCOMPARE(transfersList(window())->count(), rows);
        window()->hide();
    }

    void hidingClosesItsMenus()
    {
        window()->Display(false);
        QMenu menu(window());
        menu.addAction("entry");
        // popup() returns at once, unlike exec(), so the case can go on to hide the window while
        // the menu is open.
        menu.popup(window()->mapToGlobal(QPoint(10, 10)));
        QVERIFY(menu.isVisible());

        window()->hide();

        QVERIFY(!menu.isVisible());
        QVERIFY(!window()->isVisible());
    }

    // Finished transfers leave the list; a queued one stays.
    void clearList()
    {
        // This one must finish before transfers are held in the queue, since after that none would
        // get to run.
        QPointer<Transfer> done = _fixture.finished("a.bin");
        QVERIFY(done);
        SkyletTest::holdEveryTransferQueued();
        QVERIFY(_fixture.serve("b.bin", 100));
        QPointer<Transfer> waiting = _fixture.admit("b.bin");
        QVERIFY(waiting);
        // Taken with both rows present: the click must remove exactly one of them.
        const int rows = transfersList(window())->count();

        QTest::mouseClick(window()->findChild<QPushButton*>("_cleanUpBtn"), Qt::LeftButton);

        // Accepts either outcome, as the object may already be deleted or may still exist in its
        // removed state.
        QTRY_VERIFY(done.isNull() || done->state() == Transfer::Removed);
        QVERIFY(waiting);
        QCOMPARE(transfersList(window())->count(), rows - 1);
        // The queued transfer would otherwise be left over when the case ends.
        TransferRowFixture::list()->remove(waiting);
    }

    void thePreferencesButton()
    {
        // This window is shared as well and may be open already, which would make the check below
        // meaningless.
        TheCreator::preferencesWindow()->hide();

        QTest::mouseClick(window()->findChild<QPushButton*>("_prefsBtn"), Qt::LeftButton);

        QVERIFY(TheCreator::preferencesWindow()->isVisible());
        TheCreator::preferencesWindow()->hide();
    }

    void aLanguageChangeTranslatesTheForm()
    {
        QTranslator german;
        QVERIFY(german.load(SkyletTest::IsolatedEnvironment::stageDir()
                            + "/localization/de_DE/brenmarskylet_de.qm"));
        QVERIFY(QCoreApplication::installTranslator(&german));
        auto* clear = window()->findChild<QPushButton*>("_cleanUpBtn");
        // Qt posts the language change to top-level windows, so the title is awaited. The button's
        // text changes in the same step and can be compared directly.
        QTRY_COMPARE(window()->windowTitle(), QString("Übertragungen - Brenmar Skylet"));
        QCOMPARE(clear->text(), QString("Liste leeren"));

        // The translator is a local object and must be taken out before it goes out of scope; this
        // also tests the way back to English.
        QVERIFY(QCoreApplication::removeTranslator(&german));
        QTRY_COMPARE(window()->windowTitle(), QString("Transfers - Brenmar Skylet"));
        QCOMPARE(clear->text(), QString("Clear List"));
    }
};

SKYLET_TEST_MAIN(TestTransfersWindow)
#include "tst_transferswindow.moc"
