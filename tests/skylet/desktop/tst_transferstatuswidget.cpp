/*
 * Tests one row of the transfer list against real transfers that a scripted engine runs. A test
 * usually serves a file, admits a transfer through the fixture, asks for its row, and then reads
 * labels, buttons and menus while the transfer moves on. Environment variables tell the engine how
 * fast to run or how to fail, and they are set before the transfer is admitted. Tests about a
 * single state hold the transfer in the queue and set the state by hand. Opened links, file viewer
 * calls and prompts are recorded, so nothing reaches the real desktop.
 */
#include <app/SkyletApplication.h>
// initTestCase casts qApp to this class. The define stands ahead of the include of TestMain.h.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../ScriptedUser.h"
#include "LogRecorder.h"
#include "StubViewer.h"
#include "TestMain.h"
#include "TransferRowSupport.h"
#include "UserInput.h"

#include <desktop/TransfersWindow.h>

#include <bren/PathHelpers.h>
#include <kest/KestTransfer.h>

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

using Skylet::Settings;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferStatusWidget;
using SkyletTest::TransferRowFixture;

namespace {

constexpr int RunTimeout = TransferRowFixture::RunTimeout;
// Set in the copy of this test that runs without Sealix beside it.
const char* const CopyWithoutSealix = "SKYLET_ROW_TEST_WITHOUT_SEALIX";

// What the desktop was asked to open, per scheme, in place of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // One recorder serves the whole run, so init() empties this list before each test.
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this method by the name given to setUrlHandler, so it has to remain a
    // slot that takes one QUrl, and a new name must also go into initTestCase.
    void open(const QUrl& url) { opened << url; }
};

// The list also holds schemes that the row must refuse, such as httpx, ftp and kestfoo. Without a
// handler for them, a wrongly opened link would go to the desktop unseen, and the check for an
// empty list would still pass.
const QStringList RecordedSchemes = {"http",  "https", "kest",  "keste",
                                     "kesto", "httpx", "ftp",   "kestfoo"};

// A separator becomes "-", so one comparison of strings covers the entries, their order and their
// grouping.
QStringList entries(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The middle of the title label in the coordinates of the row: a point on the row that no button
// covers.
QPoint titlePoint(QWidget* row)
{
    QWidget* title = TransferRowFixture::label(row, "_titleLbl");
    return title->mapTo(row, title->rect().center());
}

// The event is sent straight to the widget, so the place of the real mouse pointer does not
// matter. sendEvent returns after the event was handled, which lets the tests read the changed
// text on the next line.
void enter(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent event(centre, widget->mapToGlobal(centre), widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Sent directly to the row, because an open menu would otherwise take the mouse press before the
// row could see it.
void rightPress(QWidget* row)
{
    const QPoint at = titlePoint(row);
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
}

// Null when no popup is open, and also when the open popup is something other than a menu.
QMenu* openMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Whether the button shows the normal image of that base name.
bool showsImage(QWidget* row, const char* button, const QString& name)
{
    // The icons are drawn at the same size and compared as images, since two QIcon objects built
    // from one file have no useful equality.
    const QIcon shown = row->findChild<QPushButton*>(QString::fromLatin1(button))->icon();
    const QIcon image(":/images/" + name + "-normal.png");
    return shown.pixmap(18, 18).toImage() == image.pixmap(18, 18).toImage();
}

// Counts the changes of a widget's tool tip; every refresh of the status line sets it.
class ToolTipChanges : public QObject
{
public:
    int count = 0;

    // QWidget sends this event on each call of setToolTip, even when the text stays the same, so a
    // needless second refresh is counted too. The base class result lets the event go on to the
    // label.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The search stays with the direct children, so a timer inside one of the row's widgets is not
// taken for it. A second timer with the row as parent could be returned in place of this one.
QTimer* progressTimer(QWidget* row)
{
    return row->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

// Waits for every encrypted-file check of the pool and for the rows to take its end.
void settleChecks()
{
    // The pool is drained first, because a check that is still running would post its result after
    // the events were handled. The second round takes what the first one may have posted.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Fits a line such as "Downloading 120.5 / 600.0 KB (1.0 Mbps) - 0:04 remaining"; the remaining
// time may be absent. The sizes must be in KB, as they are for the file of slowDownload. The
// pattern has no anchors, so the tests add them, with a marker in front where one is expected.
const QString TransferLine = QStringLiteral(
    R"(Downloading [\d.,]+ / [\d.,]+ KB \([\d.,]+ [KMGT]?bps\)( - \d+:\d\d remaining)?)");

} // namespace

// The transfer row over real transfers of the transfer list, run by the stand-in engine.
class TestTransferStatusWidget : public QObject
{
    Q_OBJECT

    TransferRowFixture _fixture;
    // Both recorders are members because they have to outlive the single tests: the desktop keeps
    // a pointer to this one until cleanupTestCase.
    UrlRecorder _urls;
    SkyletTest::StubViewer _viewer;

    // A download slow enough to watch: 600 KB over a 1 Mbps link takes about five seconds.
    QPointer<Transfer> slowDownload()
    {
        // 600 x 1024 bytes are 4,915,200 bits, which take about 4.9 seconds at 1,000,000 bits a
        // second. The variable is set before the transfer is admitted, so the engine that runs it
        // finds the value.
        qputenv("KESTXFER_STANDIN_LINK_KBPS", "1000");
        if (!_fixture.serve("big.bin", 600 * 1024))
            return nullptr;
        return _fixture.admit("big.bin");
    }

    // A transfer the list keeps queued, in the given state without having run.
    QPointer<Transfer> heldIn(int state)
    {
        // Has to come before the transfer is admitted, or the list could start it and the engine
        // would then change the state that the test sets.
        SkyletTest::holdEveryTransferQueued();
        if (!_fixture.serve("file.bin", 1000))
            return nullptr;
        QPointer<Transfer> transfer = _fixture.admit("file.bin");
        // A null result tells the caller that the file could not be served or the transfer not
        // admitted. Callers ask for the row after this returns, with the state already in place.
        if (transfer)
            transfer->setState(state, false);
        return transfer;
    }

    // The copy's half of aMissingSealixIsAbandoned.
    void sealixIsMissingHere()
    {
        // Confirms that the program really is absent here. If it were found, the starts below
        // would succeed and the test would check nothing of what it is for.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/brenmarsealix"));
        QPointer<Transfer> transfer;
        TransferStatusWidget* row = encryptedDownload(&transfer);
        QVERIFY(row);
        auto* link = row->findChild<QPushButton*>("_decryptBtn");
        QSignalSpy launched(row, &TransferStatusWidget::launchedSealix);
        SkyletTest::LogRecorder log;
        const QString failed("Error: Brenmar Sealix could not be started ");
        // The second round shows that a failed start leaves nothing behind: the link has its first
        // text again, is enabled, and can be clicked with the same result.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            link->click();
            // The signal comes with each click, before it is known whether the process can start.
            QCOMPARE(launched.size(), attempt);
            QTRY_COMPARE(log.countContaining(failed), attempt);
            // The signal carries a QPointer, which turns null once the process object is deleted.
            // This is how the test sees that the failed process was let go.
            QTRY_VERIFY(!launched.last().first().value<QPointer<QProcess>>());
            QCOMPARE(link->text(), QString("Unlock encrypted files"));
            QVERIFY(link->isEnabled());
        }
        // A failed process that still counted as running would block the second click with this
        // message.
        QCOMPARE(log.countContaining("already running"), 0);
    }

    // A finished download of an envelope, its row showing the link.
    TransferStatusWidget* encryptedDownload(QPointer<Transfer>* transfer)
    {
        // Null stands for any step that failed. The transfer goes out through the pointer
        // argument, because callers need it as well as the row.
        if (!_fixture.serve("report.pdf.brenmar-env", 2000))
            return nullptr;
        *transfer = _fixture.admit("report.pdf.brenmar-env");
        if (!*transfer)
            return nullptr;
        TransferStatusWidget* row = _fixture.row(*transfer);
        auto* link = row->findChild<QPushButton*>("_decryptBtn");
        // The link appears some time after the transfer ends, once the check of the downloaded
        // file is done, so it has to be waited for.
        if (!QTest::qWaitFor([link] { return link->isVisible(); }, RunTimeout))
            return nullptr;
        return row;
    }

    // The test program appends one JSON object per line, so the size of the list is the number of
    // runs. Two runs split into three pieces at the line breaks; the last is empty and is skipped.
    QList<QJsonObject> sealixRuns() const
    {
        QList<QJsonObject> runs;
        const QByteArray record = SkyletTest::readAll(_fixture.path("sealix.jsonl"));
        for (const QByteArray& line : record.split('\n')) {
            if (!line.isEmpty())
                runs << QJsonDocument::fromJson(line).object();
        }
        return runs;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TransferRowFixture::startServices(static_cast<Skylet::SkyletApplication*>(qApp));
        for (const QString& scheme : RecordedSchemes)
            QDesktopServices::setUrlHandler(scheme, &_urls, "open");
    }
    void cleanupTestCase()
    {
        // The handlers point to a member of this object and must be gone before it is destroyed.
        for (const QString& scheme : RecordedSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init()
    {
        QVERIFY(_fixture.open());
        _urls.opened.clear();
    }
    void cleanup()
    {
        // Tests give the address of a user on their own stack. The pointer is cleared here and not
        // in the test, because a failed check returns early and would leave it pointing at a dead
        // object.
        TheCreator::utils()->setPromptResponder(nullptr);
        _fixture.close();
    }

    void aNewRowShowsItsPlaceholders()
    {
        // This row never gets a transfer. It must come up with its fixed texts, report itself as
        // invalid, and need nothing from the transfer list.
        TransferStatusWidget row;
        QCOMPARE(row.objectName(), QString("statusWidget"));
        // The selector names the row, so the white background is not handed down to the widgets
        // inside it.
        QCOMPARE(row.styleSheet(), QString("#statusWidget { background-color: white }"));
        QCOMPARE(TransferRowFixture::label(&row, "_titleLbl")->text(), QString("Title"));
        QCOMPARE(TransferRowFixture::label(&row, "_subtitleLbl")->text(), QString("Subtitle"));
        QCOMPARE(TransferRowFixture::status(&row), QString("1.0 of 100.0 MB (1.00 Mbps)"));
        QCOMPARE(TransferRowFixture::elapsed(&row), QString());
        QCOMPARE(TransferRowFixture::bar(&row)->value(), 0);
        // The bar counts in thousandths, so a progress of 0.5 is the value 500.
        QCOMPARE(TransferRowFixture::bar(&row)->maximum(), 1000);
        QVERIFY(row.findChild<QPushButton*>("_decryptBtn")->isHidden());
        QVERIFY(!row.isValid());
        // Titles and failure texts come from outside. As plain text, a "<b>" in them is shown as
        // typed and not taken as markup.
        for (const char* name : {"_titleLbl", "_subtitleLbl", "_statusLbl", "_elapsedLbl"})
            QCOMPARE(TransferRowFixture::label(&row, name)->textFormat(), Qt::PlainText);
    }

    void aDownloadShowsItsProgress_data()
    {
        QTest::addColumn<QByteArray>("transport");
        QTest::addColumn<QString>("marker");
        QTest::newRow("direct") << QByteArray() << QString();
        QTest::newRow("HTTP fallback") << QByteArray("HTTP") << QString("[HTTP] ");
    }
    void aDownloadShowsItsProgress()
    {
        QFETCH(QByteArray, transport);
        QFETCH(QString, marker);
        // The direct case leaves the variable unset and does not set it to an empty text.
        if (!transport.isEmpty())
            qputenv("KESTXFER_STANDIN_TRANSPORT", transport);
        QPointer<Transfer> transfer = slowDownload();
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        // The marker holds square brackets, which would form a character class in the pattern if
        // they were not escaped.
        const QRegularExpression line("^" + QRegularExpression::escape(marker) + TransferLine
                                      + "$");
        QTRY_VERIFY_WITH_TIMEOUT(line.match(TransferRowFixture::status(row)).hasMatch(),
                                 RunTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(TransferRowFixture::bar(row)->value() > 0, RunTimeout);
        // A value below the maximum shows that the transfer is still running, so the line and the
        // elapsed time below are read from a live download.
        QVERIFY(TransferRowFixture::bar(row)->value() < 1000);
        // The text is exact and stands for about one second, so the download has to last well
        // beyond two seconds for the wait to catch it. The slow link sees to that.
        QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::elapsed(row), QString("0:02 elapsed"),
                                  RunTimeout);
        QVERIFY2(line.match(TransferRowFixture::status(row)).hasMatch(),
                 qPrintable(TransferRowFixture::status(row)));
        QCOMPARE(TransferRowFixture::label(row, "_titleLbl")->text(), transfer->title());
        QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::status(row), QString("Done"), RunTimeout);
        // A finished row drops what described the run: the elapsed time and the bar go, and the
        // action button has nothing left to do.
        QCOMPARE(TransferRowFixture::elapsed(row), QString());
        QVERIFY(TransferRowFixture::bar(row)->isHidden());
        QVERIFY(!row->findChild<QPushButton*>("_actionBtn")->isEnabled());
    }

    void stopStopsTheTimerAtOnceAndResumeGoesOn()
    {
        QPointer<Transfer> transfer = slowDownload();
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTRY_VERIFY_WITH_TIMEOUT(TransferRowFixture::bar(row)->value() > 0, RunTimeout);
        QVERIFY(progressTimer(row)->isActive());

        SkyletTest::click(row, "_actionBtn");
        // Checked right after the click and without waiting. The engine reports the stop later,
        // and until then a running timer would keep refreshing the row of a transfer that the user
        // has already stopped.
        QVERIFY(!progressTimer(row)->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::status(row), QString("Stopped"),
                                  RunTimeout);
        QCOMPARE(transfer->state(), int(Transfer::Stopped));

        // The same button now resumes, since the row has taken in the stopped state. A click sent
        // before that would be another stop.
        SkyletTest::click(row, "_actionBtn");
        QTRY_VERIFY_WITH_TIMEOUT(progressTimer(row)->isActive(), RunTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::status(row), QString("Done"), RunTimeout);
        // The end of the transfer must stop the timer as well, not just the button.
        QVERIFY(!progressTimer(row)->isActive());
    }

    void aFailureShowsItsText_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("text");
        // Code 19 has a fixed text, whatever the engine says. With code 40 a description that
        // mentions a token is replaced by a general one, while other descriptions are passed on
        // unchanged, markup included. The code itself stays in the line.
        QTest::newRow("authentication")
            << QByteArray("19:session") << QByteArray("Any TOKEN at all")
            << QString("Error: Authentication failed (Code: 19)");
        QTest::newRow("token in capitals")
            << QByteArray("40:session") << QByteArray("Invalid TOKEN for this path")
            << QString("Error: Server refused request (Code: 40)");
        QTest::newRow("engine text with markup")
            << QByteArray("40:session") << QByteArray("<b>Stalled</b> & gone")
            << QString("Error: <b>Stalled</b> & gone (Code: 40)");
        // As long as the management channel carries a value.
        const QByteArray huge = "<i>" + QByteArray(4000, 'x') + "</i>";
        QTest::newRow("4,000 characters")
            << QByteArray("40:session") << huge
            << QString("Error: " + QString::fromLatin1(huge) + " (Code: 40)");
    }
    void aFailureShowsItsText()
    {
        QFETCH(QByteArray, failure);
        QFETCH(QByteArray, description);
        QFETCH(QString, text);
        // Both variables have to be set before the transfer is admitted, so that this run fails.
        qputenv("KESTXFER_STANDIN_FAIL", failure);
        qputenv("KESTXFER_STANDIN_FAIL_TEXT", description);
        QVERIFY(_fixture.serve("file.bin", 1000));
        QPointer<Transfer> transfer = _fixture.admit("file.bin");
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Failed), RunTimeout);
        const QString shown = TransferRowFixture::status(row);
        // The short texts must be shown whole. The long one has more than 4,000 characters, and
        // how many of them fit depends on the label, so just its two ends and an upper limit are
        // checked.
        if (text.size() < 100) {
            QCOMPARE(shown, text);
        } else {
            // Shortened in the middle to the label, its ends as they are.
            QVERIFY2(shown.size() < 200, qPrintable(shown));
            QVERIFY(shown.startsWith("Error: <i>xx"));
            QVERIFY2(shown.endsWith("xx</i> (Code: 40)"), qPrintable(shown));
        }
        // The tool tip carries the whole text even where the label had to shorten it.
        QCOMPARE(TransferRowFixture::label(row, "_statusLbl")->toolTip(), text);
        QCOMPARE(TransferRowFixture::elapsed(row), QString());
        // A retryable failure's action button retries.
        auto* action = row->findChild<QPushButton*>("_actionBtn");
        // The transfer itself says whether a retry is possible. The row must follow it, and the
        // retry is tried out only in that case.
        QCOMPARE(action->isEnabled(), transfer->hasError());
        if (transfer->hasError()) {
            enter(action);
            QCOMPARE(TransferRowFixture::status(row), QString("Retry"));
            leave(action);
            // The hint replaced the failure text, so leaving the button has to bring back the same
            // text, shortened as before.
            QCOMPARE(TransferRowFixture::status(row), shown);
            // The next run would fail again if the variable were still set.
            qunsetenv("KESTXFER_STANDIN_FAIL");
            SkyletTest::click(row, "_actionBtn");
            QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::status(row), QString("Done"),
                                      RunTimeout);
        }
    }

    void theRowFollowsTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("actionEnabled");
        QTest::addColumn<bool>("inspectEnabled");
        QTest::addColumn<bool>("findEnabled");
        QTest::addColumn<bool>("timerRuns");
        QTest::addColumn<QString>("image");
        // Unconnected and removed keep the image the row starts with.
        QTest::newRow("unconnected")
            << 0 << "Connecting..." << true << true << true << false << "cancel";
        // The one state in this table with a running timer. The find button is off because there
        // is no download to show yet.
        QTest::newRow("initiating")
            << 1 << "Connecting..." << true << true << false << true << "cancel";
        QTest::newRow("retrying") << 3 << "" << true << true << true << false << "cancel";
        QTest::newRow("stopped") << 4 << "Stopped" << true << true << true << false << "play";
        QTest::newRow("finished") << 5 << "Done" << false << true << true << false << "cancel";
        // A file transfer that never ran still has an error code (0), so it can retry.
        QTest::newRow("failed")
            << 6 << "Error:  (Code: 0)" << true << true << true << false << "resume";
        // A queued transfer can be started from the row, but it has neither activity to inspect
        // nor a file to find.
        QTest::newRow("queued") << 7 << "Queued" << true << false << false << false << "resume";
        QTest::newRow("removed") << 8 << "" << true << true << true << false << "cancel";
        QTest::newRow("stopping")
            << 9 << "Stopping..." << true << true << true << false << "cancel";
    }
    void theRowFollowsTheState()
    {
        QFETCH(int, state);
        QFETCH(QString, status);
        QFETCH(bool, actionEnabled);
        QFETCH(bool, inspectEnabled);
        QFETCH(bool, findEnabled);
        QFETCH(bool, timerRuns);
        QFETCH(QString, image);
        // The row is asked for after the state was set, so this covers how it shows a state it
        // finds. aStateChangeRefreshesTheLineOnce covers a change under a living row.
        QPointer<Transfer> transfer = heldIn(state);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QCOMPARE(TransferRowFixture::status(row), status);
        QCOMPARE(TransferRowFixture::elapsed(row), QString());
        QCOMPARE(row->findChild<QPushButton*>("_actionBtn")->isEnabled(), actionEnabled);
        QCOMPARE(row->findChild<QPushButton*>("_inspectBtn")->isEnabled(), inspectEnabled);
        QCOMPARE(row->findChild<QPushButton*>("_findBtn")->isEnabled(), findEnabled);
        QCOMPARE(progressTimer(row)->isActive(), timerRuns);
        // The comparison gives the expected value: the bar is hidden for the finished state and
        // shown for each of the others.
        QCOMPARE(TransferRowFixture::bar(row)->isHidden(), state == Transfer::Finished);
        QVERIFY(showsImage(row, "_actionBtn", image));
    }

    // However many buttons the new state disables.
    void aStateChangeRefreshesTheLineOnce_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("initiating") << int(Transfer::Initiating);
        QTest::newRow("retrying") << int(Transfer::Retrying);
        QTest::newRow("finished") << int(Transfer::Finished);
        QTest::newRow("failed") << int(Transfer::Failed);
        QTest::newRow("queued") << int(Transfer::Queued);
        QTest::newRow("stopping") << int(Transfer::Stopping);
    }
    void aStateChangeRefreshesTheLineOnce()
    {
        QFETCH(int, state);
        // Stopped is not among the states of the table, so each row of data is a real change.
        QPointer<Transfer> transfer = heldIn(Transfer::Stopped);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        ToolTipChanges changes;
        // Installed after the row is set up, so refreshes made while it was built are not counted.
        TransferRowFixture::label(row, "_statusLbl")->installEventFilter(&changes);

        transfer->setState(state, true);

        // Read at once, with no event loop in between. Disabling a button can also cause a
        // refresh, and the row must not let those add up with the one for the state.
        QCOMPARE(changes.count, 1);
    }

    void theRetryCountdownKeepsTheFailureAsToolTip()
    {
        qputenv("KESTXFER_STANDIN_FAIL", "16");
        qputenv("KESTXFER_STANDIN_FAIL_TEXT", "Connection lost");
        // The values are set before the transfer is admitted, so its first failure already leads
        // to a retry.
        TransferRowFixture::framework()->setRetryEnabled(true);
        TransferRowFixture::framework()->setRetryAttempts(3);
        TransferRowFixture::framework()->setRetryInterval(30);
        TransferRowFixture::framework()->setRetryTickInterval(100);
        QVERIFY(_fixture.serve("file.bin", 1000));
        QPointer<Transfer> transfer = _fixture.admit("file.bin");
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        const QString failure("Error: Connection lost (Code: 16)");
        // Takes 0:00 to 0:29. The wait starts at 30 seconds, so a match also shows that at least
        // one tick has gone by.
        const QRegularExpression countdown(R"(^Retrying in 0:[0-2]\d$)");
        QTRY_VERIFY_WITH_TIMEOUT(countdown.match(TransferRowFixture::status(row)).hasMatch(),
                                 RunTimeout);
        QCOMPARE(transfer->state(), int(Transfer::Retrying));
        // The status line is taken by the countdown, so the tool tip is where the user can still
        // read why the transfer failed.
        QCOMPARE(TransferRowFixture::label(row, "_statusLbl")->toolTip(), failure);
        // Leaving the button gives the countdown back at once, not at the next tick.
        auto* action = row->findChild<QPushButton*>("_actionBtn");
        enter(action);
        QCOMPARE(TransferRowFixture::status(row), QString("Stop"));
        leave(action);
        QVERIFY2(countdown.match(TransferRowFixture::status(row)).hasMatch(),
                 qPrintable(TransferRowFixture::status(row)));
        QCOMPARE(TransferRowFixture::label(row, "_statusLbl")->toolTip(), failure);

        SkyletTest::click(row, "_actionBtn");
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Stopped), RunTimeout);
        // A stop during the countdown brings the failure back into the line. A plain "Stopped"
        // would hide that the transfer never succeeded.
        QCOMPARE(TransferRowFixture::status(row), failure);
        QCOMPARE(TransferRowFixture::label(row, "_statusLbl")->toolTip(), failure);
    }

    void aHintStaysWhileProgressArrives()
    {
        QPointer<Transfer> transfer = slowDownload();
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTRY_VERIFY_WITH_TIMEOUT(TransferRowFixture::bar(row)->value() > 0, RunTimeout);
        auto* action = row->findChild<QPushButton*>("_actionBtn");
        enter(action);
        QCOMPARE(TransferRowFixture::status(row), QString("Stop"));
        // The bar has to move on before the text is read again; otherwise no progress might have
        // arrived, and the unchanged hint would prove nothing.
        const int value = TransferRowFixture::bar(row)->value();
        QTRY_VERIFY_WITH_TIMEOUT(TransferRowFixture::bar(row)->value() > value, RunTimeout);
        QCOMPARE(TransferRowFixture::status(row), QString("Stop"));
        leave(action);
        // Leaving the button builds the line from the present state of the transfer, so it must
        // fit the progress pattern at once.
        QVERIFY(QRegularExpression("^" + TransferLine + "$")
                    .match(TransferRowFixture::status(row))
                    .hasMatch());
        enter(row->findChild<QPushButton*>("_inspectBtn"));
        QCOMPARE(TransferRowFixture::status(row), QString("Show in Transfer Monitor"));
        // A press anywhere on the row rolls every button out.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, titlePoint(row));
        QVERIFY(QRegularExpression("^" + TransferLine + "$")
                    .match(TransferRowFixture::status(row))
                    .hasMatch());
        // The hint also stays while the transfer stops under it.
        enter(action);
        // Stopped through the list and not by a click, because a press on the row would end the
        // hint that is being tested.
        QVERIFY(TransferRowFixture::list()->stop(transfer->transferId()));
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Stopped), RunTimeout);
        QCOMPARE(TransferRowFixture::status(row), QString("Stop"));
        leave(action);
        // The state changed while the hint was up. The row must show the new state and not the
        // progress line that the hint had covered.
        QCOMPARE(TransferRowFixture::status(row), QString("Stopped"));
    }

    void aLanguageChangeRetranslatesTheRow()
    {
        QPointer<Transfer> transfer = heldIn(Transfer::Stopped);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QCOMPARE(TransferRowFixture::status(row), QString("Stopped"));
        QTranslator german;
        QVERIFY(german.load(SkyletTest::IsolatedEnvironment::stageDir()
                            + "/localization/de_DE/brenmarskylet_de.qm"));
        QVERIFY(QCoreApplication::installTranslator(&german));
        // The language change reaches the row through the event loop, so the new text is waited
        // for.
        QTRY_COMPARE(TransferRowFixture::status(row), QString("Angehalten"));
        QCOMPARE(row->findChild<QPushButton*>("_decryptBtn")->text(),
                 QString("Verschlüsselte Dateien entsperren"));
        auto* action = row->findChild<QPushButton*>("_actionBtn");
        // The hints are translated too, not just the texts already on show.
        enter(action);
        QCOMPARE(TransferRowFixture::status(row), QString("Fortsetzen"));
        leave(action);
        QVERIFY(QCoreApplication::removeTranslator(&german));
        // Taking the translator away is a language change of its own, and the row has to return to
        // its first texts.
        QTRY_COMPARE(TransferRowFixture::status(row), QString("Stopped"));
        QCOMPARE(row->findChild<QPushButton*>("_decryptBtn")->text(),
                 QString("Unlock encrypted files"));
    }

    // The snapshot is the row laid out to the rectangle, on its white background.
    void aSnapshotPaintsTheRowWhite()
    {
        QPointer<Transfer> transfer = heldIn(Transfer::Stopped);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QPixmap canvas(700, 120);
        // Red is a colour the row does not paint with at the tested points, so a red pixel was
        // left alone and a white one was painted.
        canvas.fill(Qt::red);
        QPainter painter(&canvas);
        // Covers x from 10 to 609 and y from 10 to 99. The point (12, 12) lies just inside, (5, 5)
        // before the corner, and (650, 50) to the right, so painting outside the rectangle would
        // be seen.
        const QRect rect(10, 10, 600, 90);
        row->paintSnapshot(&painter, rect);
        // The painter has to let go of the pixmap before the pixmap is read.
        painter.end();
        // The row itself takes the size of the rectangle, so a snapshot also changes the layout of
        // the living widget.
        QCOMPARE(row->geometry().size(), rect.size());
        const QImage picture = canvas.toImage();
        QCOMPARE(picture.pixelColor(12, 12), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(650, 50), QColor(Qt::red));
    }

    void theFindButtonRevealsTheDownload()
    {
        QVERIFY(_fixture.serve("file.bin", 1000));
        QPointer<Transfer> transfer = _fixture.admit("file.bin");
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTRY_COMPARE_WITH_TIMEOUT(TransferRowFixture::status(row), QString("Done"), RunTimeout);
        // Calls from earlier tests are dropped, since the recorder is shared by the whole run.
        _viewer.clear();
        SkyletTest::LogRecorder log;
        SkyletTest::click(row, "_findBtn");
        QVERIFY(log.contains("Info: Explore Path: " + _fixture.local() + "/file.bin"));
        // The log line is there when the click returns, but the viewer is called later and must be
        // waited for. It is given the folder with a closing slash and not the file.
        QTRY_VERIFY_WITH_TIMEOUT(_viewer.calls().contains({_fixture.local() + "/"}), RunTimeout);
    }

    void theMenuFitsTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("inspectVisible");
        QTest::addColumn<QString>("backLink");
        QTest::addColumn<QStringList>("expected");
        const QString monitor("Show in Transfer Monitor");
        const QString folder("Open Containing Folder");
        // The lists give the entries from top to bottom, with "-" for a separator. A stopped
        // transfer without progress has no folder to open, and a row whose inspect button is
        // hidden leaves out the monitor entry. A removed transfer offers nothing but its back
        // link.
        QTest::newRow("unconnected") << 0 << true << "" << QStringList{"Start", "Remove"};
        QTest::newRow("initiating") << 1 << true << "" << QStringList{"Stop"};
        QTest::newRow("transferring")
            << 2 << true << "" << QStringList{"Stop", "-", monitor, folder};
        QTest::newRow("retrying") << 3 << true << "" << QStringList{"Retry", "Stop"};
        QTest::newRow("stopped without progress")
            << 4 << true << "" << QStringList{"Resume", "Remove", "-", monitor};
        QTest::newRow("finished") << 5 << true << "" << QStringList{"Remove", "-", monitor, folder};
        QTest::newRow("finished in the monitor")
            << 5 << false << "" << QStringList{"Remove", "-", folder};
        // A file transfer that never ran still has an error code (0), so it can retry.
        QTest::newRow("failed")
            << 6 << true << "" << QStringList{"Retry", "Remove", "-", monitor, folder};
        QTest::newRow("queued") << 7 << true << "" << QStringList{"Start", "Stop"};
        QTest::newRow("removed") << 8 << true << "" << QStringList{};
        QTest::newRow("removed with a back link")
            << 8 << true << "example.com/back" << QStringList{"Go to \"example.com/back\""};
        QTest::newRow("stopping") << 9 << true << "" << QStringList{"Stop"};
    }
    void theMenuFitsTheState()
    {
        QFETCH(int, state);
        QFETCH(bool, inspectVisible);
        QFETCH(QString, backLink);
        QFETCH(QStringList, expected);
        QPointer<Transfer> transfer = heldIn(state);
        QVERIFY(transfer);
        // The menu is built when it opens, so the link and the button's visibility are set before
        // the press.
        transfer->setBackLink(backLink);
        TransferStatusWidget* row = _fixture.row(transfer);
        row->setInspectButtonVisible(inspectVisible);
        SkyletTest::LogRecorder log;

        // The menu opens on the press and not on the release. The call returns while it is open,
        // so the row must not wait inside the menu, or the test would hang here.
        QTest::mousePress(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        QCOMPARE(log.count("Debug: TransferStatusWidget::contextMenuEvent()"), 1);
        QMenu* menu = openMenu();
        if (expected.isEmpty()) {
            QVERIFY(!menu);
            // Each press gets its release, even on the early way out, so that no button counts as
            // held down in the next test.
            QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
            return;
        }
        QVERIFY(menu);
        QCOMPARE(entries(menu), expected);
        // A second right click while the menu is open opens nothing more.
        rightPress(row);
        QCOMPARE(openMenu(), menu);
        QCOMPARE(entries(menu), expected);
        menu->close();
        // The entries are still there right after closing and are removed later by the event loop.
        // QMenu hides before it triggers the chosen entry, so deleting the entries on hiding would
        // lose the choice.
        QVERIFY(!menu->actions().isEmpty());
        QTRY_VERIFY(menu->actions().isEmpty());
        QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
    }

    void aContextMenuEventOpensNothing()
    {
        QPointer<Transfer> transfer = heldIn(Transfer::Finished);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        // The row opens its menu from the mouse press. If this event opened one too, a right click
        // could bring up two menus.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, titlePoint(row),
                                row->mapToGlobal(titlePoint(row)));
        QApplication::sendEvent(row, &event);
        QVERIFY(!openMenu());
    }

    void stopFromTheMenuStopsAndTheEntryGoes()
    {
        QPointer<Transfer> transfer = slowDownload();
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Transferring), RunTimeout);
        QTest::mousePress(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        QMenu* menu = openMenu();
        QVERIFY(menu);
        // A QPointer, so that the deletion of the entry after the menu has closed can be seen.
        QPointer<QAction> stop = menu->actions().first();
        QCOMPARE(stop->text(), QString("Stop"));
        stop->trigger();
        // The menu entry has to stop the timer as promptly as the action button does, before the
        // engine has answered.
        QVERIFY(!progressTimer(row)->isActive());
        menu->close();
        QTRY_COMPARE_WITH_TIMEOUT(transfer->state(), int(Transfer::Stopped), RunTimeout);
        QTRY_VERIFY(!stop);
        QVERIFY(menu->actions().isEmpty());
        QCOMPARE(TransferRowFixture::status(row), QString("Stopped"));
        QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
    }

    void theBackLinkOpensOnlyAllowedSchemes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("opened");
        // A link without a scheme is opened as http. The "&" is doubled in the entry, because a
        // single one would mark a shortcut key and disappear from the text.
        QTest::newRow("no scheme")
            << "example.com/page?a=1&b=2" << "Go to \"example.com/page?a=1&&b=2\""
            << "http://example.com/page?a=1&b=2";
        // The scheme is matched whatever its case. The entry keeps the spelling of the link, while
        // QUrl turns the scheme into lower case.
        QTest::newRow("https in capitals")
            << "HTTPS://example.com/x" << "Go to \"HTTPS://example.com/x\""
            << "https://example.com/x";
        QTest::newRow("kesto") << "kesto://host/path" << "Go to \"kesto://host/path\""
                               << "kesto://host/path";
        QTest::newRow("keste") << "keste://host/path" << "Go to \"keste://host/path\""
                               << "keste://host/path";
        // An empty last column means that the link is shown but not opened. The whole scheme has
        // to match: a test for a leading "http" or "kest" would let this row and the next one
        // through.
        QTest::newRow("http prefix only") << "httpx://evil/x" << "Go to \"httpx://evil/x\"" << "";
        QTest::newRow("kest prefix only") << "kestfoo://x" << "Go to \"kestfoo://x\"" << "";
        QTest::newRow("ftp") << "ftp://host/x" << "Go to \"ftp://host/x\"" << "";
        // The tab and the line break become blanks in the entry, so it stays on one line. The link
        // that is opened keeps them.
        QTest::newRow("tab and line break")
            << "http://a.example/x\ty\nz" << "Go to \"http://a.example/x y z\""
            << "http://a.example/x\ty\nz";
        const QString longLink = "http://long.example/" + QString(200, 'a') + "/end";
        // A long link is shown with 39 characters from its start, an ellipsis and 40 from its end,
        // 80 in all. The shortening is for display, and the full link is opened.
        QTest::newRow("long") << longLink
                              << "Go to \"" + longLink.left(39) + QChar(0x2026)
                                     + longLink.right(40) + "\""
                              << longLink;
    }
    void theBackLinkOpensOnlyAllowedSchemes()
    {
        QFETCH(QString, link);
        QFETCH(QString, entry);
        QFETCH(QString, opened);
        QPointer<Transfer> transfer = heldIn(Transfer::Finished);
        QVERIFY(transfer);
        transfer->setBackLink(link);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTest::mousePress(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        QMenu* menu = openMenu();
        QVERIFY(menu);
        // The back link is the last entry of the menu.
        QAction* goTo = menu->actions().last();
        QCOMPARE(goTo->text(), entry);
        goTo->trigger();
        // Nothing in the test closes the menu, so triggering the entry has to do it. The recorded
        // links are read after that.
        QTRY_VERIFY(!openMenu());
        QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        if (opened.isEmpty()) {
            QCOMPARE(_urls.opened, QList<QUrl>());
        } else {
            QCOMPARE(_urls.opened.size(), 1);
            // Compared as URLs and not as text, so differences in spelling that QUrl evens out do
            // not count.
            QCOMPARE(_urls.opened.first(), QUrl(opened, QUrl::TolerantMode));
        }
    }

    // The box goes through the prompt responder and is no prompt: nothing waits for it.
    void anInspectorThatCannotShowIsExplained()
    {
        QPointer<Transfer> transfer = SkyletTest::newTransfer("app");
        QVERIFY(transfer);
        // This transfer is not admitted to the list by the test, so the test deletes it. The user
        // below is declared later and therefore goes first.
        std::unique_ptr<Transfer> owned(transfer.data());
        SkyletTest::ScriptedUser user;
        user.boxAnswer = QMessageBox::Ok;
        TheCreator::utils()->setPromptResponder(&user);
        TransferStatusWidget* row = _fixture.row(transfer);
        SkyletTest::click(row, "_inspectBtn");
        QCOMPARE(user.seenText, QString("Transfer monitor is unavailable for this transfer, "
                                        "because no activity is occurring."));
        QCOMPARE(user.seenCaption, QCoreApplication::applicationName());
        QCOMPARE(user.seenParent, TheCreator::transfersWindow());
        // The message must be a box that leaves the window usable, because no result is waited
        // for.
        QVERIFY(!user.modalDuring);
    }

    void aTransferDeletedUnderTheRowLeavesItInvalid()
    {
        QPointer<Transfer> transfer = SkyletTest::newTransfer("app");
        QVERIFY(transfer);
        transfer->setState(Transfer::Stopped, false);
        TransferStatusWidget* row = _fixture.row(transfer);
        QTest::mousePress(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        // The menu is open when the transfer goes, so its entries outlive what they act on.
        QMenu* menu = openMenu();
        QVERIFY(menu);
        delete transfer.data();
        QVERIFY(!row->isValid());
        const QString status = TransferRowFixture::status(row);
        // Each entry is triggered without its transfer, and none of them may touch the deleted
        // object. actions() returns a list of its own, so the loop does not depend on what the
        // menu does meanwhile.
        for (QAction* action : menu->actions())
            action->trigger();
        menu->close();
        QTRY_VERIFY(menu->actions().isEmpty());
        QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, titlePoint(row));
        // The slots are called directly, as a late signal might. With no transfer left, each of
        // them must return without changing the status line.
        row->onStateChanged(Transfer::Failed);
        row->onRetryTimerTick(5);
        row->onTransferProgress(0.5f);
        QCOMPARE(TransferRowFixture::status(row), status);
    }

    void theProgressBarTakesOnlyFractions_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<int>("value");
        QTest::newRow("half") << 0.5f << 500;
        // The fraction is multiplied by 1000 and cut, not rounded: 0.9999 gives 999, so the bar is
        // not full before the transfer is complete.
        QTest::newRow("truncated") << 0.9999f << 999;
        QTest::newRow("negative") << -0.5f << 0;
        QTest::newRow("above one") << 7.0f << 1000;
        // Comparisons with NaN are false, so a plain limit check can let it pass, and turning it
        // into an int has no defined result. It has to be caught by itself.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    }
    void theProgressBarTakesOnlyFractions()
    {
        QFETCH(float, progress);
        QFETCH(int, value);
        QPointer<Transfer> transfer = heldIn(Transfer::Stopped);
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        row->onTransferProgress(progress);
        QCOMPARE(TransferRowFixture::bar(row)->value(), value);
    }

    void aFinishedEncryptedDownloadOffersTheLink()
    {
        QVERIFY(_fixture.serve("report.pdf.brenmar-env", 2000));
        QPointer<Transfer> transfer = _fixture.admit("report.pdf.brenmar-env");
        QVERIFY(transfer);
        TransferStatusWidget* row = _fixture.row(transfer);
        auto* link = row->findChild<QPushButton*>("_decryptBtn");
        // The check of the file runs after the download has ended, so the link may come later than
        // the finished state.
        QTRY_VERIFY_WITH_TIMEOUT(link->isVisible(), RunTimeout);
        QCOMPARE(link->text(), QString("Unlock encrypted files"));
        QVERIFY(TransferRowFixture::bar(row)->isHidden());
        QCOMPARE(TransferRowFixture::status(row), QString("Done"));
    }

    void theLinkRunsSealixOnTheDestinations_data()
    {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QString>("after");
        // The exit code decides the text of the link: 0 reports success, and any failure brings
        // back the offer to unlock, so that the user can try again.
        QTest::newRow("success") << QByteArray("0") << QString("Decryption finished");
        QTest::newRow("failure") << QByteArray("2") << QString("Unlock encrypted files");
    }
    void theLinkRunsSealixOnTheDestinations()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(QString, after);
        qputenv("SEALIX_STANDIN_RECORD", _fixture.path("sealix.jsonl").toUtf8());
        // The delay keeps the program running long enough for the text about the progress to be
        // seen.
        qputenv("SEALIX_STANDIN_DELAY_MS", "300");
        qputenv("SEALIX_STANDIN_EXIT", exitCode);
        QPointer<Transfer> transfer;
        TransferStatusWidget* row = encryptedDownload(&transfer);
        QVERIFY(row);
        auto* link = row->findChild<QPushButton*>("_decryptBtn");
        QSignalSpy launched(row, &TransferStatusWidget::launchedSealix);
        SkyletTest::LogRecorder log;

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(launched.size(), 1);
        QTRY_COMPARE(link->text(), QString("Decryption in progress..."));
        // Disabled while the program runs, and enabled again after either result.
        QVERIFY(!link->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), after, RunTimeout);
        QVERIFY(link->isEnabled());
        QVERIFY(link->styleSheet().contains("purple"));

        const QString list = transfer->fileTransfer()->kesttransfer()->destinationsFile();
        const QString sealix = QCoreApplication::applicationDirPath() + "/brenmarsealix";
        // The log shows the command with each path in quotes and a blank after each argument, the
        // last one included.
        QCOMPARE(log.count("Info: Spawn: \"" + sealix + "\" -file-list \"" + list + "\" "), 1);
        QList<QJsonObject> runs = sealixRuns();
        QCOMPARE(runs.size(), 1);
        // The program gets the path of a list file and not the downloaded files themselves, so the
        // number of files does not lengthen the command line. What the list holds is checked next.
        QCOMPARE(runs.first().value("argv").toVariant().toStringList(),
                 (QStringList{"-file-list", list}));
        QCOMPARE(runs.first().value("list").toVariant().toStringList(),
                 QStringList{_fixture.local() + "/report.pdf.brenmar-env"});
        // Output goes nowhere.
        QCOMPARE(runs.first().value("stdio").toVariant().toStringList(),
                 (QStringList{"/dev/null", "/dev/null", "/dev/null"}));

        // The link starts it again.
        QTest::mouseClick(link, Qt::LeftButton);
        // The record is waited for first. The link still has its text from the first run, so
        // waiting for the text alone could succeed before the second run has begun.
        QTRY_COMPARE_WITH_TIMEOUT(sealixRuns().size(), 2, RunTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), after, RunTimeout);
        QCOMPARE(launched.size(), 2);
        // The process object must not stay behind after its run; the pointer in the signal shows
        // that it was deleted.
        QTRY_VERIFY(!launched.last().first().value<QPointer<QProcess>>());

        // A language change gives the link its first text again.
        QEvent change(QEvent::LanguageChange);
        // No translator is installed here. The event alone is enough to put back the first text,
        // even after a successful run.
        QApplication::sendEvent(row, &change);
        QCOMPARE(link->text(), QString("Unlock encrypted files"));
    }

    void twoQuickClicksStartOneRun()
    {
        qputenv("SEALIX_STANDIN_RECORD", _fixture.path("sealix.jsonl").toUtf8());
        qputenv("SEALIX_STANDIN_DELAY_MS", "300");
        QPointer<Transfer> transfer;
        TransferStatusWidget* row = encryptedDownload(&transfer);
        QVERIFY(row);
        auto* link = row->findChild<QPushButton*>("_decryptBtn");
        SkyletTest::LogRecorder log;
        // click() does nothing on a disabled button. The warning below therefore shows that the
        // link was still enabled at the second click, and that it is the row which refuses a
        // second process while the first one is starting.
        link->click();
        link->click();
        QCOMPARE(log.count("Warning:   ....already running.  Abort."), 1);
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QString("Decryption finished"), RunTimeout);
        // Counted after the first run has finished, when a second process would have left its
        // record as well.
        QCOMPARE(sealixRuns().size(), 1);
    }

    // The destinations file is written when missing, and its path reaches Sealix as it is.
    void aQuoteInTheListPathReachesSealix()
    {
        qputenv("SEALIX_STANDIN_RECORD", _fixture.path("sealix.jsonl").toUtf8());
        QPointer<Transfer> transfer;
        TransferStatusWidget* row = encryptedDownload(&transfer);
        QVERIFY(row);
        Bren::Kest::KestTransfer* kest = transfer->fileTransfer()->kesttransfer();
        // The folder is changed after the download, so the list file does not exist at the new
        // path and the row has to write it before starting the program. The check below makes sure
        // of that.
        kest->setWorkFolder(_fixture.path("work \"quoted\""));
        const QString list = kest->destinationsFile();
        QVERIFY(list.contains('"'));
        QVERIFY(!QFileInfo::exists(list));
        SkyletTest::LogRecorder log;
        QTest::mouseClick(row->findChild<QPushButton*>("_decryptBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sealixRuns().size(), 1, RunTimeout);
        // The path arrives as one argument with its quotes in place. A command line put together
        // as text and split again would break it at the quote or the blank.
        QCOMPARE(sealixRuns().first().value("argv").toVariant().toStringList(),
                 (QStringList{"-file-list", list}));
        QCOMPARE(sealixRuns().first().value("list").toVariant().toStringList(),
                 QStringList{_fixture.local() + "/report.pdf.brenmar-env"});
        // In the log the same path is quoted for reading, which must not change what the program
        // is given.
        QVERIFY(log.contains(Bren::Core::quoteForCommandLine(list)));
    }

    // Run in a copy of this test whose folder holds no Sealix: the start fails, the process is
    // abandoned, and the link stays ready for another try.
    void aMissingSealixIsAbandoned()
    {
        // The same function runs in both processes, and the variable tells the copy which half is
        // its own. Without it the copy would make another copy, and so on.
        if (qEnvironmentVariableIsSet(CopyWithoutSealix)) {
            sealixIsMissingHere();
            return;
        }
        QTemporaryDir tree;
        const QString bin = tree.filePath("bin");
        const QString copy = bin + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString here = QCoreApplication::applicationDirPath();
        QVERIFY(QDir().mkpath(bin));
        // The test is copied and not linked, because on Linux the application folder is found from
        // the resolved path. A link would lead back to the folder that holds the program.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        // The copy still has to download a file, so the engine must be beside it.
        QVERIFY(QFile::link(here + "/kestxfer", bin + "/kestxfer"));
        QVERIFY(QFile::copy(here + "/../product-info.mf", tree.filePath("product-info.mf")));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(CopyWithoutSealix, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the function keeps the copy from running the whole test class.
        child.start(copy, {"aMissingSealixIsAbandoned"});
        // The copy has waits of its own for the download and for both failed starts, so it is
        // given more than one timeout.
        QVERIFY(child.waitForFinished(3 * RunTimeout));
        // The exit code of the copy is its number of failures. Its output, with errors merged in,
        // becomes the message here, so the reason can be read in the parent's log.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
    }

    void noLinkWhereNoneBelongs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain download") << "plain";
        QTest::newRow("upload") << "upload";
        QTest::newRow("remove mode Complete") << "complete";
        QTest::newRow("check disabled") << "disabled";
    }
    void noLinkWhereNoneBelongs()
    {
        QFETCH(QString, kind);
        const QString envelope("report.pdf.brenmar-env");
        // Set up before the transfer is admitted, so that a quick end is not missed.
        QSignalSpy completed(TransferRowFixture::list(),
                             &Skylet::TransferManager::transferCompleted);
        QPointer<Transfer> transfer;
        if (kind == "upload") {
            QVERIFY(SkyletTest::writeAll(_fixture.path("up/" + envelope), "sealed"));
            QVERIFY(QDir().mkpath(_fixture.remote() + "/incoming"));
            transfer = _fixture.admit(
                envelope, {{"operation", "push"},
                           {"source_root", _fixture.path("up")},
                           {"destination_root", "incoming"},
                           {"paths", QVariantList{QVariantMap{{"source", envelope}}}}});
        } else {
            // The remove mode has to be in force before the transfer starts, since it is applied
            // when the transfer ends.
            if (kind == "complete")
                Settings::setTransfersRemoveMode(Settings::Complete);
            const QString name = kind == "plain" ? QString("plain.bin") : envelope;
            QVERIFY(_fixture.serve(name, 2000));
            transfer = _fixture.admit(name);
        }
        QVERIFY(transfer);
        auto* row = new TransferStatusWidget;
        std::unique_ptr<TransferStatusWidget> owned(row);
        // The row is built here and not by the fixture, because the switch has to be set before
        // the row gets its transfer.
        row->setProtectedFileCheckEnabled(kind != "disabled");
        row->setTransfer(transfer);
        row->setFocus();
        row->show();
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, RunTimeout);
        // The link is hidden from the start, so finding it hidden means something only after the
        // transfer and every check have ended.
        settleChecks();
        // isHidden() asks about the button's own setting, while a button that is merely not on
        // screen would also count as not visible.
        QVERIFY(row->findChild<QPushButton*>("_decryptBtn")->isHidden());
    }
};

SKYLET_TEST_MAIN(TestTransferStatusWidget)
#include "tst_transferstatuswidget.moc"
