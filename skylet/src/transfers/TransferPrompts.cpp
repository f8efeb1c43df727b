#include "TransferManager.h"

namespace Skylet {

bool TransferManager::promptForCredentials(QPointer<Transfer>, QString*)
{
    return false;
}

void TransferManager::onAuthenticationRequired(QString, quint16, QAuthenticator*) {}

void TransferManager::onAuthenticationFailure() {}

void TransferManager::onPassphraseRequired(bool) {}

void TransferManager::onTestCredentialsfinished(bool) {}

} // namespace Skylet
