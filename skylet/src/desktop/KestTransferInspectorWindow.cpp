/*
 * Shows one transfer's rates in a graph and lets the user steer them. Signals from the transfer,
 * its file transfer and its engine lead to three refreshes: updateSamples for the curve and its
 * timer, updateRates for scale and lines, updateControls for what is visible and movable. In the
 * other direction, onRatesSlid and onPolicyChosen set values on the file transfer and then call
 * sendRate. The handlers obtain the file transfer through fileTransfer and do nothing when it
 * returns null.
 */
#include "KestTransferInspectorWindow.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>
#include <ux/Logger.h>

#include <QAction>
#include <QEvent>

#include <algorithm>
#include <iterator>

namespace Skylet {

using Bren::Kest::KestTransfer;
using Brenmar::Transfer::KestFileTransfer;

namespace {

// The policy box's entries by index: the engine policy each one sets and the priority it sets,
// 0 where it leaves the priority as it is.
struct PolicyEntry
{
    Bren::Kest::Policy policy;
    int priority;
};
// The order is shared with the entries of the policy box and with the numbers policyIndex returns;
// a change to one needs the same change in the others.
constexpr PolicyEntry PolicyEntries[] = {
    {Bren::Kest::Fixed, 0},   // "Fixed"
    {Bren::Kest::Fair, 1},    // "High"
    {Bren::Kest::Fair, 2},    // "Fair"
    {Bren::Kest::Trickle, 0}, // "Low"
};
constexpr int PolicyEntryCount = int(std::size(PolicyEntries));

// The entry that shows the engine's policy and priority; -1 for a policy that has none.
int policyIndex(int policy, int priority)
{
    // Priority matters only for Fair: priority 1 gives entry 1, "High", and every other priority
    // gives entry 2, "Fair". Fixed and Trickle map to one entry each whatever the priority is.
    switch (policy) {
    case Bren::Kest::Fixed:
        return 0;
    case Bren::Kest::Fair:
        return priority == 1 ? 1 : 2;
    case Bren::Kest::Trickle:
        return 3;
    default:
        return -1;
    }
}

// What a state sets on the graph and the policy box. States without a row (retrying, queued,
// removed, stopping) keep what the state before them set.
struct StateControls
{
    int state;
    bool linesShown;
    // An upper bound for the handles and the policy box: where it is true, an engine lock or HTTP
    // transport can still hold them.
    bool steerable;
};
constexpr StateControls ControlsByState[] = {
    {Transfer::Unconnected, false, false}, {Transfer::Initiating, true, false},
    {Transfer::Transferring, true, true},  {Transfer::Stopped, true, false},
    {Transfer::Finished, true, false},     {Transfer::Failed, true, false},
};

// Returns null for a state without a row, which tells updateControls to leave the previous
// settings in place.
const StateControls* controlsOf(int state)
{
    const auto found = std::find_if(std::begin(ControlsByState), std::end(ControlsByState),
                                    [state](const StateControls& row) { return row.state == state; });
    return found == std::end(ControlsByState) ? nullptr : found;
}

} // namespace

KestTransferInspectorWindow::KestTransferInspectorWindow(QPointer<Transfer> transfer,
                                                         QWidget* parent)
    : QWidget(parent)
    , _transfer(transfer)
{
    setupUi(this);
    setWindowIcon(TheCreator::application()->icon());
    // Created idle; updateSamples starts and stops it according to the transfer's state.
    _progressTimer = new QTimer(this);
    connect(_progressTimer, &QTimer::timeout, this, &KestTransferInspectorWindow::onProgressTimer);
    retranslateUi(this);
    connect(_transferMonitor, &Bren::Gui::TransferMonitor::ratesChanged, this,
            &KestTransferInspectorWindow::onRatesSlid);
    // activated reports only the user's choice. showEnginePolicy moves the selection with
    // setCurrentIndex, which therefore does not send the engine's own policy back to it as a new
    // request.
    connect(_policyCmb, &QComboBox::activated, this, &KestTransferInspectorWindow::onPolicyChosen);
    _transferStatusWidget->setInspectButtonVisible(false);
    _transferStatusWidget->setKeepProgressBar(true);
    _transferStatusWidget->setProtectedFileCheckEnabled(false);
    _transferStatusWidget->setMinimumWidth(20);
    // Without a transfer nothing is connected, and the handlers return early because fileTransfer
    // gives null.
    if (_transfer)
        connectTransfer();
    auto* closeAction = new QAction(this);
    closeAction->setShortcuts(QKeySequence::Close);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    TheCreator::application()->addShortcutActions(this);
}

KestTransferInspectorWindow::~KestTransferInspectorWindow() = default;

// Only the file transfer and engine that exist now are connected: a replacing one reports to
// nobody here, and a missing one leaves its handlers idle.
void KestTransferInspectorWindow::connectTransfer()
{
    connect(_transfer.data(), &Transfer::stateChanged, this,
            &KestTransferInspectorWindow::onStateChanged);
    const QPointer<KestFileTransfer> file = _transfer->fileTransfer();
    if (file) {
        connect(file.data(), &KestFileTransfer::ratesChanged, this,
                &KestTransferInspectorWindow::onRatesChanged);
        if (KestTransfer* engine = file->kesttransfer())
            connect(engine, &KestTransfer::rateUpdated, this,
                    &KestTransferInspectorWindow::onRateUpdated);
    }
    _transferStatusWidget->setTransfer(_transfer);
}

KestFileTransfer* KestTransferInspectorWindow::fileTransfer() const
{
    // The guarded pointer becomes null when the transfer is deleted while the window still exists,
    // so callers ask here each time instead of keeping the result. A non-null result also means
    // that _transfer and the engine can be used without another check.
    if (!_transfer)
        return nullptr;
    KestFileTransfer* file = _transfer->fileTransfer();
    return file && file->kesttransfer() ? file : nullptr;
}

void KestTransferInspectorWindow::onStateChanged(int /*state*/)
{
    updateSamples();
    updateControls();
}

void KestTransferInspectorWindow::onTransferProgress(float /*progress*/)
{
    updateSamples();
}

// The arguments serve only the log line; updateRates and updateControls read the current values
// from the file transfer and the engine.
void KestTransferInspectorWindow::onRatesChanged(quint64 target, quint64 minimum,
                                                 Bren::Kest::Policy policy)
{
    if (!fileTransfer())
        return;
    Ux::Core::debug(QStringLiteral("TransferMonitor: Rates changed. Target:%1, Minimum: %2, "
                                   "Policy: %3, Transfer Id: %4")
                        .arg(target)
                        .arg(minimum)
                        .arg(int(policy))
                        .arg(_transfer->transferId()));
    updateRates();
    updateControls();
}

void KestTransferInspectorWindow::onMeasuredBandwidth(quint64 down, quint64 up)
{
    if (!fileTransfer())
        return;
    // Only the measurement for the transfer's own direction sets the graph's scale. It holds until
    // the next updateRates, which sets the scale anew.
    _transferMonitor->setMaximumRate(_transfer->isDownload() ? down : up);
}

void KestTransferInspectorWindow::onRateUpdated(quint32 targetKbps)
{
    if (!fileTransfer())
        return;
    Ux::Core::debug(QStringLiteral("TransferMonitor::onRateUpdated() - target %1 kbps, Transfer "
                                   "id: %2")
                        .arg(targetKbps)
                        .arg(_transfer->transferId()));
    // The engine reports kilobits per second and the graph takes bits per second. The value is
    // widened before multiplying: 5000000 kbps becomes 5000000000, which does not fit in 32 bits.
    _transferMonitor->setTargetRate(quint64(targetKbps) * 1000);
}

void KestTransferInspectorWindow::onRatesSlid(quint64 target, quint64 minimum)
{
    KestFileTransfer* file = fileTransfer();
    if (!file)
        return;
    // The target is set before the minimum because the minimum is bounded by what targetRate
    // returns afterwards. If a drag asks for 80 Mbps with a minimum of 60 and 50 is granted, the
    // minimum becomes 50.
    file->setTargetRate(target);
    // The file transfer may grant less than the drag asked for (capacity, cap): a minimum above
    // the granted target would reach the engine as a MinRate above its Rate.
    file->setMinimumRate(std::min(minimum, file->targetRate()));
    // Sent once, after both values are set, so the engine is not given the new target with the old
    // minimum.
    file->sendRate();
    Ux::Core::info(QStringLiteral("Transfer monitor target rate %1 requested for transfer: %2 ")
                       .arg(target)
                       .arg(_transfer->transferId()));
}

void KestTransferInspectorWindow::onPolicyChosen(int policy)
{
    KestFileTransfer* file = fileTransfer();
    if (!file)
        return;
    // An index outside the table changes neither policy nor priority, though the rates are still
    // sent and the controls refreshed.
    if (policy >= 0 && policy < PolicyEntryCount) {
        const PolicyEntry& entry = PolicyEntries[policy];
        file->setKestPolicy(entry.policy);
        // Choosing "High" sets Fair with priority 1 and choosing "Fair" sets the same policy with
        // priority 2, so only the priority tells them apart. "Fixed" and "Low" leave the engine's
        // priority untouched.
        if (entry.priority != 0)
            file->kesttransfer()->setPriority(entry.priority);
    }
    file->sendRate();
    // The choice can change which lines apply: going to Fixed hides the minimum, and leaving it
    // brings the minimum back if the state's row shows lines.
    updateControls();
}

void KestTransferInspectorWindow::retranslate()
{
    applyTexts();
}

void KestTransferInspectorWindow::onProgressTimer()
{
    updateSamples();
}

void KestTransferInspectorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_transfer)
        return;
    // Brings the graph up to date on each showing; for a transfer already running this also starts
    // the timer, with no state change needed.
    updateSamples();
    updateRates();
    updateControls();
}

void KestTransferInspectorWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void KestTransferInspectorWindow::applyTexts()
{
    retranslateUi(this);
    // Selects the engine's policy again after the form's texts were set; without a file transfer
    // there is nothing to select from.
    if (KestFileTransfer* file = fileTransfer())
        showEnginePolicy(*file->kesttransfer());
}

void KestTransferInspectorWindow::updateSamples()
{
    KestFileTransfer* file = fileTransfer();
    if (!file)
        return;
    // Samples are taken before the state is looked at, so the refresh that stops the timer still
    // draws the last part of the curve.
    _transferMonitor->setRateSamples(file->rateSamples());
    const int state = _transfer->state();
    if (state == Transfer::Finished)
        _transferMonitor->setFinished(true);
    // The timer runs only in the Transferring state. An active timer is not started again, since
    // start would begin the interval anew and frequent refreshes could keep it from ever firing.
    // For the same reason a new progress interval applies from the next start.
    if (state != Transfer::Transferring)
        _progressTimer->stop();
    else if (!_progressTimer->isActive())
        _progressTimer->start(_progressInterval);
}

void KestTransferInspectorWindow::updateRates()
{
    KestFileTransfer* file = fileTransfer();
    if (!file)
        return;
    const KestTransfer& engine = *file->kesttransfer();
    const quint64 capacity = file->networkCapacity();
    const quint64 target = file->targetRate();
    const quint64 cap = file->bandwidthCap();
    const quint64 minimum = file->minimumRate();
    Ux::Core::info(QStringLiteral("TransferMonitor: Rates Updated: %1, capacity: %2, bwcap: %3, "
                                  "min: %4, policy: %5, priority: %6, transfer id: %7")
                       .arg(target)
                       .arg(capacity)
                       .arg(cap)
                       .arg(minimum)
                       .arg(file->policy())
                       .arg(engine.priority())
                       .arg(_transfer->transferId()));
    // Without automatic rate and without a known capacity the scale is 0; the graph then keeps
    // everything on its baseline and starts no drag.
    const quint64 maximum = _transfer->autoRate() ? _transfer->monitorMaximumRate(target) : capacity;
    // With automatic rate the scale comes from the transfer and depends on the current target;
    // otherwise it is the network capacity.
    _transferMonitor->setMaximumRate(maximum);
    _transferMonitor->setBandwidthCap(cap);
    _transferMonitor->setTargetRate(target);
    _transferMonitor->setMinimumRate(minimum);
    showEnginePolicy(engine);
}

void KestTransferInspectorWindow::updateControls()
{
    KestFileTransfer* file = fileTransfer();
    if (!file)
        return;
    const KestTransfer& engine = *file->kesttransfer();
    // The settings are applied in layers: first the state's row combined with the engine's locks,
    // then the policy, then the transport. The later steps only take away, so they must stay after
    // this one. A transferring transfer with just its target locked gets a fixed target line,
    // while its minimum and policy stay adjustable.
    if (const StateControls* controls = controlsOf(_transfer->state())) {
        _transferMonitor->setTargetVisible(controls->linesShown);
        _transferMonitor->setMinimumVisible(controls->linesShown);
        _transferMonitor->setTargetMovable(controls->steerable && !engine.lockTargetRate());
        _transferMonitor->setMinimumMovable(controls->steerable && !engine.lockMinRate());
        _policyCmb->setEnabled(controls->steerable && !engine.lockPolicy());
    }
    // A fixed policy has no minimum; over HTTP the engine takes no rate changes.
    if (engine.policy() == Bren::Kest::Fixed)
        _transferMonitor->setMinimumVisible(false);
    if (engine.isHttpTransport()) {
        _transferMonitor->setTargetMovable(false);
        _transferMonitor->setMinimumMovable(false);
        _policyCmb->setEnabled(false);
    }
}

void KestTransferInspectorWindow::showEnginePolicy(const KestTransfer& engine)
{
    const int index = policyIndex(engine.policy(), engine.priority());
    // A policy without an entry leaves the box's selection as it was.
    if (index >= 0)
        _policyCmb->setCurrentIndex(index);
}

} // namespace Skylet
