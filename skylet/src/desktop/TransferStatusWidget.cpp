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

#include <limits>

namespace Skylet {

TransferStatusWidget::Texts TransferStatusWidget::_texts;
const QString TransferStatusWidget::SERVER_REFUSED_REQUEST =
    QStringLiteral("Error: Server refused request");
const QString TransferStatusWidget::AUTHENTICATION_FAILED =
    QStringLiteral("Error: Authentication failed");

namespace {

// The schemes a page's back link may open; QUrl hands them over in lower case.
const QStringList BACK_LINK_SCHEMES = {QStringLiteral("http"), QStringLiteral("https"),
                                       QStringLiteral("kest"), QStringLiteral("keste"),
                                       QStringLiteral("kesto")};
constexpr int BACK_LINK_ENTRY_LENGTH = 80;
// The engine's phase between measuring and transferring, which has no name of its own.
constexpr int PRE_TRANSFER_ENGINE_STATE = 4;

// The engine counts in 64 bits; a slow, big transfer would wrap in the formatter's 32.
quint32 clampedSeconds(quint64 seconds)
{
    return quint32(qMin<quint64>(seconds, std::numeric_limits<quint32>::max()));
}

void logWarning(const QString& message)
{
    Ux::Core::Logger::instance()->warning(message);
}

} // namespace

TransferStatusWidget::TransferStatusWidget(QWidget* parent) : QWidget(parent)
{
    init(nullptr);
}

TransferStatusWidget::~TransferStatusWidget()
{
    _decryptBtn->hide();
    _decryptBtn->deleteLater();
    _encryptCheckWatcher.cancel();
}

void TransferStatusWidget::init(QPointer<Skylet::Transfer> transfer)
{
    setObjectName(QStringLiteral("statusWidget"));
    setStyleSheet(QStringLiteral("#statusWidget { background-color: white }"));
    // A plain QWidget subclass paints no style-sheet background without it.
    setAttribute(Qt::WA_StyledBackground, true);
    setupUi(this);
    setMinimumWidth(500);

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

    for (QObject* watched : std::initializer_list<QObject*>{this, _titleLbl, _actionBtn,
                                                            _inspectBtn, _findBtn, _decryptBtn})
        watched->installEventFilter(this);
    retranslate();
    disconnect(_progressBar, nullptr, nullptr, nullptr);
    _elapsedLbl->setText(QString());
    setTransfer(transfer);
}

void TransferStatusWidget::paintSnapshot(QPainter* painter, const QRect& rect)
{
    painter->save();
    setGeometry(rect);
    const QPixmap picture = grab();
    painter->drawPixmap(rect, picture);
    painter->restore();
}

void TransferStatusWidget::retranslate()
{
    retranslateUi(this);
    _texts = {tr("Start"),
              tr("Remove"),
              tr("Resume"),
              tr("Stop"),
              tr("Retry"),
              tr("Show in Transfer Monitor"),
              tr("Open Containing Folder"),
              tr("Go to"),
              tr("Retrying in"),
              tr("Stopped"),
              tr("Done"),
              tr("Queued"),
              tr("Connecting..."),
              tr("Measuring bandwidth..."),
              tr("Authenticating..."),
              tr("Resuming..."),
              tr("Stopping..."),
              tr("Decryption finished"),
              tr("Unlock encrypted files"),
              tr("Decryption in progress..."),
              tr("Transfer monitor is unavailable for this transfer, because no activity "
                 "is occurring."),
              tr("Downloading"),
              tr("Uploading"),
              tr("remaining", "seconds remaining"),
              tr("elapsed", "seconds elapsed")};
    updateStatus();
}

Brenmar::Transfer::KestFileTransfer* TransferStatusWidget::fileTransfer() const
{
    return _transfer ? _transfer->fileTransfer().data() : nullptr;
}

Bren::Kest::KestTransfer* TransferStatusWidget::engine() const
{
    Brenmar::Transfer::KestFileTransfer* file = fileTransfer();
    return file ? file->kesttransfer() : nullptr;
}

bool TransferStatusWidget::isValid()
{
    return engine() != nullptr;
}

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
    updateStatus();
    updateTitles();
    updateIcon();
    updateActions();
    if (!_transfer)
        return;
    if (!_keepProgressBar && _transfer->state() == Transfer::Finished)
        _progressBar->hide();
    else
        setProgressValue(_transfer->progress());
}

// NaN and values outside 0..1 would make an undefined or wrong bar value.
void TransferStatusWidget::setProgressValue(float progress)
{
    const float done = progress > 0.0f ? qMin(progress, 1.0f) : 0.0f;
    _progressBar->setValue(int(float(_progressBar->maximum()) * done));
}

void TransferStatusWidget::setInspectButtonVisible(bool visible)
{
    _inspectButtonVisible = visible;
    _inspectBtn->setEnabled(visible);
    _inspectBtn->setVisible(visible);
    updateGeometry();
}

void TransferStatusWidget::setKeepProgressBar(bool keep)
{
    _keepProgressBar = keep;
    updateStatus();
}

void TransferStatusWidget::setProtectedFileCheckEnabled(bool enabled)
{
    _protectedFileCheckEnabled = enabled;
}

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
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---- Status text ----

void TransferStatusWidget::updateStatus()
{
    if (!isValid() || anyButtonRolledOver())
        return;
    _statusLbl->setToolTip(QString());
    QString status;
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
    case Transfer::Stopped:
        if (_transfer->previousState() == Transfer::Retrying && !_statusToolTip.isEmpty()) {
            status = _statusToolTip;
            _statusLbl->setToolTip(_statusToolTip);
        } else {
            status = _texts.stopped;
        }
        break;
    case Transfer::Finished:
        status = _texts.done;
        break;
    case Transfer::Failed:
        status = failureText();
        _statusLbl->setToolTip(status);
        _statusToolTip = status;
        break;
    case Transfer::Queued:
        status = _texts.queued;
        _progressBar->show();
        break;
    case Transfer::Stopping:
        status = _texts.stopping;
        break;
    default: // retrying: the countdown fills the line
        break;
    }
    _statusLbl->setText(status);
    _elapsedLbl->setText(elapsed);
}

QString TransferStatusWidget::preTransferStatus() const
{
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

void TransferStatusWidget::onRetryTimerTick(int secondsLeft)
{
    if (!isValid())
        return;
    _retrySecondsLeft = secondsLeft;
    if (anyButtonRolledOver())
        return;
    _statusLbl->setText(_texts.retryingIn + QLatin1Char(' ')
                        + Bren::Gui::formatDuration(quint32(qMax(secondsLeft, 0)), QString()));
    _statusLbl->setToolTip(_statusToolTip);
}

void TransferStatusWidget::onTransferProgress(float progress)
{
    if (!isValid())
        return;
    updateStatus();
    updateTitles();
    setProgressValue(progress);
}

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
    const TransferIconProvider provider(_transfer->fileTransfer());
    _iconLbl->setPixmap(provider.icon().pixmap(32, 32));
    _iconLbl->setEnabled(true);
}

bool TransferStatusWidget::anyButtonRolledOver() const
{
    return _actionBtnRolledOver || _inspectBtnRolledOver || _findBtnRolledOver;
}

void TransferStatusWidget::onActionBtnRolledOver()
{
    if (!isValid())
        return;
    switch (_transfer->state()) {
    case Transfer::Initiating:
    case Transfer::Transferring:
    case Transfer::Retrying:
        _statusLbl->setText(_texts.stop);
        break;
    case Transfer::Stopped:
        _statusLbl->setText(_texts.resume);
        break;
    case Transfer::Failed:
        if (_transfer->hasError())
            _statusLbl->setText(_texts.retry);
        break;
    case Transfer::Queued:
        _statusLbl->setText(_texts.start);
        break;
    default:
        break;
    }
    _actionBtnRolledOver = true;
}

void TransferStatusWidget::onInspectBtnRolledOver()
{
    if (!isValid())
        return;
    _statusLbl->setText(_texts.showInTransferMonitor);
    _inspectBtnRolledOver = true;
}

void TransferStatusWidget::onFindBtnRolledOver()
{
    if (!isValid())
        return;
    _statusLbl->setText(_texts.openContainingFolder);
    _findBtnRolledOver = true;
}

void TransferStatusWidget::onButtonRolledOut(bool& flag, QPushButton* button)
{
    if (!isValid())
        return;
    flag = false;
    button->setDown(false);
    button->update();
    updateStatus();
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
    const int state = _transfer->state();
    if (state != Transfer::Transferring)
        _contextMenu.close();
    if (state == Transfer::Finished) {
        if (!_keepProgressBar)
            _progressBar->hide();
        _progressBar->setValue(_progressBar->maximum());
    } else if (_progressBar->isHidden()) {
        _progressBar->show();
        setProgressValue(_transfer->progress());
    }
    updateStatus();
    updateTitles();
    updateActions();
}

void TransferStatusWidget::connectActionButton(void (TransferStatusWidget::*slot)())
{
    disconnect(_actionBtn, &QPushButton::clicked, nullptr, nullptr);
    connect(_actionBtn, &QPushButton::clicked, this, slot);
    _actionBtn->setEnabled(true);
}

void TransferStatusWidget::startProgressTimer(bool restart)
{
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
    _findBtn->setEnabled(true);
    _inspectBtn->setEnabled(true);
    const QString cancel = QStringLiteral("cancel");
    const QString resume = QStringLiteral("resume");
    switch (_transfer->state()) {
    case Transfer::Initiating:
        _actionBtn->setImage(cancel);
        connectActionButton(&TransferStatusWidget::onStopTriggered);
        startProgressTimer(true);
        disableFindButton();
        break;
    case Transfer::Transferring:
        _actionBtn->setImage(cancel);
        connectActionButton(&TransferStatusWidget::onStopTriggered);
        startProgressTimer(false);
        break;
    case Transfer::Retrying:
    case Transfer::Stopping:
        _actionBtn->setImage(cancel);
        connectActionButton(&TransferStatusWidget::onStopTriggered);
        break;
    case Transfer::Stopped:
        _actionBtn->setImage(QStringLiteral("play"));
        connectActionButton(&TransferStatusWidget::onStartTriggered);
        _progressTimer->stop();
        break;
    case Transfer::Finished:
        _actionBtn->setImage(cancel);
        disableActionButton();
        if (_transfer->isDownload() && _protectedFileCheckEnabled
            && Settings::transfersRemoveMode() != Settings::Complete)
            startEncryptedFilesCheck();
        _progressTimer->stop();
        break;
    case Transfer::Failed:
        if (_transfer->hasError()) {
            _actionBtn->setImage(resume);
            connectActionButton(&TransferStatusWidget::onStartTriggered);
            Ux::Core::trace(QStringLiteral("...Transfer error retryable - %1")
                                .arg(_transfer->errorDescription()));
        } else {
            _actionBtn->setImage(cancel);
            disableActionButton();
            Ux::Core::trace(QStringLiteral("...Transfer error not retryable - %1 ")
                                .arg(_transfer->errorDescription()));
        }
        _progressTimer->stop();
        break;
    case Transfer::Queued:
        _actionBtn->setImage(resume);
        connectActionButton(&TransferStatusWidget::onStartTriggered);
        disableInspectButton();
        disableFindButton();
        _progressTimer->stop();
        break;
    default: // unconnected and removed keep the buttons as they are
        break;
    }
}

void TransferStatusWidget::disableActionButton()
{
    _actionBtnRolledOver = false;
    _actionBtn->setEnabled(false);
    updateStatus();
}

void TransferStatusWidget::disableFindButton()
{
    _findBtnRolledOver = false;
    _findBtn->setEnabled(false);
    updateStatus();
}

void TransferStatusWidget::disableInspectButton()
{
    _inspectBtnRolledOver = false;
    _inspectBtn->setEnabled(false);
    updateStatus();
}

void TransferStatusWidget::resetButtons()
{
    _actionBtn->rollOut();
    _inspectBtn->rollOut();
    _findBtn->rollOut();
    setFocus(Qt::OtherFocusReason);
}

// A context-menu entry that started, stopped or removed goes with the menu's next clearing.
void TransferStatusWidget::deleteTriggeringEntry()
{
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
    connect(entry, &QAction::triggered, this, slot, Qt::DirectConnection);
}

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
        const int head = (BACK_LINK_ENTRY_LENGTH - 1) / 2;
        const int tail = BACK_LINK_ENTRY_LENGTH - 1 - head;
        shown = shown.left(head) + QChar(0x2026) + shown.right(tail);
    }
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return _texts.goTo + QStringLiteral(" \"%1\"").arg(shown);
}

void TransferStatusWidget::contextMenuEvent(const QPoint& globalPos)
{
    Ux::Core::debug(QStringLiteral("TransferStatusWidget::contextMenuEvent()"));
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
    if (encrypted && _protectedFileCheckEnabled) {
        _decryptBtn->setText(_texts.unlockEncryptedFiles);
        _decryptBtn->show();
        _progressBar->hide();
    } else {
        _decryptBtn->hide();
    }
}

// ---- Sealix ----

void TransferStatusWidget::onDecryptClick()
{
    if (!isValid() || !_protectedFileCheckEnabled)
        return;
    Ux::Core::info(QStringLiteral("Decryption Link clicked %1").arg(_transfer->explorePath()));
    if (_sealixProcess) {
        logWarning(QStringLiteral("  ....already running.  Abort."));
        return;
    }
    Bren::Kest::KestTransfer* kest = engine();
    const QString list = kest->destinationsFile();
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
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" -file-list \"")
                            + Bren::Core::quoteForCommandLine(list) + QLatin1Char('"');
    auto* process = new QProcess(TheCreator::transfersWindow());
    _sealixProcess = process;
    auto* startLimit = new QTimer(process);
    startLimit->setSingleShot(true);
    connect(process, &QProcess::started, startLimit, &QTimer::stop);
    connect(process, &QProcess::started, this, &TransferStatusWidget::onSealixGuiStarted);
    connect(process, &QProcess::finished, this, &TransferStatusWidget::onSealixGuiFinished);
    connect(process, &QProcess::errorOccurred, this,
            [this, process, startLimit](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    abandonSealix(process, startLimit);
            });
    connect(startLimit, &QTimer::timeout, this,
            [this, process, startLimit] { abandonSealix(process, startLimit); });
    Bren::ChildProcess::prepare(*process);
    process->setProgram(program);
    process->setArguments({QStringLiteral("-file-list"), list});
    Ux::Core::info(QStringLiteral("Spawn: %1 ").arg(command));
    startLimit->start(SEALIX_START_LIMIT_MS);
    process->start(QIODevice::ReadWrite);
    emit launchedSealix(process);
}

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
    _decryptBtn->setText(exitCode == 0 ? _texts.decryptionFinished : _texts.unlockEncryptedFiles);
    _decryptBtn->setCursor(Qt::PointingHandCursor);
    if (_sealixProcess)
        _sealixProcess->deleteLater();
    _sealixProcess = nullptr;
}

} // namespace Skylet
