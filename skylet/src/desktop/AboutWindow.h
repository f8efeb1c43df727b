#pragma once

#include "ui_AboutWindow.h"

#include <QWidget>

namespace Skylet {

// The about window: the application icon, the product name and the internal and release
// versions of the running agent. Closing it only hides it.
class AboutWindow : public QWidget, private Ui::AboutWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // Shows the window without raising or activating it: one already on screen keeps its place
    // in the stacking order, and its stay-on-top hint keeps it above normal windows.
    void display();
    // The title and the two version lines in the current language.
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;
};

} // namespace Skylet
