#pragma once

#include "services/ModelsImportDelegate.h"

#include <QApplication>
#include <QIcon>

namespace Skylet {

// The application object. Its construction names the application, which selects the per-user
// Qt settings store and the log folder, sends the log to the rotating log file, and registers
// the stored value types and the receiver of the settings import before any service reads a
// blob; its destruction releases the services in their fixed order.
class SkyletApplication : public QApplication
{
    Q_OBJECT

public:
    static const QString ICON_RESOURCE;

    SkyletApplication(int& argc, char** argv);
    ~SkyletApplication() override;

    QIcon icon() const;

    // The per-user data folder of the database; the transfers' work folders lie under its
    // "filelists" folder.
    QString appDataDir() const;
    // The log folder, also the engine's.
    QString logDir() const;

private:
    ModelsImportDelegate _importDelegate;
};

} // namespace Skylet
