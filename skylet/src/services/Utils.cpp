/*
 * Runs the application's modal prompts and turns loosely typed request maps into checked, typed
 * ones. A counted prompt raises modalDialogDepth, brings up a window, takes its answer from the
 * dialog or from _responder when one is set, and ends in closeModalDialog(), which at depth zero
 * posts the deletions that deleteLaterOutsidePrompts() held back. Raise and close must stay
 * paired, or those deletions keep waiting. The validators share one contract: the return value
 * says whether a value was accepted, and ok tells an absent key (true) from a refused one (false).
 */
#include "Utils.h"

#include "desktop/AuthenticationWindow.h"
#include "desktop/ConfirmationWindow.h"
#include "IPromptResponder.h"
#include "desktop/PassphraseWindow.h"
#include "desktop/PreferencesWindow.h"
#include "Settings.h"
#include "app/SkyletApplication.h"
#include "TheCreator.h"
#include "desktop/TransfersWindow.h"
#include "VariantNumbers.h"

#include <bren/PathHelpers.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <utility>

namespace Skylet {

namespace {

const int ICON_SIZE = 32;

// Lets the validators write through pointers a caller left null.
template <typename T>
T& orScratch(T* pointer, T& scratch)
{
    // The result may refer to the scratch, which therefore has to outlive it; the validators
    // declare theirs as locals at the top.
    return pointer ? *pointer : scratch;
}

// The validators' lines carry keys and values of requests: their control characters go into the
// log as escapes, so that no value starts a line of its own.
void logDebug(const QString& line)
{
    Ux::Core::debug(Ux::Net::Http::escapeForLog(line));
}

void logError(const QString& line)
{
    Ux::Core::error(Ux::Net::Http::escapeForLog(line));
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Float is left out on purpose: a float in a property map is read by plain conversion only.
bool isNumericType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

Utils::Utils() = default;

Utils::~Utils() = default;

void Utils::restartDisplayTimer()
{
    Bren::Core::Utils::restartDisplayTimer();
}

bool Utils::isModalDialogShowing()
{
    // A depth rather than a flag, because one prompt can open while another is running: closing
    // the inner one takes 2 to 1, and the answer stays true.
    return modalDialogDepth > 0;
}

bool Utils::isFileDialogShowing()
{
    return fileDialogDepth > 0;
}

int Utils::fixedValue()
{
    return FIXED_VALUE;
}

void Utils::deleteLaterOutsidePrompts(QObject* object)
{
    if (!object)
        return;
    // Posted now, the deletion would run in the prompt's own event loop, while the code that
    // opened the prompt is still on the stack and may be using the object.
    if (modalDialogDepth > 0)
        _deletionsAfterPrompts.append(object);
    else
        object->deleteLater();
}

// The caller that opened the prompt runs in the outer event loop again, so deletions posted
// from here wait for that loop.
void Utils::closeModalDialog()
{
    if (--modalDialogDepth > 0)
        return;
    // Taking the list out leaves the member empty, so the next prompt starts with nothing waiting.
    // The entries are QPointers, which turn null when an object is destroyed in some other way
    // during the prompt.
    const QList<QPointer<QObject>> waiting = std::exchange(_deletionsAfterPrompts, {});
    for (const QPointer<QObject>& object : waiting) {
        if (object)
            object->deleteLater();
    }
}

void Utils::bringUpParentOf(QWidget*& parent)
{
    PreferencesWindow* preferences = TheCreator::preferencesWindow();
    // Any parent other than the preferences window is kept as the dialog's parent, but it is the
    // transfers window that comes up.
    if (parent && parent == preferences)
        preferences->display();
    else
        TheCreator::transfersWindow()->Display(true);
    // The parameter is a reference to the caller's pointer, so a null parent becomes the transfers
    // window for the dialog that follows.
    if (!parent)
        parent = TheCreator::transfersWindow();
}

// The dialog opens at the last download folder when it still exists; otherwise at the start
// folder the caller passed, then the desktop, then the home folder (a desktop folder may be
// missing on machines without a desktop session).
QString Utils::folderToOpen(const QString& startDir)
{
    const QString desktop = Bren::Core::desktopFolder();
    for (const QString& candidate : {Settings::downloadsLastSavedDir(), startDir, desktop}) {
        // An empty path is not a directory, so an unset folder falls through to the next candidate
        // just as a deleted one does.
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return QDir::homePath();
}

QString Utils::chooseFolder(QString startDir, QWidget* parent)
{
    ++modalDialogDepth;
    // Counted in both depths, since a folder dialog is a modal prompt as well;
    // isFileDialogShowing() tells it from the others.
    ++fileDialogDepth;
    const QString folder = folderToOpen(startDir);
    bringUpParentOf(parent);
    const QString caption =
        QCoreApplication::translate("QFileDialog", "Choose Folder - Brenmar Skylet");
    // A cancelled dialog gives a null string, which is passed on as it is, so callers must check
    // for an empty result.
    const QString chosen =
        _responder ? _responder->chooseFolder(parent, caption, folder)
                   : QFileDialog::getExistingDirectory(parent, caption, folder,
                                                       QFileDialog::ShowDirsOnly);
    --fileDialogDepth;
    closeModalDialog();
    return chosen;
}

bool Utils::confirm(QString text, QWidget* parent)
{
    ++modalDialogDepth;
    bringUpParentOf(parent);
    QMessageBox box(parent);
    box.setWindowTitle(QCoreApplication::translate("QMessageBox", "Confirm - Brenmar Skylet"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIconPixmap(
        TheCreator::application()->icon().pixmap(ICON_SIZE, ICON_SIZE, QIcon::Normal, QIcon::Off));
    // Enter picks Yes as the default button. Escape or closing the box counts as No, the only
    // button with a rejecting role.
    const int answer = _responder ? _responder->answerMessageBox(&box) : box.exec();
    closeModalDialog();
    return answer == QMessageBox::Yes;
}

void Utils::showMessage(QMessageBox::Icon icon, QString title, QString text, QWidget* parent)
{
    // This box is not counted in modalDialogDepth, so isModalDialogShowing() does not report it.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    if (_responder)
        _responder->answerMessageBox(&box);
    else
        box.exec();
}

// Deleted at the latest when the application quits, which may end the loop before the box's
// own deferred deletion runs.
void Utils::openMessage(QMessageBox::Icon icon, QString title, QString text,
                        std::function<void()> closed)
{
    // With a responder, closed runs before this method returns; otherwise it runs later, from the
    // event loop. Callers must cope with both orders and must pass a callable function.
    if (_responder) {
        showMessage(icon, title, text, nullptr);
        closed();
        return;
    }
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, std::move(closed));
    // The box is also the context of this connection, so once it has been deleted after closing,
    // the quit handler is gone and cannot delete it a second time.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
    box->open();
}

// Steps 3 to 5 of every dialog prompt: raise the transfers window without showing it, run the
// dialog, and hide the window again when it was hidden before.
template <typename Window>
void Utils::runDialog(Window& window)
{
    TransfersWindow* transfers = TheCreator::transfersWindow();
    // Has to be read before Display(true), which may change it.
    const bool wasHidden = transfers->isHidden();
    transfers->Display(true);
    if (_responder)
        _responder->runDialog(&window);
    else
        window.runModal();
    // Lowers the depth that the calling prompt raised, so a prompt that uses runDialog() must not
    // call closeModalDialog() itself.
    closeModalDialog();
    if (wasHidden)
        transfers->hide();
}

bool Utils::promptForPassphrase(bool upload, QString* passphrase, bool* skip, bool required)
{
    ++modalDialogDepth;
    PassphraseWindow window(TheCreator::transfersWindow());
    window.setMode(upload, required);
    runDialog(window);
    // Both 0 (a passphrase was given) and 1 (skip) return true. Only skip tells them apart, and it
    // is written just for 1, so callers should set it to false beforehand.
    switch (window.resultCode()) {
    case 0:
        if (passphrase)
            *passphrase = window.passphrase();
        return true;
    case 1:
        if (skip)
            *skip = true;
        return true;
    default:
        return false;
    }
}

bool Utils::promptForAuthentication(QString host, QString* user, QString* password,
                                    bool* remember)
{
    ++modalDialogDepth;
    AuthenticationWindow window(TheCreator::transfersWindow());
    window.setHost(host);
    // The user and password pointers work both ways: what they hold prefills the dialog, and it is
    // replaced only when the result code is 0. After any other result the caller's values are
    // unchanged.
    window.setUserName(user ? *user : QString());
    window.setPassword(password ? *password : QString());
    runDialog(window);
    if (window.resultCode() != 0)
        return false;
    if (user)
        *user = window.userName();
    if (password)
        *password = window.password();
    if (remember)
        *remember = window.rememberPassword();
    return true;
}

int Utils::confirmHostAccess(QString host, bool restricted, bool* remember)
{
    ++modalDialogDepth;
    ConfirmationWindow window(TheCreator::transfersWindow());
    window.setMessage(host, restricted);
    runDialog(window);
    // Written whatever the answer was, so a denial can be remembered too.
    if (remember)
        *remember = window.rememberChoice();
    // The answer speaks of denial, not of permission: non-zero means that access was refused.
    return window.isDenied();
}

bool Utils::validateAndMapStringField(QString key, QVariantMap in, QString outKey,
                                      QVariantMap* out, bool* ok, QString* error, int maxLength,
                                      bool verbose)
{
    bool okScratch = false;
    QString errorScratch;
    orScratch(ok, okScratch) = true;
    // An absent key leaves error untouched here, whereas the Boolean and unsigned validators also
    // write a message for it.
    if (!in.contains(key)) {
        if (verbose)
            logDebug(QStringLiteral("Does not contain ") + quoted(key));
        return false;
    }
    // Trimming comes before the length check, so "  abc  " fits a maximum of 3, and the trimmed
    // text is what gets stored.
    const QString text = in.value(key).toString().trimmed();
    // Unsigned, so that a negative maximum accepts any length.
    if (uint(text.size()) > uint(maxLength)) {
        QString& message = orScratch(error, errorScratch);
        message = QStringLiteral("Value for key \"%1\" is greater than max length: %2.  Given "
                                 "length: %3")
                      .arg(key, QString::number(maxLength), QString::number(text.size()));
        if (verbose)
            logError(message);
        orScratch(ok, okScratch) = false;
        return false;
    }
    if (verbose) {
        // The value of a secret never reaches the log, whatever the caller asked for.
        const bool secret = isSecretKey(key) || isSecretKey(outKey);
        logDebug(QStringLiteral("Valid String key %1. Inserting %2 -> %3")
                     .arg(quoted(key), quoted(outKey),
                          secret ? QString::fromLatin1(secretMask) : text));
    }
    // Without an output map the call only checks the value; the return value is the same.
    if (out)
        out->insert(outKey, QVariant(text));
    return true;
}

bool Utils::validateAndMapBoolField(QString key, QVariantMap in, QString outKey,
                                    QVariantMap* out, bool* ok, QString* error, bool verbose)
{
    bool okScratch = false;
    QString errorScratch;
    QString& message = orScratch(error, errorScratch);
    orScratch(ok, okScratch) = true;
    if (!in.contains(key)) {
        message = QStringLiteral("Does not contain key ") + quoted(key);
        if (verbose)
            logDebug(message);
        return false;
    }
    // Going through text lets real Booleans pass as well, since they convert to "true" or "false".
    // " Yes " is accepted as true, while the number 1 becomes "1" and is refused.
    const QString given = in.value(key).toString();
    const QString word = given.trimmed().toLower();
    const bool isTrue = word == QLatin1String("yes") || word == QLatin1String("true");
    const bool isFalse = word == QLatin1String("no") || word == QLatin1String("false");
    if (!isTrue && !isFalse) {
        message = QStringLiteral("\"%1\" is invalid. Acceptable values are true or false.  "
                                 "Given: %2")
                      .arg(key, given);
        if (verbose)
            logError(message);
        orScratch(ok, okScratch) = false;
        return false;
    }
    if (verbose)
        logDebug(QStringLiteral("Valid Boolean key %1. Inserting %2 -> %3")
                     .arg(quoted(key), quoted(outKey),
                          isTrue ? QStringLiteral("true") : QStringLiteral("false")));
    if (out)
        out->insert(outKey, QVariant(isTrue));
    return true;
}

bool Utils::validateAndMapQUIntField(QString key, QVariantMap in, QString outKey,
                                     QVariantMap* out, uint min, uint max, bool* ok,
                                     QString* error, bool verbose)
{
    bool okScratch = false;
    QString errorScratch;
    QString& message = orScratch(error, errorScratch);
    // When the caller passed ok, this is that same variable, so each assignment below is already
    // the caller's result.
    bool& converted = orScratch(ok, okScratch);
    // Checked before the key is looked up, so a reversed range is reported even when the map lacks
    // the key.
    if (min > max) {
        message = QStringLiteral("Utils::validateAndMapQUIntField() min %1 is > than max %2")
                      .arg(QString::number(min), QString::number(max));
        if (verbose)
            logError(message);
        converted = false;
        return false;
    }
    converted = true;
    if (!in.contains(key)) {
        message = QStringLiteral("Does not contain ") + quoted(key);
        if (verbose)
            logDebug(message);
        return false;
    }
    const QVariant entry = in.value(key);
    // QVariant's own conversion wraps modulo 2^32 ("4294967318" gives 22): texts are parsed in
    // base 10, other values are range-checked.
    const uint value = entry.typeId() == QMetaType::QString
                           ? entry.toString().toUInt(&converted, 10)
                           : variantToUInt(entry, &converted);
    if (!converted) {
        message = QStringLiteral("\"%1\" is invalid. Could not convert to unsigned int: %2")
                      .arg(key, entry.toString());
        if (verbose)
            logError(message);
        return false;
    }
    // Both ends belong to the range. With 1 to 65535, "65535" is stored, while "70000" converts
    // but is refused here; the conversion left the flag true, so it has to be set back to false.
    if (value < min || value > max) {
        message = QStringLiteral("Key: %1, Value: %2 is not in range %3 to %4")
                      .arg(key, QString::number(value), QString::number(min),
                           QString::number(max));
        if (verbose)
            logError(message);
        converted = false;
        return false;
    }
    if (verbose)
        logDebug(QStringLiteral("Valid unsigned int key %1. Inserting %2 -> %3")
                     .arg(quoted(key), quoted(outKey), QString::number(value)));
    // Stored as an unsigned int, which value() below can also hand out as another of its numeric
    // types.
    if (out)
        out->insert(outKey, QVariant(value));
    return true;
}

template <typename T>
T Utils::value(const QVariantMap& map, const QString& key, const T& defaultValue,
               bool* usedDefault) const
{
    *usedDefault = false;
    const auto found = map.constFind(key);
    if (found != map.constEnd()) {
        const int stored = found->typeId();
        const int wanted = QMetaType::fromType<T>().id();
        // The stored type must match exactly, except that numeric types stand in for one another:
        // a stored int 5 answers a quint64 request. The text "5" does not answer an int request,
        // nor does an int 1 answer a bool request; both give the default with usedDefault set.
        // That pointer is written without a check and must not be null.
        if (stored == wanted || (isNumericType(stored) && isNumericType(wanted)))
            return found->template value<T>();
    }
    *usedDefault = true;
    return defaultValue;
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A new type needs a line of its own.
template QString Utils::value(const QVariantMap&, const QString&, const QString&, bool*) const;
template qint32 Utils::value(const QVariantMap&, const QString&, const qint32&, bool*) const;
template qint64 Utils::value(const QVariantMap&, const QString&, const qint64&, bool*) const;
template quint64 Utils::value(const QVariantMap&, const QString&, const quint64&, bool*) const;
template bool Utils::value(const QVariantMap&, const QString&, const bool&, bool*) const;
template QVariantMap Utils::value(const QVariantMap&, const QString&, const QVariantMap&,
                                  bool*) const;

} // namespace Skylet
