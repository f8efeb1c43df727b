#include "KestTransferInspectorWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Skylet {

namespace {
// Steps of the progress bar: tenths of a percent.
constexpr int ProgressSteps = 1000;
} // namespace

KestTransferInspectorWindow::KestTransferInspectorWindow(QPointer<Transfer> transfer,
                                                         QWidget* parent)
    : QWidget(parent, Qt::Window)
    , _transfer(transfer)
    , _titleLabel(new QLabel(this))
    , _progressBar(new QProgressBar(this))
{
    const QString title = transfer ? transfer->title() : QString();
    setWindowTitle(tr("Transfer Monitor - %1").arg(title));
    // A title comes from a web page: never rich text.
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setText(title);
    _progressBar->setRange(0, ProgressSteps);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_titleLabel);
    layout->addWidget(_progressBar);
    onTransferProgress(transfer ? transfer->progress() : 0.0f);
}

void KestTransferInspectorWindow::onTransferProgress(float progress)
{
    _progressBar->setValue(qBound(0, int(progress * ProgressSteps), ProgressSteps));
}

} // namespace Skylet
