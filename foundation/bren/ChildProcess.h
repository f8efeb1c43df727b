#pragma once

class QProcess;

namespace Bren {

// How the agent starts its helper programs (the engine, the companion application): standard
// input, output and error on the null device, and the child ends with the agent.
class ChildProcess
{
public:
    // Call before start; the program and arguments stay the caller's.
    static void prepare(QProcess& process);
};

} // namespace Bren
