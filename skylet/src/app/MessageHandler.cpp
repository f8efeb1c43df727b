/*
 * Passes each Qt message to the logger method chosen by its type, and ends the process after a
 * fatal one.
 */
#include "app/MessageHandler.h"

#include <ux/Logger.h>

#include <QString>

#include <cstdlib>

namespace Skylet {

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    Ux::Core::Logger* logger = Ux::Core::Logger::instance();
    switch (type) {
    case QtDebugMsg:
        logger->debug(message);
        return;
    case QtWarningMsg:
        logger->warning(message);
        return;
    case QtCriticalMsg:
        logger->fatal(message);
        return;
    case QtFatalMsg:
        logger->fatal(message);
        // Comes after the logging because abort() never returns.
        std::abort();
    default:
        // QtInfoMsg has no case of its own and lands here.
        logger->info(message);
        return;
    }
}

} // namespace Skylet
