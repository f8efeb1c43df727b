#include "app/QuitSignalNotifier.h"

#include <ux/Logger.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Skylet {

int QuitSignalNotifier::_pipe[2] = {-1, -1};

namespace {
const int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void setAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : QUIT_SIGNALS)
        ::sigaction(signalNumber, &action, nullptr);
}
} // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent) : QObject(parent)
{
    if (::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Ux::Core::error(QStringLiteral("Could not create the signal pipe."));
        return;
    }
    setAction(&QuitSignalNotifier::handleSignal);
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (_pipe[0] < 0)
        return;
    setAction(SIG_DFL);
    delete _notifier;
    ::close(_pipe[0]);
    ::close(_pipe[1]);
    _pipe[0] = _pipe[1] = -1;
}

// The socket notifier is made only here: it needs the event dispatcher of the application
// object, which may not exist yet when the signals are first caught.
void QuitSignalNotifier::listen()
{
    if (_pipe[0] < 0 || _notifier)
        return;
    _notifier = new QSocketNotifier(_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::onSignalReady);
}

// Async-signal-safe: one write, errno kept for the code the signal interrupted.
void QuitSignalNotifier::handleSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(_pipe[1], &byte, 1);
    errno = savedErrno;
}

void QuitSignalNotifier::onSignalReady()
{
    unsigned char byte = 0;
    if (::read(_pipe[0], &byte, 1) != 1)
        return;
    Ux::Core::info(QStringLiteral("Received signal %1.  Quitting.").arg(int(byte)));
    emit signalReceived(byte);
    QCoreApplication::quit();
}

} // namespace Skylet
