"""One agent per user: a second start gives way, a stale location file does not stop a start,
and a port that some other program holds does."""

import socket
import unittest

from skylete2e import AgentCase, write_file

ANOTHER = "Info: Another Skylet process is running.  Quitting."


class SingleInstance(AgentCase):
    def test_second_start_quits_while_the_first_serves_on(self):
        first = self.serving_agent()
        with open(self.home.location_file, "rb") as f:
            published = f.read()

        second = self.agent().start()
        code = second.wait_exit()

        self.assertEqual(code, 0, second.output())
        self.assertTrue(self.home.logged(ANOTHER, pid=second.process.pid))
        self.assertFalse(self.home.logged(ANOTHER, pid=first.process.pid))
        self.assertEqual(first.request("GET", "/v4/skylet/version").status, 200)
        with open(self.home.location_file, "rb") as f:
            self.assertEqual(f.read(), published)

    def test_stale_location_file_of_a_killed_agent_does_not_stop_the_next(self):
        killed = self.serving_agent()
        killed.process.kill()
        killed.wait_exit()
        stale = killed.location()
        self.assertIsNotNone(stale, "kill -9 left no location file")

        following = self.serving_agent()

        self.assertNotEqual(following.key, stale[1])
        self.assertFalse(self.home.logged(ANOTHER))

    def test_port_held_by_another_program_counts_as_another_agent(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen(8)
        port = holder.getsockname()[1]
        write_file(self.home.location_file, b"http://127.0.0.1:%d\nstale-key" % port, 0o600)

        agent = self.agent().start()
        code = agent.wait_exit()

        self.assertEqual(code, 0, agent.output())
        self.assertTrue(self.home.logged(ANOTHER, pid=agent.process.pid))


if __name__ == "__main__":
    unittest.main()
