#pragma once

namespace Skylet {

class AboutWindow;
class DatabaseManager;
class HostsModel;
class PasswordsModel;
class PreferencesWindow;
class Settings;
class SkyletApplication;
class TransferManager;
class TransfersWindow;
class Utils;

// The one place where the application's long-lived services are created on first request,
// found, and destroyed at shut-down in a fixed order.
class TheCreator
{
public:
    // Not owned; main registers the application object right after constructing it.
    static void setApplication(SkyletApplication* application);
    // Ends the process with a Fatal line when no application object is registered.
    static SkyletApplication* application();
    static Utils* utils();
    static DatabaseManager* databaseManager();
    // Created and then loaded; the pointer is set before the load, so code reached from the
    // load that asks again gets the object being loaded. The same holds for the two models.
    static Settings* settings();
    // The transfer list; it reads the settings when it is created.
    static TransferManager* transferManager();
    static TransfersWindow* transfersWindow();
    static PreferencesWindow* preferencesWindow();
    static AboutWindow* aboutWindow();
    static HostsModel* hostsModel();
    static PasswordsModel* passwordsModel();

    // Deletes the services in this order: utilities, transfer list, database, settings,
    // transfers window, preferences window, about window, hosts model, passwords model. The
    // application pointer stays.
    static void destroyAll();

private:
    TheCreator() = delete;
};

} // namespace Skylet
