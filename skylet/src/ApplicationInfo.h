#pragma once

#include <QString>

namespace Skylet {

// What the application object contributes to the services below it: its names, which select
// the per-user Qt settings store and the application-data folder, and the folder of the
// database. The application object applies the names at construction, before any service runs.
class ApplicationInfo
{
public:
    static const QString ORGANIZATION_NAME;
    static const QString APPLICATION_NAME;

    // Sets the organisation and application names on the running QCoreApplication.
    static void applyNames();

    // $HOME/.brenmar/skylet, created (0700) with any missing parents; the home folder itself
    // when the folder can neither be found nor created.
    static QString appDataDir();
};

} // namespace Skylet
