#include "AboutWindow.h"

#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

namespace Skylet {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent)
{
    setWindowIcon(TheCreator::application()->icon());
}

} // namespace Skylet
