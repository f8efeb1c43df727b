"""Headless Chromium driven over the DevTools protocol on its pipe, and pages served to it.

The browser runs as a child with its own empty profile. Its DevTools endpoint is the pipe pair
of --remote-debugging-pipe (it reads commands on descriptor 3 and writes on 4, one JSON message
ending in NUL each), so no port is opened and nothing else can drive it. Pages get names of
their own through --host-resolver-rules, so that a page at http://page.example:<port>/ is a
cross-origin caller of the agent on 127.0.0.1 exactly as a page of a real site is.
"""

import fcntl
import http.server
import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
import time

# A user's browser may be elsewhere: SKYLET_CHROMIUM names it.
CANDIDATES = ("chromium", "chromium-browser", "google-chrome")


def find_chromium():
    named = os.environ.get("SKYLET_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in CANDIDATES:
        found = shutil.which(name)
        if found:
            return found
    return None


class PageServer:
    """Python's http.server on a loopback port, serving one folder of pages."""

    def __init__(self, folder):
        handler = lambda *args: _QuietHandler(*args, directory=folder)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class BrowserError(AssertionError):
    pass


class Browser:
    """One headless Chromium; pages are opened as targets and scripts evaluated in them."""

    def __init__(self, executable, host_names, timeout=60):
        self._timeout = timeout
        self._profile = tempfile.TemporaryDirectory(prefix="skylet-chromium-")
        self._next_id = 0
        self._buffer = b""
        rules = ", ".join("MAP %s 127.0.0.1" % name for name in host_names)
        args = [executable, "--headless=new", "--remote-debugging-pipe",
                "--user-data-dir=" + self._profile.name, "--no-first-run",
                "--no-default-browser-check", "--disable-gpu", "--disable-quic",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-extensions", "--mute-audio",
                "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable",
                "--host-resolver-rules=" + rules, "about:blank"]
        # Chromium refuses to start its sandbox as root; users' browsers keep theirs.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def give_pipes():
            # Moved out of the way first: either end may itself be descriptor 3 or 4.
            read_end = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            write_end = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self._log = open(os.path.join(self._profile.name, "chromium.log"), "wb")
        self._process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, pass_fds=(3, 4),
                                         preexec_fn=give_pipes)
        os.close(to_browser_read)
        os.close(from_browser_write)

    def close(self):
        try:
            if self._process.poll() is None:
                try:
                    self.call("Browser.close")
                except (BrowserError, OSError):
                    pass
                try:
                    self._process.wait(10)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self._process.wait()
        finally:
            for fd in (self._to_browser, self._from_browser):
                try:
                    os.close(fd)
                except OSError:
                    pass
            self._log.close()
            self._profile.cleanup()

    def call(self, method, params=None, session=None):
        """Sends one command and returns its result; events that come between are dropped."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode("utf-8") + b"\0")
        while True:
            answer = self._read_message()
            if answer.get("id") != self._next_id:
                continue
            if "error" in answer:
                raise BrowserError("%s failed: %s" % (method, answer["error"]))
            return answer.get("result", {})

    def _read_message(self):
        end = time.monotonic() + self._timeout
        while b"\0" not in self._buffer:
            left = end - time.monotonic()
            if left <= 0 or self._process.poll() is not None:
                raise BrowserError("Chromium gave no answer (exit %s)" % self._process.poll())
            ready, _, _ = select.select([self._from_browser], [], [], min(left, 1.0))
            if ready:
                chunk = os.read(self._from_browser, 65536)
                if not chunk:
                    raise BrowserError("Chromium closed its DevTools pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message.decode("utf-8"))

    def open(self, url):
        """A new page at url, loaded; the session to evaluate scripts in."""
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        session = self.call("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        end = time.monotonic() + self._timeout
        while True:
            state = self.evaluate(session, "[location.href, document.readyState]")
            if state == [url, "complete"]:
                return session
            if time.monotonic() >= end:
                raise BrowserError("page %s did not load: %r" % (url, state))
            time.sleep(0.05)

    def evaluate(self, session, expression):
        """The value of a script in the page; a promise is awaited."""
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True,
                            "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise BrowserError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")
