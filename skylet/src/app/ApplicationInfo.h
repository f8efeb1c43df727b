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
    // The maker's internet domain, also the root of the names of its XML formats.
    static constexpr char MAKER_DOMAIN[] = "brenmar.com";

    // Sets the organisation and application names on the running QCoreApplication.
    static void applyNames();

    // $HOME/.brenmar/skylet, created (0700) with any missing parents; the home folder itself
    // when the folder can neither be found nor created.
    static QString appDataDir();

    // The per-user application-data folder, which holds the log and run folders; appDataDir()
    // when the system names none, so that they never land in the system's /var. Not created.
    static QString applicationDataFolder();
    // The log folder, applicationDataFolder() + "/var/log". Not created here.
    static QString logDir();
    // logDir() + "/brenmar-skylet.log", the fixed name of the rotating log.
    static QString logFile();
    // "<executable's folder>/../product-info.mf", the release-version file of the install tree.
    static QString productInfoFile();

    // Sends the logger's lines to logFile() from now on, at threshold Info: creates the log
    // folder (0700) when missing, starts the log writer on the file and installs the file
    // appender. Nothing of this reports failure; the writer is started once per process.
    static void installFileLog();
};

} // namespace Skylet
