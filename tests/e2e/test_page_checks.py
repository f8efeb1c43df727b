"""What a web page may make the agent do: raise questions, one at a time."""

import json
import socket
import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, wait_until

PAGE = "page.example"
RESTRICTED_PAGE = "blocked.example"
# Long enough for an answer on a loaded machine; a request that raised a question nobody can
# answer here runs into it instead.
ANSWER_TIMEOUT = 20

QUESTION_OPEN = "Request not allowed when a question is open in Brenmar Skylet."


def credentials(remote_host=REMOTE_HOST):
    return {"remote_host": remote_host, "remote_user": USER, "remote_password": PASSWORD}


class PageCase(AgentCase):
    def setUp(self):
        super().setUp()
        self.home.seed_settings(trusted=[PAGE, REMOTE_HOST], restricted=[RESTRICTED_PAGE])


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


if __name__ == "__main__":
    unittest.main()
