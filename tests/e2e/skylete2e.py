"""Black-box harness for the staged agent: a fresh home per case, the agent as a child process,
and a client of its local API written only against HTTP and JSON.

The client uses nothing but Python's standard library on purpose: it shares no code with the
agent's own HTTP server or JSON codec, so a fault in those cannot hide itself in the tests, and
the setup script already installs Python, so the tests need nothing new on a fresh machine.
"""

import configparser
import glob
import hashlib
import http.client
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

STAGE = os.path.abspath(os.environ.get(
    "SKYLET_STAGE", os.path.join(os.path.dirname(__file__), "..", "..", "build", "stage")))
AGENT = os.path.join(STAGE, "bin", "brenmarskylet")

# Generous, for a loaded machine: a wait that passes returns as soon as its condition holds.
DEADLINE = float(os.environ.get("SKYLET_E2E_DEADLINE", "90"))
POLL_INTERVAL = 0.05

REMOTE_HOST = "files.example"
USER = "ann"
PASSWORD = "Pass-6120"

# What a case's agent must not inherit from the machine or from the runner.
_UNINHERITED = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                "SESSION_MANAGER")

LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[([0-9a-f]+)-[0-9a-f]+\] LOG (.*)$")


# xvfb-run -a takes the first display number without a lock file: wrappers started together by
# parallel tests would pick the same one and one X server would fail. Each test process starts
# the search at a number of its own.
XVFB = ("xvfb-run", "-n", str(100 + os.getpid() % 30000), "-a")


def wait_until(condition, what, timeout=DEADLINE):
    """Polls condition until it returns something true, which is returned; fails at the deadline."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(POLL_INTERVAL)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_file(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def process_alive(pid):
    """True while pid names a process that has not ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def children_of(pid):
    """The pids and program names of pid's living child processes."""
    found = {}
    for entry in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] not in "ZX":
            found[int(entry.split("/")[2])] = name
    return found


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self._headers = {name.lower(): value for name, value in headers}
        self.body = body

    def header(self, name):
        return self._headers.get(name.lower())

    def json(self):
        return json.loads(self.body.decode("utf-8")) if self.body else {}

    def user_message(self):
        return self.json().get("error", {}).get("user_message", "")


class Home:
    """A fresh temporary home with the XDG folders, the agent's files found by their places."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="skylet-e2e-")
        self.root = self._tmp.name
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.cache_home = os.path.join(self.home, ".cache")
        self.config_dirs = os.path.join(self.root, "etc-xdg")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for folder in (self.data_home, self.config_home, self.cache_home, self.config_dirs,
                       self.runtime_dir):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        self.data_dir = os.path.join(self.data_home, "Brenmar", "Brenmar Skylet")
        self.run_dir = os.path.join(self.data_dir, "var", "run")
        self.location_file = os.path.join(self.run_dir, "http.uri")
        self.pid_file = os.path.join(self.run_dir, "process.pid")
        self.log_dir = os.path.join(self.data_dir, "var", "log")
        self.database_dir = os.path.join(self.home, ".brenmar", "skylet")
        self.database = os.path.join(self.database_dir, "skyletdb.data")
        self.settings_store = os.path.join(self.config_home, "Brenmar", "Brenmar Skylet.conf")

    def cleanup(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self, **steering):
        env = {k: v for k, v in os.environ.items()
               if k not in _UNINHERITED and not k.startswith("KESTXFER_STANDIN_")}
        env.update(HOME=self.home, XDG_DATA_HOME=self.data_home,
                   XDG_CONFIG_HOME=self.config_home, XDG_CACHE_HOME=self.cache_home,
                   XDG_CONFIG_DIRS=self.config_dirs, XDG_RUNTIME_DIR=self.runtime_dir,
                   LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
        env.update({k: str(v) for k, v in steering.items()})
        return env

    def seed_settings(self, general=None, trusted=(), restricted=()):
        """Writes the Qt settings store as QSettings' native Linux form reads it."""
        store = configparser.ConfigParser(interpolation=None)
        store.optionxform = str
        if general:
            store["General"] = {k: str(v) for k, v in general.items()}
        for group, hosts in (("trustedHosts", trusted), ("restrictedHosts", restricted)):
            if hosts:
                store[group] = {host: host for host in hosts}
        os.makedirs(os.path.dirname(self.settings_store), mode=0o700, exist_ok=True)
        with open(self.settings_store, "w") as f:
            store.write(f, space_around_delimiters=False)
        os.chmod(self.settings_store, 0o600)

    def log_lines(self):
        """(pid, text) of every line of the log ring, oldest file first; text starts at the level."""
        files = sorted(glob.glob(os.path.join(self.log_dir, "brenmar-skylet.[0-9].log")),
                       key=os.path.getmtime)
        lines = []
        for name in files:
            with open(name, encoding="utf-8", errors="replace") as f:
                for line in f.read().splitlines():
                    match = LOG_LINE.match(line)
                    if match:
                        lines.append((int(match.group(1), 16), match.group(2)))
        return lines

    def logged(self, text, pid=None):
        return any(line == text and (pid is None or p == pid) for p, line in self.log_lines())


class Agent:
    """One run of the staged agent in a home; the run's pid is the agent's, also under a wrapper."""

    def __init__(self, home, wrapper=(), **steering):
        self.home = home
        self.wrapper = list(wrapper)
        self.steering = steering
        self.process = None
        self.port = None
        self.key = None
        self._output = None

    def start(self, env=None):
        env = dict(self.home.env(**self.steering), **(env or {}))
        self._output = open(self.home.path("agent-%d.out" % time.monotonic_ns()), "wb")
        self.process = subprocess.Popen(self.wrapper + [AGENT], env=env, cwd=self.home.root,
                                        stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT)
        return self

    @property
    def pid(self):
        """The agent's own pid: the process file's when a wrapper stands between."""
        if not self.wrapper:
            return self.process.pid
        with open(self.home.pid_file) as f:
            return int(f.read())

    def _published_own_pid(self):
        try:
            with open(self.home.pid_file) as f:
                published = f.read()
        except OSError:
            return False
        return bool(self.wrapper) or published == str(self.process.pid)

    def location(self):
        """The port and key of the location file, or None while it is missing or incomplete."""
        try:
            with open(self.home.location_file, "rb") as f:
                text = f.read().decode("utf-8")
        except OSError:
            return None
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)\n(\S+)", text)
        return (int(match.group(1)), match.group(2)) if match else None

    def wait_serving(self):
        """Waits for the location and process files and the first 200 of the version route."""
        def serving():
            if self.process.poll() is not None:
                raise AssertionError("the agent ended with %s before serving:\n%s"
                                     % (self.process.returncode, self.output()))
            # A previous run's files may still lie there until this run writes its own.
            found = self.location()
            if not found or not self._published_own_pid():
                return False
            self.port, self.key = found
            try:
                return self.request("GET", "/v4/skylet/version", timeout=5).status == 200
            except OSError:
                return False
        wait_until(serving, "the agent to serve")
        return self

    def request(self, method, path, body=None, headers=None, timeout=60):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            all_headers = {"Content-Type": "application/json"} if body is not None else {}
            all_headers.update(headers or {})
            connection.request(method, path, body=body, headers=all_headers)
            answer = connection.getresponse()
            return Reply(answer.status, answer.getheaders(), answer.read())
        finally:
            connection.close()

    def send_signal(self, number):
        os.kill(self.pid, number)

    def wait_exit(self, timeout=DEADLINE):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the agent did not end within %.0f s" % timeout) from None

    def output(self):
        if not self._output:
            return ""
        with open(self._output.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends a run that is still going, by SIGTERM and, should that not end it, SIGKILL."""
        if self.process and self.process.poll() is None:
            try:
                self.send_signal(signal.SIGTERM)
                self.process.wait(DEADLINE)
            except (OSError, ValueError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        if self._output:
            self._output.close()


class AgentCase(unittest.TestCase):
    """A case in a fresh home whose agents are all ended when it ends."""

    def setUp(self):
        if not os.access(AGENT, os.X_OK):
            self.fail("no staged agent at %s: build first" % AGENT)
        self.home = Home()
        self._agents = []
        self.addCleanup(self.home.cleanup)
        self.addCleanup(self._stop_agents)
        self.remote = self.home.path("remote")
        os.makedirs(self.remote)

    def _stop_agents(self):
        for agent in self._agents:
            agent.stop()

    def standin(self, **steering):
        """The stand-in engine's variables: the remote folder, the one login, quick statistics."""
        values = {"KESTXFER_STANDIN_ROOT": self.remote,
                  "KESTXFER_STANDIN_USERS": "%s:%s" % (USER, PASSWORD),
                  "KESTXFER_STANDIN_STATS_INTERVAL_MS": "100"}
        values.update(steering)
        return values

    def agent(self, wrapper=(), **steering):
        agent = Agent(self.home, wrapper, **steering)
        self._agents.append(agent)
        return agent

    def serving_agent(self, **steering):
        return self.agent(**steering).start().wait_serving()

    def assert_ended_cleanly(self, agent, code):
        self.assertEqual(code, 0, agent.output())
        self.assertFalse(os.path.exists(self.home.location_file))
        self.assertFalse(os.path.exists(self.home.pid_file))


class Transfers:
    """The JSON transfers API of one application, as a page drives it."""

    def __init__(self, agent, app_id="e2e"):
        self.agent = agent
        self.app_id = app_id

    def spec(self, direction, sources, destination_root, key=True, fields=None):
        """A start request for one transfer; fields are further members of its spec."""
        spec = {"direction": direction, "remote_host": REMOTE_HOST, "remote_user": USER,
                "remote_password": PASSWORD, "destination_root": destination_root,
                "paths": [{"source": source} for source in sources]}
        spec.update(fields or {})
        request = {"transfer_specs": [{
            "brenmar_skylet_settings": {"app_id": self.app_id, "allow_dialogs": False,
                                        "use_absolute_destination_path": True},
            "transfer_spec": spec}]}
        if key:
            request["authorization_key"] = self.agent.key
        return request

    def start(self, direction, sources, destination_root, key=True, headers=None, fields=None):
        return self.agent.request("POST", "/v4/transfers/start",
                                  self.spec(direction, sources, destination_root, key, fields),
                                  headers)

    def start_id(self, testcase, *args, **options):
        reply = self.start(*args, **options)
        testcase.assertEqual(reply.status, 200, reply.body)
        return reply.json()["transfer_specs"][0]["uuid"]

    def poll(self, token=0):
        """The listed transfers by id (status of each) and the next token."""
        reply = self.agent.request("POST", "/v4/transfers/activity",
                                   {"brenmar_skylet_settings": {"app_id": self.app_id},
                                    "iteration_token": int(token)})
        if reply.status != 200:
            raise AssertionError("activity answered %d: %r" % (reply.status, reply.body))
        answer = reply.json()
        items = {item["uuid"]: item for item in answer.get("transfers", [])}
        return items, int(answer["iteration_token"])

    def statuses(self, token=0):
        items, _ = self.poll(token)
        return {uuid: item["status"] for uuid, item in items.items()}

    def wait_status(self, ids, status):
        ids = [ids] if isinstance(ids, str) else list(ids)

        def reached():
            listed = self.statuses(0)
            return all(listed.get(uuid) == status for uuid in ids)
        wait_until(reached, "%d transfer(s) to be %s" % (len(ids), status))

    def command(self, verb, uuid, body=None):
        return self.agent.request("POST", "/v4/transfers/%s/%s" % (verb, uuid), body)

    def info(self, uuid):
        reply = self.command("info", uuid)
        if reply.status != 200:
            raise AssertionError("info answered %d: %r" % (reply.status, reply.body))
        return reply.json()["transfer_info"]
