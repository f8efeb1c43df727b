#include "TheCreator.h"

#include "DatabaseManager.h"
#include "Settings.h"

namespace Skylet {

namespace {
DatabaseManager* g_databaseManager = nullptr;
Settings* g_settings = nullptr;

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

DatabaseManager* TheCreator::databaseManager()
{
    if (!g_databaseManager)
        g_databaseManager = new DatabaseManager();
    return g_databaseManager;
}

Settings* TheCreator::settings()
{
    if (!g_settings) {
        g_settings = new Settings();
        g_settings->load();
    }
    return g_settings;
}

void TheCreator::destroyAll()
{
    destroy(g_databaseManager);
    destroy(g_settings);
}

} // namespace Skylet
