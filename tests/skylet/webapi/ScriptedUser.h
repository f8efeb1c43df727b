#pragma once

#include <services/IPromptResponder.h>

#include <QDialog>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <utility>

namespace SkyletTest {

// Answers the agent's questions in place of the user. While a question is open it may do
// something of its own, as a user who leaves a question open would.
class ScriptedUser : public Skylet::IPromptResponder
{
public:
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
    int answerMessageBox(QMessageBox* box) override
    {
        questions << box->text();
        // Once: the action may ask again.
        if (const std::function<void()> action = std::exchange(whileAsked, nullptr))
            action();
        return answer;
    }
    // Works the dialog as the user would; a dialog still open afterwards is closed.
    void runDialog(QDialog* dialog) override
    {
        ++dialogs;
        dialog->show();
        if (work)
            work(dialog);
        if (dialog->isVisible())
            dialog->close();
    }

    QStringList questions;
    int answer = QMessageBox::No;
    std::function<void()> whileAsked;
    int dialogs = 0;
    std::function<void(QDialog*)> work;
};

} // namespace SkyletTest
