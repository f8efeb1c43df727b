"""What one large request costs the agent: a body at the size limit that the JSON reader refuses,
echoed back by the start route, keeps the agent's peak resident memory bounded."""

import http.client
import json
import sys
import unittest

from skylete2e import AgentCase

MIB = 1024 * 1024
BODY_LIMIT = 16 * MIB
PEAK_LIMIT = 200 * 1000 * 1000


def array_of(item, count):
    return b"[" + b",".join([item] * count) + b"]"


# Both hold far more values than the reader takes, so the start route refuses them and echoes
# the text under "transfer_spec".
BODIES = {
    "numbers": array_of(b"1", 8 * 1000 * 1000),
    "empty strings": array_of(b'""', (BODY_LIMIT - 1) // 3),
}


def peak_rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for %d" % pid)


class LargeBodies(AgentCase):
    def post(self, agent, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", agent.port, timeout=120)
        try:
            connection.request("POST", path, body=body,
                               headers={"Content-Type": "text/plain"})
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def check_peak(self, name):
        body = BODIES[name]
        self.assertLessEqual(len(body), BODY_LIMIT)
        agent = self.serving_agent()
        before = peak_rss(agent.pid)
        status, answer = self.post(agent, "/v4/transfers/start", body)
        self.assertEqual(status, 406, answer[:200])
        self.assertEqual(json.loads(answer)["transfer_spec"], body.decode())
        peak = peak_rss(agent.pid)
        print("%s: %d bytes of body, peak RSS %.1f MB before, %.1f MB after"
              % (name, len(body), before / 1e6, peak / 1e6), file=sys.stderr)
        self.assertLess(peak, PEAK_LIMIT)

    def test_numbers(self):
        self.check_peak("numbers")

    def test_empty_strings(self):
        self.check_peak("empty strings")


if __name__ == "__main__":
    unittest.main()
