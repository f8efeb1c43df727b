#pragma once

#include "ui_TransfersWindow.h"

#include <QWidget>

namespace Skylet {

class TransferStatusWidgetContainer;

// The agent's main window: the list of all transfers above a Preferences and a "Clear List"
// button. The prompts raise it and parent their dialogs to it; closing it only hides it, so its
// rows live until the agent ends.
class TransfersWindow : public QWidget, private Ui::TransfersWindow
{
    Q_OBJECT

public:
    explicit TransfersWindow(QWidget* parent = nullptr);

    // Unless raiseOnly, shows the window and clears its minimized state; in every case brings
    // it to the front. A hidden window stays hidden when raiseOnly is set.
    void Display(bool raiseOnly);

public Q_SLOTS:
    void onCleanUpBtnClicked();
    void onPrefsBtnClicked();
    // Hides the window with any of its menus that is open.
    void hide();

protected:
    void changeEvent(QEvent* event) override;

private:
    TransferStatusWidgetContainer* _transfersList;
};

} // namespace Skylet
