#pragma once

#include "transfers/Transfer.h"

#include "ui_TransferStatusWidget.h"

#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace Skylet {

// The row of one transfer: its icon, title, current file, progress bar (or the link that hands
// encrypted downloads to Sealix), status line, elapsed time and three image buttons whose
// meaning follows the transfer's state. The transfers list makes one per transfer; the monitor
// window embeds one. Every slot does nothing once the transfer, its file transfer or that
// file transfer's engine is gone.
class TransferStatusWidget : public QWidget, private Ui::TransferStatusWidget
{
    Q_OBJECT

public:
    // The progress refresh while the transfer is active, and how long Sealix may take to start.
    static constexpr int PROGRESS_INTERVAL_MS = 1000;
    static constexpr int SEALIX_START_LIMIT_MS = 3000;

    explicit TransferStatusWidget(QWidget* parent = nullptr);
    ~TransferStatusWidget() override;

    virtual void init(QPointer<Skylet::Transfer> transfer);
    // Draws the row, laid out to rect, into rect.
    virtual void paintSnapshot(QPainter* painter, const QRect& rect);
    // A null transfer or the one shown already changes nothing.
    virtual void setTransfer(QPointer<Skylet::Transfer> transfer);
    virtual bool isValid();
    // The monitor window's row: no inspect button, the bar kept after the finish, no check.
    virtual void setInspectButtonVisible(bool visible);
    virtual void setKeepProgressBar(bool keep);
    virtual void setProtectedFileCheckEnabled(bool enabled);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Each Sealix start this row requests; whoever connects deletes the process when it ends.
    void launchedSealix(QPointer<QProcess> sealix);

public Q_SLOTS:
    virtual void onStateChanged(int state);
    virtual void onTransferProgress(float progress);
    virtual void onRetryTimerTick(int secondsLeft);
    virtual void onStartTriggered();
    virtual void onStopTriggered();
    virtual void onRemoveTriggered();
    virtual void onInspectTriggered();
    virtual void onFindTriggered();
    virtual void onActionBtnRolledOver();
    virtual void onActionBtnRolledOut();
    virtual void onInspectBtnRolledOver();
    virtual void onInspectBtnRolledOut();
    virtual void onFindBtnRolledOver();
    virtual void onFindBtnRolledOut();
    // Refreshes the status line and the progress bar from the transfer.
    virtual void updateStatus();
    virtual void onDecryptClick();
    virtual void onSealixGuiStarted();
    virtual void onSealixGuiFinished(int exitCode, QProcess::ExitStatus status);
    virtual void retranslate();

protected Q_SLOTS:
    virtual void onProgressTimer();
    virtual void onEncryptCheckFinished();
    virtual void onBackLinkClicked();
    virtual void contextAboutToClose();

protected:
    // Each clears its button's hint and disables it; updateActions' caller then refreshes once.
    virtual void disableActionButton();
    virtual void disableFindButton();
    virtual void disableInspectButton();
    virtual void resetButtons();
    // The buttons' part of resetButtons, without taking the focus.
    void rollOutButtons();
    // Not QWidget's handler: a right-button press calls it; context-menu events open nothing.
    virtual void contextMenuEvent(const QPoint& globalPos);
    virtual void clearContextMenu();
    virtual void updateTitles();
    virtual void updateIcon();
    virtual void updateActions();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The texts all rows share, filled by retranslate.
    struct Texts
    {
        QString start, remove, resume, stop, retry, showInTransferMonitor, openContainingFolder,
            goTo, retryingIn, stopped, done, queued, connecting, measuringBandwidth,
            authenticating, resuming, stopping, decryptionFinished, unlockEncryptedFiles,
            decryptionInProgress, monitorUnavailable, downloading, uploading, remaining, elapsed;
    };
    static Texts _texts;
    static const QString SERVER_REFUSED_REQUEST;
    static const QString AUTHENTICATION_FAILED;

    Brenmar::Transfer::KestFileTransfer* fileTransfer() const;
    Bren::Kest::KestTransfer* engine() const;
    void setProgressValue(float progress);
    void refresh();
    bool progressBarShown() const;
    QString preTransferStatus() const;
    QString transferLine() const;
    QString elapsedText() const;
    QString failureText() const;
    bool anyButtonRolledOver() const;
    QString actionHint() const;
    void onButtonRolledOver(bool& flag, const QString& hint);
    void onButtonRolledOut(bool& flag, QPushButton* button);
    void connectActionButton(void (TransferStatusWidget::*slot)());
    void startProgressTimer(bool restart);
    void startEncryptedFilesCheck();
    void addMenuEntry(const QString& text, void (TransferStatusWidget::*slot)());
    void addMonitorAndFolderEntries(bool withFolder);
    QString backLinkEntryText(const QString& link) const;
    void deleteTriggeringEntry();
    void startSealix(const QString& list);
    void abandonSealix(QProcess* process, QTimer* startLimit);

    QPointer<Skylet::Transfer> _transfer;
    QPointer<QTimer> _progressTimer;
    QMenu _contextMenu;
    QFutureWatcher<bool> _encryptCheckWatcher;
    QPointer<QProcess> _sealixProcess;
    bool _actionBtnRolledOver = false;
    bool _inspectBtnRolledOver = false;
    bool _findBtnRolledOver = false;
    int _retrySecondsLeft = 0;
    // A countdown tick has come since the state last changed.
    bool _retryTicked = false;
    // The hint the last roll-over showed; null when that button has none for the state.
    QString _hint;
    bool _inspectButtonVisible = true;
    bool _keepProgressBar = false;
    bool _protectedFileCheckEnabled = true;
    QString _statusToolTip;
};

} // namespace Skylet
