/*
 * Hands out the application's long-lived objects from file-level pointers, where null means not
 * built yet or already destroyed. One helper builds an object, a second also loads it, and
 * destroy() undoes the work of either. The application object is different: it is registered from
 * outside, must be there before it is asked for, and is neither deleted nor cleared by
 * destroyAll(). No lock guards the pointers, so two threads must not make a first request at the
 * same time.
 */
#include "TheCreator.h"

#include "desktop/AboutWindow.h"
#include "DatabaseManager.h"
#include "HostsModel.h"
#include "PasswordsModel.h"
#include "desktop/PreferencesWindow.h"
#include "Settings.h"
#include "app/SkyletApplication.h"
#include "desktop/TransfersWindow.h"
#include "transfers/TransferManager.h"
#include "Utils.h"

#include <ux/Logger.h>

#include <cstdio>
#include <cstdlib>

namespace Skylet {

namespace {

SkyletApplication* g_application = nullptr;
Utils* g_utils = nullptr;
DatabaseManager* g_databaseManager = nullptr;
Settings* g_settings = nullptr;
TransferManager* g_transferManager = nullptr;
TransfersWindow* g_transfersWindow = nullptr;
PreferencesWindow* g_preferencesWindow = nullptr;
AboutWindow* g_aboutWindow = nullptr;
HostsModel* g_hostsModel = nullptr;
PasswordsModel* g_passwordsModel = nullptr;

// The pointer is assigned only after the constructor has returned. A constructor that asked for
// its own service would still find null here and start building a second object.
template <typename T>
T* created(T*& pointer)
{
    if (!pointer)
        pointer = new T();
    return pointer;
}

// The pointer is stored before the load, so a request from inside the load finds the object.
template <typename T>
T* createdAndLoaded(T*& pointer)
{
    if (!pointer) {
        pointer = new T();
        pointer->load();
    }
    return pointer;
}

// Clears the pointer before deleting, so a destructor that asks for the service does not get
// the half-destroyed object.
template <typename T>
void destroy(T*& pointer)
{
    T* object = pointer;
    pointer = nullptr;
    delete object;
}

} // namespace

void TheCreator::setApplication(SkyletApplication* application)
{
    g_application = application;
}

SkyletApplication* TheCreator::application()
{
    if (!g_application) {
        // An explicit end rather than an assertion, which a release build would drop.
        const QString message = QStringLiteral(
            "TheCreator::application() - \"_application != NULL\" failed: no application "
            "object is registered.  Quitting.");
        Ux::Core::Logger::instance()->fatal(message);
        std::fprintf(stderr, "Fatal: %s\n", qPrintable(message));
        // The process ends here, so callers can use the returned pointer without a null check.
        std::exit(EXIT_FAILURE);
    }
    return g_application;
}

Utils* TheCreator::utils()
{
    return created(g_utils);
}

DatabaseManager* TheCreator::databaseManager()
{
    return created(g_databaseManager);
}

Settings* TheCreator::settings()
{
    return createdAndLoaded(g_settings);
}

TransferManager* TheCreator::transferManager()
{
    return created(g_transferManager);
}

TransfersWindow* TheCreator::transfersWindow()
{
    return created(g_transfersWindow);
}

PreferencesWindow* TheCreator::preferencesWindow()
{
    return created(g_preferencesWindow);
}

AboutWindow* TheCreator::aboutWindow()
{
    return created(g_aboutWindow);
}

HostsModel* TheCreator::hostsModel()
{
    return createdAndLoaded(g_hostsModel);
}

PasswordsModel* TheCreator::passwordsModel()
{
    return createdAndLoaded(g_passwordsModel);
}

void TheCreator::destroyAll()
{
    // A service that was never requested is still null, and deleting null does nothing. The order
    // matters to the destructors: one that asks for a service already destroyed above it gets a
    // newly created object.
    destroy(g_utils);
    destroy(g_transferManager);
    destroy(g_databaseManager);
    destroy(g_settings);
    destroy(g_transfersWindow);
    destroy(g_preferencesWindow);
    destroy(g_aboutWindow);
    destroy(g_hostsModel);
    destroy(g_passwordsModel);
}

} // namespace Skylet
