#pragma once

#include "ChildWidget.h"
#include "UserInput.h"

#include <desktop/AuthenticationWindow.h>
#include <desktop/ConfirmationWindow.h>
#include <desktop/PassphraseWindow.h>
#include <services/IPromptResponder.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QtTest>

#include <functional>

// Plays the user at the agent's prompts, which are the real dialogs. Each dialog takes the next
// scripted answer; one left without an answer is closed through its title bar, as is one that
// the answer left open. Every prompt shown is noted as "folder", "login", "passphrase" or
// "host", and the login window's prefilled fields as "user:password".
class ScriptedUser : public Skylet::IPromptResponder
{
public:
    using Answer = std::function<void(QDialog*)>;

    QString chooseFolder(QWidget*, const QString&, const QString& startFolder) override
    {
        shown << QStringLiteral("folder");
        seenStartFolder = startFolder;
        whileShown();
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    int answerMessageBox(QMessageBox*) override
    {
        shown << QStringLiteral("message");
        return messageAnswer;
    }
    void runDialog(QDialog* dialog) override
    {
        shown << kindOf(dialog);
        if (qobject_cast<Skylet::AuthenticationWindow*>(dialog))
            prefills << SkyletTest::child<QLineEdit>(dialog, "_userFld")->text() + ":"
                            + SkyletTest::child<QLineEdit>(dialog, "_passwordFld")->text();
        dialog->show();
        whileShown();
        if (!answers.isEmpty())
            answers.takeFirst()(dialog);
        if (dialog->isVisible())
            dialog->close();
    }

    // Runs inside every prompt before it is answered: what pages and engines do meanwhile.
    std::function<void()> whileShown = [] {};
    QList<Answer> answers;
    int messageAnswer = QMessageBox::No;
    QStringList folders;
    QStringList shown;
    QStringList prefills;
    QString seenStartFolder;

    static QString kindOf(QDialog* dialog)
    {
        if (qobject_cast<Skylet::AuthenticationWindow*>(dialog))
            return QStringLiteral("login");
        if (qobject_cast<Skylet::PassphraseWindow*>(dialog))
            return QStringLiteral("passphrase");
        if (qobject_cast<Skylet::ConfirmationWindow*>(dialog))
            return QStringLiteral("host");
        return QStringLiteral("dialog");
    }
};

namespace Answers {

inline void type(QDialog* dialog, const char* field, const QString& text)
{
    QLineEdit* edit = SkyletTest::child<QLineEdit>(dialog, field);
    edit->clear();
    QTest::keyClicks(edit, text);
}

using SkyletTest::click;

inline ScriptedUser::Answer login(const QString& user, const QString& password,
                                  bool remember = false)
{
    return [=](QDialog* dialog) {
        type(dialog, "_userFld", user);
        type(dialog, "_passwordFld", password);
        SkyletTest::child<QCheckBox>(dialog, "_rememberChk")->setChecked(remember);
        click(dialog, "_okBtn");
    };
}

inline ScriptedUser::Answer passphrase(const QString& text)
{
    return [=](QDialog* dialog) {
        type(dialog, "_passphraseFld", text);
        type(dialog, "_passphraseConfirmationFld", text);
        click(dialog, "_okBtn");
    };
}

inline ScriptedUser::Answer skipPassphrase()
{
    return [](QDialog* dialog) {
        click(dialog, "_skipChk");
        click(dialog, "_okBtn");
    };
}

// Allow or deny, with the remember box ticked when it can be.
inline ScriptedUser::Answer hostAnswer(bool allow, bool remember)
{
    return [=](QDialog* dialog) {
        auto* box = SkyletTest::child<QCheckBox>(dialog, "_rememberChk");
        if (remember && box->isEnabled())
            box->setChecked(true);
        // Allow only takes a press once the dialog's guard delay has passed.
        auto* button = SkyletTest::child<QAbstractButton>(dialog, allow ? "_allowBtn" : "_denyBtn");
        QVERIFY(QTest::qWaitFor([button] { return button->isEnabled(); }));
        click(dialog, allow ? "_allowBtn" : "_denyBtn");
    };
}

inline ScriptedUser::Answer cancel()
{
    return [](QDialog* dialog) { click(dialog, "_cancelBtn"); };
}

} // namespace Answers
