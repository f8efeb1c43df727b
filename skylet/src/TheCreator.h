#pragma once

namespace Skylet {

class DatabaseManager;
class Settings;

// The one place where the application's long-lived services are created on first request,
// found, and destroyed at shut-down in a fixed order.
class TheCreator
{
public:
    static DatabaseManager* databaseManager();
    // Created and then loaded; the pointer is set before the load, so code reached from the
    // load that asks again gets the object being loaded.
    static Settings* settings();

    static void destroyAll();

private:
    TheCreator() = delete;
};

} // namespace Skylet
