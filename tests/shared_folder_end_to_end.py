#!/usr/bin/python3
"""Two machines, one streak: two Syncthing instances share one folder on the loopback address
alone (discovery, relays, NAT traversal, STUN, usage and crash reports and upgrades off), and
beside each a `tallowick status --follow --json` engine with its own home, settings and
repository. Machine A committed yesterday, machine B three days ago.

  - B's file reaches A: A's figures list B as a machine
  - a commit on A today shows in B's figures (B committed neither yesterday nor today, yet its
    streak is 2 and it has committed today) within the sync's delay plus a few seconds

Every wait is for a state, with a generous ceiling. Exits 77 (skipped) without syncthing.
Usage: shared_folder_end_to_end.py TALLOWICK ARTEFACT_DIR
"""

import datetime
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tray_end_to_end as e2e  # noqa: E402  (processes, fixture repositories, settings)
from tray_end_to_end import Failure, Skip, fail  # noqa: E402

e2e.SCENARIO = "shared folder end-to-end"
SYNCTHING = "/usr/bin/syncthing"
FOLDER_ID = "tallowick-streak"
# The watcher's aggregation; a change reaches the peer about a second after it.
WATCHER_DELAY_S = 1
# Ceilings, not expectations: the sync takes a second or two here.
START_TIMEOUT = 60
SYNC_TIMEOUT = 60
BUDGET_SECONDS = 240


def log(text):
    print(f"{e2e.SCENARIO}: {text}", flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"{what}: not within {timeout} s")
        time.sleep(step)


class SyncEngine:
    """One Syncthing instance, configured before its first start to stay on the loopback."""

    def __init__(self, root, name, processes):
        self.name = name
        self.home = os.path.join(root, f"syncthing-{name}")
        self.folder = os.path.join(root, f"shared-{name}")
        self.processes = processes
        self.process = None
        self.log_path = os.path.join(root, f"syncthing-{name}.log")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
                    "STNOUPGRADE": "1", "STNODEFAULTFOLDER": "1", "STHASHING": "minio",
                    "LANG": "C.UTF-8"}
        generated = subprocess.run(
            [SYNCTHING, "generate", f"--home={self.home}", "--no-default-folder",
             "--skip-port-probing"], env=self.env, capture_output=True, text=True, timeout=30)
        ids = [line.split(":", 1)[1].strip() for line in generated.stdout.splitlines()
               + generated.stderr.splitlines() if "Device ID:" in line]
        if generated.returncode != 0 or not ids:
            raise Skip(f"syncthing generate failed: {generated.stderr.strip()}")
        self.device_id = ids[0]
        self.gui_port = free_port()
        self.sync_port = free_port()
        self.config_path = os.path.join(self.home, "config.xml")
        self.config = ElementTree.parse(self.config_path)
        self.api_key = self.config.find("gui/apikey").text
        os.makedirs(os.path.join(self.folder, ".stfolder"))

    def keep_local(self):
        root = self.config.getroot()
        root.find("gui/address").text = f"127.0.0.1:{self.gui_port}"
        options = root.find("options")
        for element in options.findall("listenAddress"):
            options.remove(element)
        listen = ElementTree.SubElement(options, "listenAddress")
        listen.text = f"tcp://127.0.0.1:{self.sync_port}"
        for key, value in (("globalAnnounceEnabled", "false"), ("localAnnounceEnabled", "false"),
                           ("relaysEnabled", "false"), ("natEnabled", "false"),
                           ("startBrowser", "false"), ("crashReportingEnabled", "false"),
                           ("announceLANAddresses", "false"), ("urAccepted", "-1"),
                           ("autoUpgradeIntervalH", "0"), ("stunKeepaliveStartS", "0"),
                           ("stunServer", ""),
                           # The peer may not listen yet at the first dial: dial again soon.
                           ("reconnectionIntervalS", "1")):
            element = options.find(key)
            if element is None:
                element = ElementTree.SubElement(options, key)
            element.text = value

    def share_with(self, peer):
        """The peer as a device at its loopback address, and the folder shared with it; both
        copied from the defaults, since an element written by hand reads every missing child
        as 0 (maxConflicts 0 deletes a conflict's loser)."""
        root = self.config.getroot()
        defaults = root.find("defaults")
        device = _copy(defaults.find("device"))
        device.set("id", peer.device_id)
        device.set("name", peer.name)
        device.find("address").text = f"tcp://127.0.0.1:{peer.sync_port}"
        root.insert(0, device)
        folder = _copy(defaults.find("folder"))
        folder.set("id", FOLDER_ID)
        folder.set("label", "Tallowick")
        folder.set("path", self.folder)
        folder.set("fsWatcherEnabled", "true")
        folder.set("fsWatcherDelayS", str(WATCHER_DELAY_S))
        shared = ElementTree.SubElement(folder, "device", {"id": peer.device_id,
                                                            "introducedBy": ""})
        ElementTree.SubElement(shared, "encryptionPassword")
        root.insert(0, folder)
        self.config.write(self.config_path)

    def start(self):
        with open(self.log_path, "w") as output:
            self.process = self.processes.start(
                [SYNCTHING, "serve", f"--home={self.home}", "--no-browser", "--no-restart"],
                env=self.env, stdout=output, stderr=subprocess.STDOUT)

    def api(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui_port}{path}",
                                         headers={"X-API-Key": self.api_key})
        # No proxy, whatever the environment says: the address is our own.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=2) as answer:
                return json.load(answer)
        except (OSError, ValueError):
            return None

    def is_connected_to(self, peer):
        connections = self.api("/rest/system/connections")
        return bool(connections and
                    connections.get("connections", {}).get(peer.device_id, {}).get("connected"))

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-4000:]


def _copy(element):
    return ElementTree.fromstring(ElementTree.tostring(element))


class Machine:
    """A user's machine: its home, repository, settings and a following engine."""

    def __init__(self, root, name, sync, processes, tallowick, days):
        self.name = name
        self.root = os.path.join(root, f"machine-{name}")
        home = os.path.join(self.root, "home")
        config_home = os.path.join(home, ".config")
        os.makedirs(config_home)
        git_config = os.path.join(self.root, "gitconfig")
        with open(git_config, "w") as f:
            f.write(f"[user]\n\tname = Dev\n\temail = dev-{name}@example.invalid\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_CONFIG_HOME": config_home, "GIT_CONFIG_GLOBAL": git_config,
                    "GIT_CONFIG_NOSYSTEM": "1", "LANG": "C.UTF-8", "TZ": "UTC",
                    # No session bus: the engine is its own, never a tray's.
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-bus")}
        for variable in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if variable in os.environ:
                self.env[variable] = os.environ[variable]
        self.repository = os.path.join(self.root, f"project-{name}")
        e2e.make_repository(self.repository, days, self.env)
        e2e.write_settings(config_home, [self.repository], sharedFolder=sync.folder)
        self.process = processes.start([tallowick, "status", "--follow", "--json"],
                                       env=self.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.pending = b""
        self.figures = None

    def read(self):
        """The newest figures the engine printed."""
        while select.select([self.process.stdout], [], [], 0)[0]:
            chunk = self.process.stdout.read()
            if not chunk:
                break
            self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            if line.strip():
                self.figures = json.loads(line)
        if self.process.poll() is not None:
            fail(f"machine {self.name}'s engine ended with {self.process.returncode}: "
                 f"{self.process.stderr.read().decode(errors='replace')}")
        return self.figures

    def commit_today(self):
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
        e2e.commit(self.repository, now, self.env)


def day(offset):
    return (datetime.datetime.now(datetime.timezone.utc).date()
            + datetime.timedelta(days=offset)).isoformat()


def machine_files(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.startswith("tallowick-") and name.endswith(".json"))


def run(root, tallowick, processes):
    begun = time.monotonic()
    a_sync = SyncEngine(root, "a", processes)
    b_sync = SyncEngine(root, "b", processes)
    for sync in (a_sync, b_sync):
        sync.keep_local()
    a_sync.share_with(b_sync)
    b_sync.share_with(a_sync)
    for sync in (a_sync, b_sync):
        sync.start()
    for sync in (a_sync, b_sync):
        wait_for(f"syncthing {sync.name}'s API", lambda s=sync: s.api("/rest/system/ping"),
                 START_TIMEOUT)
    wait_for("the two syncthing instances connected",
             lambda: a_sync.is_connected_to(b_sync) and b_sync.is_connected_to(a_sync),
             START_TIMEOUT)
    log(f"syncthing a and b connected on the loopback address after "
        f"{time.monotonic() - begun:.1f} s")

    # Near midnight a day would pass under the test.
    if datetime.datetime.now(datetime.timezone.utc).strftime("%H:%M") >= "23:58":
        raise Skip("too close to midnight (UTC)")
    a = Machine(root, "a", a_sync, processes, tallowick, [day(-1)])
    b = Machine(root, "b", b_sync, processes, tallowick, [day(-3)])

    started = time.monotonic()
    wait_for("B's file in A's folder, and A's figures counting B",
             lambda: len(machine_files(a_sync.folder)) == 2 and a.read() and
             [m.get("weekCommits") for m in a.figures.get("machines", [])] == [1],
             SYNC_TIMEOUT)
    log(f"B's file reached A and counts there after {time.monotonic() - started:.1f} s")
    wait_for("B's figures counting A",
             lambda: b.read() and len(b.figures.get("machines", [])) == 1, SYNC_TIMEOUT)
    figures = b.read()
    if figures["hasCommittedToday"] or figures["currentStreak"] != 1:
        fail(f"B before A's commit today: {figures}")

    a.commit_today()
    committed = time.monotonic()
    wait_for("A's commit today in B's figures",
             lambda: b.read() and b.figures["hasCommittedToday"] and
             b.figures["currentStreak"] == 2, SYNC_TIMEOUT)
    log(f"A's commit reached B's figures after {time.monotonic() - committed:.1f} s")
    machine = b.read()["machines"][0]
    if machine["todayCommits"] != 1 or machine["weekCommits"] != 2 or not machine["lastWritten"]:
        fail(f"A as B lists it: {machine}")
    # B's own repository row is still its own.
    if b.figures["totalCommitsThisWeek"] != 3 or b.figures["repositoryCount"] != 1:
        fail(f"B's figures: {b.figures}")
    # What travelled names no repository of either machine.
    for name in machine_files(b_sync.folder):
        with open(os.path.join(b_sync.folder, name)) as f:
            content = f.read()
        for secret in ("project-", "example.invalid", root):
            if secret in content:
                fail(f"{name} names {secret}: {content}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tallowick, artefacts = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.access(SYNCTHING, os.X_OK):
        print(f"SKIP   : {e2e.SCENARIO}: {SYNCTHING} is not installed", flush=True)
        return 77
    os.makedirs(artefacts, exist_ok=True)
    # A test that hangs is ended by its own alarm, with everything it started.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("out of time")))
    signal.alarm(BUDGET_SECONDS)
    processes = e2e.Processes()
    root = tempfile.mkdtemp(prefix="tallowick-shared-")
    started = time.monotonic()
    try:
        run(root, tallowick, processes)
    except Skip as reason:
        print(f"SKIP   : {e2e.SCENARIO}: {reason}", flush=True)
        return 77
    except Failure as reason:
        print(f"FAIL!  : {e2e.SCENARIO}: {reason}", flush=True)
        for name in ("a", "b"):
            log_path = os.path.join(root, f"syncthing-{name}.log")
            if os.path.exists(log_path):
                shutil.copy(log_path, os.path.join(artefacts, f"shared-syncthing-{name}.log"))
        return 1
    finally:
        signal.alarm(0)
        processes.end_all()
    shutil.rmtree(root, ignore_errors=True)
    print(f"PASS   : {e2e.SCENARIO} ({time.monotonic() - started:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
