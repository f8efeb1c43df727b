#pragma once

#include <QMainWindow>

namespace Skylet {

// The preferences window; the prompts bring it up when it is the parent of their dialog.
class PreferencesWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    // Shows the window and brings it to the front.
    void display();
};

} // namespace Skylet
