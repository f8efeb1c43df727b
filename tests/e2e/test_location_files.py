"""The location files a page's script library reads, the version route and the Host check."""

import os
import stat
import unittest

from skylete2e import AgentCase


class LocationFiles(AgentCase):
    def test_files_name_the_port_key_and_pid_privately(self):
        agent = self.serving_agent()

        with open(self.home.location_file, "rb") as f:
            lines = f.read().split(b"\n")
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], b"http://127.0.0.1:%d" % agent.port)
        self.assertNotIn(b"\r", lines[1])
        self.assertEqual(lines[1].decode(), agent.key)
        self.assertTrue(agent.key)
        with open(self.home.pid_file) as f:
            self.assertEqual(f.read(), str(agent.process.pid))
        for path in (self.home.location_file, self.home.pid_file):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, path)
        self.assertEqual(stat.S_IMODE(os.stat(self.home.run_dir).st_mode), 0o700)

    def test_version_answers_both_versions(self):
        agent = self.serving_agent()

        reply = agent.request("GET", "/v4/skylet/version")

        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.json(), {"internal_version": "3.3.3.84169",
                                        "release_version": "3.3.3"})

    def test_foreign_host_header_is_refused(self):
        agent = self.serving_agent()

        reply = agent.request("GET", "/v4/skylet/version", headers={"Host": "evil.example"})

        self.assertEqual(reply.status, 403)
        self.assertNotIn(b"3.3.3", reply.body)


if __name__ == "__main__":
    unittest.main()
