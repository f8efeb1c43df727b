// The list's answers to a transfer that needs the user after admission: the login window, the
// engine's requests for credentials and a passphrase, a refused login and the early credential
// test of a queued transfer.
//
// The login window runs a nested event loop in which the page may stop or remove the transfer,
// or the transfer may be deleted: after it returns, such a transfer is left alone.

#include "TransferManager.h"

#include "services/PasswordsModel.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <kest/KestTransfer.h>
#include <transfer/TransferManager.h>
#include <ux/Logger.h>

#include <QAuthenticator>

namespace Skylet {

using Bren::Kest::KestTransfer;

namespace {

// The engine URL's auth parameter that forbids a login window.
constexpr int UrlAuthNo = 1;

KestTransfer* engineOf(const QPointer<Transfer>& transfer)
{
    return transfer && transfer->fileTransfer() ? transfer->fileTransfer()->kesttransfer()
                                                : nullptr;
}

// Whether the transfer is still the list's to act on once a prompt returns: it has its engine,
// and the page has neither stopped nor removed it meanwhile.
bool isFollowed(const QPointer<Transfer>& transfer)
{
    if (!engineOf(transfer))
        return false;
    const int state = transfer->state();
    return state != Transfer::Stopped && state != Transfer::Removed
        && state != Transfer::Stopping;
}

bool mayShowLogin(const QPointer<Transfer>& transfer)
{
    return transfer->allowDialogs() && engineOf(transfer)->urlAuthParam() != UrlAuthNo;
}

void setMessage(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

bool hasUserAndPassword(const Password& credentials)
{
    return !credentials.user().isEmpty() && !credentials.password(false).isEmpty();
}

} // namespace

bool TransferManager::promptForCredentials(QPointer<Transfer> transfer, QString* error)
{
    Ux::Core::debug(QStringLiteral("TransferManager::promptForCredentials()"));
    if (!transfer) {
        setMessage(error, tr("Transfer is Null."));
        return false;
    }
    if (!transfer->canRetryCredAttempt()) {
        setMessage(error, tr("Max authentication attempts reached."));
        transfer->resetCredAttempts();
        return false;
    }
    const Password held = transfer->credentials();
    QString user = held.user();
    QString password = held.password(true);
    bool remember = false;
    const bool accepted =
        TheCreator::utils()->promptForAuthentication(transfer->host(), &user, &password, &remember);
    if (!transfer) {
        setMessage(error, tr("Transfer is Null."));
        return false;
    }
    if (!accepted) {
        const QString message = tr("User canceled authentication stage.");
        setMessage(error, message);
        Ux::Core::debug(QStringLiteral("TransferManager::prompForCredentials() %1").arg(message));
        transfer->resetCredAttempts();
        return false;
    }
    Password typed;
    typed.setHost(transfer->host());
    typed.setUser(user);
    typed.setPassword(password, false);
    Ux::Core::debug(QStringLiteral("TransferManager::prompForCredentials() user %1").arg(user));
    if (remember)
        transfer->setStoreCredentials(true);
    // As typed: the engine must get exactly this text, not the unscramble of its stored form.
    transfer->setCredentials(typed, password);
    transfer->incrementCredAttempt();
    return true;
}

void TransferManager::connectPrompts(QPointer<Transfer> transfer)
{
    if (!transfer)
        return;
    // Direct: the passphrase must be set before the engine goes on from where it asked.
    connect(transfer, &Transfer::passphraseRequired, this, &TransferManager::onPassphraseRequired,
            Qt::DirectConnection);
    connect(transfer, &Transfer::authenticationRequired, this,
            &TransferManager::onAuthenticationRequired);
    connect(transfer, &Transfer::authenticationFailure, this,
            &TransferManager::onAuthenticationFailure);
    connect(transfer, &Transfer::testCredentialsResult, this,
            &TransferManager::onTestCredentialsfinished);
}

void TransferManager::testQueuedCredentials(QPointer<Transfer> transfer, int arrivedState)
{
    KestTransfer* kest = engineOf(transfer);
    if (!kest)
        return;
    const bool fresh = arrivedState == Transfer::Unconnected
                    || arrivedState == Transfer::Initiating || arrivedState == Transfer::Failed;
    if (fresh && transfer->state() == Transfer::Queued && !kest->isPublicKeyAuth()
        && !kest->httpFallback())
        transfer->testCredentials();
}

void TransferManager::onAuthenticationRequired(QString hostname, quint16 port,
                                               QAuthenticator* authenticator)
{
    Q_UNUSED(hostname);
    Q_UNUSED(port);
    Ux::Core::debug(QStringLiteral("TransferManager::onAuthenticationRequired()"));
    QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    KestTransfer* kest = engineOf(transfer);
    if (!kest) {
        Ux::Core::error(QStringLiteral("Transfer is Null!"));
        return;
    }
    const Password saved = TheCreator::passwordsModel()->find(
        transfer->host(), authenticator ? authenticator->user() : QString());
    const bool hasSaved = !saved.user().isEmpty();
    bool countsAttempt = false;
    if (!hasSaved || kest->needsCredentials()) {
        if (mayShowLogin(transfer)) {
            QString message;
            Ux::Core::debug(QStringLiteral("Initiating authentication prompt attempts."));
            if (!kest->isPublicKeyAuth()) {
                const bool accepted = promptForCredentials(transfer, &message);
                if (!isFollowed(transfer))
                    return;
                if (!accepted) {
                    Ux::Core::info(QStringLiteral("All authentication attempts failed."));
                    transfer->fail(Transfer::AUTHENTICATION_ERROR, message);
                    if (transfer)
                        transfer->resetCredAttempts();
                    return;
                }
                Ux::Core::info(QStringLiteral("Authentication succeeded."));
            }
        } else {
            Ux::Core::debug(QStringLiteral("Allow dialogs is false for transfer.  Can not prompt."));
            // Without a window nothing changes between attempts: a wrong saved password would
            // be offered again at every request.
            if (!transfer->canRetryCredAttempt()) {
                transfer->fail(Transfer::AUTHENTICATION_ERROR,
                               tr("Max authentication attempts reached."));
                if (transfer)
                    transfer->resetCredAttempts();
                return;
            }
            countsAttempt = true;
        }
    }
    const Password own = transfer->credentials();
    if (!hasUserAndPassword(own) && !hasSaved) {
        Ux::Core::error(QStringLiteral("Credentials not set."));
        transfer->fail(Transfer::AUTHENTICATION_ERROR, tr("Authentication failure."));
        return;
    }
    if (countsAttempt)
        transfer->incrementCredAttempt();
    transfer->proceedWithCredentials(hasUserAndPassword(own) ? own : saved);
}

void TransferManager::onAuthenticationFailure()
{
    Ux::Core::debug(QStringLiteral("TransferManager::onAuthenticationFailure()"));
    QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    KestTransfer* kest = engineOf(transfer);
    if (!kest)
        return;
    // Dropping the password makes the engine ask again, which opens the next login window.
    if (mayShowLogin(transfer) && !kest->isPublicKeyAuth())
        transfer->proceedWithoutCredentials();
    else
        transfer->fail(Transfer::AUTHENTICATION_ERROR, tr("Authentication failure."));
}

void TransferManager::onPassphraseRequired(bool skippable)
{
    Q_UNUSED(skippable);
    Ux::Core::trace(QStringLiteral("TransferManager::onPassphraseRequired()"));
    QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    if (!transfer || !transfer->allowDialogs())
        return;
    // Admission asked for the upload's passphrase already; a download goes on without one.
    transfer->proceedWithPassphrase(transfer->isUpload() ? transfer->passphrase() : QString());
}

void TransferManager::onTestCredentialsfinished(bool success)
{
    QPointer<Transfer> transfer = qobject_cast<Transfer*>(sender());
    if (!engineOf(transfer))
        return;
    if (success) {
        Ux::Core::debug(QStringLiteral("TransferManager::onTestCredentialsfinished(true)"));
        transfer->resetCredAttempts();
        requeueAfterTest(transfer);
        return;
    }
    Ux::Core::debug(QStringLiteral("TransferManager::onTestCredentialsfinished(false)"));
    QString message = tr("Authentication failed.");
    transfer->fail(Transfer::AUTHENTICATION_ERROR, message);
    if (!transfer)
        return;
    // The failure took the transfer out of the framework's queue.
    if (!_refusedTests.contains(transfer))
        _refusedTests.append(transfer);
    if (!mayShowLogin(transfer)) {
        Ux::Core::debug(QStringLiteral("TransferManager::onTestCredentialsfinished() - testing "
                                       "credentials for queued transfer failed to athenticate."));
        return;
    }
    Ux::Core::debug(QStringLiteral("TransferManager::onTestCredentialsfinished()"));
    const bool accepted = promptForCredentials(transfer, &message);
    // Stopped, removed or resumed by the page meanwhile: its own run decides now.
    if (!engineOf(transfer) || transfer->state() != Transfer::Failed)
        return;
    if (accepted)
        transfer->testCredentials();
    else
        Ux::Core::error(QStringLiteral("TransferManager::onTestCredentialsfinished() - ")
                        + message);
}

void TransferManager::requeueAfterTest(QPointer<Transfer> transfer)
{
    _refusedTests.removeAll(QPointer<Transfer>());
    if (!_refusedTests.removeAll(transfer)) {
        transfer->setState(Transfer::Queued, true);
        return;
    }
    // Back into the framework's queue, which may also start it at once.
    Brenmar::Transfer::TransferManager* framework = Brenmar::Transfer::TransferManager::instance();
    framework->remove(transfer);
    framework->add(transfer);
}

} // namespace Skylet
