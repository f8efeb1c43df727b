"""What a page or a local client sends reaches the log only on the line that logs it: a value with
a line break and a line of the log's own form in it must not start a line of its own."""

import glob
import os
import unittest
import urllib.parse

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, Transfers, wait_until

NAMESPACE = "http://www.brenmar.com/xml/xferreq/"
FORGED_TEXT = "Info: forged"


def forgery(route):
    return "\r\n2026-12-27 08:00:00 [1-1] LOG %s by %s" % (FORGED_TEXT, route)


def escaped(route):
    return forgery(route).replace("\r", "\\r").replace("\n", "\\n")


class ForgedLines(AgentCase):
    def setUp(self):
        super().setUp()
        # Debug, so that the validators' lines are written as well.
        self.home.seed_settings(general={"logging.level": 1}, trusted=[REMOTE_HOST])
        self.agent = self.serving_agent(**self.standin())
        self.transfers = Transfers(self.agent)
        self.downloads = self.home.path("downloads")
        os.makedirs(self.downloads)

    def raw_log(self):
        text = ""
        for name in glob.glob(os.path.join(self.home.log_dir, "brenmar-skylet.[0-9].log")):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def forged_lines(self):
        return [text for _, text in self.home.log_lines() if text.startswith(FORGED_TEXT)]

    def assert_logged_on_its_own_line(self, route):
        wait_until(lambda: escaped(route) in self.raw_log() or self.forged_lines(),
                   "the %s request to be logged" % route)
        self.assertEqual(self.forged_lines(), [])
        self.assertIn(escaped(route), self.raw_log())

    def start_request(self, route):
        request = self.transfers.spec("receive", ["data/file.bin"], self.downloads)
        item = request["transfer_specs"][0]
        item["brenmar_skylet_settings"]["app_id"] = "e2e" + forgery(route)
        spec = item["transfer_spec"]
        spec["remote_user"] = USER + forgery(route)
        spec["tags"] = {"page" + forgery(route): "tag" + forgery(route)}
        return request

    def test_start(self):
        reply = self.agent.request("POST", "/v4/transfers/start", self.start_request("start"))
        self.assertEqual(reply.status, 200, reply.body)
        self.assert_logged_on_its_own_line("start")
        # The engine's command line carries the user name.
        wait_until(lambda: "Spawning KEST transfer" in self.raw_log(), "the engine to be spawned")
        self.assertEqual(self.forged_lines(), [])

    def test_authenticate(self):
        reply = self.agent.request("POST", "/v4/skylet/authenticate",
                                   {"remote_host": REMOTE_HOST,
                                    "remote_user": USER + forgery("authenticate"),
                                    "remote_password": PASSWORD,
                                    "page" + forgery("authenticate"): forgery("authenticate")})
        self.assertEqual(reply.status, 406, reply.body)
        self.assert_logged_on_its_own_line("authenticate")
        self.assertIn("Testing Transfer credentials", self.raw_log())
        self.assertEqual(self.forged_lines(), [])

    def test_resume_and_modify_bodies(self):
        uuid = self.transfers.start_id(self, "receive", ["data/missing.bin"], self.downloads)
        for verb, body in (("resume", {"remote_user": USER + forgery("resume"),
                                       "page" + forgery("resume"): "x"}),
                           ("modify", {"rate_policy": "fair" + forgery("modify"),
                                       "page" + forgery("modify"): "x"})):
            with self.subTest(verb):
                self.transfers.command(verb, uuid, body)
                self.assert_logged_on_its_own_line(verb)

    def post_xml(self, source, destination):
        body = ('<xferreq xmlns="%s"><src>%s</src><dest>%s</dest></xferreq>'
                % (NAMESPACE, source, destination))
        return self.agent.request("POST", "/transfers", body,
                                  headers={"Content-Type": "application/xml"})

    def test_xml_request(self):
        user = urllib.parse.quote(USER + forgery("xml"), safe="")
        reply = self.post_xml("kest://%s:%s@%s/data/file.bin" % (user, PASSWORD, REMOTE_HOST),
                              "file://" + self.downloads)
        self.assertEqual(reply.status, 202, reply.body)
        self.assert_logged_on_its_own_line("xml")

        # Character references keep a CR, which the reader would otherwise fold into the LF.
        referenced = forgery("xml-url").replace("\r", "&#13;").replace("\n", "&#10;")
        reply = self.post_xml("file:///a" + referenced, "file://" + self.downloads)
        self.assertEqual(reply.status, 500, reply.body)
        self.assert_logged_on_its_own_line("xml-url")

if __name__ == "__main__":
    unittest.main()
