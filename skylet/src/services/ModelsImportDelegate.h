#pragma once

#include "ISettingsImportDelegate.h"

namespace Skylet {

// Hands what the import of the older settings store finds to the models that own it: saved
// passwords, trusted and restricted hosts, content-protection hosts.
class ModelsImportDelegate : public ISettingsImportDelegate
{
public:
    void importPassword(const QString& host, const QString& realm, const QString& user,
                        const QString& scrambledPassword) override;
    void importHost(const QString& host, int access) override;
    void importContentProtectionHost(const QString& host) override;
};

} // namespace Skylet
