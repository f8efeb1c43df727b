#pragma once

#include <QString>

namespace Skylet {

// Receives the entries of the older settings store that other models own (saved passwords,
// trusted and restricted hosts, content-protection hosts) during the one-time import; each
// model stores what it is given at once.
class ISettingsImportDelegate
{
public:
    virtual ~ISettingsImportDelegate() = default;

    // The password is taken over in its stored, scrambled form.
    virtual void importPassword(const QString& host, const QString& realm, const QString& user,
                                const QString& scrambledPassword) = 0;
    // access: 1 trusted, 0 restricted.
    virtual void importHost(const QString& host, int access) = 0;
    virtual void importContentProtectionHost(const QString& host) = 0;
};

} // namespace Skylet
