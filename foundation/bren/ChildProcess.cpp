#include "ChildProcess.h"

#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Bren {

void ChildProcess::prepare(QProcess& process)
{
    // Null devices rather than closed pipes: a child writing to a closed pipe dies of SIGPIPE,
    // and output nobody reads would pile up in the agent.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // An agent that died before the request took effect has already left the child with another
    // parent, so the child must not run on.
    const pid_t agent = ::getpid();
    process.setChildProcessModifier([agent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != agent)
            ::_exit(127);
    });
}

} // namespace Bren
