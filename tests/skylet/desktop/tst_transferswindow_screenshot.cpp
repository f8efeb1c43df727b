#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "Screenshot.h"
#include "TestMain.h"
#include "TransferRowSupport.h"

#include <desktop/TransferStatusWidgetContainer.h>
#include <desktop/TransferStatusWidgetListItem.h>
#include <desktop/TransfersWindow.h>

using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::TransferRowFixture;

// The transfers window with rows of real transfers in several states on a real X display, for a
// person to look at.
class TestTransfersWindowScreenshot : public QObject
{
    Q_OBJECT

    static constexpr int RunTimeout = TransferRowFixture::RunTimeout;

    TransferRowFixture _fixture;

    QPointer<Transfer> admit(const QString& name, int size)
    {
        // Null if the file cannot be served or the transfer is not admitted; the callers check for
        // it.
        return _fixture.serve(name, size) ? _fixture.admit(name) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TransferRowFixture::startServices(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_fixture.open());
        // The first call makes the window. Its list follows transfers only from then on, so it
        // must exist before the first is admitted.
        QVERIFY(TheCreator::transfersWindow());
    }
    void cleanupTestCase() { _fixture.close(); }

    void aWindowOfRows()
    {
        QPointer<Transfer> finished = admit("report.pdf", 3000);
        QVERIFY(finished);
        QVERIFY(QTest::qWaitFor([&] { return finished->state() == Transfer::Finished; },
                                RunTimeout));

        qputenv("KESTXFER_STANDIN_FAIL", "40:session");
        qputenv("KESTXFER_STANDIN_FAIL_TEXT", "Data transfer stalled, timed out");
        QPointer<Transfer> failed = admit("stalled.iso", 3000);
        QVERIFY(failed);
        QVERIFY(QTest::qWaitFor([&] { return failed->state() == Transfer::Failed; }, RunTimeout));
        // Cleared before the next transfer is admitted, which would otherwise fail too.
        qunsetenv("KESTXFER_STANDIN_FAIL");
        qunsetenv("KESTXFER_STANDIN_FAIL_TEXT");

        // Slows the link so that the transfer can be stopped before it is done. It stays set for
        // the running one, which must last until the picture is saved.
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "400");
        QPointer<Transfer> stopped = admit("holiday-photos.zip", 400 * 1024);
        QVERIFY(stopped);
        QVERIFY(QTest::qWaitFor([&] { return stopped->state() == Transfer::Transferring; },
                                RunTimeout));
        QVERIFY(TransferRowFixture::list()->stop(stopped->transferId()));
        QVERIFY(QTest::qWaitFor([&] { return stopped->state() == Transfer::Stopped; },
                                RunTimeout));

        QPointer<Transfer> running = admit("dataset-2026.csv", 600 * 1024);
        QVERIFY(running);
        // Waits for real progress and not just for the state, so that the row has a partly filled
        // bar to show.
        QVERIFY(QTest::qWaitFor([&] { return running->progress() > 0.1; }, RunTimeout));

        Skylet::TransfersWindow* window = TheCreator::transfersWindow();
        window->resize(640, 420);
        window->Display(false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(SkyletTest::saveScreenshot(window, "transfers-window"));
        TransferRowFixture::list()->stop(running->transferId());
    }

    // A list of its own with two rows, the first selected by a click and holding the focus.
    void aSelectedRow()
    {
        // Made before its two transfers and after those of the other case, so that budget.ods is
        // its row 0.
        Skylet::TransferStatusWidgetContainer list;
        list.resize(640, 200);
        list.show();
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        QVERIFY(_fixture.finished("budget.ods") && _fixture.finished("photos.zip"));
        auto* first = static_cast<Skylet::TransferStatusWidgetListItem*>(list.item(0));
        QTest::mouseClick(first, Qt::LeftButton);
        // The later row is selected when it is added, so the click has to take the selection from
        // it, and that may need the event loop.
        QTRY_VERIFY(!list.item(1)->isSelected());
        QVERIFY(first->isSelected());
        QVERIFY(SkyletTest::saveScreenshot(&list, "transfers-selected-row"));
    }
};

SKYLET_TEST_MAIN(TestTransfersWindowScreenshot)
#include "tst_transferswindow_screenshot.moc"
