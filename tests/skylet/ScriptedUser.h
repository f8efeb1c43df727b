#pragma once

#include <services/IPromptResponder.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <functional>

namespace SkyletTest {

// Answers the prompts of Skylet::Utils as a scripted user and notes what the prompt showed
// meanwhile. A dialog is shown and worked by `work`; one still open afterwards is closed
// through its title bar, as a user who walks away would leave it.
class ScriptedUser : public Skylet::IPromptResponder
{
public:
    QString chooseFolder(QWidget* parent, const QString& caption,
                         const QString& startFolder) override
    {
        note();
        seenParent = parent;
        seenCaption = caption;
        seenFolder = startFolder;
        return folderAnswer;
    }
    int answerMessageBox(QMessageBox* box) override
    {
        note();
        seenParent = box->parentWidget();
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenDefault = box->standardButton(box->defaultButton());
        return boxAnswer;
    }
    void runDialog(QDialog* dialog) override
    {
        note();
        seenParent = dialog->parentWidget();
        dialog->show();
        work(dialog);
        if (dialog->isVisible())
            dialog->close();
    }

    void note()
    {
        Skylet::Utils* utils = Skylet::TheCreator::utils();
        modalDuring = utils->isModalDialogShowing();
        fileDuring = utils->isFileDialogShowing();
    }

    std::function<void(QDialog*)> work = [](QDialog*) {};
    QString folderAnswer;
    int boxAnswer = QMessageBox::No;
    bool modalDuring = false;
    bool fileDuring = false;
    QWidget* seenParent = nullptr;
    QString seenCaption;
    QString seenText;
    QString seenFolder;
    int seenDefault = 0;
};

} // namespace SkyletTest
