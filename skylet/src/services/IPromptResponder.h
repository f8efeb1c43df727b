#pragma once

#include <QString>

class QDialog;
class QMessageBox;
class QWidget;

namespace Skylet {

// Answers the prompts of Skylet::Utils in place of the user, so that they can run without a
// window manager. The prompts build their dialogs as always and hand them over here instead of
// running their modal loops.
class IPromptResponder
{
public:
    virtual ~IPromptResponder() = default;

    // The folder the user would choose, or "" for a cancelled dialog.
    virtual QString chooseFolder(QWidget* parent, const QString& caption,
                                 const QString& startFolder) = 0;
    // The standard button the user would press.
    virtual int answerMessageBox(QMessageBox* box) = 0;
    // Works the dialog as the user would (fields, buttons, closing); returns when it is done.
    virtual void runDialog(QDialog* dialog) = 0;
};

} // namespace Skylet
