// Starts the stand-in engine with an option that it does not know put before the agent's own
// arguments: an agent-side view of the engine refusing its command line.

#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<char*> arguments{const_cast<char*>(STANDIN_ENGINE),
                                 const_cast<char*>("--no-such-option")};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(STANDIN_ENGINE, arguments.data());
    return 127;
}
