"""Resumes under the concurrency limit and commands that arrive together, as pages steer them."""

import http.client
import json
import os
import signal
import socket
import unittest

from skylete2e import PASSWORD, USER, AgentCase, Transfers, children_of, digest, wait_until, \
    write_file

# About three seconds a file at 160 kbit/s once released; until then a transfer is held at
# 1 kbit/s, so that none ends while the test looks at the queue however loaded the machine is.
SLOW_LINK_KBPS = 160
HELD_KBPS = 1
FILE_BYTES = 64 * 1024
CREDENTIALS = {"remote_user": USER, "remote_password": PASSWORD}


def raw_request(port, path, body):
    """The bytes of one POST, ready to be sent before its answer is read."""
    payload = json.dumps(body).encode("utf-8")
    head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, port, len(payload)))
    return head.encode("ascii") + payload


def read_answer(connection):
    answer = http.client.HTTPResponse(connection)
    answer.begin()
    answer.read()
    return answer.status


class TransferLifecycle(AgentCase):
    def downloads(self, count):
        folder = self.home.path("downloads")
        os.makedirs(folder)
        names = []
        for n in range(count):
            name = "f%d.bin" % n
            write_file(os.path.join(self.remote, name), os.urandom(FILE_BYTES))
            names.append(name)
        return folder, names

    def limited_agent(self, limit):
        self.home.seed_settings(general={"transfers.maxConcurrent": limit})
        return self.serving_agent(**self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS))

    @staticmethod
    def engines(agent):
        return [pid for pid, name in children_of(agent.pid).items() if name == "kestxfer"]

    def start_held(self, transfers, names, folder):
        """Starts one download per name at the held rate; their ids."""
        return [transfers.start_id(self, "receive", [name], folder,
                                   fields={"target_rate_kbps": HELD_KBPS}) for name in names]

    def release(self, transfers, ids):
        for uuid in ids:
            reply = transfers.command("modify", uuid, {"target_rate_kbps": SLOW_LINK_KBPS})
            self.assertEqual(reply.status, 200, reply.body)

    def run_all_under_limit(self, agent, transfers, ids, limit):
        """Releases the transfers and waits for every one to complete; no more engines than the
        limit ever run."""
        self.release(transfers, ids)
        most = [0]

        def completed():
            most[0] = max(most[0], len(self.engines(agent)))
            return all(status == "completed" for status in
                       (transfers.statuses(0).get(uuid) for uuid in ids))
        wait_until(completed, "every transfer to complete")
        self.assertLessEqual(most[0], limit)

    def test_resumed_transfer_waits_for_a_free_slot(self):
        folder, names = self.downloads(4)
        agent = self.limited_agent(3)
        transfers = Transfers(agent)
        ids = self.start_held(transfers, names, folder)
        transfers.wait_status(ids[:3], "running")
        self.assertEqual(transfers.statuses(0)[ids[3]], "queued")

        self.assertEqual(transfers.command("stop", ids[0]).status, 200)
        transfers.wait_status(ids[0], "cancelled")
        transfers.wait_status(ids[3], "running")
        wait_until(lambda: len(self.engines(agent)) == 3, "the stopped transfer's engine to end")

        reply = transfers.command("resume", ids[0], CREDENTIALS)
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(transfers.statuses(0)[ids[0]], "queued")
        self.assertLessEqual(len(self.engines(agent)), 3)
        self.run_all_under_limit(agent, transfers, ids, 3)
        for name in names:
            self.assertEqual(digest(os.path.join(folder, name)),
                             digest(os.path.join(self.remote, name)))

    def test_resumed_queued_transfers_stay_queued(self):
        folder, names = self.downloads(3)
        agent = self.limited_agent(1)
        transfers = Transfers(agent)
        ids = self.start_held(transfers, names, folder)
        transfers.wait_status(ids[0], "running")

        for uuid in ids[1:]:
            reply = transfers.command("resume", uuid, CREDENTIALS)
            self.assertEqual(reply.status, 200, reply.body)
        listed = transfers.statuses(0)
        self.assertEqual([listed[uuid] for uuid in ids[1:]], ["queued", "queued"])
        self.assertLessEqual(len(self.engines(agent)), 1)
        self.run_all_under_limit(agent, transfers, ids, 1)

    def test_remove_arriving_with_a_resume_is_kept(self):
        self.command_arriving_with_a_resume("remove")

    def test_stop_arriving_with_a_resume_is_kept(self):
        self.command_arriving_with_a_resume("stop")

    def command_arriving_with_a_resume(self, verb):
        folder, names = self.downloads(1)
        agent = self.serving_agent(**self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS))
        transfers = Transfers(agent)
        uuid, = self.start_held(transfers, names, folder)
        transfers.wait_status(uuid, "running")
        self.assertEqual(transfers.command("stop", uuid).status, 200)
        transfers.wait_status(uuid, "cancelled")
        wait_until(lambda: not self.engines(agent), "the stopped engine to end")
        spawned = self.spawn_count()

        # Both requests wait in their sockets while the agent is held, so that it reads them in
        # one pass of its event loop.
        agent.send_signal(signal.SIGSTOP)
        try:
            connections = [socket.create_connection(("127.0.0.1", agent.port))
                           for _ in range(2)]
            connections[0].sendall(raw_request(agent.port, "/v4/transfers/resume/" + uuid,
                                               CREDENTIALS))
            connections[1].sendall(raw_request(agent.port, "/v4/transfers/%s/%s" % (verb, uuid),
                                               {}))
        finally:
            agent.send_signal(signal.SIGCONT)
        answers = []
        for connection in connections:
            with connection:
                answers.append(read_answer(connection))
        self.assertEqual(answers, [200, 200])

        # A start that the resume posted has run by the time the next request is answered.
        removed = verb == "remove"
        self.assertEqual(transfers.info(uuid)["status"], "removed" if removed else "stopped")
        self.assertEqual(self.spawn_count(), spawned)
        self.assertEqual(self.engines(agent), [])
        self.assertEqual(transfers.statuses(0).get(uuid), None if removed else "cancelled")
        work = os.path.join(self.home.database_dir, "filelists", "brenmarskylet-" + uuid)
        self.assertEqual(os.path.exists(work), not removed)

    def spawn_count(self):
        return sum(1 for _, line in self.home.log_lines()
                   if line.startswith("Info: Spawning KEST transfer"))


if __name__ == "__main__":
    unittest.main()
