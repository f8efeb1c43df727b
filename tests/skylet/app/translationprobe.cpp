// The agent's translations as start-up loads them, run from an install tree that a test lays
// out: installs the two translators, builds a login dialog, loads the system locale's
// catalogues, and prints the texts that the tray menu, the dialogs and the about window then
// show, one "name<TAB>text" line each, with line breaks inside a text written as "\n".
//   --event     reach the loading through a locale-change event instead of a call
//   --no-tray   leave the tray entries uncreated, as before start-up creates them
#include "ChildWidget.h"

#include <app/SkyletApplication.h>
#include <desktop/AboutWindow.h>
#include <desktop/AuthenticationWindow.h>
#include <desktop/ConfirmationWindow.h>
#include <desktop/PassphraseWindow.h>
#include <services/TheCreator.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace {

// The application with its tray entries made as start-up makes them, texts still empty.
class TrayApplication : public Skylet::SkyletApplication
{
public:
    TrayApplication(int& argc, char** argv, bool withTray) : SkyletApplication(argc, argv)
    {
        if (!withTray)
            return;
        for (QAction** entry : entries())
            *entry = new QAction(this);
    }

    QList<QAction**> entries()
    {
        return {&_transfersAction, &_unlockAction,    &_openLogFolderAction,
                &_preferencesAction, &_aboutAction, &_quitAction};
    }
};

void print(const char* name, QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::printf("%s\t%s\n", name, text.toUtf8().constData());
}

} // namespace

using SkyletTest::child;

int main(int argc, char* argv[])
{
    const QStringList arguments(argv + 1, argv + argc);
    TrayApplication app(argc, argv, !arguments.contains("--no-tray"));
    Skylet::TheCreator::setApplication(&app);
    app.installTranslators();
    Skylet::AuthenticationWindow before(nullptr);

    if (arguments.contains("--event")) {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(&app, &change);
    } else {
        app.retranslate();
    }
    // Loading posts a language change to the application, which posts one to each window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();

    const char* trayNames[] = {"tray.transfers",   "tray.unlock", "tray.logFolder",
                               "tray.preferences", "tray.about",  "tray.quit"};
    int index = 0;
    for (QAction** entry : app.entries()) {
        if (*entry)
            print(trayNames[index], (*entry)->text());
        ++index;
    }
    print("login.title", before.windowTitle());
    print("login.user", child<QLabel>(&before, "_userLbl")->text());
    print("login.cancel", child<QPushButton>(&before, "_cancelBtn")->text());

    Skylet::PassphraseWindow passphrase(nullptr);
    passphrase.setMode(false, true);
    print("passphrase.message", child<QLabel>(&passphrase, "_messageLbl")->text());
    print("passphrase.skip", child<QCheckBox>(&passphrase, "_skipChk")->text());

    Skylet::ConfirmationWindow confirmation(nullptr);
    confirmation.setMessage(QStringLiteral("files.example"), true);
    print("host.message", child<QLabel>(&confirmation, "_messageLbl")->text());
    print("host.allow", child<QPushButton>(&confirmation, "_allowBtn")->text());

    Skylet::AboutWindow about;
    print("about.title", about.windowTitle());
    print("about.internal", child<QLabel>(&about, "versionLbl")->text());
    print("about.release", child<QLabel>(&about, "releaseVersionLbl")->text());

    // A standard button of Qt's own, from Qt's catalogue.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    print("qt.cancel", buttons.button(QDialogButtonBox::Cancel)->text());
    return 0;
}
