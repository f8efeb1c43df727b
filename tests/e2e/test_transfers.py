"""Transfers through the stand-in engine, started as a page starts them and followed by polls,
and the page-host check of a start without the key."""

import os
import unittest

from skylete2e import REMOTE_HOST, AgentCase, Transfers, digest, wait_until, write_file

PAGE = "page.example"
RESTRICTED_PAGE = "blocked.example"


class TransferCase(AgentCase):
    TRUSTED = ()

    def setUp(self):
        super().setUp()
        self.home.seed_settings(trusted=self.TRUSTED, restricted=[RESTRICTED_PAGE])
        self.agent = self.serving_agent(**self.standin())
        self.transfers = Transfers(self.agent)
        self.downloads = self.home.path("downloads")
        os.makedirs(self.downloads)

    def follow_to_completion(self, uuid):
        """Polls from token 0 as a page does, each poll with the token of the one before."""
        token, seen = 0, []
        def completed():
            nonlocal token
            items, token = self.transfers.poll(token)
            if uuid in items:
                seen.append(items[uuid]["status"])
            return seen and seen[-1] == "completed"
        wait_until(completed, "the transfer to complete")
        self.assertNotIn("failed", seen)


class KeyedTransfers(TransferCase):
    # The remote host is not trusted: only the key lets these starts pass without a question.
    TRUSTED = (PAGE,)

    def test_download_and_upload_arrive_whole(self):
        write_file(os.path.join(self.remote, "data", "report.bin"), os.urandom(300 * 1024))
        local = self.home.path("outgoing.bin")
        write_file(local, os.urandom(200 * 1024))
        os.makedirs(os.path.join(self.remote, "incoming"))

        download = self.transfers.start_id(self, "receive", ["data/report.bin"], self.downloads)
        self.follow_to_completion(download)
        upload = self.transfers.start_id(self, "send", [local], "incoming")
        self.follow_to_completion(upload)

        self.assertEqual(digest(os.path.join(self.downloads, "report.bin")),
                         digest(os.path.join(self.remote, "data", "report.bin")))
        self.assertEqual(digest(os.path.join(self.remote, "incoming", "outgoing.bin")),
                         digest(local))


class PageHosts(TransferCase):
    TRUSTED = (PAGE, REMOTE_HOST)

    def test_restricted_page_is_refused_without_a_question(self):
        write_file(os.path.join(self.remote, "a.bin"), b"a")

        reply = self.transfers.start("receive", ["a.bin"], self.downloads, key=False,
                                     headers={"Origin": "https://%s" % RESTRICTED_PAGE})

        self.assertEqual(reply.status, 401, reply.body)
        self.assertEqual(reply.user_message(), "User denied transfers from this host.")
        self.assertEqual(self.transfers.statuses(0), {})

    def test_trusted_page_to_a_trusted_server_needs_no_key(self):
        write_file(os.path.join(self.remote, "a.bin"), os.urandom(1024))

        uuid = self.transfers.start_id(self, "receive", ["a.bin"], self.downloads, key=False,
                                       headers={"Origin": "https://%s" % PAGE})

        self.follow_to_completion(uuid)
        self.assertEqual(digest(os.path.join(self.downloads, "a.bin")),
                         digest(os.path.join(self.remote, "a.bin")))


if __name__ == "__main__":
    unittest.main()
