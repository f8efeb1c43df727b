#pragma once

#include <QWidget>

namespace Skylet {

// The top-level window of the transfers; the prompts raise it and parent their dialogs to it.
class TransfersWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TransfersWindow(QWidget* parent = nullptr);

    // Unless raiseOnly, shows the window and clears its minimized state; in every case brings
    // it to the front. A hidden window stays hidden when raiseOnly is set.
    void Display(bool raiseOnly);
    void hide();
};

} // namespace Skylet
