"""SIGTERM, SIGINT and SIGHUP end the agent by its normal quit path, on the offscreen platform
and on a virtual X server, also one that arrives during the start-up."""

import signal
import socket
import unittest

from skylete2e import XVFB, AgentCase, wait_until, write_file

SYN_SENT = "02"


def connecting_to(port):
    """Whether a connection to the loopback port waits for its answer."""
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.read().splitlines()[1:]]
    return any(row[2] == "0100007F:%04X" % port and row[3] == SYN_SENT for row in rows)


class Signals(AgentCase):
    # Before the application object is complete: its check for another agent waits on a stale
    # location whose port takes no more connections. The signal waits for the event loop and
    # ends the run by the normal quit, not by its default action.
    def test_sigterm_during_the_instance_check(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen(0)
        port = holder.getsockname()[1]
        queued = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(queued.close)
        write_file(self.home.location_file, b"http://127.0.0.1:%d\nstale-key" % port, 0o600)
        agent = self.agent().start()
        wait_until(lambda: connecting_to(port), "the check for another agent")

        agent.send_signal(signal.SIGTERM)

        self.assert_ended_cleanly(agent, agent.wait_exit())
        self.assertTrue(self.home.logged("Info: Received signal 15.  Quitting.", agent.pid))

    def quit_by(self, number, wrapper=(), **env):
        agent = self.agent(wrapper).start(env=env).wait_serving()
        pid = agent.pid

        agent.send_signal(number)
        code = agent.wait_exit()

        self.assert_ended_cleanly(agent, code)
        self.assertTrue(self.home.logged("Info: Received signal %d.  Quitting." % number, pid),
                        "\n".join(text for _, text in self.home.log_lines()))


def add_case(name, number, on_xvfb):
    def case(self):
        if on_xvfb:
            self.quit_by(number, XVFB, QT_QPA_PLATFORM="xcb")
        else:
            self.quit_by(number)
    case.__name__ = name
    setattr(Signals, name, case)


for _signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    add_case("test_%s_offscreen" % _signal.name.lower(), _signal, False)
    add_case("test_%s_on_xvfb" % _signal.name.lower(), _signal, True)


if __name__ == "__main__":
    unittest.main()
