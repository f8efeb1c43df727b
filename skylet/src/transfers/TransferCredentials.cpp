/*
 * Hands user names, passwords and the file passphrase to a transfer's engine and file transfer,
 * and sets a waiting transfer going again. New credentials end in the two-argument setCredentials,
 * which keeps _credentials (stored form) and _password (clear text) in step before it tells the
 * engine. The proceed methods then pass the same values to the file transfer, while
 * updateCredentials leaves the restart to resume. A credential test is a round trip:
 * testCredentials marks it Running, and onTestCredentialsResult settles it and saves what was
 * proved if storing was asked for.
 */
#include "Transfer.h"

#include "services/PasswordsModel.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/TransferPropertyMap.h"

#include <bren/PathHelpers.h>
#include <kest/KestTransfer.h>
#include <transfer/TransferManager.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

namespace Skylet {

namespace {

struct StateRefusal
{
    int state;
    const char* text;
};

// A credential update is refused in these states, tested in this order.
constexpr StateRefusal UpdateRefusals[] = {
    {Transfer::Finished, "Transfer has already finished."},
    {Transfer::Stopping, "Transfer is stopping."},
    {Transfer::Removed, "Transfer has already been removed."},
    {Transfer::Initiating, "Transfer has already started."},
    {Transfer::Transferring, "Transfer has already started."},
};

// Returns false in every case, so that a caller can set the message and leave in one statement. A
// null error drops the text.
bool refuse(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

Password Transfer::credentials()
{
    return _credentials;
}

// When user and stored form match the transfer's own, the clear password at hand is returned and
// nothing is unscrambled; the host plays no part. Mind the flag: password(true) asks for clear
// text, whereas setPassword(x, true) says that x is scrambled already.
QString Transfer::clearPasswordOf(const Password& credentials) const
{
    if (credentials.user() == _credentials.user()
        && credentials.password(false) == _credentials.password(false))
        return _password;
    return credentials.password(true);
}

void Transfer::setCredentials(Password credentials)
{
    setCredentials(credentials, clearPasswordOf(credentials));
}

// An empty host keeps the present one, but user and password are overwritten even by empty values.
// A caller that wants to change one of them has to pass the other along.
void Transfer::setCredentials(Password credentials, const QString& clearPassword)
{
    if (!checkValid())
        return;
    // A page may pass its host as a URL prefix.
    QString host = Bren::Core::truncateAtNul(credentials.host()).toLower();
    host.remove(QStringLiteral("http://"));
    host.remove(QStringLiteral("https://"));
    if (!host.isEmpty()) {
        Ux::Core::debug(QStringLiteral("Transfer::setCredentials() - setting host %1")
                            .arg(Ux::Net::Http::escapeForLog(host)));
        _fileTransfer->setHost(host);
        _credentials.setHost(host);
    }
    const QString user = Bren::Core::truncateAtNul(credentials.user());
    Ux::Core::debug(QStringLiteral("Transfer::setCredentials() - setting user %1")
                        .arg(Ux::Net::Http::escapeForLog(user)));
    // The user first: the stored form is scrambled with the new name as key.
    _credentials.setUser(user);
    _credentials.setPassword(clearPassword, false);
    // A password that has no stored form (too long to scramble) is not used either.
    _password = _credentials.password(false).isEmpty() ? QString() : clearPassword;
    // The engine gets _password and not clearPassword, so that a password dropped above does not
    // reach it.
    engine()->setCredentials(user, _password);
}

// The attempt limit is not tested here, unlike in proceedWithoutCredentials; the count is just
// logged.
void Transfer::proceedWithCredentials(Password credentials)
{
    if (!checkValid())
        return;
    Ux::Core::debug(
        QStringLiteral("Transfer::proceedWithCredentials() attempt: %1").arg(_credAttempts));
    setCredentials(credentials);
    // Set ahead of the call, so that code which the call runs at once already finds the mark.
    _engineRestartPending = true;
    _fileTransfer->proceedWithCredentials(_credentials.user(), _password);
}

// The user stays and the password goes even when no attempt is left; the limit holds back only the
// restart. Storing is switched off first, so that storeProvedCredentials does not save the emptied
// password.
void Transfer::proceedWithoutCredentials()
{
    if (!checkValid())
        return;
    _storeCredentials = false;
    // The engine keeps the user and loses the password, so it asks when it needs one.
    Password userOnly;
    userOnly.setHost(host());
    userOnly.setUser(_credentials.user());
    setCredentials(userOnly);
    if (!canRetryCredAttempt())
        return;
    Ux::Core::debug(
        QStringLiteral("Transfer::proceedWithoutCredentials() attempt: %1").arg(_credAttempts));
    _engineRestartPending = true;
    _fileTransfer->proceedWithCredentials(_credentials.user(), QString());
}

// With a maximum of 3, counts of 0, 1 and 2 allow another attempt and 3 does not.
bool Transfer::canRetryCredAttempt()
{
    Ux::Core::debug(
        QStringLiteral("Transfer::canRetryCredAttempt() attempts: %1").arg(_credAttempts));
    return _credAttempts < _maxCredAttempts;
}

void Transfer::incrementCredAttempt()
{
    ++_credAttempts;
    Ux::Core::debug(
        QStringLiteral("Transfer::incrementCredAttempt() attempts: %1").arg(_credAttempts));
}

void Transfer::resetCredAttempts()
{
    _credAttempts = 0;
    Ux::Core::debug(
        QStringLiteral("Transfer::resetCredAttempts() attempts: %1").arg(_credAttempts));
}

// Both early ends report through fail(); they emit no testCredentialsResult here and leave
// _credentialTest as it was.
void Transfer::testCredentials()
{
    Ux::Core::debug(
        QStringLiteral("Transfer::testCredentials() - Transfer id: %1").arg(transferId()));
    // An invalid transfer has no host either, so it ends here.
    if (host().isEmpty()) {
        Ux::Core::debug(QStringLiteral("Test credentials will not proceed. Host is empty."));
        fail(AUTHENTICATION_ERROR, tr("Authentication failed.  Host is empty."));
        return;
    }
    if (_credentials.user().isEmpty()) {
        Ux::Core::debug(QStringLiteral("Test credentials will not proceed. User is empty."));
        fail(AUTHENTICATION_ERROR, tr("User is empty."));
        return;
    }
    // Marked before the engine is called: were the result to arrive during the call, marking
    // afterwards would leave a finished test as Running.
    _credentialTest = CredentialTest::Running;
    engine()->testCredentials();
}

// The mark is read and cleared before anything else, so that a listener of testCredentialsResult
// can start the next test without having its mark wiped. An abandoned test is swallowed: attempts
// are not reset, nothing is stored and no signal goes out.
void Transfer::onTestCredentialsResult(bool success)
{
    Ux::Core::debug(success ? QStringLiteral("Transfer::onTestCredentialsResult() - success")
                            : QStringLiteral("Transfer::onTestCredentialsResult() - failed"));
    const bool abandoned = _credentialTest == CredentialTest::Abandoned;
    _credentialTest = CredentialTest::None;
    if (abandoned) {
        Ux::Core::debug(QStringLiteral("Transfer::onTestCredentialsResult() - abandoned"));
        return;
    }
    if (success) {
        resetCredAttempts();
        storeProvedCredentials(false);
    }
    emit testCredentialsResult(success);
}

void Transfer::setStoreCredentials(bool store)
{
    _storeCredentials = store;
}

// With clearFlag the credentials are saved once, and further calls do nothing until the flag is
// set again.
void Transfer::storeProvedCredentials(bool clearFlag)
{
    if (!_storeCredentials)
        return;
    TheCreator::passwordsModel()->add(_credentials);
    if (clearFlag)
        _storeCredentials = false;
}

// Returns false with a text in error when refused. True means that resume() was called, not that
// the transfer runs, and error is then left untouched. States outside the table, such as Stopped
// or Failed, go through.
bool Transfer::updateCredentials(QVariantMap request, QString* error)
{
    if (!checkValid())
        return refuse(error, QStringLiteral("Internal transfer error."));
    for (const StateRefusal& refusal : UpdateRefusals) {
        if (_state == refusal.state)
            return refuse(error, QLatin1String(refusal.text));
    }
    // A number or a list where a text belongs, or the text "true" where a bool belongs, is not
    // taken.
    const Utils* utils = TheCreator::utils();
    bool usedDefault = false;
    const QString user =
        utils->value(request, TransferKeys::HOST_USER, QString(), &usedDefault);
    // A password without a user is ignored: such a request just resumes with the credentials in
    // place.
    if (!user.isEmpty()) {
        const bool scrambled =
            utils->value(request, TransferKeys::HOST_PASSWORD_IS_SCRAMBLED, false, &usedDefault);
        const QString password =
            utils->value(request, TransferKeys::HOST_PASSWORD, QString(), &usedDefault);
        // Tested before anything is set, so a refusal leaves the old credentials as they were. A
        // clear password of exactly MAX_PASSWORD_LENGTH passes.
        if (!scrambled && password.size() > MAX_PASSWORD_LENGTH)
            return refuse(error, QStringLiteral("Password is too long.  Maximum is %1")
                                     .arg(MAX_PASSWORD_LENGTH));
        // No host: the transfer's own stays.
        Password given;
        given.setUser(user);
        if (scrambled) {
            // The one-argument overload turns this back into clear text through clearPasswordOf.
            // The user has to be in place by then, because the name is the key.
            given.setPassword(password, true);
            setCredentials(given);
        } else {
            setCredentials(given, password);
        }
    }
    resume();
    return true;
}

void Transfer::resume()
{
    // Stopped and Failed are not in this test, so such transfers can run again.
    if (!checkValid() || _state == Finished || _state == Transferring || _state == Removed)
        return;
    // A transfer outside the framework (restored as stopped) joins it, so that it queues under
    // the limit, is retried and reports its end like any other.
    if (_manager)
        _manager->transferAsksToRun(this);
    else
        Brenmar::Transfer::TransferManager::instance()->add(this);
}

QString Transfer::passphrase()
{
    return checkValid() ? engine()->filePassphrase() : QStringLiteral("");
}

void Transfer::setPassphrase(QString passphrase)
{
    if (checkValid())
        engine()->setFilePassphrase(passphrase);
}

// Pairs with setScrambledPassphrase: both have to give Password the same second argument, or what
// is scrambled here could not be read back there.
QString Transfer::scrambledPassphrase()
{
    return Password::scramble(passphrase(), QString());
}

void Transfer::setScrambledPassphrase(QString scrambled)
{
    setPassphrase(Password::unscramble(scrambled, QString()));
}

// The engine is given the passphrase before the file transfer goes on, so that it is in place when
// work continues. Unlike the credential methods, this one sets no restart mark and looks at no
// attempt count.
void Transfer::proceedWithPassphrase(const QString& passphrase)
{
    if (!checkValid())
        return;
    setPassphrase(passphrase);
    _fileTransfer->proceedWithPassphrase(passphrase);
}

void Transfer::requirePassphrase()
{
    if (checkValid())
        _fileTransfer->requirePassphrase();
}

} // namespace Skylet
