/*
 * Hands each imported entry to the add method of the model that keeps it, after packing a
 * credential's four texts into one Password value.
 */
#include "ModelsImportDelegate.h"

#include "ContentProtectionHostsModel.h"
#include "HostsModel.h"
#include "PasswordsModel.h"
#include "TheCreator.h"

namespace Skylet {

void ModelsImportDelegate::importPassword(const QString& host, const QString& realm,
                                          const QString& user, const QString& scrambledPassword)
{
    Password password;
    password.setHost(host);
    password.setRealm(realm);
    password.setUser(user);
    // The flag keeps the text as given; scrambling it again would make the stored password
    // unreadable.
    password.setPassword(scrambledPassword, true);
    TheCreator::passwordsModel()->add(password);
}

void ModelsImportDelegate::importHost(const QString& host, int access)
{
    TheCreator::hostsModel()->add(host, access);
}

void ModelsImportDelegate::importContentProtectionHost(const QString& host)
{
    ContentProtectionHostsModel::instance()->add(host);
}

} // namespace Skylet
