"""An agent killed outright in the middle of 20 transfers: its engines end with it, and the next
run restores every transfer, runs the interrupted ones to their end and keeps the store sound."""

import os
import signal
import sqlite3
import unittest
from contextlib import closing

from skylete2e import AgentCase, Transfers, children_of, digest, process_alive, wait_until, \
    write_file

RUNNING = 20
# About 13 s a file at 80 kbit/s, so all 20 still run when the last has started, even on a busy
# machine. The rate the engine reported stays with each transfer, so the restarted runs take
# about as long again.
SLOW_LINK_KBPS = 80
FILE_BYTES = 128 * 1024

# What a restart leaves as it was of a transfer that it does not run again (the byte counts
# are the engine run's, which a restored transfer has not had yet).
KEPT = ("status", "previous_status", "title", "add_time", "start_time", "end_time",
        "percentage")


def kept(item):
    return {key: item.get(key) for key in KEPT}


class KillDuringTransfers(AgentCase):
    def test_restart_after_kill_completes_the_interrupted_transfers(self):
        # Read by the new database's import of the Qt settings store, so all 20 run at once.
        self.home.seed_settings(general={"transfers.maxConcurrent": RUNNING})
        downloads = self.home.path("downloads")
        os.makedirs(downloads)
        for n in range(RUNNING + 2):
            write_file(os.path.join(self.remote, "f%02d.bin" % n),
                       os.urandom(1024 if n == 0 else FILE_BYTES))
        killed = self.serving_agent(**self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS))
        transfers = Transfers(killed)
        finished = transfers.start_id(self, "receive", ["f00.bin"], downloads)
        transfers.wait_status(finished, "completed")
        stopped = transfers.start_id(self, "receive", ["f01.bin"], downloads)
        transfers.wait_status(stopped, "running")
        self.assertEqual(transfers.command("stop", stopped).status, 200)
        transfers.wait_status(stopped, "cancelled")
        running = [transfers.start_id(self, "receive", ["f%02d.bin" % n], downloads)
                   for n in range(2, RUNNING + 2)]
        transfers.wait_status(running, "running")

        def engines_of_killed():
            found = [pid for pid, name in children_of(killed.pid).items() if name == "kestxfer"]
            return found if len(found) >= RUNNING else None
        engines = wait_until(engines_of_killed, "an engine for each running transfer")
        self.assertEqual(len(engines), RUNNING)
        before, _ = transfers.poll(0)

        killed.process.kill()
        killed.wait_exit()
        wait_until(lambda: not any(process_alive(pid) for pid in engines),
                   "the killed agent's engines to end")

        restarted = self.serving_agent(**self.standin())
        transfers = Transfers(restarted)
        # The interrupted ones are listed again once the framework has them.
        everything = {finished, stopped, *running}

        def all_listed():
            listed = transfers.statuses(0)
            return listed if set(listed) == everything else None
        listed = wait_until(all_listed, "all %d transfers to be listed" % len(everything))
        self.assertEqual(listed[finished], "completed")
        self.assertEqual(listed[stopped], "cancelled")
        after, _ = transfers.poll(0)
        for uuid in (finished, stopped):
            self.assertEqual(kept(after[uuid]), kept(before[uuid]))
        transfers.wait_status(running, "completed")
        for n in range(2, RUNNING + 2):
            name = "f%02d.bin" % n
            self.assertEqual(digest(os.path.join(downloads, name)),
                             digest(os.path.join(self.remote, name)), name)
        self.assertEqual(transfers.statuses(0)[stopped], "cancelled")
        restarted.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(restarted, restarted.wait_exit())

        with closing(sqlite3.connect(self.home.database)) as database:
            self.assertEqual(database.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            self.assertEqual(database.execute("SELECT count(*) FROM transfer").fetchone()[0],
                             RUNNING + 2)
        self.assertFalse(os.path.exists(os.path.join(self.home.database_dir,
                                                     "skyletdb.data.bak")))


if __name__ == "__main__":
    unittest.main()
