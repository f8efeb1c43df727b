"""Web pages in headless Chromium calling the agent with the browser's own fetch: what a page
of a trusted host can read and do, and that a restricted or unknown page reads nothing.

Each page is served by Python's http.server under a name of its own (mapped to 127.0.0.1 in the
browser only), so the browser treats the agent on 127.0.0.1 as another origin and applies its
cross-origin rules, preflights included, exactly as for a page of a real site.
"""

import json
import os
import unittest

from chromium import Browser, PageServer, find_chromium
from skylete2e import (PASSWORD, REMOTE_HOST, USER, AgentCase, Transfers, digest, wait_until,
                       write_file)

CHROMIUM = find_chromium()

TRUSTED_PAGE = "page.example"
RESTRICTED_PAGE = "restricted.example"
UNKNOWN_PAGE = "other.example"
APP_ID = "browser"

# The page's side, as the README shows it: the agent's address comes in the page's query.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Transfers</title></head><body>
<script>
const agent = new URLSearchParams(location.search).get("agent");

// A fetch of the agent that never throws: the answer, or the error the browser gave the page.
async function call(path, body, type) {
  const options = body === undefined ? {} : {
    method: "POST", body: JSON.stringify(body), headers: {"Content-Type": type}};
  try {
    const answer = await fetch(agent + path, options);
    return {status: answer.status, body: await answer.text()};
  } catch (e) {
    return {error: e.name + ": " + e.message};
  }
}
</script>
</body></html>
"""


@unittest.skipUnless(CHROMIUM, "no Chromium installed (the setup script installs Debian's "
                               "chromium; SKYLET_CHROMIUM names another)")
class BrowserPages(AgentCase):

    def setUp(self):
        super().setUp()
        self.home.seed_settings(trusted=[TRUSTED_PAGE, REMOTE_HOST], restricted=[RESTRICTED_PAGE])
        self.content = os.urandom(512 * 1024)
        write_file(os.path.join(self.remote, "data", "file.bin"), self.content)
        self.downloads = self.home.path("downloads")
        os.makedirs(self.downloads)
        self.agent = self.serving_agent(**self.standin())

        pages = self.home.path("pages")
        write_file(os.path.join(pages, "page.html"), PAGE.encode("utf-8"))
        self.pages = PageServer(pages)
        self.addCleanup(self.pages.close)
        self.browser = Browser(CHROMIUM, [TRUSTED_PAGE, RESTRICTED_PAGE, UNKNOWN_PAGE])
        self.addCleanup(self.browser.close)

    def origin(self, host):
        return "http://%s:%d" % (host, self.pages.port)

    def open_page(self, host):
        agent = "http://127.0.0.1:%d" % self.agent.port
        return self.browser.open("%s/page.html?agent=%s" % (self.origin(host), agent))

    def fetch(self, page, path, body=None, content_type="application/json"):
        script = "call(%s, %s, %s)" % (json.dumps(path),
                                       "undefined" if body is None else json.dumps(body),
                                       json.dumps(content_type))
        return self.browser.evaluate(page, script)

    def start_request(self):
        """A start as a page sends it: no key, so both the page and the remote host are checked."""
        return {"transfer_specs": [{
            "brenmar_skylet_settings": {"app_id": APP_ID, "allow_dialogs": False,
                                        "use_absolute_destination_path": True},
            "transfer_spec": {"direction": "receive", "remote_host": REMOTE_HOST,
                              "remote_user": USER, "remote_password": PASSWORD,
                              "destination_root": self.downloads,
                              "paths": [{"source": "data/file.bin"}]}}]}

    def activity_request(self):
        return {"brenmar_skylet_settings": {"app_id": APP_ID}, "iteration_token": 0}

    def assert_unreadable(self, answer):
        self.assertEqual(answer, {"error": "TypeError: Failed to fetch"})

    def preflight_line(self, host, verdict):
        return "Info: Preflight request from page %s %s." % (self.origin(host), verdict)

    def test_trusted_page_reads_every_answer(self):
        page = self.open_page(TRUSTED_PAGE)

        version = self.fetch(page, "/v4/skylet/version")
        self.assertEqual(version.get("status"), 200, version)
        self.assertIn("internal_version", json.loads(version["body"]))

        # A JSON body is not one a page may send unasked: the browser preflights it first.
        started = self.fetch(page, "/v4/transfers/start", self.start_request())
        self.assertEqual(started.get("status"), 200, started)
        self.assertTrue(self.home.logged(self.preflight_line(TRUSTED_PAGE, "allowed")))
        uuid = json.loads(started["body"])["transfer_specs"][0]["uuid"]
        self.assertTrue(uuid)

        def completed():
            answer = self.fetch(page, "/v4/transfers/activity", self.activity_request())
            self.assertEqual(answer.get("status"), 200, answer)
            items = {item["uuid"]: item for item in json.loads(answer["body"])["transfers"]}
            self.assertNotEqual(items.get(uuid, {}).get("status"), "failed", items)
            return items.get(uuid) if items.get(uuid, {}).get("status") == "completed" else None
        item = wait_until(completed, "the page to see its transfer completed")

        self.assertEqual(item["bytes_written"], len(self.content))
        self.assertEqual(digest(os.path.join(self.downloads, "file.bin")),
                         digest(os.path.join(self.remote, "data", "file.bin")))

    def test_restricted_page_reads_nothing_and_starts_nothing(self):
        page = self.open_page(RESTRICTED_PAGE)

        self.assert_unreadable(self.fetch(page, "/v4/skylet/version"))
        # Sent unasked, the start reaches the agent, which refuses it without a question.
        self.assert_unreadable(self.fetch(page, "/v4/transfers/start", self.start_request(),
                                          "text/plain"))
        wait_until(lambda: self.home.logged(
            "Error: Transfer was denied. User denied transfers from this host."),
            "the start to be refused")
        # Preflighted, it never reaches the start route.
        self.assert_unreadable(self.fetch(page, "/v4/transfers/start", self.start_request()))
        self.assertTrue(self.home.logged(self.preflight_line(RESTRICTED_PAGE, "refused")))
        self.assertEqual(Transfers(self.agent, APP_ID).statuses(), {})

    def test_unknown_page_reads_nothing(self):
        page = self.open_page(UNKNOWN_PAGE)

        self.assert_unreadable(self.fetch(page, "/v4/skylet/version"))
        # The poll is answered, but not to this page.
        self.assert_unreadable(self.fetch(page, "/v4/transfers/activity",
                                          self.activity_request(), "text/plain"))
        self.assert_unreadable(self.fetch(page, "/v4/transfers/activity",
                                          self.activity_request()))
        self.assert_unreadable(self.fetch(page, "/v4/transfers/start", self.start_request()))
        self.assertTrue(self.home.logged(self.preflight_line(UNKNOWN_PAGE, "refused")))
        # A refused preflight asks the user nothing and starts nothing.
        self.assertFalse(self.home.logged("Info: Transfers start requested."))
        self.assertEqual(Transfers(self.agent, APP_ID).statuses(), {})


if __name__ == "__main__":
    unittest.main()
