#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "Screenshot.h"
#include "TestMain.h"
#include "TransferRowSupport.h"

#include <QPushButton>
#include <QVBoxLayout>

using Skylet::Transfer;
using Skylet::TransferStatusWidget;
using SkyletTest::TransferRowFixture;

// A column of transfer rows in their chief states on a real X display, for a person to look at.
class TestTransferStatusWidgetScreenshot : public QObject
{
    Q_OBJECT

    static constexpr int RunTimeout = TransferRowFixture::RunTimeout;

    TransferRowFixture _fixture;
    QWidget _column;
    // Members are initialised in the order they are declared, so _column must stay above _layout,
    // which takes its address. The column owns the layout.
    QVBoxLayout* _layout = new QVBoxLayout(&_column);

    TransferStatusWidget* addRow(const QString& name, int size)
    {
        // The file has to be served before a transfer of it is admitted. A failure of either step
        // gives null, which the caller checks, since QVERIFY cannot be used in a function that
        // returns a value.
        if (!_fixture.serve(name, size))
            return nullptr;
        QPointer<Transfer> transfer = _fixture.admit(name);
        if (!transfer)
            return nullptr;
        // The parent owns the row, so it goes with _column and nobody deletes it by hand.
        auto* row = new TransferStatusWidget(&_column);
        row->setTransfer(transfer);
        _layout->addWidget(row);
        return row;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TransferRowFixture::startServices(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_fixture.open());
        _column.setObjectName("column");
        _column.setStyleSheet("#column { background-color: #d8d8d8 }");
        _layout->setSpacing(1);
        _column.resize(640, 10);
    }
    void cleanupTestCase() { _fixture.close(); }

    void aColumnOfRows()
    {
        TransferStatusWidget* finished = addRow("report.pdf.brenmar-env", 3000);
        QVERIFY(finished);
        QVERIFY(QTest::qWaitFor(
            [finished] { return !finished->findChild<QPushButton*>("_decryptBtn")->isHidden(); },
            RunTimeout));

        // Set before addRow, as the transfer starts in there and has to meet the failure. Both
        // variables stay in force until they are overwritten for the next row.
        qputenv("KESTXFER_STANDIN_FAIL", "40:session");
        qputenv("KESTXFER_STANDIN_FAIL_TEXT", "Data transfer stalled, timed out");
        TransferStatusWidget* failed = addRow("stalled.iso", 3000);
        QVERIFY(failed);
        QVERIFY(QTest::qWaitFor(
            [failed] { return TransferRowFixture::status(failed).startsWith("Error:"); },
            RunTimeout));

        qputenv("KESTXFER_STANDIN_FAIL", "16");
        qputenv("KESTXFER_STANDIN_FAIL_TEXT", "Connection lost");
        // Retrying is turned on only after the stalled row has settled on its error, and off again
        // below before later rows are added.
        TransferRowFixture::framework()->setRetryEnabled(true);
        TransferRowFixture::framework()->setRetryAttempts(3);
        TransferRowFixture::framework()->setRetryInterval(45);
        TransferRowFixture::framework()->setRetryTickInterval(1000);
        TransferStatusWidget* retrying = addRow("backup.tar", 3000);
        QVERIFY(retrying);
        QVERIFY(QTest::qWaitFor(
            [retrying] { return TransferRowFixture::status(retrying).startsWith("Retrying in"); },
            RunTimeout));
        // Without this the two rows that follow would be told to fail as well.
        qunsetenv("KESTXFER_STANDIN_FAIL");
        qunsetenv("KESTXFER_STANDIN_FAIL_TEXT");
        TransferRowFixture::framework()->setRetryEnabled(false);

        // The slow link keeps the transfer alive long enough to be stopped halfway. It is left set
        // for the last row, which must still be running when the picture is taken.
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "400");
        TransferStatusWidget* stopped = addRow("holiday-photos.zip", 400 * 1024);
        QVERIFY(stopped);
        QProgressBar* stoppedBar = TransferRowFixture::bar(stopped);
        QVERIFY(QTest::qWaitFor([stoppedBar] { return stoppedBar->value() > 50; }, RunTimeout));
        stopped->onStopTriggered();
        QVERIFY(QTest::qWaitFor(
            [stopped] { return TransferRowFixture::status(stopped) == "Stopped"; }, RunTimeout));

        TransferStatusWidget* transferring = addRow("dataset-2026.csv", 600 * 1024);
        QVERIFY(transferring);
        QProgressBar* bar = TransferRowFixture::bar(transferring);
        QVERIFY(QTest::qWaitFor([bar] { return bar->value() > 100; }, RunTimeout));

        // The height of 10 from initTestCase was a mere start; the column now takes the size its
        // five rows ask for.
        _column.adjustSize();
        _column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&_column));
        // The rows' layout settles once shown; the next progress refresh repaints the lines.
        QVERIFY(QTest::qWaitFor(
            [transferring] {
                return TransferRowFixture::elapsed(transferring).endsWith("elapsed");
            },
            RunTimeout));
        QVERIFY(SkyletTest::saveScreenshot(&_column, "transfer-rows"));
        // Stopped only after the picture, which has to show both of them live, and before
        // cleanupTestCase closes the fixture.
        transferring->onStopTriggered();
        retrying->onStopTriggered();
    }
};

SKYLET_TEST_MAIN(TestTransferStatusWidgetScreenshot)
#include "tst_transferstatuswidget_screenshot.moc"
