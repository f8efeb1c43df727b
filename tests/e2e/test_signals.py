"""SIGTERM, SIGINT and SIGHUP end the agent by its normal quit path, on the offscreen platform
and on a virtual X server."""

import signal
import unittest

from skylete2e import AgentCase

XVFB = ("xvfb-run", "-a")


class Signals(AgentCase):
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
