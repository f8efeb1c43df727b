#pragma once

#include "transfers/Transfer.h"
#include "ui_KestTransferInspectorWindow.h"

#include <kest/Policy.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Skylet {

// The transfer monitor: the transfer's row, its rate graph and its rate policy. The user drags
// the graph's handles or picks a policy, and the window hands the choice to the file transfer,
// which sends it to the running engine. The transfer list creates, places and deletes the
// windows; closing one only hides it.
class KestTransferInspectorWindow : public QWidget, private Ui::KestTransferInspectorWindow
{
    Q_OBJECT

public:
    static constexpr int ProgressIntervalMsecs = 1000;

    // Connects to the transfer, its file transfer and its engine as they are now.
    explicit KestTransferInspectorWindow(QPointer<Skylet::Transfer> transfer,
                                         QWidget* parent = nullptr);
    ~KestTransferInspectorWindow() override;

    // How often the graph follows a running transfer; tests shorten it.
    int progressInterval() const { return _progressInterval; }
    void setProgressInterval(int msecs) { _progressInterval = msecs; }

public Q_SLOTS:
    void onStateChanged(int state);
    void onTransferProgress(float progress);
    void onRatesChanged(quint64 target, quint64 minimum, Bren::Kest::Policy policy);
    void onMeasuredBandwidth(quint64 down, quint64 up);
    void onRateUpdated(quint32 targetKbps);
    void onRatesSlid(quint64 target, quint64 minimum);
    void onPolicyChosen(int policy);
    void retranslate();

protected Q_SLOTS:
    void onProgressTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The file transfer, only while the transfer, it and its engine all exist.
    Brenmar::Transfer::KestFileTransfer* fileTransfer() const;
    void connectTransfer();
    void updateSamples();
    void updateRates();
    void updateControls();
    void showEnginePolicy(const Bren::Kest::KestTransfer& engine);
    // The form's texts; refilling the policy box loses its selection, which the engine keeps.
    void applyTexts();

    QPointer<Skylet::Transfer> _transfer;
    QPointer<QTimer> _progressTimer;
    int _progressInterval = ProgressIntervalMsecs;
};

} // namespace Skylet
