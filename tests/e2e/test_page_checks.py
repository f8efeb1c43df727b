"""What a web page may make the agent do: quit it, test logins, start transfers, and raise
questions, judged by the page that sent the request (Origin, else Referer)."""

import json
import os
import signal
import socket
import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, Transfers, wait_until, write_file

PAGE = "page.example"
RESTRICTED_PAGE = "blocked.example"
# Long enough for an answer on a loaded machine; a request that raised a question nobody can
# answer here runs into it instead.
ANSWER_TIMEOUT = 20

EXIT_REFUSED = "Exit request not allowed from a page that Brenmar Skylet does not trust."
QUESTION_OPEN = "Request not allowed when a question is open in Brenmar Skylet."
DENIED = "User denied transfers from this host."
HOST_EMPTY = "Host is empty."


def raw_request(port, method, path, headers, body=b""):
    """Sends one request whose head is written exactly as given (repeated fields included) and
    returns the raw answer."""
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n" % (method, path)
    head += "".join("%s: %s\r\n" % field for field in headers)
    head += "Content-Length: %d\r\n\r\n" % len(body)
    with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_TIMEOUT) as connection:
        connection.sendall(head.encode() + body)
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return answer
            answer += chunk


def status_and_message(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    message = json.loads(body.decode()).get("error", {}).get("user_message", "") if body else ""
    return status, message


def credentials(remote_host=REMOTE_HOST):
    return {"remote_host": remote_host, "remote_user": USER, "remote_password": PASSWORD}


class PageCase(AgentCase):
    def setUp(self):
        super().setUp()
        self.home.seed_settings(trusted=[PAGE, REMOTE_HOST], restricted=[RESTRICTED_PAGE])


class ExitFromPages(PageCase):
    def test_only_trusted_and_loopback_pages_scripts_and_the_key_quit(self):
        agent = self.serving_agent()
        cases = {
            "restricted page": [("Origin", "https://%s" % RESTRICTED_PAGE)],
            "restricted page, its name not canonical": [("Origin", "http://Blocked.Example.")],
            "unknown page": [("Origin", "https://unknown.example")],
            "unknown page by its Referer": [("Referer", "https://unknown.example/app")],
            "no host": [("Origin", "null")],
            "differing Origins": [("Origin", "https://%s" % PAGE),
                                  ("Origin", "https://unknown.example")],
            "a wrong key": [("Origin", "https://unknown.example")],
        }
        for name, headers in cases.items():
            with self.subTest(name):
                body = json.dumps({"authorization_key": "wrong"} if "key" in name else {})
                answer = raw_request(agent.port, "POST", "/v4/skylet/exit", headers,
                                     body.encode())
                self.assertEqual(status_and_message(answer), (403, EXIT_REFUSED), answer)
                self.assertIsNone(agent.process.poll())
        self.assertEqual(agent.request("GET", "/v4/skylet/version").status, 200)
        agent.stop()

        cases = {
            "no page": [],
            "trusted page, its name not canonical": [("Origin", "https://Page.Example.")],
            "loopback page": [("Origin", "http://localhost:3000")],
            "unknown page with the key": [("Origin", "https://unknown.example")],
        }
        for name, headers in cases.items():
            with self.subTest(name):
                agent = self.serving_agent()
                body = json.dumps({"authorization_key": agent.key} if "key" in name else {})
                answer = raw_request(agent.port, "POST", "/v4/skylet/exit", headers,
                                     body.encode())
                self.assertEqual(status_and_message(answer), (200, ""), answer)
                self.assert_ended_cleanly(agent, agent.wait_exit())


class AuthenticateFromPages(PageCase):
    def authenticate(self, agent, headers, body):
        answer = raw_request(agent.port, "POST", "/v4/skylet/authenticate", headers,
                             json.dumps(body).encode())
        return status_and_message(answer)

    def test_the_page_is_checked_as_for_a_start(self):
        agent = self.serving_agent(**self.standin())
        cases = {
            "restricted page": ([("Origin", "https://%s" % RESTRICTED_PAGE)], {}, 401, DENIED),
            "restricted page, its name not canonical": ([("Origin", "http://Blocked.Example.")],
                                                        {}, 401, DENIED),
            "restricted page by its Referer": ([("Referer", "https://blocked.example/app")], {},
                                               401, DENIED),
            "no host": ([("Origin", "null")], {}, 400, HOST_EMPTY),
            "differing Origins": ([("Origin", "https://%s" % PAGE),
                                   ("Origin", "https://%s" % RESTRICTED_PAGE)], {}, 400,
                                  HOST_EMPTY),
            "differing Referers": ([("Referer", "https://%s/" % PAGE),
                                    ("Referer", "https://%s/" % RESTRICTED_PAGE)], {}, 400,
                                   HOST_EMPTY),
            "restricted page with the key": ([("Origin", "https://%s" % RESTRICTED_PAGE)],
                                             {"authorization_key": agent.key}, 200, ""),
            "trusted page, its name not canonical": ([("Origin", "https://PAGE.example.:8443")],
                                                     {}, 200, ""),
            "trusted server, its name not canonical": ([], {"remote_host": "Files.Example."},
                                                       200, ""),
        }
        for name, (headers, members, status, message) in cases.items():
            with self.subTest(name):
                body = dict(credentials(), **members)
                self.assertEqual(self.authenticate(agent, headers, body), (status, message))

    def test_a_start_refuses_a_restricted_page_named_with_a_trailing_dot(self):
        agent = self.serving_agent(**self.standin())
        transfers = Transfers(agent)
        reply = transfers.start("receive", ["a.bin"], self.home.path("downloads"), key=False,
                                headers={"Origin": "https://%s." % RESTRICTED_PAGE})
        self.assertEqual((reply.status, reply.user_message()), (401, DENIED), reply.body)


class QuestionsDoNotStack(PageCase):
    ABORTED = 300

    @staticmethod
    def authenticate_request(remote_host):
        body = json.dumps(credentials(remote_host)).encode()
        return (b"POST /v4/skylet/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                b"Content-Length: %d\r\n\r\n%s" % (len(body), body))

    def test_requests_while_a_question_is_open_are_refused_at_once(self):
        agent = self.serving_agent(**self.standin())
        # Nobody answers this question: it stays open until the agent ends.
        asking = socket.create_connection(("127.0.0.1", agent.port))
        self.addCleanup(asking.close)
        asking.sendall(self.authenticate_request("asked.example"))
        # The question opens in the same turn that logs the request.
        wait_until(lambda: any(text.startswith("Info: Request (passwords removed): ")
                               for _, text in self.home.log_lines()),
                   "the first request to be read")

        # Pages that give up at once, each for another host the user would have to be asked
        # about.
        for n in range(self.ABORTED):
            page = socket.create_connection(("127.0.0.1", agent.port))
            page.sendall(self.authenticate_request("host%d.example" % n))
            page.close()

        self.assertEqual(agent.request("GET", "/v4/skylet/version",
                                       timeout=ANSWER_TIMEOUT).status, 200)
        late = agent.request("POST", "/v4/skylet/authenticate", credentials("late.example"),
                             timeout=ANSWER_TIMEOUT)
        self.assertEqual((late.status, late.user_message()), (403, QUESTION_OPEN), late.body)
        # A request that needs no question is still served.
        trusted = agent.request("POST", "/v4/skylet/authenticate", credentials(),
                                timeout=ANSWER_TIMEOUT)
        self.assertEqual(trusted.status, 200, trusted.body)


class DamagedSettingsStore(AgentCase):
    """A line with a quote left open: QSettings reads the value on to the end of the file, so
    the hosts stored after it are no hosts this run; the store as it was is kept beside it."""

    LINES = ["[trustedHosts]", "%s=%s" % (PAGE, PAGE), "%s=%s" % (REMOTE_HOST, REMOTE_HOST),
             'bad.example="bad.example', "after.example=after.example", "",
             "[restrictedHosts]", "%s=%s" % (RESTRICTED_PAGE, RESTRICTED_PAGE)]

    def authenticate(self, agent, page):
        answer = raw_request(agent.port, "POST", "/v4/skylet/authenticate",
                             [("Origin", "https://%s" % page)],
                             json.dumps(credentials()).encode())
        return status_and_message(answer)

    def test_the_store_is_kept_before_it_is_written_and_the_hosts_read_stay_in_force(self):
        store = self.home.settings_store
        copy = store + ".bak"
        damaged = ("\n".join(self.LINES) + "\n").encode()
        os.makedirs(os.path.dirname(store), mode=0o700)
        write_file(store, damaged, 0o600)
        warning = ("Warning: The settings store %s did not read back whole; it is kept as it "
                   "was in %s." % (store, copy))

        agent = self.serving_agent(**self.standin())
        # Trusted page and server, both read before the damaged line: no question.
        self.assertEqual(self.authenticate(agent, PAGE), (200, ""))
        wait_until(lambda: self.home.logged(warning, agent.pid), "the warning naming the copy")
        with open(copy, "rb") as f:
            kept = f.read()
        self.assertEqual(kept, damaged)
        self.assertEqual(os.stat(copy).st_mode & 0o777, 0o600)
        agent.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(agent, agent.wait_exit())

        # The user puts the copy back with its quote closed: the restricted page is refused
        # without a question again, and the store, whole now, is not copied again.
        write_file(store, kept.replace(b'"bad.example', b'"bad.example"'), 0o600)
        agent = self.serving_agent(**self.standin())
        self.assertEqual(self.authenticate(agent, RESTRICTED_PAGE), (401, DENIED))
        self.assertEqual(self.authenticate(agent, PAGE), (200, ""))
        self.assertFalse(os.path.exists(copy + ".1"))
        self.assertFalse(any("did not read back whole" in text
                             for pid, text in self.home.log_lines() if pid == agent.pid))


if __name__ == "__main__":
    unittest.main()
