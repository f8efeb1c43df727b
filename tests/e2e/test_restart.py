"""What a run leaves in its database comes back in the next: ids, states and the token."""

import os
import signal
import unittest

from skylete2e import AgentCase, Transfers, write_file

SLOW_LINK_KBPS = 80
SLOW_FILE_BYTES = 512 * 1024


class Restart(AgentCase):
    def test_transfers_and_token_survive_a_restart(self):
        write_file(os.path.join(self.remote, "done.bin"), os.urandom(4096))
        write_file(os.path.join(self.remote, "slow.bin"), os.urandom(SLOW_FILE_BYTES))
        write_file(os.path.join(self.remote, "gone.bin"), os.urandom(4096))
        downloads = self.home.path("downloads")
        os.makedirs(downloads)
        steering = self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS)
        first = self.serving_agent(**steering)
        transfers = Transfers(first)
        completed = transfers.start_id(self, "receive", ["done.bin"], downloads)
        transfers.wait_status(completed, "completed")
        stopped = transfers.start_id(self, "receive", ["slow.bin"], downloads)
        transfers.wait_status(stopped, "running")
        self.assertEqual(transfers.command("stop", stopped).status, 200)
        transfers.wait_status(stopped, "cancelled")
        removed = transfers.start_id(self, "receive", ["gone.bin"], downloads)
        transfers.wait_status(removed, "completed")
        before, token = transfers.poll(0)
        self.assertEqual(transfers.command("remove", removed).status, 200)
        removal, last_seen = transfers.poll(token)
        self.assertEqual(list(removal), [removed])
        highest = max(int(item["transfer_iteration_token"])
                      for item in [*before.values(), *removal.values()])
        first.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(first, first.wait_exit())

        second = self.serving_agent(**steering)
        transfers = Transfers(second)

        self.assertEqual(transfers.statuses(0), {completed: "completed", stopped: "cancelled"})
        self.assertEqual(transfers.command("remove", completed).status, 200)
        listed, token = transfers.poll(last_seen)
        self.assertEqual(list(listed), [completed])
        self.assertGreater(int(listed[completed]["transfer_iteration_token"]), highest)
        self.assertGreater(token, last_seen)


if __name__ == "__main__":
    unittest.main()
