"""The older interface: the XML transfer request on /transfers and the window commands."""

import json
import os
import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, digest, wait_until, write_file

NAMESPACE = "http://www.brenmar.com/xml/xferreq/"


def xferreq(source, destination, namespace=NAMESPACE, params=None):
    extra = "".join('<param name="%s" value="%s"/>' % item for item in (params or {}).items())
    return ('<xferreq xmlns="%s"><src>%s</src><dest>%s</dest>%s</xferreq>'
            % (namespace, source, destination, extra))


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


class XmlRequestProxy(AgentCase):
    """The request's HTTP proxy stands for the engine's HTTP fallback unless the user has one."""

    REQUEST_PROXY = {"HTTP-Proxy-Address": "proxy.example", "HTTP-Proxy-Port": "8080"}
    CASES = (
        ("no proxy of the user's", "", "proxy.example:8080"),
        ("the user's system proxy", "http://own-proxy.example:3128", "own-proxy.example:3128"),
    )

    def engine_proxy(self, system_proxy):
        """The -x argument of the engine started for the request, under the given system proxy."""
        record = self.home.path("runs-%d.jsonl" % len(self._agents))
        self.home.seed_settings(trusted=[REMOTE_HOST])
        agent = self.serving_agent(http_proxy=system_proxy, HTTP_PROXY="", all_proxy="",
                                   ALL_PROXY="", no_proxy="", NO_PROXY="",
                                   **self.standin(KESTXFER_STANDIN_RECORD=record))
        downloads = self.home.path("downloads-%d" % len(self._agents))
        os.makedirs(downloads)
        url = "kest://%s:%s@%s/data/file.bin?fallback=yes" % (USER, PASSWORD, REMOTE_HOST)
        reply = agent.request("POST", "/transfers",
                              xferreq(url, "file://" + downloads, params=self.REQUEST_PROXY),
                              headers={"Content-Type": "application/xml"})
        self.assertEqual(reply.status, 202, reply.body)
        wait_until(lambda: os.path.exists(record), "the engine to start")
        with open(record) as f:
            argv = json.loads(f.readline())["argv"]
        # Finished, so that the next case's agent does not run it again.
        arrived = os.path.join(downloads, "file.bin")
        wait_until(lambda: os.path.exists(arrived), "the file to arrive")
        agent.stop()
        return argv[argv.index("-x") + 1] if "-x" in argv else None

    def test_http_proxy_of_the_request_and_of_the_user(self):
        write_file(os.path.join(self.remote, "data", "file.bin"), os.urandom(1024))
        for name, system_proxy, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(self.engine_proxy(system_proxy), expected)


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
