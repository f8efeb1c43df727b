#pragma once

#include <bren/Utils.h>

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace Skylet {

class IPromptResponder;

// The application's utilities: the modal prompts with the counters of those open, and the
// validators that copy request fields into a property map.
class Utils : public Bren::Core::Utils
{
public:
    static const int FIXED_VALUE = 99999;

    Utils();
    ~Utils() override;

    void restartDisplayTimer() override;

    // The chosen folder, or "" when the dialog was cancelled.
    virtual QString chooseFolder(QString startDir, QWidget* parent);
    // True when the user answered Yes.
    virtual bool confirm(QString text, QWidget* parent);
    // A message box with the single button OK; returns when it has been closed. Not a prompt:
    // nothing is held back while it is open.
    virtual void showMessage(QMessageBox::Icon icon, QString title, QString text, QWidget* parent);
    // The same box without a parent, not waited for: it shows in the event loop that runs next,
    // and closed is called once it has been closed. A prompt responder answers it at once.
    virtual void openMessage(QMessageBox::Icon icon, QString title, QString text,
                             std::function<void()> closed);
    // False when the dialog was cancelled; *skip is set when the user chose not to protect.
    virtual bool promptForPassphrase(bool upload, QString* passphrase, bool* skip, bool required);
    // The outputs are read as the dialog's start values and written only when OK was pressed.
    virtual bool promptForAuthentication(QString host, QString* user, QString* password,
                                         bool* remember);
    // 0 the user allowed the host, 1 denied or closed; *remember gets the dialog's choice.
    virtual int confirmHostAccess(QString host, bool restricted, bool* remember);
    virtual bool isModalDialogShowing();
    virtual bool isFileDialogShowing();
    virtual int fixedValue();

    // deleteLater, but never from inside a prompt: a deletion posted in a prompt's nested event
    // loop would run in that loop, under the caller that opened the prompt and may still use
    // the object. While a prompt is open the object waits until the last one closes.
    void deleteLaterOutsidePrompts(QObject* object);

    // Each validator copies in[key] to (*out)[outKey] when acceptable and returns true. False
    // with *ok true: the field is absent; false with *ok false: *error says what is wrong.
    // verbose only decides about logging; the value of a secret field is never logged.
    virtual bool validateAndMapStringField(QString key, QVariantMap in, QString outKey,
                                           QVariantMap* out, bool* ok, QString* error,
                                           int maxLength, bool verbose);
    virtual bool validateAndMapBoolField(QString key, QVariantMap in, QString outKey,
                                         QVariantMap* out, bool* ok, QString* error, bool verbose);
    virtual bool validateAndMapQUIntField(QString key, QVariantMap in, QString outKey,
                                          QVariantMap* out, uint min, uint max, bool* ok,
                                          QString* error, bool verbose);

    // The map's value under key when it has the default's type, or when both are numbers (Int,
    // UInt, LongLong, ULongLong, Double), converted to T; else the default, and *usedDefault is
    // set. usedDefault must not be null. Defined for QString, qint32, qint64, quint64, bool and
    // QVariantMap.
    template <typename T>
    T value(const QVariantMap& map, const QString& key, const T& defaultValue,
            bool* usedDefault) const;

    // The one seam for tests: prompts go to the responder instead of the screen. Not owned;
    // null (the default) shows the dialogs.
    void setPromptResponder(IPromptResponder* responder) { _responder = responder; }

private:
    template <typename Window>
    void runDialog(Window& window);
    void bringUpParentOf(QWidget*& parent);
    QString folderToOpen(const QString& startDir);
    // Counts a prompt's end; the last one to close releases the deletions it held back.
    void closeModalDialog();

    int fileDialogDepth = 0;
    int modalDialogDepth = 0;
    IPromptResponder* _responder = nullptr;
    QList<QPointer<QObject>> _deletionsAfterPrompts;
};

} // namespace Skylet
