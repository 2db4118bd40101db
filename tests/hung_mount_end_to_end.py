#!/usr/bin/python3
"""The real tallowick with one tracked repository that does not answer, beside a healthy one;
one scenario per run, the test playing the StatusNotifierItem host:

  hung-at-start          the repository lies on a FUSE mount (tallowick_hangfs) hung before the
                         program starts: the item registers, the program answers the bus within
                         a fraction of a second, and the healthy repository's figures arrive
  hung-later             the mount hangs after the first refresh; a commit in the healthy
                         repository shows within seconds, and the bus is answered throughout
  unanswering-repository the repository's packed-refs is a FIFO nobody writes (no FUSE needed):
                         a commit in the healthy repository shows within seconds
  quit-while-hung        five repositories on a mount hung before the start; the menu's "Quit
                         Tallowick" while the first refresh waits on them: within 2 s the
                         program is gone from the session bus and every child is killed, and
                         its process exits with status 0 once the mount answers again (a thread
                         or child waiting on the mount cannot be ended before)
  hung-watched-folder    a watched folder holds a link to a mount hung before the program
                         starts: the search of it waits, the refreshes do not; the figures
                         arrive, and a commit shows within seconds

Exits 77 (skipped) when the display, the bus or FUSE cannot be had here. A mount is released
before any process is ended (a caller stuck in it cannot be killed), then unmounted; its file
system is killed and the mount detached lazily when that fails.
Usage: hung_mount_end_to_end.py SCENARIO TALLOWICK HANGFS ARTEFACT_DIR
"""

import os
import shutil
import uuid
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tray_end_to_end as e2e  # noqa: E402  (the display, the bus, the fixture repositories)
from tray_end_to_end import DAY, Failure, Skip, fail, log, pump  # noqa: E402

# What the program must manage with a repository that does not answer.
REGISTRATION_TIMEOUT = 20
BUS_ANSWER_SECONDS = 0.5
FIGURES_TIMEOUT = 10
# Each probe's own limit, so that a frozen program costs the test seconds, not minutes.
PROBE_TIMEOUT = 3
BUDGET_SECONDS = 150
QUIT_SECONDS = 2
QUIT_CEILING = 30
SERVICE = "org.tallowick.Tallowick"
OBJECT_PATH = "/org/tallowick/Tallowick"

FIGURES_BEFORE = "Tallowick\n1-day streak, no commit yet today"
FIGURES_AFTER = "Tallowick\n2-day streak, committed today"


class HangingMount:
    """`source` seen at `mount_point` through hangfs; every call there waits while hung."""

    def __init__(self, hangfs, source, root, processes, hung):
        self.mount_point = os.path.join(root, "mount")
        self.flag = os.path.join(root, "hung")
        os.makedirs(self.mount_point)
        arguments = [hangfs, source, self.mount_point, f"--flag={self.flag}"]
        self.process = processes.start(arguments + (["--hung"] if hung else []),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready = e2e.read_line(self.process.stdout, 10)
        if ready != "ready" or not self.is_mounted():
            try:
                self.process.wait(timeout=5)
                problem = self.process.stderr.read().strip()
            except subprocess.TimeoutExpired:
                problem = "no answer"
            raise Skip(f"hangfs did not mount: {problem}")

    def hang(self):
        open(self.flag, "w").close()

    def release(self):
        try:
            os.remove(self.flag)
        except FileNotFoundError:
            pass

    def is_mounted(self):
        # Never a stat of the mount point: it would wait on the mount.
        wanted = self.mount_point.replace("\\", "\\134").replace(" ", "\\040")
        with open("/proc/self/mountinfo") as f:
            return any(line.split(" ")[4] == wanted for line in f)

    def unmount(self):
        """True when the mount is gone."""
        self.release()
        for option in ("-u", "-uz"):
            if not self.is_mounted():
                break
            subprocess.run(["fusermount3", option, self.mount_point], timeout=10,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.process.poll() is None and option == "-uz":
                self.process.kill()  # fails every call still waiting on it
        return not self.is_mounted()


def check_fuse(hangfs):
    if not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse")
    if not os.access(hangfs, os.X_OK):
        raise Skip(f"{hangfs} is not built (libfuse3-dev)")
    if shutil.which("fusermount3") is None:
        raise Skip("fusermount3 is not installed (fuse3)")


class Program:
    """The program on the bus, as a host and a second start see it."""

    def __init__(self, session):
        self.session = session
        self.dbus, self.bus = session.connect_bus()
        self.watcher = e2e.TrayHost(session)
        self.properties = None
        self.app = None

    def start(self):
        self.app = self.session.start_tallowick()

    def wait_for_item(self):
        if not pump(lambda: self.watcher.items, REGISTRATION_TIMEOUT):
            self.session.expect_running(self.app, "registration")
            fail(f"no StatusNotifierItem registered within {REGISTRATION_TIMEOUT} s")
        registered = self.watcher.items[0]["at"] - self.app.started_at
        log(f"item registered {registered:.2f} s after start")
        self.properties = e2e.item_properties(self.bus, self.dbus, self.watcher.items[0])

    def bus_answer(self):
        """Seconds the program took to answer an introspection of its object (on its main
        thread), or None when it did not answer within PROBE_TIMEOUT."""
        started = time.monotonic()
        try:
            self.bus.call_blocking(SERVICE, OBJECT_PATH, "org.freedesktop.DBus.Introspectable",
                                   "Introspect", "", (), timeout=PROBE_TIMEOUT)
        except self.dbus.DBusException:
            return None
        return time.monotonic() - started

    def expect_bus_answers(self, what):
        answer = self.bus_answer()
        if answer is None:
            fail(f"{what}: the program did not answer the bus within {PROBE_TIMEOUT} s")
        log(f"{what}: the bus answered in {answer:.3f} s")
        if answer > BUS_ANSWER_SECONDS:
            fail(f"{what}: the program took {answer:.2f} s to answer the bus")

    def tooltip(self):
        try:
            return str(e2e.item_value(self.properties, "ToolTip")[2])
        except self.dbus.DBusException:
            return None

    def wait_for_tooltip(self, wanted, since, what):
        """Waits for the tooltip; the bus must answer every question on the way."""
        seen = []

        def shows_it():
            answer = self.bus_answer()
            if answer is None or answer > BUS_ANSWER_SECONDS:
                took = f"{answer:.2f} s" if answer else f"more than {PROBE_TIMEOUT} s"
                fail(f"{what}: the program took {took} to answer the bus "
                     f"{time.monotonic() - since:.1f} s on, the tooltip saying {seen[-1:]}")
            seen.append(self.tooltip())
            return seen[-1] == wanted

        if not pump(shows_it, FIGURES_TIMEOUT, step=0.1):
            fail(f"{what}: the tooltip is {seen[-1]!r} {FIGURES_TIMEOUT} s on, expected {wanted!r}")
        log(f"{what}: the tooltip showed {wanted!r} after {time.monotonic() - since:.2f} s")


def make_world(session):
    """A healthy repository with a commit yesterday; another one, with an old commit only, in
    a folder of its own (the mount's source) that decides nothing of the figures."""
    healthy = os.path.join(session.root, "healthy")
    e2e.make_repository(healthy, ["2026-06-09"], session.env)
    source = os.path.join(session.root, "source")
    os.makedirs(source)
    e2e.make_repository(os.path.join(source, "remote"), ["2025-01-15"], session.env)
    return healthy, os.path.join(source, "remote")


def scenario_hung_at_start(session, hangfs):
    healthy, remote = make_world(session)
    session.mount = HangingMount(hangfs, os.path.dirname(remote), session.root,
                                 session.processes, hung=True)
    e2e.write_settings(session.config_home,
                       [healthy, os.path.join(session.mount.mount_point, "remote")])
    program = Program(session)
    program.start()
    program.wait_for_item()
    program.expect_bus_answers("hung at start")
    program.wait_for_tooltip(FIGURES_BEFORE, program.app.started_at, "hung at start")


def scenario_hung_later(session, hangfs):
    healthy, remote = make_world(session)
    session.mount = HangingMount(hangfs, os.path.dirname(remote), session.root,
                                 session.processes, hung=False)
    e2e.write_settings(session.config_home,
                       [healthy, os.path.join(session.mount.mount_point, "remote")])
    program = Program(session)
    program.start()
    program.wait_for_item()
    program.wait_for_tooltip(FIGURES_BEFORE, program.app.started_at, "before the hang")

    session.mount.hang()
    program.expect_bus_answers("just hung")
    committed_at = time.monotonic()
    e2e.commit(healthy, f"{DAY}T11:00:00", session.env)
    program.wait_for_tooltip(FIGURES_AFTER, committed_at, "a commit while hung")


def scenario_unanswering_repository(session, hangfs):
    healthy, remote = make_world(session)
    packed_refs = os.path.join(remote, ".git", "packed-refs")
    if os.path.exists(packed_refs):
        os.remove(packed_refs)
    os.mkfifo(packed_refs)
    e2e.write_settings(session.config_home, [healthy, remote])
    program = Program(session)
    program.start()
    program.wait_for_item()
    # The first refresh asks every repository; how long it may take is not this test's question.
    if not pump(lambda: program.tooltip() == FIGURES_BEFORE, 120, step=0.2):
        fail(f"the first refresh never showed {FIGURES_BEFORE!r}: {program.tooltip()!r}")
    log(f"first figures {time.monotonic() - program.app.started_at:.2f} s after start")

    committed_at = time.monotonic()
    e2e.commit(healthy, f"{DAY}T11:00:00", session.env)
    program.wait_for_tooltip(FIGURES_AFTER, committed_at, "a commit beside a FIFO")


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += f.read().split()
    except OSError:
        pass
    return found


def is_killed(pid):
    """Whether a SIGKILL waits for the process, or it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return True
    if fields.get("State", "").strip().startswith("Z"):
        return True
    pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return bool(pending & (1 << (signal.SIGKILL - 1)))


def scenario_quit_while_hung(session, hangfs):
    healthy, remote = make_world(session)
    source = os.path.dirname(remote)
    for i in range(4):
        e2e.make_repository(os.path.join(source, f"remote-{i}"), ["2025-01-15"], session.env)
    session.mount = HangingMount(hangfs, source, session.root, session.processes, hung=True)
    hung = [os.path.join(session.mount.mount_point, name) for name in sorted(os.listdir(source))]
    e2e.write_settings(session.config_home, [healthy] + hung)
    program = Program(session)
    program.start()
    program.wait_for_item()
    program.expect_bus_answers("hung at start")
    service, _ = e2e.item_address(program.watcher.items[0])
    menu, entries = e2e.menu_layout(program.bus, program.dbus, service,
                                    str(e2e.item_value(program.properties, "Menu")))
    # The first refresh waits on the mount, git stuck entering a repository there; each costs a
    # time-out.
    if not pump(lambda: children_of(program.app.pid), REGISTRATION_TIMEOUT):
        fail("no git child waits on the mount")
    quit_at = time.monotonic()
    e2e.click_entry(menu, program.dbus, entries, "Quit Tallowick")

    def gone():
        return not any(program.bus.name_has_owner(name) for name in (SERVICE, service))

    if not pump(gone, QUIT_CEILING, step=0.02):
        fail(f"the program still holds its bus names {QUIT_CEILING} s after Quit")
    took = time.monotonic() - quit_at
    log(f"gone from the bus {took:.2f} s after Quit")
    if took > QUIT_SECONDS:
        fail(f"quitting took {took:.2f} s (at most {QUIT_SECONDS} s)")
    # A child stuck entering a folder on the mount cannot die before the mount answers: it must
    # have been killed.
    left = [child for child in children_of(program.app.pid) if not is_killed(child)]
    if left:
        fail(f"children left running after Quit: {left}")

    session.mount.release()
    released_at = time.monotonic()
    session.expect_exit(program.app, 0, QUIT_CEILING, "Quit while hung")
    log(f"the process exited {time.monotonic() - released_at:.2f} s after the mount answered")


def scenario_hung_watched_folder(session, hangfs):
    healthy, remote = make_world(session)
    session.mount = HangingMount(hangfs, os.path.dirname(remote), session.root,
                                 session.processes, hung=True)
    watched = os.path.join(session.root, "watched")
    os.makedirs(watched)
    os.symlink(session.mount.mount_point, os.path.join(watched, "mount"))
    folder = {"id": str(uuid.uuid4()).upper(), "path": watched, "name": "watched",
              "isEnabled": True, "maxDepth": 5}
    e2e.write_settings(session.config_home, [healthy], autoDiscoveryEnabled=True,
                       watchedFolders=[folder])
    program = Program(session)
    program.start()
    program.wait_for_item()
    program.expect_bus_answers("searching a hung mount")
    program.wait_for_tooltip(FIGURES_BEFORE, program.app.started_at, "searching a hung mount")

    committed_at = time.monotonic()
    e2e.commit(healthy, f"{DAY}T11:00:00", session.env)
    program.wait_for_tooltip(FIGURES_AFTER, committed_at, "a commit while the search waits")


SCENARIOS = {
    "hung-at-start": (scenario_hung_at_start, True),
    "hung-later": (scenario_hung_later, True),
    "unanswering-repository": (scenario_unanswering_repository, False),
    "quit-while-hung": (scenario_quit_while_hung, True),
    "hung-watched-folder": (scenario_hung_watched_folder, True),
}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in SCENARIOS:
        print(__doc__)
        return 2
    name, tallowick, hangfs, artefacts = sys.argv[1:]
    e2e.SCENARIO = f"hung mount end-to-end {name}"
    run, needs_fuse = SCENARIOS[name]
    signal.signal(signal.SIGALRM, e2e.on_alarm)
    signal.signal(signal.SIGTERM, e2e.on_terminate)
    signal.alarm(BUDGET_SECONDS)
    processes = e2e.Processes()
    session = None
    started = time.monotonic()
    try:
        e2e.check_tools(name, ["xdotool", "xwininfo"])
        if needs_fuse:
            check_fuse(os.path.abspath(hangfs))
        session = e2e.Session(os.path.abspath(tallowick), os.path.abspath(artefacts), processes)
        session.mount = None
        session.start_display()
        session.start_bus()
        run(session, os.path.abspath(hangfs))
    except Skip as reason:
        print(f"SKIP   : {e2e.SCENARIO}: {reason}", flush=True)
        return e2e.SKIPPED
    except Failure as reason:
        print(f"FAIL!  : {e2e.SCENARIO}: {reason}", flush=True)
        if session and session.app:
            print(f"--- tallowick's output:\n{session.output_of(session.app)}", flush=True)
        return 1
    finally:
        signal.alarm(0)
        # Released first: a process stuck on the mount could not be ended.
        if session and session.mount:
            session.mount.release()
        if session:
            session.close_display()
        processes.end_all()
        if session and session.mount and not session.mount.unmount():
            print(f"{e2e.SCENARIO}: {session.mount.mount_point} is still mounted; "
                  f"{session.root} is left in place", flush=True)
        elif session:
            session.close()
    print(f"PASS   : {e2e.SCENARIO} ({time.monotonic() - started:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
