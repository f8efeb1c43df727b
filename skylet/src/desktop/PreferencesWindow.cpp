#include "PreferencesWindow.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

namespace Skylet {

PreferencesWindow::PreferencesWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowIcon(TheCreator::application()->icon());
}

void PreferencesWindow::display()
{
    show();
    TheCreator::utils()->SetForegroundWindowInternal(winId());
    activateWindow();
    raise();
}

} // namespace Skylet
