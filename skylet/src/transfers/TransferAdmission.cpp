// Admission of a new transfer up to its recording (download folder, credentials, passphrase,
// time added), giving a transfer up, and the check of a requesting web host.
//
// Every prompt here runs a nested event loop in which pages, engines and other admissions go
// on; the transfer is looked at again after each one before anything else is done with it.

#include "TransferManager.h"

#include "desktop/TransfersWindow.h"
#include "services/ContentProtectionHostsModel.h"
#include "services/HostsModel.h"
#include "services/PasswordsModel.h"
#include "services/PrivateFiles.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"

#include <bren/PathHelpers.h>
#include <kest/KestTransfer.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

#include <QDateTime>
#include <QFileInfo>

namespace Skylet {

using Bren::Kest::KestTransfer;
namespace Code = Ux::Net::Http::StatusCode;

namespace {

// How admission or host approval answers a request it refuses. A transfer that is still there
// is given up; one that vanished during a prompt cannot be.
struct Refusal
{
    quint16 code;
    const char* message;
    bool givesUp;
};

constexpr Refusal FolderCancelled{Code::ExpectationFailed, "User cancelled choose folder dialog.",
                                  true};
constexpr Refusal NoTokenUser{Code::NonAuthoritativeInformation,
                              "No user specified for token authentication.", true};
constexpr Refusal NoToken{Code::NonAuthoritativeInformation,
                          "No token specified for authentication=token request.", true};
constexpr Refusal NoCredentials{Code::NonAuthoritativeInformation, "No credentials provided.",
                                true};
constexpr Refusal LoginCancelled{Code::NonAuthoritativeInformation,
                                 "User cancelled authentication prompt.", true};
constexpr Refusal PassphraseCancelled{Code::EncryptionAtRestPassphraseRequired,
                                      "User cancelled Passphrase stage.", true};
constexpr Refusal PassphraseRequired{Code::EncryptionAtRestPassphraseRequired,
                                     "Passphrase is required for this host.", true};
constexpr Refusal TransferGone{Code::InternalServerError, "Internal transfer error.", false};
constexpr Refusal HostEmpty{Code::BadRequest, "Host is empty.", false};
constexpr Refusal HostDenied{Code::Unauthorized, "User denied transfers from this host.", false};
// A page may retry once the user has answered the question that is open.
constexpr Refusal QuestionOpen{Code::Forbidden,
                               "Request not allowed when a question is open in Brenmar Skylet.",
                               true};

// Questions asked for a request are never stacked: while one is open, a request that would need
// another is refused at once. Otherwise a page could open window after window, each holding its
// connection in a nested event loop until the user has answered all of them in order.
class RequestQuestion
{
public:
    RequestQuestion() { ++_open; }
    ~RequestQuestion() { --_open; }
    RequestQuestion(const RequestQuestion&) = delete;
    RequestQuestion& operator=(const RequestQuestion&) = delete;

    static bool isOpen() { return _open > 0; }

private:
    static inline int _open = 0;
};

// The answers of the host-access window and the access values of the host list.
constexpr int HostAllowed = 0;
constexpr int TrustedAccess = 1;
constexpr int RestrictedAccess = 0;

// The engine URL's auth parameter.
constexpr int UrlAuthYes = 0;
constexpr int UrlAuthNotGiven = 2;

// A transfer whose api version reads as at least this came through the JSON API.
constexpr int FirstApiVersion = 2;

bool refuse(const Refusal& refusal, quint16* code, QString* error)
{
    if (code)
        *code = refusal.code;
    if (error)
        *error = QLatin1String(refusal.message);
    return false;
}

bool pass(quint16* code)
{
    if (code)
        *code = Code::Ok;
    return true;
}

// Null when a prompt's nested event loop took the transfer or its engine away.
KestTransfer* engineOf(const QPointer<Transfer>& transfer)
{
    return transfer && transfer->fileTransfer() ? transfer->fileTransfer()->kesttransfer()
                                                : nullptr;
}

QString flag(bool value)
{
    return QString::number(int(value));
}

// The default is the desktop folder, which a fresh or headless account does not have.
QString defaultDownloadsFolder()
{
    const QString folder = Settings::downloadsDefaultDir();
    if (!folder.isEmpty() && !QFileInfo::exists(folder) && !makePrivatePath(folder))
        Ux::Core::error(QStringLiteral("Could not create the downloads folder %1").arg(folder));
    return folder;
}

// Step 3: a download with a relative destination lands under the downloads folder.
const Refusal* settleDownloadFolder(const QPointer<Transfer>& transfer)
{
    KestTransfer* kest = engineOf(transfer);
    const bool absolute = transfer->useAbsoluteDestinationPath();
    const bool download = transfer->isDownload();
    Ux::Core::debug(QStringLiteral("TransferManager::add - use_absolute_destination_path %1, "
                                   "destination_root %2, isDownload %3")
                        .arg(flag(absolute), kest->destinationRoot(), flag(download)));
    if (absolute || !download)
        return nullptr;
    QString folder;
    if (Settings::downloadsPromptForDir()) {
        if (RequestQuestion::isOpen())
            return &QuestionOpen;
        const RequestQuestion asking;
        folder = TheCreator::utils()->chooseFolder(Settings::downloadsLastSavedDir(),
                                                   TheCreator::transfersWindow());
        kest = engineOf(transfer);
        if (!kest)
            return &TransferGone;
        if (folder.isEmpty()) {
            Ux::Core::info(QStringLiteral("Choose folder dialog was cancelled.  Transfer %1, will "
                                          "not proceed.")
                               .arg(transfer->title()));
            return &FolderCancelled;
        }
        Settings::setDownloadsLastSavedDir(folder);
    } else {
        folder = defaultDownloadsFolder();
    }
    kest->setDestinationRoot(Bren::Core::joinPath(folder, kest->destinationRoot()));
    return nullptr;
}

// What step 4 does with the transfer's credentials.
enum class Login { AsGiven, Saved, Prompt, Refused };

const QString UsingSaved = QStringLiteral(
    "No password given, but we have cached credentials, using cached credentials.");

Login apiRequestLogin(const QPointer<Transfer>& transfer, bool hasSaved, const Refusal** refusal)
{
    Ux::Core::info(QStringLiteral("Transfer request is not from kest URL."));
    KestTransfer* kest = engineOf(transfer);
    const Password own = transfer->credentials();
    if (kest->isPublicKeyAuth()) {
        Ux::Core::debug(QStringLiteral("Transfer is token auth."));
        if (own.user().isEmpty()) {
            Ux::Core::error(
                QStringLiteral("No user provided for token auth. Transfer will not proceed."));
            *refusal = &NoTokenUser;
            return Login::Refused;
        }
        if (kest->token().isEmpty()) {
            Ux::Core::error(
                QStringLiteral("No token provided for token auth. Transfer will not proceed."));
            *refusal = &NoToken;
            return Login::Refused;
        }
        return Login::AsGiven;
    }
    Ux::Core::debug(QStringLiteral("Transfer is password auth."));
    const bool noPassword = own.password(false).isEmpty();
    if (transfer->allowDialogs()) {
        Ux::Core::debug(QStringLiteral("Allow dialogs = true."));
        if (hasSaved && noPassword) {
            Ux::Core::debug(UsingSaved);
            return Login::Saved;
        }
        if (noPassword) {
            Ux::Core::debug(QStringLiteral("No user provided.  Will prompt."));
            return Login::Prompt;
        }
        return Login::AsGiven;
    }
    Ux::Core::debug(QStringLiteral("allow dialogs = false, auth = password"));
    if (hasSaved && noPassword) {
        Ux::Core::debug(UsingSaved);
        return Login::Saved;
    }
    if (noPassword || own.user().isEmpty()) {
        Ux::Core::error(QStringLiteral("User or password is empty. Transfer will not proceed."));
        *refusal = &NoCredentials;
        return Login::Refused;
    }
    Ux::Core::debug(QStringLiteral("Proceeding with given credentials."));
    return Login::AsGiven;
}

Login withSaved()
{
    Ux::Core::debug(QStringLiteral(
        "Cached credentials found, and password auth.  Proceeding with cached."));
    return Login::Saved;
}

Login withPrompt()
{
    Ux::Core::debug(QStringLiteral("Cached credentials not found, and password auth.  Will "
                                   "Prompt with passed in credentials."));
    return Login::Prompt;
}

// Dialogs are not consulted for a request that came as an engine URL.
Login engineUrlLogin(const QPointer<Transfer>& transfer, bool hasSaved)
{
    Ux::Core::debug(QStringLiteral("No api version given.  Assume request from Kest URL."));
    KestTransfer* kest = engineOf(transfer);
    const Password own = transfer->credentials();
    const bool noPassword = own.password(false).isEmpty();
    switch (kest->urlAuthParam()) {
    case UrlAuthYes:
        if (kest->isPublicKeyAuth())
            return Login::AsGiven;
        // Even a given password gives way to the saved one.
        return hasSaved ? withSaved() : withPrompt();
    case UrlAuthNotGiven:
        if (noPassword && hasSaved)
            return withSaved();
        if (!noPassword && !own.user().isEmpty())
            return Login::AsGiven;
        return withPrompt();
    default:
        // Auth no: the engine asks when it needs credentials.
        return Login::AsGiven;
    }
}

// Step 4.
const Refusal* settleCredentials(TransferManager* list, const QPointer<Transfer>& transfer)
{
    const Password saved =
        TheCreator::passwordsModel()->find(transfer->host(), transfer->credentials().user());
    const bool hasSaved = !saved.user().isEmpty();
    // Anything that is not a number reads as 0: the XML request leaves the version empty.
    const int apiVersion = transfer->apiVersion().toInt();
    Ux::Core::debug(QStringLiteral("TransferManager::add(): title: %1, id: %2, apiVer: %3")
                        .arg(transfer->title(), transfer->transferId(),
                             QString::number(apiVersion)));
    const Refusal* refusal = nullptr;
    const Login login = apiVersion >= FirstApiVersion
                          ? apiRequestLogin(transfer, hasSaved, &refusal)
                          : engineUrlLogin(transfer, hasSaved);
    switch (login) {
    case Login::AsGiven:
        return nullptr;
    case Login::Refused:
        return refusal;
    case Login::Saved:
        transfer->setCredentials(saved);
        return nullptr;
    case Login::Prompt:
        break;
    }
    if (RequestQuestion::isOpen())
        return &QuestionOpen;
    QString message;
    const RequestQuestion asking;
    const bool accepted = list->promptForCredentials(transfer, &message);
    if (!engineOf(transfer))
        return &TransferGone;
    if (accepted)
        return nullptr;
    Ux::Core::info(QStringLiteral("User cancelled authentication prompt.  Transfer %1, will not "
                                  "proceed.")
                       .arg(transfer->title()));
    return &LoginCancelled;
}

const Refusal* askPassphrase(const QPointer<Transfer>& transfer, bool upload, bool required)
{
    if (RequestQuestion::isOpen())
        return &QuestionOpen;
    QString passphrase;
    bool skip = false;
    const RequestQuestion asking;
    const bool answered =
        TheCreator::utils()->promptForPassphrase(upload, &passphrase, &skip, required);
    KestTransfer* kest = engineOf(transfer);
    if (!kest)
        return &TransferGone;
    if (!answered) {
        Ux::Core::error(QStringLiteral("User cancelled EAR dialog. Transfer title: %1 id: %2.")
                            .arg(transfer->title(), transfer->transferId()));
        return &PassphraseCancelled;
    }
    if (skip || passphrase.isEmpty())
        return nullptr;
    transfer->setPassphrase(passphrase);
    // A download's content protection is the server's to say.
    if (upload)
        kest->setContentProtection(true);
    return nullptr;
}

// Step 5: the content-protection passphrase.
const Refusal* settlePassphrase(const QPointer<Transfer>& transfer)
{
    const bool needs = engineOf(transfer)->needsPassphrase();
    const bool dialogs = transfer->allowDialogs();
    if (!transfer->isUpload())
        return dialogs && needs ? askPassphrase(transfer, false, false) : nullptr;
    const bool wanted =
        needs
        || (transfer->passphrase().isEmpty()
            && ContentProtectionHostsModel::instance()->contains(transfer->host()));
    if (!wanted)
        return nullptr;
    if (dialogs)
        return askPassphrase(transfer, true, needs);
    Ux::Core::error(QStringLiteral("Error: Transfer will not proceed because a passphrase is "
                                   "required. Transfer title: %1, id: %2")
                        .arg(transfer->title(), transfer->transferId()));
    return &PassphraseRequired;
}

} // namespace

bool TransferManager::settleNewTransfer(QPointer<Transfer> transfer, quint16* code,
                                        QString* error)
{
    const Refusal* refusal = settleDownloadFolder(transfer);
    if (!refusal)
        refusal = settleCredentials(this, transfer);
    if (!refusal)
        refusal = settlePassphrase(transfer);
    if (refusal) {
        if (refusal->givesUp)
            giveUp(transfer);
        return refuse(*refusal, code, error);
    }
    // Other admissions may have filled the list while a prompt was open.
    if (numActive() >= _maxTransfersVisible && transfer->state() != Transfer::Removed) {
        const QString message = QStringLiteral("Max active transfers reached: %1. Transfer %2 "
                                               "rejected.")
                                    .arg(QString::number(_maxTransfersVisible),
                                         transfer->transferId());
        Ux::Core::error(message);
        if (code)
            *code = Code::NotAcceptable;
        if (error)
            *error = message;
        return false;
    }
    transfer->setAddedTime(QDateTime::currentMSecsSinceEpoch());
    return pass(code);
}

void TransferManager::giveUp(QPointer<Transfer> transfer)
{
    if (!transfer)
        return;
    transfer->stop();
    if (!transfer)
        return;
    QObject::disconnect(transfer.data(), nullptr, nullptr, nullptr);
    TheCreator::utils()->deleteLaterOutsidePrompts(transfer);
}

bool TransferManager::approveHost(QString host, quint16* code, QString* error)
{
    host = HostsModel::canonicalHost(host);
    if (host.trimmed().isEmpty())
        return refuse(HostEmpty, code, error);
    HostsModel* hosts = TheCreator::hostsModel();
    if (hosts->isTrusted(host))
        return pass(code);
    if (RequestQuestion::isOpen())
        return refuse(QuestionOpen, code, error);
    // The window cannot remember the answer for a restricted host, so it is asked every time.
    const bool restricted = hosts->isRestricted(host);
    bool remember = false;
    const RequestQuestion asking;
    const int answer = TheCreator::utils()->confirmHostAccess(host, restricted, &remember);
    if (remember)
        hosts->add(host, answer == HostAllowed ? TrustedAccess : RestrictedAccess);
    return answer == HostAllowed ? pass(code) : refuse(HostDenied, code, error);
}

} // namespace Skylet
