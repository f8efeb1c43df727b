"""An agent whose home fills up keeps what it could not store and stores it once space returns."""

import errno
import os
import signal
import sqlite3
import subprocess
import unittest
from contextlib import closing

from skylete2e import DEADLINE, AgentCase, Transfers, wait_until, write_file

# Slow enough to be still running while the disk fills, quick enough to end soon after.
LINK_KBPS = 2000
SLOW_FILE_BYTES = 2 * 1024 * 1024
ENDED = ("completed", "failed", "cancelled")


def fill(path):
    """Writes zeros to path until the file system holds no more."""
    block = b"\0" * 65536
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                f.write(block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                if len(block) == 1:
                    return
                block = block[:len(block) // 2]


class FullDisk(AgentCase):
    def setUp(self):
        super().setUp()
        home = self.home
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m,mode=0700", "tmpfs",
                                  home.home], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: %s" % mounted.stderr.strip())
        self.addCleanup(self._unmount)
        for folder in (home.data_home, home.config_home, home.cache_home):
            os.makedirs(folder, mode=0o700)
        self.filler = os.path.join(home.home, "filler")

    def _unmount(self):
        self._stop_agents()
        # An engine that ends with its agent may still hold a file there for a moment.
        subprocess.run(["umount", "--lazy", self.home.home], check=True)

    def stored(self):
        """The status of each row of the agent's transfer table."""
        with closing(sqlite3.connect(self.home.database, timeout=DEADLINE)) as store:
            return dict(store.execute("select id, status from transfer"))

    def test_transfers_of_a_full_disk_are_stored_once_space_returns(self):
        for name, size in (("before.bin", 4096), ("slow.bin", SLOW_FILE_BYTES),
                           ("while-full.bin", 4096)):
            write_file(os.path.join(self.remote, name), os.urandom(size))
        downloads = self.home.path("downloads")
        os.makedirs(downloads)
        steering = self.standin(KESTXFER_STANDIN_LINK_KBPS=LINK_KBPS)
        first = self.serving_agent(**steering)
        transfers = Transfers(first)
        before = transfers.start_id(self, "receive", ["before.bin"], downloads)
        transfers.wait_status(before, "completed")
        finishing = transfers.start_id(self, "receive", ["slow.bin"], downloads)
        transfers.wait_status(finishing, "running")

        fill(self.filler)
        # Answered like any other, though the agent cannot store it now.
        started = transfers.start_id(self, "receive", ["while-full.bin"], downloads)

        def all_ended():
            seen = transfers.statuses(0)
            return seen if all(status in ENDED for status in seen.values()) else None
        seen = wait_until(all_ended, "every transfer to end")
        self.assertEqual(set(seen), {before, finishing, started})
        self.assertEqual((seen[before], seen[finishing], seen[started]),
                         ("completed", "completed", "failed"))

        os.remove(self.filler)
        expected = {before: "finished", finishing: "finished", started: "failed"}
        wait_until(lambda: self.stored() == expected, "the rows to be stored again")
        first.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(first, first.wait_exit())
        self.assertEqual(self.stored(), expected)

        second = self.serving_agent(**steering)
        transfers = Transfers(second)
        listed = transfers.statuses(0)
        self.assertEqual(set(listed), set(seen))
        self.assertEqual(listed[before], "completed")
        self.assertEqual(listed[finishing], "completed")
        # A transfer that failed runs again at the next start, from its stored request.
        transfers.wait_status(started, "completed")


if __name__ == "__main__":
    unittest.main()
