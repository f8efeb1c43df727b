#pragma once

#include <QObject>

class QSocketNotifier;

namespace Skylet {

// Ends the agent through the normal quit path (aboutToQuit, the withdrawn location files, the
// services destroyed in order) when SIGTERM, SIGINT or SIGHUP arrives, without asking about
// active transfers: there is nobody to answer. The signal handler only writes the signal's
// number into a pipe; the event loop reads it. One per process.
class QuitSignalNotifier : public QObject
{
    Q_OBJECT

public:
    // Catches the three signals from now on, also before the application object exists, so that
    // none that arrives during the start-up ends the process past its quit path; until listen()
    // they wait in the pipe.
    explicit QuitSignalNotifier(QObject* parent = nullptr);
    // Gives the signals back their default action.
    ~QuitSignalNotifier() override;

    // Reads the pipe from the next event loop on; needs the application object. Called just
    // before the main loop, so that a signal that arrived during start-up ends the main loop as
    // soon as it starts: a quit asked in a loop before it would be lost.
    void listen();

Q_SIGNALS:
    void signalReceived(int signalNumber);

private Q_SLOTS:
    void onSignalReady();

private:
    static void handleSignal(int signalNumber);

    static int _pipe[2];
    QSocketNotifier* _notifier = nullptr;
};

} // namespace Skylet
