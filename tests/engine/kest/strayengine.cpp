// A process that speaks for an engine it is not, as an engine of an earlier run or another
// local program would: connects to the management port given as its first argument, sends
// INIT under the user string given as its second and waits until the agent closes the session.
// Exits 0 once closed, 1 when it cannot connect or send.

#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0)
        return 1;
    const std::string init =
            std::string("KESTMGR 2\nType: INIT\nUserStr: ") + argv[2] + "\nSessionId: stray\n\n";
    if (::write(fd, init.data(), init.size()) != static_cast<ssize_t>(init.size()))
        return 1;
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}
