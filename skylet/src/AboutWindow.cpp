/*
 * Takes the window's icon from the application object, which must already exist.
 */
#include "AboutWindow.h"

#include "SkyletApplication.h"
#include "TheCreator.h"

namespace Skylet {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent)
{
    setWindowIcon(TheCreator::application()->icon());
}

} // namespace Skylet
