"""The agent's own routes: /exit ends the run after its answer, /authenticate asks the engine."""

import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase


class ExitRoute(AgentCase):
    def test_exit_answers_then_ends_the_run(self):
        agent = self.serving_agent()

        reply = agent.request("POST", "/v4/skylet/exit", {})

        self.assertEqual(reply.status, 200, reply.body)
        self.assert_ended_cleanly(agent, agent.wait_exit())


class AuthenticateRoute(AgentCase):
    CASES = {
        "accepted": ({"remote_user": USER, "remote_password": PASSWORD}, 200, None),
        "refused": ({"remote_user": USER, "remote_password": "Pass-0000"}, 406,
                    "Authentication Failed"),
        "empty user": ({"remote_user": "", "remote_password": PASSWORD}, 406, "User is empty."),
    }

    def test_credentials_are_tested_by_the_engine(self):
        # The remote host is trusted, so no confirmation is asked for it.
        self.home.seed_settings(trusted=[REMOTE_HOST])
        agent = self.serving_agent(**self.standin())
        for name, (credentials, status, message) in self.CASES.items():
            with self.subTest(name):
                reply = agent.request("POST", "/v4/skylet/authenticate",
                                      dict(remote_host=REMOTE_HOST, **credentials))
                self.assertEqual(reply.status, status, reply.body)
                if message is not None:
                    self.assertEqual(reply.user_message(), message)


if __name__ == "__main__":
    unittest.main()
