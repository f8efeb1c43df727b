#include "app/QuitSignalNotifier.h"
#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <ux/Logger.h>

#include <memory>

int main(int argc, char** argv)
{
    const bool withoutDisplay = Skylet::SkyletApplication::chooseOffscreenWithoutDisplay();
    auto* application = new Skylet::SkyletApplication(argc, argv);
    Skylet::TheCreator::setApplication(application);
    if (withoutDisplay) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("No display is reachable; running without windows."));
    }
    auto quitSignals = std::make_unique<Skylet::QuitSignalNotifier>();
    if (application->isRunning()) {
        Ux::Core::info(QStringLiteral("Another Skylet process is running.  Quitting."));
    } else {
        application->initialize();
        quitSignals->listen();
        QApplication::exec();
    }
    quitSignals.reset();
    delete application;
    return 0;
}
