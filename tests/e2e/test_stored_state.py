"""What the database keeps of a transfer: its last state with that state's token, also when the
database was locked by another process while the transfer started."""

import os
import signal
import sqlite3
import unittest

from skylete2e import DEADLINE, AgentCase, Transfers, write_file

# About four seconds for the file at 160 kbit/s: it is still running when the case looks.
SLOW_LINK_KBPS = 160
FILE_BYTES = 80 * 1024


class StoredState(AgentCase):
    def setUp(self):
        super().setUp()
        write_file(os.path.join(self.remote, "slow.bin"), os.urandom(FILE_BYTES))
        self.downloads = self.home.path("downloads")
        os.makedirs(self.downloads)
        self.steering = self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS)

    def restarted(self, agent):
        agent.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(agent, agent.wait_exit())
        return Transfers(self.serving_agent(**self.steering))

    def test_a_poll_across_a_restart_learns_the_finish(self):
        first = self.serving_agent(**self.steering)
        transfers = Transfers(first)
        uuid = transfers.start_id(self, "receive", ["slow.bin"], self.downloads)
        transfers.wait_status(uuid, "running")
        _, token = transfers.poll(0)
        transfers.wait_status(uuid, "completed")
        self.assertEqual(transfers.statuses(token), {uuid: "completed"})

        transfers = self.restarted(first)
        self.assertEqual(transfers.statuses(token), {uuid: "completed"})

    def test_a_start_while_another_process_locks_the_database_is_stored(self):
        first = self.serving_agent(**self.steering)
        transfers = Transfers(first)
        locker = sqlite3.connect(self.home.database, timeout=DEADLINE, isolation_level=None)
        self.addCleanup(locker.close)
        locker.execute("BEGIN EXCLUSIVE")
        # That the start waits for the lock once at most, not once per statement, the store's
        # own test counts.
        uuid = transfers.start_id(self, "receive", ["slow.bin"], self.downloads)
        transfers.wait_status(uuid, "running")
        locker.execute("ROLLBACK")
        transfers.wait_status(uuid, "completed")

        transfers = self.restarted(first)
        self.assertEqual(transfers.statuses(0), {uuid: "completed"})


if __name__ == "__main__":
    unittest.main()
