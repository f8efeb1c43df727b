"""The agent on a desktop without a tray: it warns, serves transfers and window commands as
always, and quits through the local API."""

import os
import signal
import unittest

from skylete2e import XVFB, AgentCase, Transfers, wait_until, write_file

PAGE = "page.example"
NO_TRAY = "Warning: System tray is not available."
NO_DISPLAY = "Warning: No display is reachable; running without windows."


class WithoutTray(AgentCase):
    def run_agent(self, wrapper=(), **platform):
        self.home.seed_settings(trusted=[PAGE])
        agent = self.agent(wrapper, **self.standin(**platform)).start().wait_serving()
        wait_until(lambda: self.home.logged(NO_TRAY, agent.pid), "the tray warning")

        transfers = Transfers(agent)
        downloads = self.home.path("downloads")
        os.makedirs(downloads)
        write_file(os.path.join(self.remote, "data", "file.bin"), os.urandom(200 * 1024))
        uuid = transfers.start_id(self, "receive", ["data/file.bin"], downloads)
        for window in ("transfer-manager", "preferences", "about", "transfer-monitor/" + uuid):
            with self.subTest(window):
                reply = agent.request("GET", "/v4/windows/" + window)
                self.assertEqual(reply.status, 200, reply.body)
        transfers.wait_status(uuid, "completed")

        reply = agent.request("POST", "/v4/skylet/exit", {})
        self.assertEqual(reply.status, 200, reply.body)
        self.assert_ended_cleanly(agent, agent.wait_exit())

    def test_offscreen(self):
        self.run_agent()

    def test_bare_x_server(self):
        self.run_agent(wrapper=XVFB, QT_QPA_PLATFORM="xcb")

    # The README's run command on a machine without a display: nothing names a display or a
    # platform, and the agent still serves and quits on SIGTERM.
    def test_no_display_and_no_platform_chosen(self):
        agent = self.agent(QT_QPA_PLATFORM="").start().wait_serving()
        self.assertTrue(self.home.logged(NO_DISPLAY, agent.pid))
        agent.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(agent, agent.wait_exit())

    def test_a_chosen_platform_is_kept(self):
        agent = self.agent().start().wait_serving()
        self.assertFalse(self.home.logged(NO_DISPLAY, agent.pid))


if __name__ == "__main__":
    unittest.main()
