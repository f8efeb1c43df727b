/*
 * Shows a transfer as a row with title, status line, progress bar and buttons, and turns clicks
 * and menu entries into calls on that transfer. State signals, retry ticks and a polling timer
 * lead to refresh, which derives the status line afresh from the transfer and its engine, while
 * updateActions looks up in a table what the buttons and the timer do. Roll-over flags are shared
 * between the buttons and refresh, so a hint can hold the line. For finished downloads a
 * background check may put a decrypt link in the bar's place, which starts Sealix as a child
 * process. The widgets exist only after init has run setupUi.
 */
#include "TransferStatusWidget.h"

#include "app/SkyletApplication.h"
#include "desktop/TransfersWindow.h"
#include "desktop/TransferIconProvider.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferManager.h"

#include <bren/ChildProcess.h>
#include <bren/PathHelpers.h>
#include <bren/gui/Formatters.h>
#include <kest/KestTransfer.h>
#include <ux/Logger.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <iterator>
#include <limits>

namespace Skylet {

// Static, so all rows share one set of translated texts. Each row's retranslate fills it again,
// which init does before a transfer is set.
TransferStatusWidget::Texts TransferStatusWidget::_texts;
// These two heads are plain literals outside tr, so failureText gives them in English whatever the
// language.
const QString TransferStatusWidget::SERVER_REFUSED_REQUEST =
    QStringLiteral("Error: Server refused request");
const QString TransferStatusWidget::AUTHENTICATION_FAILED =
    QStringLiteral("Error: Authentication failed");

namespace {

// The schemes a page's back link may open; QUrl hands them over in lower case.
const QStringList BACK_LINK_SCHEMES = {QStringLiteral("http"), QStringLiteral("https"),
                                       QStringLiteral("kest"), QStringLiteral("keste"),
                                       QStringLiteral("kesto")};
// Counts the characters shown, ellipsis included, before ampersands are doubled for the menu.
constexpr int BACK_LINK_ENTRY_LENGTH = 80;
// The engine's phase between measuring and transferring, which has no name of its own.
constexpr int PRE_TRANSFER_ENGINE_STATE = 4;

// What a state does to the action button, the progress timer and the other two buttons. A row
// without a click disables the action button, which keeps its last click. A failed transfer has
// a row for each answer of hasError; unconnected and removed have none and keep the buttons.
enum class ProgressTimer { Keep, Start, Restart, Stop };
// Either matches both answers of hasError. Yes and No let a state have two rows that differ only
// in that answer.
enum class Retryable { Either, Yes, No };

// A row is plain data, so a new state needs a table row and no new branch in updateActions. A null
// click means a disabled action button, and a null trace means that nothing is logged.
struct StateActions
{
    int state;
    Retryable retryable;
    const char* image;
    void (TransferStatusWidget::*click)();
    ProgressTimer timer;
    bool inspectEnabled;
    bool findEnabled;
    bool checksEncryptedFiles;
    // Must contain %1, because updateActions puts the transfer's error description there.
    const char* trace;
};

// At most one row may match a state and hasError pair, since the search stops at the first match
// and a later duplicate would have no effect.
constexpr StateActions ActionsByState[] = {
    {Transfer::Initiating, Retryable::Either, "cancel", &TransferStatusWidget::onStopTriggered,
     ProgressTimer::Restart, true, false, false, nullptr},
    {Transfer::Transferring, Retryable::Either, "cancel", &TransferStatusWidget::onStopTriggered,
     ProgressTimer::Start, true, true, false, nullptr},
    {Transfer::Retrying, Retryable::Either, "cancel", &TransferStatusWidget::onStopTriggered,
     ProgressTimer::Keep, true, true, false, nullptr},
    {Transfer::Stopping, Retryable::Either, "cancel", &TransferStatusWidget::onStopTriggered,
     ProgressTimer::Keep, true, true, false, nullptr},
    {Transfer::Stopped, Retryable::Either, "play", &TransferStatusWidget::onStartTriggered,
     ProgressTimer::Stop, true, true, false, nullptr},
    {Transfer::Finished, Retryable::Either, "cancel", nullptr, ProgressTimer::Stop, true, true,
     true, nullptr},
    {Transfer::Failed, Retryable::Yes, "resume", &TransferStatusWidget::onStartTriggered,
     ProgressTimer::Stop, true, true, false, "...Transfer error retryable - %1"},
    {Transfer::Failed, Retryable::No, "cancel", nullptr, ProgressTimer::Stop, true, true, false,
     "...Transfer error not retryable - %1 "},
    {Transfer::Queued, Retryable::Either, "resume", &TransferStatusWidget::onStartTriggered,
     ProgressTimer::Stop, false, false, false, nullptr},
};

// For a failed transfer with hasError true, the Yes row compares true with true and matches, while
// the No row compares false with true and is passed over. For other states the row says Either and
// the second argument has no influence.
const StateActions* actionsOf(int state, bool retryable)
{
    const auto found = std::find_if(
        std::begin(ActionsByState), std::end(ActionsByState), [=](const StateActions& row) {
            return row.state == state
                   && (row.retryable == Retryable::Either
                       || (row.retryable == Retryable::Yes) == retryable);
        });
    // Null tells the caller that the state has no row; the end pointer itself must not be
    // dereferenced.
    return found == std::end(ActionsByState) ? nullptr : found;
}

// The engine counts in 64 bits; a slow, big transfer would wrap in the formatter's 32.
quint32 clampedSeconds(quint64 seconds)
{
    // For example 4294967296 would become 0 in a bare cast, so a very long time would read as
    // none. Here it becomes 4294967295.
    return quint32(qMin<quint64>(seconds, std::numeric_limits<quint32>::max()));
}

void logWarning(const QString& message)
{
    Ux::Core::Logger::instance()->warning(message);
}

} // namespace

// With a null transfer, init builds the widgets and setTransfer returns at once. The row stays
// without content, and its slots do nothing, until setTransfer gets a real transfer.
TransferStatusWidget::TransferStatusWidget(QWidget* parent) : QWidget(parent)
{
    init(nullptr);
}

TransferStatusWidget::~TransferStatusWidget()
{
    _decryptBtn->hide();
    _decryptBtn->deleteLater();
    // A function started by QtConcurrent::run is not interrupted by this. It works on its own
    // snapshot, so it can run to its end after the row has gone.
    _encryptCheckWatcher.cancel();
}

// The order matters: setupUi creates the child widgets, then come connections and event filters,
// then retranslate supplies the texts, and setTransfer is last because it writes into all of
// these.
void TransferStatusWidget::init(QPointer<Skylet::Transfer> transfer)
{
    setObjectName(QStringLiteral("statusWidget"));
    // The selector names this object, so the white background does not spread to the child widgets
    // as a bare property would. It depends on the object name set just before.
    setStyleSheet(QStringLiteral("#statusWidget { background-color: white }"));
    // A plain QWidget subclass paints no style-sheet background without it.
    setAttribute(Qt::WA_StyledBackground, true);
    setupUi(this);
    setMinimumWidth(500);

    // StackAll lays both containers over the same area and shows both, so the decrypt link can
    // appear where the bar was without moving the layout. Which one is seen depends on hiding the
    // link or the bar inside them.
    auto* stack = new QStackedLayout;
    stack->addWidget(_decryptBtnContainer);
    stack->addWidget(_progressBarContainer);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    _progressStackContainer->setLayout(stack);
    _progressBar->setValue(0);

    connect(_decryptBtn, &QPushButton::clicked, this, &TransferStatusWidget::onDecryptClick);
    _decryptBtn->hide();
    _decryptBtn->setCursor(Qt::PointingHandCursor);
    _decryptBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border-radius: 0px; border: none; color : blue; text-decoration:underline}"));
    // Gets no interval here; startProgressTimer supplies it with each start.
    _progressTimer = new QTimer(this);
    _titleLbl->setScaledContents(true);
    _statusLbl->setScaledContents(true);
    // File names and engine or server texts: never interpreted as markup.
    for (QLabel* label : {static_cast<QLabel*>(_titleLbl), static_cast<QLabel*>(_subtitleLbl),
                          static_cast<QLabel*>(_statusLbl), _elapsedLbl})
        label->setTextFormat(Qt::PlainText);

    _inspectBtn->setImage(QStringLiteral("inspect"));
    _findBtn->setImage(QStringLiteral("find"));
    _actionBtn->setImage(QStringLiteral("cancel"));

    connect(_inspectBtn, &QPushButton::clicked, this, &TransferStatusWidget::onInspectTriggered);
    connect(_findBtn, &QPushButton::clicked, this, &TransferStatusWidget::onFindTriggered);
    connect(_actionBtn, &Bren::Gui::RollOverButton::rolledOver, this,
            &TransferStatusWidget::onActionBtnRolledOver);
    connect(_actionBtn, &Bren::Gui::RollOverButton::rolledOut, this,
            &TransferStatusWidget::onActionBtnRolledOut);
    connect(_inspectBtn, &Bren::Gui::RollOverButton::rolledOver, this,
            &TransferStatusWidget::onInspectBtnRolledOver);
    connect(_inspectBtn, &Bren::Gui::RollOverButton::rolledOut, this,
            &TransferStatusWidget::onInspectBtnRolledOut);
    connect(_findBtn, &Bren::Gui::RollOverButton::rolledOver, this,
            &TransferStatusWidget::onFindBtnRolledOver);
    connect(_findBtn, &Bren::Gui::RollOverButton::rolledOut, this,
            &TransferStatusWidget::onFindBtnRolledOut);
    // Queued, so that the chosen entry's slot has run before the entries go.
    connect(&_contextMenu, &QMenu::aboutToHide, this, &TransferStatusWidget::contextAboutToClose,
            Qt::QueuedConnection);
    connect(_progressTimer, &QTimer::timeout, this, &TransferStatusWidget::onProgressTimer);
    connect(&_encryptCheckWatcher, &QFutureWatcher<bool>::finished, this,
            &TransferStatusWidget::onEncryptCheckFinished);

    // The row watches itself and its children, because a press on a child goes to that child first
    // and would otherwise not reset the roll-over state.
    for (QObject* watched : std::initializer_list<QObject*>{this, _titleLbl, _actionBtn,
                                                            _inspectBtn, _findBtn, _decryptBtn})
        watched->installEventFilter(this);
    retranslate();
    // Drops whatever is connected to the bar's own signals. The row sets the bar's value itself
    // and listens to none of them.
    disconnect(_progressBar, nullptr, nullptr, nullptr);
    // Comes after retranslate, which also applies the form's own texts. Without a transfer refresh
    // returns early and would not clear the label.
    _elapsedLbl->setText(QString());
    setTransfer(transfer);
}

// Draws the row as a picture, for a painter that cannot host a live widget. The widget really
// takes on the geometry of rect, so that its layout fits the size before grab renders it with its
// children, and it keeps that geometry afterwards.
void TransferStatusWidget::paintSnapshot(QPainter* painter, const QRect& rect)
{
    painter->save();
    setGeometry(rect);
    const QPixmap picture = grab();
    painter->drawPixmap(rect, picture);
    painter->restore();
}

// Runs from init and on each language change. The shared texts are replaced first, and the closing
// refresh then rewrites the status line from them; without a valid transfer that refresh does
// nothing.
void TransferStatusWidget::retranslate()
{
    retranslateUi(this);
    _texts.start = tr("Start");
    _texts.remove = tr("Remove");
    _texts.resume = tr("Resume");
    _texts.stop = tr("Stop");
    _texts.retry = tr("Retry");
    _texts.showInTransferMonitor = tr("Show in Transfer Monitor");
    _texts.openContainingFolder = tr("Open Containing Folder");
    _texts.goTo = tr("Go to");
    _texts.retryingIn = tr("Retrying in");
    _texts.stopped = tr("Stopped");
    _texts.done = tr("Done");
    _texts.queued = tr("Queued");
    _texts.connecting = tr("Connecting...");
    _texts.measuringBandwidth = tr("Measuring bandwidth...");
    _texts.authenticating = tr("Authenticating...");
    _texts.resuming = tr("Resuming...");
    _texts.stopping = tr("Stopping...");
    _texts.decryptionFinished = tr("Decryption finished");
    _texts.unlockEncryptedFiles = tr("Unlock encrypted files");
    _texts.decryptionInProgress = tr("Decryption in progress...");
    _texts.monitorUnavailable = tr("Transfer monitor is unavailable for this transfer, because "
                                   "no activity is occurring.");
    _texts.downloading = tr("Downloading");
    _texts.uploading = tr("Uploading");
    // The second argument is a disambiguation for translators and does not appear in the text.
    _texts.remaining = tr("remaining", "seconds remaining");
    _texts.elapsed = tr("elapsed", "seconds elapsed");
    refresh();
}

// Returns a raw pointer for use at once. It is looked up anew on each call, because the file
// transfer can go away between two events.
Brenmar::Transfer::KestFileTransfer* TransferStatusWidget::fileTransfer() const
{
    return _transfer ? _transfer->fileTransfer().data() : nullptr;
}

Bren::Kest::KestTransfer* TransferStatusWidget::engine() const
{
    Brenmar::Transfer::KestFileTransfer* file = fileTransfer();
    return file ? file->kesttransfer() : nullptr;
}

// True only when the whole chain of transfer, file transfer and engine exists. Slots test it
// first, since timers, queued signals and clicks can arrive after a link of that chain has gone;
// the private text helpers rely on their caller having done so.
bool TransferStatusWidget::isValid()
{
    return engine() != nullptr;
}

// A null or unchanged transfer is ignored, so this call cannot empty a row. On a change, the old
// transfer's signals to this row are cut and its link and check dropped, so that neither can show
// up under the new transfer.
void TransferStatusWidget::setTransfer(QPointer<Skylet::Transfer> transfer)
{
    if (!transfer || transfer == _transfer)
        return;
    if (_transfer) {
        disconnect(_transfer, nullptr, this, nullptr);
        _decryptBtn->hide();
        _encryptCheckWatcher.cancel();
    }
    _transfer = transfer;
    connect(_transfer, &Transfer::stateChanged, this, &TransferStatusWidget::onStateChanged);
    connect(_transfer, &Transfer::retryTimerTick, this, &TransferStatusWidget::onRetryTimerTick);
    // A countdown tick from the previous transfer must not count as one of the new transfer's.
    _retryTicked = false;
    updateTitles();
    updateIcon();
    updateActions();
    if (!_transfer)
        return;
    // A finished transfer's bar is hidden unless the row keeps it, so its value is only set when
    // it can be seen.
    if (_keepProgressBar || _transfer->state() != Transfer::Finished)
        setProgressValue(_transfer->progress());
    refresh();
}

// NaN and values outside 0..1 would make an undefined or wrong bar value.
void TransferStatusWidget::setProgressValue(float progress)
{
    // NaN fails the comparison and gives 0, as does a negative value; 1.7 gives 1. With a maximum
    // of 100, 0.456 becomes 45, because the conversion to int drops the fraction.
    const float done = progress > 0.0f ? qMin(progress, 1.0f) : 0.0f;
    _progressBar->setValue(int(float(_progressBar->maximum()) * done));
}

// The flag also decides whether the context menu offers the monitor. Since updateActions enables
// the button again on state changes, it is the hiding that keeps the button out of reach.
void TransferStatusWidget::setInspectButtonVisible(bool visible)
{
    _inspectButtonVisible = visible;
    _inspectBtn->setEnabled(visible);
    _inspectBtn->setVisible(visible);
    updateGeometry();
}

// Set this before setTransfer: for a finished transfer the progress is copied into the bar there
// only if the flag already holds. The refresh here changes the bar's visibility but not its value.
void TransferStatusWidget::setKeepProgressBar(bool keep)
{
    _keepProgressBar = keep;
    refresh();
}

// Only stores the flag and starts no check. updateActions reads it when a transfer becomes
// finished or is set, so it has to be on by then; the result and the Sealix slots test it again.
void TransferStatusWidget::setProtectedFileCheckEnabled(bool enabled)
{
    _protectedFileCheckEnabled = enabled;
}

// A press is looked at but not consumed, so the button under it still gets its click after the
// roll-over state has been reset. Context-menu events are kept from the watched widget, because
// mousePressEvent already opens the menu on the right press and a second request would follow.
bool TransferStatusWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (!isValid())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::MouseButtonPress:
        resetButtons();
        break;
    case QEvent::ContextMenu:
        event->ignore();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Calls the row's own contextMenuEvent, which takes a global position and not a Qt event. The base
// class then ignores the press, so it goes on to the parent widget.
void TransferStatusWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        contextMenuEvent(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void TransferStatusWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void TransferStatusWidget::changeEvent(QEvent* event)
{
    // Each row reacts for itself, so with several rows the shared texts are rewritten several
    // times with the same values.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---- Status text ----

void TransferStatusWidget::updateStatus()
{
    refresh();
}

// The one writer of the status line, its tool tip, the elapsed time and the progress bar's
// visibility. While a button is rolled over, the line keeps the hint that the roll-over showed,
// even across state changes.
void TransferStatusWidget::refresh()
{
    if (!isValid())
        return;
    // Set before the roll-over test, so the bar follows the state even while a hint holds the
    // line.
    _progressBar->setVisible(progressBarShown());
    if (anyButtonRolledOver()) {
        // Tests for null and not for empty: a null hint means that the button has nothing to say
        // in this state, and the line keeps its last text.
        if (!_hint.isNull())
            _statusLbl->setText(_hint);
        return;
    }
    QString status;
    QString toolTip;
    QString elapsed;
    switch (_transfer->state()) {
    case Transfer::Unconnected:
    case Transfer::Initiating:
        status = preTransferStatus();
        break;
    case Transfer::Transferring:
        status = transferLine();
        elapsed = elapsedText();
        break;
    case Transfer::Retrying:
        // The line stays empty until the countdown's first tick.
        if (_retryTicked) {
            // A negative count would turn into a huge unsigned number, -1 into 4294967295, so it
            // is raised to 0 first.
            status = _texts.retryingIn + QLatin1Char(' ')
                     + Bren::Gui::formatDuration(quint32(qMax(_retrySecondsLeft, 0)), QString());
            // Holds the text of the last failure shown, so the reason for the retry can be read
            // during the countdown.
            toolTip = _statusToolTip;
        }
        break;
    case Transfer::Stopped:
        // Stopping during a countdown leaves the failure on view, as it says more than a plain
        // "Stopped".
        if (_transfer->previousState() == Transfer::Retrying && !_statusToolTip.isEmpty()) {
            status = _statusToolTip;
            toolTip = _statusToolTip;
        } else {
            status = _texts.stopped;
        }
        break;
    case Transfer::Finished:
        status = _texts.done;
        break;
    case Transfer::Failed:
        status = failureText();
        toolTip = status;
        // Remembered for the states that follow a failure: Retrying uses it as tool tip, and
        // Stopped may show it as the status.
        _statusToolTip = status;
        break;
    case Transfer::Queued:
        status = _texts.queued;
        break;
    case Transfer::Stopping:
        status = _texts.stopping;
        break;
    default:
        break;
    }
    // All three are written on each pass, from strings that start empty, so no tool tip or elapsed
    // time is left over from an earlier state.
    _statusLbl->setText(status);
    _statusLbl->setToolTip(toolTip);
    _elapsedLbl->setText(elapsed);
}

// A finished transfer's bar goes unless the row keeps it; the decrypt link takes its place.
bool TransferStatusWidget::progressBarShown() const
{
    // Uses isHidden, which tells whether the link itself was hidden. isVisible would also be false
    // while the window is not shown, and the bar would then come back beside the link.
    const bool finished = _transfer->state() == Transfer::Finished;
    return (_keepProgressBar || !finished) && _decryptBtn->isHidden();
}

QString TransferStatusWidget::preTransferStatus() const
{
    // Unconnected and Initiating are too coarse for the user, so the engine's own phase picks the
    // text. Any phase not listed reads as connecting.
    switch (engine()->state()) {
    case Bren::Kest::KestTransfer::Authenticating:
        return _texts.authenticating;
    case Bren::Kest::KestTransfer::MeasuringBandwidth:
        return _texts.measuringBandwidth;
    case PRE_TRANSFER_ENGINE_STATE:
        return _texts.resuming;
    default:
        return _texts.connecting;
    }
}

// Builds a line such as "[HTTPS] Downloading", then the size progress, the rate in brackets and
// the time left. The prefix appears only for the HTTP transports.
QString TransferStatusWidget::transferLine() const
{
    Brenmar::Transfer::KestFileTransfer* file = fileTransfer();
    Bren::Kest::KestTransfer* kest = engine();
    QString line;
    if (kest->isHttpTransport())
        line = kest->isSecure() ? QStringLiteral("[HTTPS] ") : QStringLiteral("[HTTP] ");
    line += (_transfer->isDownload() ? _texts.downloading : _texts.uploading) + QLatin1Char(' ');
    line += Bren::Gui::formatSizeProgress(file->bytesWritten(), file->bytesExpected());
    line += QStringLiteral(" (") + Bren::Gui::formatRate(double(file->calculatedRate()))
            + QLatin1Char(')');
    // Zero is taken as no estimate, and the last part is left out.
    const quint64 remaining = file->remainingUsec();
    if (remaining != 0)
        line += QStringLiteral(" - ")
                + Bren::Gui::formatDuration(clampedSeconds(remaining),
                                            QLatin1Char(' ') + _texts.remaining);
    return line;
}

QString TransferStatusWidget::elapsedText() const
{
    return Bren::Gui::formatDuration(clampedSeconds(fileTransfer()->elapsedUsec()),
                                     QLatin1Char(' ') + _texts.elapsed);
}

// The error code is tested first, then the word "token" in any letter case, and only otherwise is
// the engine's description shown. For example, code 43 with "Invalid Token" gives "Error: Server
// refused request (Code: 43)", unless 43 is the authentication code.
QString TransferStatusWidget::failureText() const
{
    Bren::Kest::KestTransfer* kest = engine();
    const int code = kest->errorCode();
    const QString description = kest->errorDescription();
    QString head;
    if (code == Transfer::AUTHENTICATION_ERROR)
        head = AUTHENTICATION_FAILED;
    else if (description.toLower().contains(QLatin1String("token")))
        head = SERVER_REFUSED_REQUEST;
    else
        head = QStringLiteral("Error: ") + description;
    return head + QStringLiteral(" (Code: ") + QString::number(code) + QLatin1Char(')');
}

// The separate flag tells a countdown that has reached 0 from one that has not ticked yet.
void TransferStatusWidget::onRetryTimerTick(int secondsLeft)
{
    if (!isValid())
        return;
    _retrySecondsLeft = secondsLeft;
    _retryTicked = true;
    refresh();
}

// The titles are renewed along with the bar, because the engine's current file changes during a
// transfer of several files.
void TransferStatusWidget::onTransferProgress(float progress)
{
    if (!isValid())
        return;
    refresh();
    updateTitles();
    setProgressValue(progress);
}

// Progress is polled: updateActions starts and stops the timer by state, and each tick reads the
// transfer's present value.
void TransferStatusWidget::onProgressTimer()
{
    if (isValid())
        onTransferProgress(_transfer->progress());
}

void TransferStatusWidget::updateTitles()
{
    if (!isValid())
        return;
    _titleLbl->setText(_transfer->title());
    _subtitleLbl->setText(_transfer->state() == Transfer::Transferring ? engine()->currentFile()
                                                                         : QString());
}

void TransferStatusWidget::updateIcon()
{
    if (!isValid())
        return;
    // Without a source path the icon is null, and so is its pixmap, which clears the label.
    const TransferIconProvider provider(_transfer->fileTransfer());
    _iconLbl->setPixmap(provider.icon().pixmap(32, 32));
    _iconLbl->setEnabled(true);
}

bool TransferStatusWidget::anyButtonRolledOver() const
{
    return _actionBtnRolledOver || _inspectBtnRolledOver || _findBtnRolledOver;
}

// What the action button does in the transfer's state; null where the line stays as it is.
QString TransferStatusWidget::actionHint() const
{
    switch (_transfer->state()) {
    case Transfer::Initiating:
    case Transfer::Transferring:
    case Transfer::Retrying:
        return _texts.stop;
    case Transfer::Stopped:
        return _texts.resume;
    case Transfer::Failed:
        // Agrees with the two failed rows of ActionsByState: only when hasError is true does the
        // button do something.
        return _transfer->hasError() ? _texts.retry : QString();
    case Transfer::Queued:
        return _texts.start;
    default:
        return QString();
    }
}

// The hint is fixed at the moment of entry. A state change under the pointer does not alter it
// until the pointer leaves and enters again.
void TransferStatusWidget::onButtonRolledOver(bool& flag, const QString& hint)
{
    flag = true;
    _hint = hint;
    refresh();
}

void TransferStatusWidget::onActionBtnRolledOver()
{
    if (isValid())
        onButtonRolledOver(_actionBtnRolledOver, actionHint());
}

void TransferStatusWidget::onInspectBtnRolledOver()
{
    if (isValid())
        onButtonRolledOver(_inspectBtnRolledOver, _texts.showInTransferMonitor);
}

void TransferStatusWidget::onFindBtnRolledOver()
{
    if (isValid())
        onButtonRolledOver(_findBtnRolledOver, _texts.openContainingFolder);
}

// If another button is still flagged, refresh keeps its hint; otherwise it puts the state's text
// back.
void TransferStatusWidget::onButtonRolledOut(bool& flag, QPushButton* button)
{
    if (!isValid())
        return;
    flag = false;
    button->setDown(false);
    button->update();
    refresh();
}

void TransferStatusWidget::onActionBtnRolledOut()
{
    onButtonRolledOut(_actionBtnRolledOver, _actionBtn);
}

void TransferStatusWidget::onInspectBtnRolledOut()
{
    onButtonRolledOut(_inspectBtnRolledOver, _inspectBtn);
}

void TransferStatusWidget::onFindBtnRolledOut()
{
    onButtonRolledOut(_findBtnRolledOver, _findBtn);
}

// ---- Actions and state ----

void TransferStatusWidget::onStateChanged(int /*state*/)
{
    Ux::Core::trace(QStringLiteral("TransferStatusWidget::onStateChanged()"));
    if (!isValid())
        return;
    // Read from the transfer and not from the signal's argument, so that everything below works
    // from the same current state.
    const int state = _transfer->state();
    // The entries were chosen for the earlier state and may no longer apply. Closing the menu also
    // leads to its clearing through aboutToHide.
    if (state != Transfer::Transferring)
        _contextMenu.close();
    _retryTicked = false;
    // The timer stops with this state, and its last poll may have left the bar short of the end.
    if (state == Transfer::Finished)
        _progressBar->setValue(_progressBar->maximum());
    else if (_progressBar->isHidden())
        setProgressValue(_transfer->progress());
    updateTitles();
    // Must come before refresh: disabling a button clears its roll-over flag, and only then can
    // the new status replace the hint.
    updateActions();
    refresh();
}

void TransferStatusWidget::connectActionButton(void (TransferStatusWidget::*slot)())
{
    // Removes the slot of the previous state first. Without it a click would run the old and the
    // new action together.
    disconnect(_actionBtn, &QPushButton::clicked, nullptr, nullptr);
    connect(_actionBtn, &QPushButton::clicked, this, slot);
    _actionBtn->setEnabled(true);
}

void TransferStatusWidget::startProgressTimer(bool restart)
{
    // Starting a running QTimer begins its interval again. Without the test, frequent calls could
    // keep pushing the next tick back.
    if (restart || !_progressTimer->isActive())
        _progressTimer->start(PROGRESS_INTERVAL_MS);
}

void TransferStatusWidget::updateActions()
{
    if (!isValid()) {
        logWarning(QStringLiteral("warning: TransferStatusWidget::updateActions() failed valid "
                                  "check"));
        return;
    }
    // Both are enabled before the look-up, so a button that an earlier state disabled comes back,
    // even when the new state has no row.
    _findBtn->setEnabled(true);
    _inspectBtn->setEnabled(true);
    const StateActions* actions = actionsOf(_transfer->state(), _transfer->hasError());
    if (!actions)
        return;
    _actionBtn->setImage(QLatin1String(actions->image));
    if (actions->click)
        connectActionButton(actions->click);
    else
        disableActionButton();
    switch (actions->timer) {
    case ProgressTimer::Start:
    case ProgressTimer::Restart:
        startProgressTimer(actions->timer == ProgressTimer::Restart);
        break;
    case ProgressTimer::Stop:
        _progressTimer->stop();
        break;
    case ProgressTimer::Keep:
        break;
    }
    if (!actions->inspectEnabled)
        disableInspectButton();
    if (!actions->findEnabled)
        disableFindButton();
    // Only the Finished row asks for the check, and only a download gets it. The answer arrives
    // later in onEncryptCheckFinished, so the bar and the link do not change here.
    if (actions->checksEncryptedFiles && _transfer->isDownload() && _protectedFileCheckEnabled
        && Settings::transfersRemoveMode() != Settings::Complete)
        startEncryptedFilesCheck();
    if (actions->trace)
        Ux::Core::trace(QLatin1String(actions->trace).arg(_transfer->errorDescription()));
}

// The flag is cleared here without waiting for a roll-out signal, since a flag left set would make
// refresh hold on to the hint. The other two disabling methods do the same for theirs.
void TransferStatusWidget::disableActionButton()
{
    _actionBtnRolledOver = false;
    _actionBtn->setEnabled(false);
}

void TransferStatusWidget::disableFindButton()
{
    _findBtnRolledOver = false;
    _findBtn->setEnabled(false);
}

void TransferStatusWidget::disableInspectButton()
{
    _inspectBtnRolledOver = false;
    _inspectBtn->setEnabled(false);
}

void TransferStatusWidget::resetButtons()
{
    rollOutButtons();
    // Takes the keyboard focus from the button just used and gives it to the row.
    setFocus(Qt::OtherFocusReason);
}

void TransferStatusWidget::rollOutButtons()
{
    _actionBtn->rollOut();
    _inspectBtn->rollOut();
    _findBtn->rollOut();
}

// A context-menu entry that started, stopped or removed goes with the menu's next clearing.
void TransferStatusWidget::deleteTriggeringEntry()
{
    // The sender is an action only when the slot was called from the menu. When a button called
    // it, the cast gives null and nothing is deleted.
    if (auto* entry = qobject_cast<QAction*>(sender()))
        entry->deleteLater();
}

// Starting and removing may run prompts, in whose event loops the row can be deleted.
void TransferStatusWidget::onStartTriggered()
{
    if (!isValid())
        return;
    QPointer<TransferStatusWidget> self(this);
    _transfer->resume();
    if (!self)
        return;
    resetButtons();
    deleteTriggeringEntry();
}

void TransferStatusWidget::onStopTriggered()
{
    if (!isValid())
        return;
    // The Stopping row of the table keeps the timer as it is, so once stopped here it stays off
    // until a later state starts it.
    _progressTimer->stop();
    QPointer<TransferStatusWidget> self(this);
    _transfer->stop();
    if (!self)
        return;
    resetButtons();
    deleteTriggeringEntry();
}

void TransferStatusWidget::onRemoveTriggered()
{
    Ux::Core::trace(QStringLiteral("TransferStatusWidget::onRemoveTriggered()"));
    if (!isValid())
        return;
    QPointer<TransferStatusWidget> self(this);
    TheCreator::transferManager()->remove(_transfer);
    if (!self)
        return;
    resetButtons();
    deleteTriggeringEntry();
}

// The inspector answers false when it has nothing to show for this transfer, and the user is told
// so. The guard covers both calls, and the buttons are reset only if the row still exists.
void TransferStatusWidget::onInspectTriggered()
{
    if (!isValid())
        return;
    QPointer<TransferStatusWidget> self(this);
    if (!TheCreator::transferManager()->showInspector(_transfer->transferId()))
        TheCreator::utils()->showMessage(QMessageBox::Information,
                                         QCoreApplication::applicationName(),
                                         _texts.monitorUnavailable, TheCreator::transfersWindow());
    if (self)
        resetButtons();
}

void TransferStatusWidget::onFindTriggered()
{
    if (!isValid())
        return;
    TheCreator::application()->explorePath(_transfer->transferId());
    resetButtons();
}

void TransferStatusWidget::onBackLinkClicked()
{
    if (!isValid())
        return;
    _contextMenu.close();
    const QString link = _transfer->backLink();
    const QUrl url(link, QUrl::TolerantMode);
    if (url.scheme().isEmpty())
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + link, QUrl::TolerantMode));
    else if (BACK_LINK_SCHEMES.contains(url.scheme()))
        QDesktopServices::openUrl(url);
}

// ---- Context menu ----

void TransferStatusWidget::addMenuEntry(const QString& text, void (TransferStatusWidget::*slot)())
{
    QAction* entry = _contextMenu.addAction(text);
    // A direct connection keeps sender() pointing at the entry while the slot runs, which
    // deleteTriggeringEntry depends on.
    connect(entry, &QAction::triggered, this, slot, Qt::DirectConnection);
}

// If neither entry is added, the separator is left at the end, where QMenu does not draw it by
// default.
void TransferStatusWidget::addMonitorAndFolderEntries(bool withFolder)
{
    _contextMenu.addSeparator();
    if (_inspectButtonVisible)
        addMenuEntry(_texts.showInTransferMonitor, &TransferStatusWidget::onInspectTriggered);
    if (withFolder)
        addMenuEntry(_texts.openContainingFolder, &TransferStatusWidget::onFindTriggered);
}

// The entry shows the link on one line, with no mnemonic or shortcut column, shortened in the
// middle; the whole link is what opens.
QString TransferStatusWidget::backLinkEntryText(const QString& link) const
{
    QString shown = link;
    for (QChar& c : shown) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    if (shown.size() > BACK_LINK_ENTRY_LENGTH) {
        // A link of 100 characters keeps its first 39 and last 40, which with the ellipsis makes
        // 80.
        const int head = (BACK_LINK_ENTRY_LENGTH - 1) / 2;
        const int tail = BACK_LINK_ENTRY_LENGTH - 1 - head;
        shown = shown.left(head) + QChar(0x2026) + shown.right(tail);
    }
    // Done after the shortening, so that a doubled ampersand is neither cut in half nor counted
    // twice.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return _texts.goTo + QStringLiteral(" \"%1\"").arg(shown);
}

void TransferStatusWidget::contextMenuEvent(const QPoint& globalPos)
{
    Ux::Core::debug(QStringLiteral("TransferStatusWidget::contextMenuEvent()"));
    // Entries still present mean that the menu is open or that its queued clearing has not run
    // yet. Filling it again would list them twice.
    if (!isValid() || !_contextMenu.actions().isEmpty())
        return;
    switch (_transfer->state()) {
    case Transfer::Unconnected:
        Ux::Core::trace(QStringLiteral("TransferStatusWidget::contextMenuEvent() -> Unconnected"));
        addMenuEntry(_texts.start, &TransferStatusWidget::onStartTriggered);
        addMenuEntry(_texts.remove, &TransferStatusWidget::onRemoveTriggered);
        break;
    case Transfer::Initiating:
    case Transfer::Stopping:
        addMenuEntry(_texts.stop, &TransferStatusWidget::onStopTriggered);
        break;
    case Transfer::Transferring:
        addMenuEntry(_texts.stop, &TransferStatusWidget::onStopTriggered);
        addMonitorAndFolderEntries(true);
        break;
    case Transfer::Retrying:
        addMenuEntry(_texts.retry, &TransferStatusWidget::onStartTriggered);
        addMenuEntry(_texts.stop, &TransferStatusWidget::onStopTriggered);
        break;
    case Transfer::Stopped:
        addMenuEntry(_texts.resume, &TransferStatusWidget::onStartTriggered);
        addMenuEntry(_texts.remove, &TransferStatusWidget::onRemoveTriggered);
        // With no progress yet there may be nothing to show in the folder, so that entry is left
        // out.
        addMonitorAndFolderEntries(_transfer->progress() > 0.0f);
        break;
    case Transfer::Finished:
        addMenuEntry(_texts.remove, &TransferStatusWidget::onRemoveTriggered);
        addMonitorAndFolderEntries(true);
        break;
    case Transfer::Failed:
        if (_transfer->hasError())
            addMenuEntry(_texts.retry, &TransferStatusWidget::onStartTriggered);
        addMenuEntry(_texts.remove, &TransferStatusWidget::onRemoveTriggered);
        addMonitorAndFolderEntries(true);
        break;
    case Transfer::Queued:
        Ux::Core::trace(QStringLiteral("TransferStatusWidget::contextMenuEvent() -> Queued"));
        addMenuEntry(_texts.start, &TransferStatusWidget::onStartTriggered);
        addMenuEntry(_texts.stop, &TransferStatusWidget::onStopTriggered);
        break;
    default:
        break;
    }
    // Offered in each state, after the entries of that state; a menu can consist of this one
    // alone.
    const QString link = _transfer->backLink();
    if (!link.isEmpty()) {
        QAction* entry = _contextMenu.addAction(backLinkEntryText(link));
        connect(entry, &QAction::triggered, this, &TransferStatusWidget::onBackLinkClicked);
    }
    if (!_contextMenu.actions().isEmpty())
        _contextMenu.popup(globalPos);
}

void TransferStatusWidget::contextAboutToClose()
{
    clearContextMenu();
}

// QMenu::clear deletes the entries; a triggered entry's pending deletion goes with it.
void TransferStatusWidget::clearContextMenu()
{
    _contextMenu.clear();
}

// ---- Encrypted files ----

// The check runs on a pool thread over a plain snapshot: the transfer and its engine stay on
// the GUI thread, where a removal may delete them meanwhile.
void TransferStatusWidget::startEncryptedFilesCheck()
{
    // The watcher follows only the latest future. The result of a check it followed before no
    // longer reaches the row.
    _encryptCheckWatcher.setFuture(
        QtConcurrent::run(&Transfer::checkEncryptedFiles, _transfer->encryptedFilesSnapshot()));
}

void TransferStatusWidget::onEncryptCheckFinished()
{
    if (!isValid())
        return;
    // A cancelled check may have no result, and reading a missing one is not safe.
    const bool encrypted = !_encryptCheckWatcher.isCanceled()
                           && _encryptCheckWatcher.future().resultCount() > 0
                           && _encryptCheckWatcher.result();
    // The setting is tested again, as it may have been switched off while the check ran.
    if (encrypted && _protectedFileCheckEnabled) {
        _decryptBtn->setText(_texts.unlockEncryptedFiles);
        _decryptBtn->show();
    } else {
        _decryptBtn->hide();
    }
    // Showing or hiding the link decides through progressBarShown whether the bar may be seen.
    refresh();
}

// ---- Sealix ----

void TransferStatusWidget::onDecryptClick()
{
    if (!isValid() || !_protectedFileCheckEnabled)
        return;
    Ux::Core::info(QStringLiteral("Decryption Link clicked %1").arg(_transfer->explorePath()));
    // One Sealix process at a time for a row; the pointer is cleared when the process finishes.
    if (_sealixProcess) {
        logWarning(QStringLiteral("  ....already running.  Abort."));
        return;
    }
    Bren::Kest::KestTransfer* kest = engine();
    const QString list = kest->destinationsFile();
    // An existing list is used as it is. It is written only when absent, and without it there is
    // nothing to hand to Sealix.
    if (!QFileInfo::exists(list) && !kest->writeDestinationsFile()) {
        Ux::Core::error(QStringLiteral("Could not write out destinations file"));
        return;
    }
    startSealix(list);
}

// Started from its argument list, never through a shell, and without waiting for the start:
// the GUI thread also serves the HTTP API and the engines' channels.
void TransferStatusWidget::startSealix(const QString& list)
{
    const QString program = TheCreator::application()->sealixPath();
    // Built for the log entry alone; the process gets the program and its arguments separately.
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" -file-list \"")
                            + Bren::Core::quoteForCommandLine(list) + QLatin1Char('"');
    // Owned by the transfers window and not by the row, because destroying a QProcess kills its
    // program. The user can thus remove the row while Sealix works; the connections to the row end
    // with it.
    auto* process = new QProcess(TheCreator::transfersWindow());
    _sealixProcess = process;
    // A child of the process, so it is deleted with it. It limits only the time to start: the
    // started signal stops it, however long Sealix then runs.
    auto* startLimit = new QTimer(process);
    startLimit->setSingleShot(true);
    connect(process, &QProcess::started, startLimit, &QTimer::stop);
    connect(process, &QProcess::started, this, &TransferStatusWidget::onSealixGuiStarted);
    connect(process, &QProcess::finished, this, &TransferStatusWidget::onSealixGuiFinished);
    connect(process, &QProcess::errorOccurred, this,
            [this, process, startLimit](QProcess::ProcessError error) {
                // Only a failed start is handled here, as finished is not emitted for it. A crash
                // after the start does reach onSealixGuiFinished.
                if (error == QProcess::FailedToStart)
                    abandonSealix(process, startLimit);
            });
    connect(startLimit, &QTimer::timeout, this,
            [this, process, startLimit] { abandonSealix(process, startLimit); });
    Bren::ChildProcess::prepare(*process);
    process->setProgram(program);
    process->setArguments({QStringLiteral("-file-list"), list});
    Ux::Core::info(QStringLiteral("Spawn: %1 ").arg(command));
    // Runs before start, which may report a failure at once. In the other order the timer would be
    // set going for a process already abandoned.
    startLimit->start(SEALIX_START_LIMIT_MS);
    process->start(QIODevice::ReadWrite);
    // Sent without waiting for the start to succeed. The pointer is still valid even after an
    // immediate failure, because abandonSealix deletes the process later.
    emit launchedSealix(process);
}

// Reached through a failed start or the time limit. The signals are cut before close, which kills
// the program, so that no finished or error slot runs for it. Deletion is deferred because the
// call can come from the process's own signal.
void TransferStatusWidget::abandonSealix(QProcess* process, QTimer* startLimit)
{
    startLimit->stop();
    disconnect(process, nullptr, nullptr, nullptr);
    Ux::Core::error(
        QStringLiteral("Brenmar Sealix could not be started %1").arg(process->errorString()));
    process->close();
    process->deleteLater();
}

void TransferStatusWidget::onSealixGuiStarted()
{
    if (!isValid() || !_protectedFileCheckEnabled)
        return;
    Ux::Core::debug(QStringLiteral("TransferStatusWidget::onSealixGuiStarted()"));
    _decryptBtn->setText(_texts.decryptionInProgress);
    _decryptBtn->setCursor(Qt::ArrowCursor);
    // Keeps the link from being clicked again while Sealix runs; onSealixGuiFinished enables it.
    _decryptBtn->setEnabled(false);
    _decryptBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border-radius: 0px; border: none; color : purple; "
        "text-decoration:underline}"));
}

// The purple of a used link stays.
void TransferStatusWidget::onSealixGuiFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!isValid() || !_protectedFileCheckEnabled)
        return;
    Ux::Core::debug(QStringLiteral("TransferStatusWidget::onSealixGuiFinshed(%1,%2)")
                        .arg(exitCode)
                        .arg(int(status)));
    _decryptBtn->setEnabled(true);
    // Any exit code but 0 brings back the unlock text, so the link offers another try.
    _decryptBtn->setText(exitCode == 0 ? _texts.decryptionFinished : _texts.unlockEncryptedFiles);
    _decryptBtn->setCursor(Qt::PointingHandCursor);
    if (_sealixProcess)
        _sealixProcess->deleteLater();
    // Lets the next click pass the running test in onDecryptClick without waiting for the deferred
    // deletion.
    _sealixProcess = nullptr;
}

} // namespace Skylet
