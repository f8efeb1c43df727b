#include "app/QuitSignalNotifier.h"
#include "app/SkyletApplication.h"
#include "services/TheCreator.h"

#include <ux/Logger.h>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    // Before anything else: a quit signal during the start-up then waits for the event loop
    // instead of ending the process, and the loop ends through the normal quit.
    auto quitSignals = std::make_unique<Skylet::QuitSignalNotifier>();
    const bool withoutDisplay = Skylet::SkyletApplication::chooseOffscreenWithoutDisplay();
    auto* application = new Skylet::SkyletApplication(argc, argv);
    Skylet::TheCreator::setApplication(application);
    if (withoutDisplay) {
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("No display is reachable; running without windows."));
    }
    int exitCode = EXIT_SUCCESS;
    if (application->isRunning()) {
        Ux::Core::info(QStringLiteral("Another Skylet process is running.  Quitting."));
    } else {
        if (!application->initialize())
            exitCode = EXIT_FAILURE;
        quitSignals->listen();
        QApplication::exec();
    }
    quitSignals.reset();
    delete application;
    return exitCode;
}
