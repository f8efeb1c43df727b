// Runs the agent's application object as main does, in the environment it is given, and prints
// what the tests ask about, one "name value" line each.
//   instance                 construction only: whether another agent runs, and the versions
//   startup [--quit|--tray-quit] [id...]
//                            construction and start-up, every message box answered Yes or OK
//                            and noted; then the tray menu, the transfers window and each
//                            transfer's state; then the event loop (asked to end first, with
//                            --tray-quit through the menu's Quit) and what the quit left behind
//   fatal                    a fatal Qt message through the agent's message handler
#include <app/MessageHandler.h>
#include <app/SkyletApplication.h>
#include <desktop/TransfersWindow.h>
#include <services/IPromptResponder.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpServer.h>

#include <bm/bm_sync.h>

#include <QDialog>
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

void print(const char* name, const QString& value)
{
    std::printf("%s %s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

// Presses Yes, else OK, on every message box and notes it as "<title>|<text>|<icon>|<buttons>".
class OkResponder : public Skylet::IPromptResponder
{
public:
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
    int answerMessageBox(QMessageBox* box) override
    {
        print("box", box->windowTitle() + '|' + box->text() + '|'
                         + QString::number(box->icon()) + '|'
                         + QString::number(int(box->standardButtons())));
        return box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    }
    void runDialog(QDialog* dialog) override { dialog->close(); }
};

// The tray's menu, the one menu without a parent; "-" stands for a separator, "*" marks the
// default entry. Its Quit entry, or null.
QAction* printTrayMenu()
{
    QAction* quit = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu)
            continue;
        for (QAction* action : menu->actions()) {
            const QString mark = action == menu->defaultAction() ? "*" : "";
            print("tray", action->isSeparator() ? "-" : mark + action->text());
            if (action->text() == "&Quit")
                quit = action;
        }
    }
    return quit;
}

bool lockIsFree()
{
    bm_named_mutex_t lock;
    return bm_named_local_mutex_init(&lock, Skylet::SkyletApplication::INSTANCE_LOCK_NAME) == 0
           && bm_named_mutex_acquire_nb(&lock) == 0;
}

int startup(Skylet::SkyletApplication* app, const QStringList& arguments)
{
    OkResponder responder;
    Skylet::TheCreator::utils()->setPromptResponder(&responder);
    print("started", app->initialize() ? "yes" : "no");
    QAction* trayQuit = printTrayMenu();
    print("transfers-window", Skylet::TheCreator::transfersWindow()->isVisible() ? "shown" : "hidden");
    for (const QString& id : arguments.mid(1).filter(QRegularExpression("^[^-]"))) {
        const auto transfer = Skylet::TheCreator::transferManager()->transfer(id);
        print("state", id + ' ' + (transfer ? QString::number(transfer->state()) : "none"));
    }
    const QString location = Skylet::HttpServer::runDir() + "/http.uri";
    print("location", QFileInfo::exists(location) ? "published" : "none");
    if (arguments.contains("--quit"))
        app->quitTriggered();
    if (arguments.contains("--tray-quit") && trayQuit)
        trayQuit->trigger();
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    print("exec", QString::number(QApplication::exec()));
    Skylet::TheCreator::utils()->setPromptResponder(nullptr);
    delete app;
    print("location", QFileInfo::exists(location) ? "published" : "none");
    print("lock", lockIsFree() ? "free" : "held");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    auto* app = new Skylet::SkyletApplication(argc, argv);
    Skylet::TheCreator::setApplication(app);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == "startup")
        return startup(app, arguments);
    if (mode == "fatal") {
        qInstallMessageHandler(Skylet::messageHandler);
        qFatal("the probe gives up");
    }
    print("running", app->isRunning() ? "yes" : "no");
    print("internal", app->internalVersion());
    print("release", app->releaseVersion());
    delete app;
    return 0;
}
