"""Stop, resume, remove and info of a transfer on a slow link, as a page steers it."""

import os
import unittest

from skylete2e import PASSWORD, REMOTE_HOST, USER, AgentCase, Transfers, digest, wait_until, \
    write_file

# About eight seconds for the whole file at 160 kbit/s: long enough to stop it on the way,
# short enough to let the rest run to its end.
SLOW_LINK_KBPS = 160
FILE_BYTES = 160 * 1024


class TransferControl(AgentCase):
    def test_stop_resume_and_remove(self):
        source = os.path.join(self.remote, "data", "slow.bin")
        write_file(source, os.urandom(FILE_BYTES))
        downloads = self.home.path("downloads")
        os.makedirs(downloads)
        agent = self.serving_agent(**self.standin(KESTXFER_STANDIN_LINK_KBPS=SLOW_LINK_KBPS))
        transfers = Transfers(agent)
        uuid = transfers.start_id(self, "receive", ["data/slow.bin"], downloads)

        def under_way():
            item = transfers.poll(0)[0].get(uuid, {})
            return item.get("status") == "running" and int(item.get("bytes_written", 0)) > 0
        wait_until(under_way, "bytes on the way")
        before = transfers.info(uuid)
        self.assertEqual(before["transfer_id"], uuid)
        self.assertEqual(before["host"], REMOTE_HOST)
        self.assertEqual(before["status"], "transferring")
        self.assertNotIn("host_password", before)

        self.assertEqual(transfers.command("stop", uuid).status, 200)
        transfers.wait_status(uuid, "cancelled")
        reply = transfers.command("resume", uuid,
                                  {"remote_user": USER, "remote_password": PASSWORD})
        self.assertEqual(reply.status, 200, reply.body)
        transfers.wait_status(uuid, "completed")
        self.assertEqual(digest(os.path.join(downloads, "slow.bin")), digest(source))
        after = transfers.info(uuid)
        self.assertEqual(after["transfer_id"], uuid)
        self.assertEqual(after["status"], "finished")
        self.assertNotIn("host_password", after)

        _, token = transfers.poll(0)
        self.assertEqual(transfers.command("remove", uuid).status, 200)
        listed, token = transfers.poll(token)
        self.assertEqual({k: v["status"] for k, v in listed.items()}, {uuid: "removed"})
        self.assertEqual(transfers.poll(token)[0], {})
        self.assertEqual(transfers.poll(0)[0], {})


if __name__ == "__main__":
    unittest.main()
