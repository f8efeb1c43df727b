"""The older interface: the XML transfer request on /transfers and the window commands."""

import os
import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, digest, wait_until, write_file

NAMESPACE = "http://www.brenmar.com/xml/xferreq/"


def xferreq(source, destination, namespace=NAMESPACE):
    return ('<xferreq xmlns="%s"><src>%s</src><dest>%s</dest></xferreq>'
            % (namespace, source, destination))


class XmlRequest(AgentCase):
    def setUp(self):
        super().setUp()
        self.home.seed_settings(trusted=[REMOTE_HOST])
        self.agent = self.serving_agent(**self.standin())
        self.downloads = self.home.path("downloads")
        os.makedirs(self.downloads)
        self.source = os.path.join(self.remote, "data", "file.bin")
        write_file(self.source, os.urandom(64 * 1024))
        self.url = "kest://%s:%s@%s/data/file.bin" % (USER, PASSWORD, REMOTE_HOST)

    def post(self, body, method="POST"):
        return self.agent.request(method, "/transfers", body,
                                  headers={"Content-Type": "application/xml"})

    def test_request_of_a_trusted_host_is_accepted_and_the_file_arrives(self):
        reply = self.post(xferreq(self.url, "file://" + self.downloads))

        self.assertEqual(reply.status, 202, reply.body)
        arrived = os.path.join(self.downloads, "file.bin")
        wait_until(lambda: os.path.exists(arrived) and digest(arrived) == digest(self.source),
                   "the file to arrive")

    def test_refused_requests(self):
        body = xferreq(self.url, "file://" + self.downloads)
        cases = {
            "lower-case post": (self.post(body, method="post"), 405, "POST"),
            "root outside the namespace": (
                self.post(xferreq(self.url, "file://" + self.downloads,
                                  "http://www.other.example/xml/xferreq/")), 400, None),
        }
        for name, (reply, status, allow) in cases.items():
            with self.subTest(name):
                self.assertEqual(reply.status, status, reply.body)
                self.assertEqual(reply.header("Allow"), allow)
        self.assertFalse(os.listdir(self.downloads))


class WindowCommands(AgentCase):
    CASES = (
        ("GET", "/v4/windows/about", 200, None),
        ("GET", "/v4/windows/finder/00000000-0000-0000-0000-000000000000", 404, None),
        ("POST", "/v4/windows/about", 405, "GET"),
    )

    def test_window_commands(self):
        agent = self.serving_agent()
        for method, path, status, allow in self.CASES:
            with self.subTest("%s %s" % (method, path)):
                reply = agent.request(method, path)
                self.assertEqual(reply.status, status, reply.body)
                self.assertEqual(reply.header("Allow"), allow)


if __name__ == "__main__":
    unittest.main()
