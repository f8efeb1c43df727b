#pragma once

#include "transfers/Transfer.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace Skylet {

// The monitor window of one transfer, as far as the transfer list needs it: a top-level window
// that shows the transfer's title and its progress.
class KestTransferInspectorWindow : public QWidget
{
    Q_OBJECT

public:
    // Built for the transfer, not shown.
    explicit KestTransferInspectorWindow(QPointer<Skylet::Transfer> transfer,
                                         QWidget* parent = nullptr);

public Q_SLOTS:
    // progress runs from 0 to 1.
    void onTransferProgress(float progress);

private:
    QPointer<Skylet::Transfer> _transfer;
    QLabel* _titleLabel;
    QProgressBar* _progressBar;
};

} // namespace Skylet
