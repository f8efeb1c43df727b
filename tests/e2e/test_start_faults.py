"""Starts whose database folder is full, read-only or locked: the agent serves, or ends with a
non-zero code within 10 s and frees the instance lock for the next start. A quit signal ends a
start whose critical error waits for the user on a display."""

import errno
import http.client
import os
import signal
import sqlite3
import subprocess
import unittest

from skylete2e import XVFB, AgentCase, process_alive, wait_until

ANOTHER = "Info: Another Skylet process is running.  Quitting."
CRITICAL = "Fatal: A critical error occurred and Brenmar Skylet needs to quit."
QUICK = 10
BOX_TITLE = "Brenmar Skylet"
NOBODY_ID = 65534
AS_NOBODY = ("setpriv", "--reuid=%d" % NOBODY_ID, "--regid=%d" % NOBODY_ID, "--clear-groups")


def fill(folder):
    """Writes one file into folder until the file system has no byte left."""
    descriptor = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        for chunk in (1 << 16, 1 << 12, 1):
            try:
                while True:
                    os.write(descriptor, b"\0" * chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(descriptor)


def answers_version_as(uid, port):
    """Whether GET /v4/skylet/version answers 200 to a client of that user: the agent answers
    only clients of its own user."""
    child = os.fork()
    if child == 0:
        try:
            os.setgid(uid)
            os.setuid(uid)
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            connection.request("GET", "/v4/skylet/version")
            os._exit(0 if connection.getresponse().status == 200 else 1)
        except BaseException:
            os._exit(2)
    return os.waitpid(child, 0)[1] == 0


def chown_tree(root, uid):
    os.chown(root, uid, uid)
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            os.chown(os.path.join(folder, name), uid, uid, follow_symlinks=False)


class StartFaults(AgentCase):
    def make_store(self):
        """An intact database, as an earlier run left it."""
        agent = self.serving_agent()
        agent.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(agent, agent.wait_exit())
        self.assertTrue(os.path.isfile(self.home.database))

    def mount_small_disk(self, folder):
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: " + mounted.stderr.strip())

        def unmount():
            self._stop_agents()
            subprocess.run(["umount", folder], check=True)
        self.addCleanup(unmount)

    def assert_fails_quickly(self, agent):
        """The run ends by itself with 1 within the time a user would wait, its error logged."""
        code = agent.wait_exit(QUICK)
        self.assertEqual(code, 1, agent.output())
        self.assertTrue(self.home.logged(CRITICAL, agent.process.pid), agent.output())
        self.assertFalse(os.path.exists(self.home.location_file))

    def start_serving_as_nobody(self):
        agent = self.agent(AS_NOBODY).start()

        def serving():
            if agent.process.poll() is not None:
                raise AssertionError("the agent ended with %s before serving:\n%s"
                                     % (agent.process.returncode, agent.output()))
            found = agent.location()
            return found and answers_version_as(NOBODY_ID, found[0])
        wait_until(serving, "the agent to serve")
        return agent

    def assert_next_start_serves(self, as_nobody=False):
        """The lock is free again: a start after the fault is gone takes it and serves."""
        following = self.start_serving_as_nobody() if as_nobody else self.serving_agent()
        self.assertFalse(self.home.logged(ANOTHER))
        following.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(following, following.wait_exit())

    def test_full_disk_with_an_intact_store_serves(self):
        self.mount_small_disk(self.home.database_dir)
        self.make_store()
        fill(self.home.database_dir)

        agent = self.serving_agent()

        self.assertEqual(agent.request("GET", "/v4/skylet/version").status, 200)
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait_exit(), 0, agent.output())

    def test_full_disk_without_a_store_ends(self):
        self.mount_small_disk(self.home.database_dir)
        fill(self.home.database_dir)

        self.assert_fails_quickly(self.agent().start())

        os.remove(os.path.join(self.home.database_dir, "filler"))
        self.assert_next_start_serves()

    # The folder belongs to root, so its user can neither write nor open it up again.
    def read_only_folder_for_nobody(self):
        chown_tree(self.home.root, NOBODY_ID)
        os.makedirs(self.home.database_dir, exist_ok=True)
        os.chown(self.home.database_dir, 0, 0)
        os.chmod(self.home.database_dir, 0o755)

    def test_read_only_folder_with_an_intact_store_serves(self):
        self.make_store()
        self.read_only_folder_for_nobody()

        agent = self.start_serving_as_nobody()

        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait_exit(), 0, agent.output())

    def test_read_only_folder_without_a_store_ends(self):
        self.read_only_folder_for_nobody()

        self.assert_fails_quickly(self.agent(AS_NOBODY).start())

        os.chown(self.home.database_dir, NOBODY_ID, NOBODY_ID)
        self.assert_next_start_serves(as_nobody=True)

    def lock_store(self):
        """Another process holds the store's write lock, beyond the agent's busy wait."""
        holder = sqlite3.connect(self.home.database, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        return holder

    def test_store_locked_by_another_process_ends(self):
        self.make_store()
        holder = self.lock_store()
        self.addCleanup(holder.close)

        self.assert_fails_quickly(self.agent().start())

        holder.rollback()
        holder.close()
        self.assert_next_start_serves()

    # On a display the critical error waits in a box for the user; a quit signal ends the run
    # all the same, also one that arrived while the database was still being waited for.
    def agent_pid(self, agent, line):
        """The pid of the run under the wrapper, from its first line starting with line."""
        earlier = {other.process.pid for other in self._agents}
        pid = wait_until(lambda: next((pid for pid, text in self.home.log_lines()
                                       if pid not in earlier and text.startswith(line)), None),
                         "the agent to log %r" % line)
        self.addCleanup(self.end_wrapped_run, agent, pid)
        return pid

    @staticmethod
    def end_wrapped_run(agent, pid):
        """Should the run outlive its case: the agent first, so that the wrapper ends its X
        server."""
        if process_alive(pid):
            os.kill(pid, signal.SIGKILL)
        agent.wait_exit()

    def box_is_viewable(self, pid):
        with open("/proc/%d/environ" % pid, "rb") as f:
            variables = dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if entry)
        env = {"DISPLAY": variables[b"DISPLAY"].decode(),
               "XAUTHORITY": variables.get(b"XAUTHORITY", b"").decode()}
        shown = subprocess.run(["xwininfo", "-name", BOX_TITLE], env=env,
                               capture_output=True, text=True)
        return shown.returncode == 0 and "IsViewable" in shown.stdout

    def end_by_signal(self, agent, pid):
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(agent.wait_exit(QUICK), 1, agent.output())
        self.assertTrue(self.home.logged("Info: Received signal 15.  Quitting.", pid))

    def test_sigterm_while_the_critical_box_is_shown(self):
        os.makedirs(self.home.database)
        agent = self.agent(XVFB, QT_QPA_PLATFORM="xcb").start()
        pid = self.agent_pid(agent, "Error: DatabaseManager::initialize() - ")
        wait_until(lambda: self.box_is_viewable(pid), "the critical box to be shown")
        self.assertIsNone(agent.process.poll(), "the run ended before the box was answered")

        self.end_by_signal(agent, pid)
        self.assertTrue(self.home.logged(CRITICAL, pid))

        os.rmdir(self.home.database)
        self.assert_next_start_serves()

    def test_sigterm_while_the_store_is_waited_for(self):
        self.make_store()
        holder = self.lock_store()
        self.addCleanup(holder.close)
        agent = self.agent(XVFB, QT_QPA_PLATFORM="xcb").start()
        pid = self.agent_pid(agent, "Info: Connected to database: ")

        self.end_by_signal(agent, pid)


if __name__ == "__main__":
    unittest.main()
