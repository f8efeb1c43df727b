#pragma once

#include "ChildWidget.h"
#include "TransferRowSupport.h"

#include <desktop/KestTransferInspectorWindow.h>

#include <bren/gui/TransferMonitor.h>
#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QComboBox>
#include <QtTest>

#include <cmath>

namespace SkyletTest {

// One download of the transfer list run by the stand-in engine (TransferRowFixture), with the
// monitor window that the list gives it.
class MonitoredRun
{
public:
    static constexpr int RunTimeout = TransferRowFixture::RunTimeout;

    // The remote file's size and the link's speed decide how long the copy runs.
    bool prepare(int fileBytes, const QByteArray& linkKbps)
    {
        if (!_fixture.open() || !_fixture.serve(QStringLiteral("file.bin"), fileBytes))
            return false;
        qputenv("KESTXFER_STANDIN_LINK_KBPS", linkKbps);
        return true;
    }
    // Ends the run: the list stops the transfer and deletes its window.
    void finish()
    {
        if (transfer)
            list()->remove(transfer);
        _fixture.close();
    }

    // Admits the download with the extra request fields; it starts at once.
    bool admit(const QVariantMap& extra = {})
    {
        transfer = _fixture.admit(QStringLiteral("file.bin"), extra);
        return transfer;
    }
    // The transfer's monitor, shown as the list shows it, refreshing at the given interval.
    Skylet::KestTransferInspectorWindow* showMonitor(int intervalMsecs)
    {
        if (!list()->showInspector(transfer->transferId()))
            return nullptr;
        auto* window = qobject_cast<Skylet::KestTransferInspectorWindow*>(
            list()->inspectorWindow(transfer));
        if (window)
            window->setProgressInterval(intervalMsecs);
        return window;
    }

    static Skylet::TransferManager* list() { return TransferRowFixture::list(); }
    Brenmar::Transfer::KestFileTransfer* file() const { return transfer->fileTransfer(); }
    Bren::Kest::KestTransfer* engine() const { return file()->kesttransfer(); }

    QPointer<Skylet::Transfer> transfer;

private:
    TransferRowFixture _fixture;
};

inline Bren::Gui::TransferMonitor* graphOf(QWidget* window)
{
    return child<Bren::Gui::TransferMonitor>(window, "_transferMonitor");
}

// Where the pointer goes for the graph to ask for the rate: the inverse of its scale, with the
// drag's offset of 5 pixels.
inline QPoint pointerFor(const Bren::Gui::TransferMonitor* graph, quint64 rate)
{
    const double g = graph->height() - 30;
    const double y = g + 12 - double(rate) / double(graph->maximumRate()) * g + 5;
    return QPoint(70, int(std::lround(y)));
}

// A press on the handle of the line at the rate, as the user aims at it.
inline QPoint handleOf(const Bren::Gui::TransferMonitor* graph, quint64 rate)
{
    const double g = graph->height() - 30;
    const double y = (graph->height() - 12) - double(rate) / double(graph->maximumRate()) * g;
    return QPoint(70, int(std::floor(y)) - 1);
}

// Drags the target handle to the rate as a user does: a press on it, a move, the release.
inline void dragTargetTo(Bren::Gui::TransferMonitor* graph, quint64 rate)
{
    QTest::mousePress(graph, Qt::LeftButton, {}, handleOf(graph, graph->targetRate()));
    QTest::mouseMove(graph, pointerFor(graph, rate));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, pointerFor(graph, rate));
}

inline QComboBox* policyBoxOf(QWidget* window)
{
    return child<QComboBox>(window, "_policyCmb");
}

} // namespace SkyletTest
