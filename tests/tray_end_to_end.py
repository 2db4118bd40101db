#!/usr/bin/python3
"""Runs the real tallowick on a display of its own, one scenario per run:

  xembed           docked by trayer: a click opens the popup, focused on its first control, out
                   of taskbar and switcher, with the figures a screen reader finds walking the
                   desktop; the year from the keyboard, its days read one by one by the arrow
                   keys; Escape, another window taking the focus
                   and a second click close it; the context menu's "Quit Tallowick" ends the
                   process with status 0
  reminder         the clock pinned at 19:00 with a streak at risk: one reminder reaches the
                   recording notification server, to stay until dismissed, and a click on it
                   opens the popup
  reminder-time    "Remind me at" 18:30 and a refresh once a day: no reminder at start (18:25),
                   one at 18:30 after the machine wakes up at 18:29:57, and "Remind Me in an
                   Hour" brings exactly one more at 19:30
  reminder-committed  the same day with a commit today: nothing at 18:30
  second-instance  a second tallowick exits 0 and the first one opens its popup
  sni              the test plays the StatusNotifierItem host: the item registers, its icon and
                   tooltip follow a new commit, Activate opens the popup, which a screen reader
                   reads, a second Activate closes it; the menu's entries and "Quit Tallowick"
  late-host        no tray at start; the item joins a host that appears five seconds later
  no-host          no tray at all; the dashboard opens as an ordinary window, whose closing ends
                   the process with status 0
  tray-colours     trayer names its text colour (_NET_SYSTEM_TRAY_COLORS): the icon takes it,
                   without a halo, follows when it changes, and takes a halo when it goes
  settings-edited  another program adds a repository to the settings file: the tooltip counts
                   it within seconds, the refresh timer an hour away

Each run has its own Xvfb, session bus, home and fixture repository, and ends every process it
started. Exits 77 (skipped) only when the display or the tray host cannot be had here.
Usage: tray_end_to_end.py SCENARIO TALLOWICK ARTEFACT_DIR
       tray_end_to_end.py --tray-host BUS_ADDRESS   (the host's own process, started by a run)
"""

import calendar
import ctypes
import importlib.util
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

SKIPPED = 77
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# How long a screen reader's question may wait for the program's answer (and for a starting
# program's first), in milliseconds.
ATSPI_ANSWER_MS = 20000
ATSPI_STARTUP_MS = 60000
# The fixtures' "today"; the program's clock is pinned there, so the figures never depend on
# the day or the hour the test runs.
DAY = "2026-06-10"
NOON = f"@{DAY} 12:00:00"
EVENING = f"@{DAY} 19:00:00"
# Generous: under AddressSanitizer the program starts several times slower.
START_TIMEOUT = 60
# Within the ctest timeout, so that the cleanup below still runs.
BUDGET_SECONDS = 150
# The popup is at least this wide (the year is wider) and as tall as its content.
POPUP_WIDTH = 300
POPUP_MIN_HEIGHT = 150

SCENARIO = "tray end-to-end"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(text):
    print(f"{SCENARIO}: {text}", flush=True)


def fail(reason):
    raise Failure(reason)


# ---- processes

def _die_with_parent():
    # A test killed by its runner must not leave its display, bus or program behind.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Processes:
    """Everything started here, each in a process group of its own, ended in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, start_new_session=True,
                                   preexec_fn=_die_with_parent, **options)
        self.started.append(process)
        return process

    def end_all(self):
        for process in reversed(self.started):
            self.end(process)

    @staticmethod
    def end(process):
        for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
        # Whatever the group still holds (a launcher's helpers) goes too.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().strip() if ready else None


# ---- X11: what xdotool and xwininfo do not offer

class X11:
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    def __init__(self, display):
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        lib.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.display = lib.XOpenDisplay(display.encode())
        if not self.display:
            raise Skip(f"cannot open display {display}")

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)

    def has_xembed_tray(self):
        return self.lib.XGetSelectionOwner(self.display, self.atom("_NET_SYSTEM_TRAY_S0")) != 0

    def set_tray_colours(self, rgb):
        """What a panel that names its colours writes on its tray's selection owner: the text
        colour (and the error, warning and success ones, the same here) in 16-bit channels;
        None removes them."""
        manager = self.lib.XGetSelectionOwner(self.display, self.atom("_NET_SYSTEM_TRAY_S0"))
        colours = self.atom("_NET_SYSTEM_TRAY_COLORS")
        if rgb is None:
            self.lib.XDeleteProperty(self.display, manager, colours)
        else:
            channels = (ctypes.c_long * 12)(*[channel * 257 for channel in rgb] * 4)
            cardinal = 6  # XA_CARDINAL
            self.lib.XChangeProperty(self.display, manager, colours, cardinal, 32, 0, channels, 12)
        self.lib.XFlush(self.display)

    def ask_to_close(self, window):
        """What a window manager sends when the user closes a window."""
        message = X11.ClientMessage()
        message.type = 33  # ClientMessage
        message.window = window
        message.message_type = self.atom("WM_PROTOCOLS")
        message.format = 32
        message.data[0] = self.atom("WM_DELETE_WINDOW")
        message.data[1] = 0  # CurrentTime
        event = (ctypes.c_long * 24)()
        ctypes.memmove(event, ctypes.byref(message), ctypes.sizeof(message))
        self.lib.XSendEvent(self.display, window, 0, 0, event)
        self.lib.XFlush(self.display)


# ---- D-Bus services of the test: the notification server and the tray host

def dbus_modules():
    import dbus
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    return dbus, GLib


def pump(predicate, timeout, step=0.02):
    """Serves the test's D-Bus objects while it waits; answers the predicate's last value."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        while context.iteration(False):
            pass
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def introspection(interface, members):
    return ('<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN" '
            '"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">\n'
            f'<node><interface name="{interface}">{members}</interface>'
            '<interface name="org.freedesktop.DBus.Properties">'
            '<method name="Get"><arg direction="in" type="s"/><arg direction="in" type="s"/>'
            '<arg direction="out" type="v"/></method>'
            '<method name="GetAll"><arg direction="in" type="s"/>'
            '<arg direction="out" type="a{sv}"/></method></interface>'
            '<interface name="org.freedesktop.DBus.Introspectable">'
            '<method name="Introspect"><arg direction="out" type="s"/></method></interface>'
            '</node>')


def make_services(dbus):
    service = dbus.service

    class NotificationServer(service.Object):
        """Owns org.freedesktop.Notifications and records every Notify call."""
        INTERFACE = "org.freedesktop.Notifications"

        def __init__(self, bus):
            super().__init__(bus, "/org/freedesktop/Notifications")
            self.name = service.BusName(self.INTERFACE, bus, do_not_queue=True)
            self.received = []

        @service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
                   expire_timeout):
            self.received.append({"app_name": str(app_name), "summary": str(summary),
                                  "body": str(body), "actions": [str(a) for a in actions],
                                  "hints": dict(hints), "expire_timeout": int(expire_timeout)})
            return dbus.UInt32(len(self.received))

        @service.method(INTERFACE, out_signature="ssss")
        def GetServerInformation(self):
            return ("recorder", "tallowick tests", "1", "1.2")

        @service.method(INTERFACE, out_signature="as")
        def GetCapabilities(self):
            return ["actions", "body"]

        @service.method(INTERFACE, in_signature="u")
        def CloseNotification(self, notification_id):
            self.NotificationClosed(notification_id, 3)

        @service.signal(INTERFACE, signature="us")
        def ActionInvoked(self, notification_id, action_key):
            pass

        @service.signal(INTERFACE, signature="uu")
        def NotificationClosed(self, notification_id, reason):
            pass

    class StatusNotifierWatcher(service.Object):
        """A tray host as panels are: Qt takes it for one only when the introspection lists
        the properties and a host is registered."""
        INTERFACE = "org.kde.StatusNotifierWatcher"
        MEMBERS = (
            '<method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>'
            '<method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>'
            '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
            '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
            '<property name="ProtocolVersion" type="i" access="read"/>'
            '<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>'
            '<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>'
            '<signal name="StatusNotifierHostRegistered"/>')

        def __init__(self, bus, on_registered):
            super().__init__(bus, "/StatusNotifierWatcher")
            self.items = []
            self.on_registered = on_registered
            self.name = service.BusName(self.INTERFACE, bus, do_not_queue=True)

        @service.method(INTERFACE, in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, item, sender=None):
            self.items.append({"item": str(item), "sender": str(sender),
                               "at": time.monotonic()})
            self.on_registered(self.items[-1])
            self.StatusNotifierItemRegistered(item)

        @service.method(INTERFACE, in_signature="s")
        def RegisterStatusNotifierHost(self, host):
            pass

        @service.signal(INTERFACE, signature="s")
        def StatusNotifierItemRegistered(self, item):
            pass

        def properties(self):
            return {"RegisteredStatusNotifierItems":
                    dbus.Array([i["item"] for i in self.items], signature="s"),
                    "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                    "ProtocolVersion": dbus.Int32(0)}

        @service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.properties()[str(name)]

        @service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return self.properties()

        @service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
        def Introspect(self):
            return introspection(self.INTERFACE, self.MEMBERS)

    return NotificationServer, StatusNotifierWatcher


def make_logind(dbus):
    service = dbus.service

    class Logind(service.Object):
        """Owns org.freedesktop.login1 on the bus the program takes for the system's, to say
        that the machine woke up."""
        INTERFACE = "org.freedesktop.login1.Manager"

        def __init__(self, bus):
            super().__init__(bus, "/org/freedesktop/login1")
            self.name = service.BusName("org.freedesktop.login1", bus, do_not_queue=True)

        @service.signal(INTERFACE, signature="b")
        def PrepareForSleep(self, start):
            pass

    return Logind


class TrayHost:
    """The StatusNotifierItem host in a process of its own, as a panel is. The test also asks
    the program questions and waits for the answers (a screen reader's, a probe of the bus),
    and Qt's tray asks the host with calls that wait too: a host served from the test's own
    loop could not answer meanwhile, and each would wait for the other until a time-out."""

    def __init__(self, session):
        self.process = session.processes.start(
            [sys.executable, os.path.abspath(__file__), "--tray-host",
             session.env["DBUS_SESSION_BUS_ADDRESS"]],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, bufsize=0)
        # Read whole as it comes: the first registration may arrive with "ready", and a
        # buffered reader would keep it where select() cannot see it.
        self._pending = b""
        self._lines = []
        deadline = time.monotonic() + 20
        while not self._lines and self._read(max(0.0, deadline - time.monotonic())):
            pass
        if not self._lines or self._lines.pop(0) != "ready":
            fail("the tray host did not take org.kde.StatusNotifierWatcher")
        self._items = []

    def _read(self, timeout):
        """Takes what the host has written; False when nothing came within timeout."""
        stream = self.process.stdout
        if not select.select([stream], [], [], timeout)[0]:
            return False
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            return False
        *complete, self._pending = (self._pending + chunk).split(b"\n")
        self._lines.extend(line.decode() for line in complete)
        return True

    @property
    def items(self):
        """Each registration so far: {"item", "sender", "at" (time.monotonic())}."""
        while self._read(0):
            pass
        self._items.extend(json.loads(line) for line in self._lines)
        self._lines.clear()
        return self._items


def serve_tray_host(address):
    """The other end of TrayHost: serves the watcher until ended, one line per registration."""
    dbus, GLib = dbus_modules()
    bus = dbus.bus.BusConnection(address)
    _, StatusNotifierWatcher = make_services(dbus)

    def announce(registration):
        print(json.dumps(registration), flush=True)

    watcher = StatusNotifierWatcher(bus, announce)  # noqa: F841  (served while it lives)
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


# ---- the fixture

def git(repository, *arguments, date=None, env):
    run_env = dict(env)
    if date:
        run_env.update(GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date)
    subprocess.run(["git", "-C", repository, *arguments], env=run_env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def commit(repository, when, env):
    """One commit authored at `when` (ISO 8601 in UTC)."""
    git(repository, "commit", "--quiet", "--allow-empty", "-m", f"work of {when}",
        date=when + "+00:00", env=env)


def make_repository(path, days, env):
    """A repository on branch main with one commit at 10:00 on each day of `days`."""
    os.makedirs(path)
    git(path, "init", "--quiet", "--initial-branch=main", env=env)
    for day in days:
        commit(path, f"{day}T10:00:00", env)


def write_settings(config_home, repositories, **more):
    folder = os.path.join(config_home, "tallowick")
    os.makedirs(folder, exist_ok=True)
    rows = [{"id": str(uuid.uuid4()).upper(), "path": path, "name": os.path.basename(path),
             "isEnabled": True, "isAutoDiscovered": False} for path in repositories]
    with open(os.path.join(folder, "defaults.json"), "w") as f:
        json.dump({"trackedRepositories": rows, "autoDiscoveryEnabled": False,
                   "notifyOnStreakRisk": True, **more}, f)


class SettableClock:
    """A wall clock the test sets while the program runs: an offset from the real one, the same
    for the program and its git children."""

    def __init__(self, root, local_time):
        self.path = os.path.join(root, "faketime")
        self.set(local_time)

    def set(self, local_time):
        """local_time: "YYYY-MM-DD hh:mm:ss" in UTC, the program's zone."""
        wanted = calendar.timegm(time.strptime(local_time, "%Y-%m-%d %H:%M:%S"))
        offset = int(round(wanted - time.time()))
        with open(self.path + ".new", "w") as f:
            f.write(f"{offset:+d}\n")
        os.replace(self.path + ".new", self.path)


# ---- the session

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{dir}/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Session:
    """A display, a session bus with nothing to activate, a home, and the program's world."""

    def __init__(self, tallowick, artefacts, processes):
        self.tallowick = tallowick
        self.artefacts = artefacts
        self.processes = processes
        self.root = tempfile.mkdtemp(prefix="tallowick-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.home, ".config")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.config_home)
        os.makedirs(runtime, mode=0o700)
        git_config = os.path.join(self.root, "gitconfig")
        with open(git_config, "w") as f:
            f.write("[user]\n\tname = Fixture\n\temail = fixture@example.invalid\n")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home, "XDG_RUNTIME_DIR": runtime,
            "GIT_CONFIG_GLOBAL": git_config, "GIT_CONFIG_NOSYSTEM": "1", "LANG": "C.UTF-8",
            "TZ": "UTC",
        }
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.x11 = None
        self.app = None
        self.app_output = None
        self.figures_bus = None
        # The preloaded clock keeps its shared state in /dev/shm under the pid of the process it
        # was loaded into, and removes it only from a process that exits normally.
        self.faked_pids = []

    def close_display(self):
        # Before the display ends: Xlib exits the process on a lost connection.
        if self.x11:
            self.x11.close()
            self.x11 = None

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for pid in self.faked_pids:
            for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except FileNotFoundError:
                    pass

    # -- display, bus, tray

    def start_display(self):
        read_end, write_end = os.pipe()
        self.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                              "1024x768x24", "-nolisten", "tcp"],
                             pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            number = read_line(displays, 20)
        if not number:
            raise Skip("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.x11 = X11(self.env["DISPLAY"])

    def start_bus(self):
        bus_dir = os.path.join(self.root, "bus")
        os.makedirs(os.path.join(bus_dir, "services"))
        config = os.path.join(bus_dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=bus_dir))
        daemon = self.processes.start(["dbus-daemon", f"--config-file={config}", "--nofork",
                                       "--print-address=1"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = read_line(daemon.stdout, 20)
        if not address:
            raise Skip("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def connect_bus(self):
        dbus, _ = dbus_modules()
        return dbus, dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])

    def start_trayer(self, tint=None):
        """tint: a panel colour 0xRRGGBB behind the icons, as the user's theme would paint it."""
        looks = ["--transparent", "true", "--alpha", "0", "--tint", tint] if tint else []
        self.processes.start(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                              "pixel", "--width", "120", "--height", "28", *looks], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(self.x11.has_xembed_tray, 20):
            raise Skip("trayer did not take the X11 tray selection")

    def start_accessibility_bus(self):
        self.processes.start([A11Y_LAUNCHER, "--launch-immediately", "--a11y=1"], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, bus = self.connect_bus()
        if not wait_until(lambda: bus.name_has_owner("org.a11y.Bus"), 20):
            raise Skip("at-spi-bus-launcher did not take org.a11y.Bus")
        bus.close()

    # -- the program

    def program_env(self, clock, accessible=False):
        env = dict(self.env, QT_QPA_PLATFORM="xcb")
        # Only our own clock is pinned (git children inherit it); timers run on the real
        # monotonic clock.
        env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME_DONT_FAKE_MONOTONIC="1")
        if isinstance(clock, SettableClock):
            # Read at every look at the clock, so that the test can set it.
            env.update(FAKETIME_TIMESTAMP_FILE=clock.path, FAKETIME_NO_CACHE="1")
            # The test plays logind too, on its session bus.
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        else:
            env["FAKETIME"] = clock
        # The preloaded clock comes before the sanitizer's runtime, which it would refuse.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "verify_asan_link_order=0"]))
        if accessible:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return env

    def start_tallowick(self, clock=NOON, accessible=False, name="tallowick", extra_env=None):
        path = os.path.join(self.root, f"{name}.log")
        # The child writes through a descriptor of its own, opened for appending: one shared with
        # the reader would share its file position too, and a read's seek would put the child's
        # next line over earlier output.
        output = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o644)
        env = dict(self.program_env(clock, accessible), **(extra_env or {}))
        try:
            process = self.processes.start([self.tallowick], env=env,
                                           stdin=subprocess.DEVNULL, stdout=output,
                                           stderr=subprocess.STDOUT)
        finally:
            os.close(output)
        process.output = path
        process.started_at = time.monotonic()
        self.faked_pids.append(process.pid)
        if self.app is None:
            self.app = process
        return process

    def output_of(self, process):
        with open(process.output, errors="replace") as f:
            return f.read()

    def expect_exit(self, process, status, timeout, what):
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{what}: tallowick still runs after {timeout} s")
        if code != status:
            fail(f"{what}: tallowick ended with status {code}, expected {status}:\n"
                 f"{self.output_of(process)}")

    def expect_running(self, process, what):
        if process.poll() is not None:
            fail(f"{what}: tallowick ended early with status {process.returncode}:\n"
                 f"{self.output_of(process)}")

    # -- windows

    def windows(self):
        """(id, width, height, x, y, override-redirect) of each mapped window of tallowick."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "tallowick"],
                               env=self.env, capture_output=True, text=True).stdout.split()
        result = []
        for window in found:
            info = subprocess.run(["xwininfo", "-id", window], env=self.env,
                                  capture_output=True, text=True).stdout
            fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", info, re.MULTILINE))
            try:
                result.append((int(window), int(fields["Width"]), int(fields["Height"]),
                               int(fields["Absolute upper-left X"]),
                               int(fields["Absolute upper-left Y"]),
                               fields.get("Override Redirect State") == "yes"))
            except (KeyError, ValueError):
                continue  # unmapped between the two questions
        return result

    def popup(self):
        for window in self.windows():
            if window[1] >= POPUP_WIDTH and window[2] >= POPUP_MIN_HEIGHT and not window[5]:
                return window
        return None

    def menu(self):
        """Qt's menus bypass the window manager; the popup is a window it manages."""
        for window in self.windows():
            if window[5] and window[1] > 64:
                return window
        return None

    def window_type(self, window):
        """The window's _NET_WM_WINDOW_TYPE, e.g. "_NET_WM_WINDOW_TYPE_UTILITY"."""
        answer = subprocess.run(["xprop", "-id", str(window[0]), "_NET_WM_WINDOW_TYPE"],
                                env=self.env, capture_output=True, text=True).stdout
        found = re.search(r"=\s*(\S+?)(,|$)", answer.strip())
        return found.group(1) if found else None

    def window_states(self, window):
        """The window's _NET_WM_STATE atoms."""
        answer = subprocess.run(["xprop", "-id", str(window[0]), "_NET_WM_STATE"],
                                env=self.env, capture_output=True, text=True).stdout
        return set(re.findall(r"_NET_WM_STATE_\w+", answer.split("=", 1)[-1]))

    def focused_window(self):
        answer = subprocess.run(["xdotool", "getwindowfocus"], env=self.env,
                                capture_output=True, text=True).stdout.strip()
        return int(answer) if answer.isdigit() else None

    def tray_icon(self):
        """The docked icon: a small Tallowick window inside trayer's panel."""
        for window in self.windows():
            if window[1] <= 64 and window[2] <= 64:
                return window
        return None

    def screenshot(self, name):
        os.makedirs(self.artefacts, exist_ok=True)
        path = os.path.join(self.artefacts, f"{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log(f"screenshot {path}")

    def pixels_of(self, window):
        """The (r, g, b) pixels of a window as the screen shows it."""
        shot = subprocess.run(["import", "-window", str(window[0]), "-depth", "8", "ppm:-"],
                              env=self.env,
                              capture_output=True, check=True).stdout
        fields = shot.split(maxsplit=4)
        if len(fields) < 5 or fields[0] != b"P6":
            fail(f"import gave no picture of window {window[0]}")
        data = fields[4]
        return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True)

    def click(self, window, button):
        _, width, height, x, y, _ = window
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", str(button))

    def last_refresh(self):
        """When the program's last refresh ended, as its figures on the bus say ("" before the
        first, or while one runs, or when the bus does not answer)."""
        if self.figures_bus is None:
            _, self.figures_bus = self.connect_bus()
        try:
            figures = self.figures_bus.get_object(
                "org.tallowick.Tallowick", "/org/tallowick/Tallowick/Streak", introspect=False)
            values = figures.GetAll("org.tallowick.Tallowick.Streak",
                                    dbus_interface="org.freedesktop.DBus.Properties", timeout=5)
            return "" if values["Refreshing"] else str(values["LastRefresh"])
        except Exception:  # not on the bus yet
            return ""

    def wait_for_refresh(self, app, timeout, after=""):
        """Waits for a refresh that ends after the one `after` names (a last_refresh() read
        before the action that asks for it; "" for the first)."""
        if not pump(lambda: self.last_refresh() not in ("", after), timeout):
            self.expect_running(app, "refresh")
            fail(f"no refresh ended within {timeout} s")


def wait_until(predicate, timeout, step=0.05):
    return pump(predicate, timeout, step)


# ---- reading windows as a screen reader does

class ScreenReader:
    """Qt leaves popups (the menu, tooltips) out of the application's children on the
    accessibility bus; a screen reader meets them through their events. Every window an event
    came from is read again, whole, on each question. The dashboard is no popup: tree() finds it
    as a screen reader walking the desktop does."""

    def __init__(self, env):
        os.environ.update(env)  # pyatspi finds its bus when first imported
        import pyatspi
        self.pyatspi = pyatspi
        # A focus event is read once, when it comes: the library's 0.8 s for an answer is less
        # than a sanitized program under a loaded machine may take, and the event would be lost.
        pyatspi.setTimeout(ATSPI_ANSWER_MS, ATSPI_STARTUP_MS)
        self.windows = []
        # What the focus moved to, as a screen reader announces it: (role, name) in order.
        self.focused = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:showing",
                                               "object:property-change:accessible-name")
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")

    def on_event(self, event):
        node = event.source
        try:
            while node is not None:
                parent = node.parent
                if parent is None or parent.getRole() == self.pyatspi.ROLE_APPLICATION:
                    break
                node = parent
        except Exception:  # gone while climbing
            return
        if node is not None and all(node != window for window in self.windows):
            self.windows.append(node)

    def on_focus(self, event):
        try:
            if event.detail1:
                self.focused.append((event.source.getRoleName(), event.source.name))
        except Exception as error:  # gone meanwhile, or no answer in time
            log(f"a focus event's object could not be read: {error}")

    def walk(self, node, found):
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None or not child.getState().contains(self.pyatspi.STATE_SHOWING):
                continue
            found.append((child.getRoleName(), child.name, child))
            self.walk(child, found)
        return found

    def showing(self):
        """(role, name, node) of everything shown in the windows seen so far, in tree order."""
        found = []
        for window in self.windows:
            try:
                if window.getState().contains(self.pyatspi.STATE_SHOWING):
                    found.append((window.getRoleName(), window.name, window))
                    self.walk(window, found)
            except Exception:
                continue
        return found

    def names(self):
        return [name for _, name, _ in self.showing()]

    def tree(self, application="tallowick"):
        """(role, name, node) of everything shown below the application, walked from the
        desktop, as a screen reader browsing the desktop's windows finds them."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        found = []
        try:
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.name == application:
                    self.walk(app, found)
        except Exception:  # a window went while it was read
            return []
        return found

    def tree_names(self):
        return [name for _, name, _ in self.tree()]

    def tree_centre_of(self, role, name):
        for found_role, found_name, node in self.tree():
            if found_role == role and found_name == name:
                box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
                return box.x + box.width // 2, box.y + box.height // 2
        return None

    def centre_of(self, role, name):
        """Where on the screen the shown object of that role and name is, for a click."""
        for found_role, found_name, node in self.showing():
            if found_role == role and found_name == name:
                box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
                return box.x + box.width // 2, box.y + box.height // 2
        return None

    def wait_for(self, wanted, timeout):
        """Waits until every name in wanted is shown; answers what is shown then."""
        return pump(lambda: all(name in self.names() for name in wanted), timeout)


# ---- the scenarios

def scenario_xembed(session):
    """Docked in trayer: click, the popup with its figures, click again, context menu, quit."""
    session.start_accessibility_bus()
    session.start_trayer()
    repository = os.path.join(session.root, "alpha")
    # An older run of five days, and three days up to today with two commits today.
    make_repository(repository, ["2026-05-01", "2026-05-02", "2026-05-03", "2026-05-04",
                                 "2026-05-05", "2026-06-08", "2026-06-09"], session.env)
    commit(repository, f"{DAY}T09:00:00", session.env)
    commit(repository, f"{DAY}T10:30:00", session.env)
    write_settings(session.config_home, [repository])
    # Listening before the program starts: its accessibility bridge reads which events have
    # listeners when it comes up, and may miss a listener that registers while it does.
    reader = ScreenReader(session.env)
    app = session.start_tallowick(accessible=True)

    icon = wait_until(session.tray_icon, START_TIMEOUT)
    session.expect_running(app, "tray icon")
    if not icon:
        fail(f"no tray icon docked in trayer:\n{session.output_of(app)}")
    log(f"tray icon {icon[1]}x{icon[2]} at {icon[3]},{icon[4]}")
    if not (16 <= icon[1] <= 32 and 16 <= icon[2] <= 32) or icon[4] > 28:
        fail(f"the tray icon is {icon[1]}x{icon[2]} at {icon[3]},{icon[4]}, not in the panel")

    # Hovered, the icon tells the figures (until the first refresh ends it tells of syncing).
    tooltip = "Tallowick\n3-day streak, committed today"

    def hover_shows_tooltip():
        session.xdotool("mousemove", "10", "700")
        session.xdotool("mousemove", str(icon[3] + icon[1] // 2), str(icon[4] + icon[2] // 2))
        return pump(lambda: tooltip in reader.names(), 3)

    if not pump(hover_shows_tooltip, 40, step=0):
        fail(f"hovering the tray icon shows no tooltip {tooltip!r}; shown: {reader.names()}")

    session.click(icon, 1)
    popup = wait_until(session.popup, 20)
    if not popup:
        fail("a left click on the tray icon opened no popup")
    if session.window_type(popup) != "_NET_WM_WINDOW_TYPE_UTILITY":
        fail(f"the popup is a {session.window_type(popup)} window, not a utility window")
    # Neither the taskbar nor the window switcher lists it.
    states = session.window_states(popup)
    if not {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"} <= states:
        fail(f"the popup's states {sorted(states)} do not keep it out of taskbar and switcher")
    if not (popup[4] >= icon[4] + icon[2] - 1):
        fail(f"the popup at {popup[3]},{popup[4]} is not below the icon at {icon[3]},{icon[4]}")
    # Walked from the desktop, not only met through events: a screen reader's window list.
    wanted = ["Tallowick", "3", "day streak", "Longest", "5 days", "4 commits", "1 tracked",
              "Committed!", "Show Year", "alpha", "2 today"]
    if not pump(lambda: all(name in reader.tree_names() for name in wanted), 20):
        fail(f"the desktop's accessibility tree lacks {wanted}; it holds {reader.tree_names()}")
    tree = reader.tree()
    if ("dialog", "Tallowick") not in [(role, name) for role, name, _ in tree[:1]]:
        fail(f"the popup reads as {tree[:1]}, not as the dialog Tallowick")
    row = [(role, name, node.description) for role, name, node in tree if role == "push button"
           and name.startswith("alpha")]
    if row != [("push button", "alpha, 2 today", "Opens the folder")]:
        fail(f"the repository row reads as {row}, not as a button with its figures")
    # The keys act at once: the first control has the focus.
    if not pump(lambda: ("push button", "Show Year") in reader.focused, 10):
        fail(f"on opening the focus went to {reader.focused}, not to \"Show Year\"")
    if not wait_until(lambda: session.focused_window() == popup[0], 10):
        fail(f"the popup did not take the focus (it is on {session.focused_window()})")
    session.screenshot("xembed-popup")

    # From the keyboard: the year shows whole, and the arrow keys read its days one by one.
    reader.focused.clear()
    session.xdotool("key", "space")
    if not pump(lambda: ("panel", "Last 365 Days") in reader.focused
                and ("image", "Jun 10, 2026: 2 commits") in reader.focused, 10):
        fail(f"\"Show Year\" from the keyboard left the focus on {reader.focused}")
    year = wait_until(session.popup, 10)
    if not year or year[1] <= POPUP_WIDTH or year[3] < 0 or year[3] + year[1] > 1024:
        fail(f"the year view's popup {year} is not wider than the week's and on the screen")
    spoken = []
    # The map opened at today, announced after the map itself.
    for key, day in (("Up", "Jun 9, 2026: 1 commit"), ("Left", "Jun 2, 2026: 0 commits"),
                     ("Right", "Jun 9, 2026: 1 commit"), ("Home", "Jun 11, 2025: 0 commits"),
                     ("Down", "Jun 12, 2025: 0 commits"), ("End", "Jun 10, 2026: 2 commits")):
        reader.focused.clear()
        session.xdotool("key", key)
        if not pump(lambda: ("image", day) in reader.focused, 10):
            fail(f"{key} in the year view read {reader.focused}, not {day!r}; so far {spoken}")
        spoken.append(day)
    session.screenshot("xembed-year")
    session.xdotool("key", "Escape")
    if not wait_until(lambda: session.popup() is None, 10):
        fail("Escape from the year view left the popup open")
    pump(lambda: False, 0.5)
    session.click(icon, 1)
    if not wait_until(session.popup, 20):
        fail("a click on the tray icon after the year view opened no popup")
    if not pump(lambda: "Back" in reader.tree_names(), 10):
        fail("the popup did not open again at the year it was left at")

    # While it holds the pointer, clicks inside it still reach its controls.
    for button, then in (("Back", "Show Year"), ("Show Year", "Back"), ("Back", "Show Year")):
        where = reader.tree_centre_of("push button", button)
        if not where:
            fail(f"the popup's button {button!r} has no place on the screen")
        session.xdotool("mousemove", str(where[0]), str(where[1]), "click", "1")
        if not pump(lambda: then in reader.tree_names(), 10):
            fail(f"a click on {button!r} inside the popup did nothing: {reader.tree_names()}")
        if not session.popup():
            fail(f"a click on {button!r} closed the popup")

    # Escape closes it, as a popup's.
    session.xdotool("key", "Escape")
    if not wait_until(lambda: session.popup() is None, 10):
        fail("Escape left the popup open")
    pump(lambda: False, 0.5)
    session.click(icon, 1)
    popup = wait_until(session.popup, 20)
    if not popup:
        fail("a click on the tray icon after Escape opened no popup")
    # Another window taking the focus closes it too.
    if not wait_until(lambda: session.focused_window() == popup[0], 10):
        fail("the reopened popup did not take the focus")
    panel = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                           env=session.env, capture_output=True, text=True).stdout.split()
    if not panel:
        fail("trayer's panel window was not found")
    session.xdotool("windowfocus", panel[0])
    if not wait_until(lambda: session.popup() is None, 10):
        fail("the popup stayed open when another window took the focus")
    pump(lambda: False, 0.5)
    session.click(icon, 1)
    if not wait_until(session.popup, 20):
        fail("a click on the tray icon opened no popup the third time")

    # A click on the icon while the popup is open closes it and does not open it again.
    session.click(icon, 1)
    if not wait_until(lambda: session.popup() is None, 10):
        fail("a second click on the tray icon left the popup open")
    if pump(session.popup, 1):
        fail("the popup opened again after the second click")

    session.click(icon, 3)
    if not wait_until(session.menu, 20):
        fail("a right click on the tray icon opened no menu")
    entries = ["Open Tallowick", "Refresh", "Settings\u2026", "Quit Tallowick"]
    reader.wait_for(entries, 10)
    shown = [name for role, name, _ in reader.showing() if role == "menu item"]
    if shown != entries:
        fail(f"the context menu holds {shown}")
    session.screenshot("xembed-menu")
    # Clicked rather than typed: Qt's accessibility bridge holds a copy of each key event until
    # the screen reader's bus answers, and one still held at exit would read as a leak.
    quit_at = reader.centre_of("menu item", "Quit Tallowick")
    if not quit_at:
        fail("the menu entry \"Quit Tallowick\" has no place on the screen")
    session.xdotool("mousemove", str(quit_at[0]), str(quit_at[1]), "click", "1")
    session.expect_exit(app, 0, 30, "Quit Tallowick")


def scenario_reminder(session):
    """At 19:00 with a streak at risk: exactly one reminder; its action opens the popup."""
    dbus, bus = session.connect_bus()
    NotificationServer, _ = make_services(dbus)
    server = NotificationServer(bus)
    session.start_trayer()
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-07", "2026-06-08", "2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    app = session.start_tallowick(clock=EVENING)

    if not pump(lambda: server.received, START_TIMEOUT):
        session.expect_running(app, "reminder")
        fail(f"no reminder arrived:\n{session.output_of(app)}")
    reminder = server.received[0]
    expected = {
        "app_name": "Tallowick", "summary": "Streak at Risk!",
        "body": "You haven't committed today. Your 3-day streak will reset at midnight!",
        "actions": ["default", "Open Tallowick", "OPEN_APP", "Open Tallowick", "DISMISS",
                    "Dismiss", "SNOOZE", "Remind Me in an Hour"],
        # On screen until dismissed.
        "expire_timeout": 0,
    }
    for key, value in expected.items():
        if reminder[key] != value:
            fail(f"the reminder's {key} is {reminder[key]!r}, expected {value!r}")
    urgency = reminder["hints"].get("urgency")
    if not isinstance(urgency, dbus.Byte) or int(urgency) != 1:
        fail(f"the reminder's urgency is {urgency!r}, expected the byte 1 (normal)")
    if not pump(lambda: "Streak risk notification sent" in session.output_of(app), 20):
        fail("the sent reminder was not logged")
    with open(os.path.join(session.config_home, "tallowick", "defaults.json")) as f:
        stored = json.load(f).get("lastStreakRiskNotification", "")
    if not stored.startswith(f"{DAY}T19:"):
        fail(f"the reminder's day was stored as {stored!r}")

    # Another refresh the same evening, from the tray menu, sends none.
    icon = wait_until(session.tray_icon, START_TIMEOUT)
    if not icon:
        fail("no tray icon docked in trayer")
    pump(lambda: False, 0.5)
    session.click(icon, 3)
    if not wait_until(session.menu, 20):
        fail("a right click on the tray icon opened no menu")
    before = session.last_refresh()
    session.xdotool("key", "r")
    session.wait_for_refresh(app, 30, after=before)
    pump(lambda: len(server.received) > 1, 2)
    if len(server.received) != 1:
        fail(f"{len(server.received)} reminders on one evening: {server.received}")

    if session.popup():
        fail("the popup is open before the reminder's action")
    # A click on the notification's body.
    server.ActionInvoked(dbus.UInt32(1), "default")
    if not pump(session.popup, 20):
        fail("a click on the reminder opened no popup")
    session.screenshot("reminder-popup")
    session.expect_running(app, "after the reminder")


def stored_reminder(session):
    with open(os.path.join(session.config_home, "tallowick", "defaults.json")) as f:
        return json.load(f).get("lastStreakRiskNotification", "")


def start_at_reminder_time(session, days):
    """A streak over `days`, "Remind me at" 18:30 and a refresh once a day; the program starts
    at 18:25 and its first refresh has ended. Answers the server, the clock, logind, the
    repository and the program."""
    dbus, bus = session.connect_bus()
    NotificationServer, _ = make_services(dbus)
    server = NotificationServer(bus)
    logind = make_logind(dbus)(bus)
    session.start_trayer()
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, days, session.env)
    write_settings(session.config_home, [repository], reminderTime="18:30",
                   refreshInterval=86400)
    clock = SettableClock(session.root, f"{DAY} 18:25:00")
    app = session.start_tallowick(clock=clock)
    session.wait_for_refresh(app, START_TIMEOUT)
    # The reminder is asked for after the refresh has ended.
    pump(lambda: server.received, 1)
    if server.received:
        fail(f"a reminder at 18:25: {server.received}")
    return dbus, server, clock, logind, repository, app


def wake_up_at(clock, logind, local_time):
    """The machine slept and wakes up at local_time."""
    clock.set(f"{DAY} {local_time}")
    logind.PrepareForSleep(False)


def scenario_reminder_time(session):
    """The reminder at the chosen minute with no refresh due then; its snooze brings one more."""
    dbus, server, clock, logind, repository, app = start_at_reminder_time(
        session, ["2026-06-07", "2026-06-08", "2026-06-09"])

    wake_up_at(clock, logind, "18:29:57")
    if not pump(lambda: "Streak risk notification sent" in session.output_of(app), 30):
        session.expect_running(app, "reminder at 18:30")
        fail(f"no reminder at 18:30:\n{session.output_of(app)}")
    if not stored_reminder(session).startswith(f"{DAY}T18:30:"):
        fail(f"the reminder went out at {stored_reminder(session)!r}, not at 18:30")

    server.ActionInvoked(dbus.UInt32(1), "SNOOZE")
    if not pump(lambda: "put off for an hour" in session.output_of(app), 20):
        fail("\"Remind Me in an Hour\" was not taken")
    wake_up_at(clock, logind, "19:30:00")
    if not pump(lambda: session.output_of(app).count("Streak risk notification sent") > 1, 30):
        fail(f"no reminder an hour later:\n{session.output_of(app)}")
    if not stored_reminder(session).startswith(f"{DAY}T19:30:"):
        fail(f"the second reminder went out at {stored_reminder(session)!r}, not at 19:30")
    if server.received[1]["summary"] != "Streak at Risk!":
        fail(f"the second reminder is {server.received[1]!r}")

    # Exactly one more: a refresh later that evening, after a new branch (no commit), sends none.
    before = session.last_refresh()
    wake_up_at(clock, logind, "20:31:00")
    git(repository, "branch", "side", env=session.env)
    session.wait_for_refresh(app, 30, after=before)
    pump(lambda: len(server.received) > 2, 1)
    if len(server.received) != 2:
        fail(f"{len(server.received)} reminders: {server.received}")
    session.expect_running(app, "after the reminders")


def scenario_reminder_committed(session):
    """A commit today: nothing at the chosen minute."""
    _, server, clock, logind, _, app = start_at_reminder_time(
        session, ["2026-06-08", "2026-06-09", DAY])
    wake_up_at(clock, logind, "18:29:57")
    # The refresh due at the chosen minute (the session's zone is UTC, as the bus's times).
    if not pump(lambda: session.last_refresh() >= f"{DAY}T18:30", 30, step=0.1):
        fail(f"no refresh at 18:30:\n{session.output_of(app)}")
    pump(lambda: server.received, 1)
    if server.received:
        fail(f"a reminder with a commit today: {server.received}")
    session.expect_running(app, "after 18:30")


def scenario_second_instance(session):
    """A second start hands over to the first, which opens its popup."""
    session.start_trayer()
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    first = session.start_tallowick()
    if not wait_until(session.tray_icon, START_TIMEOUT):
        session.expect_running(first, "first start")
        fail("the first tallowick docked no tray icon")
    if session.popup():
        fail("the popup is open before the second start")
    second = session.start_tallowick(name="second")
    session.expect_exit(second, 0, START_TIMEOUT, "second start")
    if not wait_until(session.popup, 20):
        fail("the first tallowick did not open its popup for the second start")
    session.expect_running(first, "after the second start")
    # The popup is still the first one's: there is exactly one.
    if len([w for w in session.windows()
            if w[1] >= POPUP_WIDTH and w[2] >= POPUP_MIN_HEIGHT]) != 1:
        fail("more than one popup is open")


def item_properties(bus, dbus, item):
    service, path = item_address(item)
    proxy = bus.get_object(service, path, introspect=False)
    return dbus.Interface(proxy, dbus.PROPERTIES_IFACE)


def item_address(registration):
    item = registration["item"]
    if item.startswith("/"):
        return registration["sender"], item
    return item, "/StatusNotifierItem"


def item_value(properties, name):
    return properties.Get("org.kde.StatusNotifierItem", name, timeout=10)


def has_orange(pixmaps):
    """Whether any pixel (ARGB32, network order) is the filled flame's orange."""
    for _, _, data in pixmaps:
        raw = bytes(data)
        for i in range(0, len(raw), 4):
            a, r, g, b = raw[i:i + 4]
            if a > 200 and r > 200 and 80 < g < 200 and b < 80:
                return True
    return False


def menu_layout(bus, dbus, service, path):
    menu = dbus.Interface(bus.get_object(service, path, introspect=False),
                          "com.canonical.dbusmenu")
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), timeout=10)
    entries = []
    for child in children:
        identifier, properties, _ = child
        if properties.get("type") == "separator":
            entries.append(("-", int(identifier)))
        elif properties.get("visible", True):
            entries.append((str(properties.get("label", "")).replace("_", ""), int(identifier)))
    return menu, entries


def click_entry(menu, dbus, entries, label):
    identifier = dict(entries)[label]
    menu.Event(dbus.Int32(identifier), "clicked", dbus.Int32(0, variant_level=1),
               dbus.UInt32(0), timeout=10)


def wait_for_item(watcher, timeout):
    return pump(lambda: watcher.items, timeout)


def scenario_sni(session):
    """The test plays the StatusNotifierItem host."""
    dbus, bus = session.connect_bus()
    watcher = TrayHost(session)
    session.start_accessibility_bus()
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-07", "2026-06-08", "2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    reader = ScreenReader(session.env)
    app = session.start_tallowick(accessible=True)

    if not wait_for_item(watcher, START_TIMEOUT):
        session.expect_running(app, "registration")
        fail(f"no StatusNotifierItem registered:\n{session.output_of(app)}")
    if len(watcher.items) != 1:
        fail(f"the item registered {len(watcher.items)} times")
    properties = item_properties(bus, dbus, watcher.items[0])
    service, _ = item_address(watcher.items[0])

    def tooltip_title():
        try:
            return str(item_value(properties, "ToolTip")[2])
        except dbus.DBusException:
            return None

    before = "Tallowick\n3-day streak, no commit yet today"
    if not pump(lambda: tooltip_title() == before, START_TIMEOUT):
        fail(f"the item's tooltip is {tooltip_title()!r}, expected {before!r}")
    pixmap_before = item_value(properties, "IconPixmap")
    sizes = sorted((int(w), int(h)) for w, h, _ in pixmap_before)
    if not sizes or any(len(bytes(d)) != 4 * int(w) * int(h) for w, h, d in pixmap_before):
        fail(f"the item's IconPixmap is malformed: sizes {sizes}")
    if has_orange(pixmap_before):
        fail("the icon is orange before any commit today")

    menu_path = str(item_value(properties, "Menu"))
    menu, entries = menu_layout(bus, dbus, service, menu_path)
    labels = [label for label, _ in entries]
    if labels != ["Open Tallowick", "Refresh", "Settings\u2026", "-", "Quit Tallowick"]:
        fail(f"the item's menu holds {labels}")

    # A commit today and the menu's "Refresh": the tooltip and the icon follow.
    commit(repository, f"{DAY}T11:00:00", session.env)
    click_entry(menu, dbus, entries, "Refresh")
    after = "Tallowick\n4-day streak, committed today"
    if not pump(lambda: tooltip_title() == after, 30):
        fail(f"after a commit and a refresh the tooltip is {tooltip_title()!r}, "
             f"expected {after!r}")
    pixmap_after = item_value(properties, "IconPixmap")
    if [bytes(d) for _, _, d in pixmap_after] == [bytes(d) for _, _, d in pixmap_before]:
        fail("the icon did not change with the figures")
    if not has_orange(pixmap_after):
        fail("the icon is not the orange flame after a commit today")

    if session.popup():
        fail("the popup is open before Activate")
    item = dbus.Interface(bus.get_object(service, item_address(watcher.items[0])[1],
                                         introspect=False), "org.kde.StatusNotifierItem")
    item.Activate(dbus.Int32(500), dbus.Int32(300), timeout=10)
    if not pump(session.popup, 20):
        fail("Activate opened no popup")
    wanted = ["Tallowick", "4", "day streak", "Longest", "Show Year", "alpha", "1 today"]
    if not pump(lambda: all(name in reader.tree_names() for name in wanted), 20):
        fail(f"the desktop's accessibility tree lacks {wanted}; it holds {reader.tree_names()}")
    session.screenshot("sni-popup")
    # The host's second Activate closes it, and it stays closed.
    item.Activate(dbus.Int32(500), dbus.Int32(300), timeout=10)
    if not pump(lambda: session.popup() is None, 10):
        fail("a second Activate left the popup open")
    if pump(session.popup, 1):
        fail("the popup opened again after the second Activate")

    click_entry(menu, dbus, entries, "Quit Tallowick")
    session.expect_exit(app, 0, 30, "the menu's Quit Tallowick")


def scenario_late_host(session):
    """No tray at start; a StatusNotifierItem host five seconds later is joined."""
    dbus, bus = session.connect_bus()
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    app = session.start_tallowick()

    pump(lambda: False, max(0.0, app.started_at + 5 - time.monotonic()))
    session.expect_running(app, "before the host")
    if session.windows():
        fail("a window opened while the program waited for a tray host")
    watcher = TrayHost(session)
    host_at = time.monotonic()
    if not wait_for_item(watcher, 30):
        fail(f"no item registered with the host that came late:\n{session.output_of(app)}")
    log(f"item registered {watcher.items[0]['at'] - host_at:.2f} s after the host appeared")
    # Past the end of the wait, the dashboard must not open as a window.
    pump(lambda: False, max(0.0, app.started_at + 12 - time.monotonic()))
    if session.windows():
        fail("the dashboard opened as a window although a tray host was found")
    service, _ = item_address(watcher.items[0])
    menu_path = str(item_value(item_properties(bus, dbus, watcher.items[0]), "Menu"))
    menu, entries = menu_layout(bus, dbus, service, menu_path)
    click_entry(menu, dbus, entries, "Quit Tallowick")
    session.expect_exit(app, 0, 30, "Quit Tallowick")


def scenario_no_host(session):
    """No tray host at all: the dashboard opens as an ordinary window after the wait."""
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    # A second of patience instead of a session's ten.
    app = session.start_tallowick(extra_env={"TALLOWICK_TRAY_PATIENCE_MS": "1000"})

    window = wait_until(session.popup, START_TIMEOUT)
    session.expect_running(app, "no host")
    if not window:
        fail(f"no window opened without a tray host:\n{session.output_of(app)}")
    waited = time.monotonic() - app.started_at
    log(f"window after {waited:.1f} s")
    if waited < 0.9:
        fail(f"the window opened after {waited:.1f} s, before the wait for a tray host ended")
    if window[5] or session.window_type(window) not in (None, "_NET_WM_WINDOW_TYPE_NORMAL"):
        fail("without a tray the dashboard is a popup, not an ordinary window")
    if "no system tray found" not in session.output_of(app):
        fail("the missing tray was not reported")
    session.screenshot("no-host-window")
    # Closed as a window manager closes it, the only window ends the program.
    session.x11.ask_to_close(window[0])
    session.expect_exit(app, 0, 30, "closing the window")


def near(pixel, rgb, tolerance=48):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb))


def scenario_tray_colours(session):
    """The panel names its text colour; the icon follows it."""
    # Grey: the halo the icon draws where the panel names no colour would show on it.
    session.start_trayer(tint="0x808080")
    green, blue = (0, 255, 0), (0, 64, 255)
    session.x11.set_tray_colours(green)
    repository = os.path.join(session.root, "alpha")
    make_repository(repository, ["2026-06-07", "2026-06-08", "2026-06-09"], session.env)
    write_settings(session.config_home, [repository])
    app = session.start_tallowick()
    icon = wait_until(session.tray_icon, START_TIMEOUT)
    session.expect_running(app, "tray icon")
    if not icon:
        fail(f"no tray icon docked in trayer:\n{session.output_of(app)}")
    def counts():
        pixels = session.pixels_of(icon)
        return {name: sum(near(p, rgb) for p in pixels) for name, rgb in
                (("green", green), ("blue", blue), ("black", (0, 0, 0)),
                 ("white", (255, 255, 255)))}

    # The outline flame and the "3" of a streak at risk, in the panel's colour.
    if not pump(lambda: counts()["green"] >= 20, 30):
        fail(f"the icon is not drawn in the tray's colour: {counts()}")
    if counts()["black"] or counts()["white"]:
        fail(f"the icon has a halo though the tray names its colour: {counts()}")
    session.screenshot("tray-colours-green")

    # The panel's theme changes: the icon follows without a refresh.
    session.x11.set_tray_colours(blue)
    if not pump(lambda: counts()["blue"] >= 20 and counts()["green"] == 0, 10):
        fail(f"the icon did not take the tray's new colour: {counts()}")

    # The tray no longer names one: the theme's text colour, with its halo.
    session.x11.set_tray_colours(None)
    if not pump(lambda: counts()["blue"] == 0 and counts()["black"] + counts()["white"] >= 20,
                10):
        fail(f"without the tray's colour the icon has no halo: {counts()}")
    session.screenshot("tray-colours-gone")
    if "the tray's text colour is #00ff00" not in session.output_of(app):
        fail("the tray's colour was not logged")


def scenario_settings_edited(session):
    """Another program adds a repository to the settings file: the figures count it at once,
    the timer an hour away."""
    dbus, bus = session.connect_bus()
    watcher = TrayHost(session)
    alpha = os.path.join(session.root, "alpha")
    make_repository(alpha, ["2026-06-08", "2026-06-09"], session.env)
    beta = os.path.join(session.root, "beta")
    make_repository(beta, [DAY], session.env)
    write_settings(session.config_home, [alpha], refreshInterval=3600)
    app = session.start_tallowick()

    if not wait_for_item(watcher, START_TIMEOUT):
        session.expect_running(app, "registration")
        fail(f"no StatusNotifierItem registered:\n{session.output_of(app)}")
    properties = item_properties(bus, dbus, watcher.items[0])

    def tooltip_title():
        try:
            return str(item_value(properties, "ToolTip")[2])
        except dbus.DBusException:
            return None

    before = "Tallowick\n2-day streak, no commit yet today"
    if not pump(lambda: tooltip_title() == before, START_TIMEOUT):
        fail(f"the item's tooltip is {tooltip_title()!r}, expected {before!r}")
    edited_at = time.monotonic()
    write_settings(session.config_home, [alpha, beta], refreshInterval=3600)
    after = "Tallowick\n3-day streak, committed today"
    if not pump(lambda: tooltip_title() == after, 10):
        fail(f"the tooltip is {tooltip_title()!r} 10 s after the edit, expected {after!r}")
    log(f"the tooltip counted the added repository {time.monotonic() - edited_at:.2f} s "
        "after the edit")


SCENARIOS = {
    "xembed": (scenario_xembed, ["trayer", "xdotool", "xwininfo", "import"]),
    "reminder": (scenario_reminder, ["trayer", "xdotool", "xwininfo", "import"]),
    "reminder-time": (scenario_reminder_time, ["trayer", "xdotool", "xwininfo"]),
    "reminder-committed": (scenario_reminder_committed, ["trayer", "xdotool", "xwininfo"]),
    "second-instance": (scenario_second_instance, ["trayer", "xdotool", "xwininfo"]),
    "sni": (scenario_sni, ["xdotool", "xwininfo", "import"]),
    "late-host": (scenario_late_host, ["xdotool", "xwininfo"]),
    "no-host": (scenario_no_host, ["xdotool", "xwininfo", "import"]),
    "tray-colours": (scenario_tray_colours, ["trayer", "xdotool", "xwininfo", "import"]),
    "settings-edited": (scenario_settings_edited, ["xdotool", "xwininfo"]),
}


def check_tools(name, tools):
    for tool in ["Xvfb", "dbus-daemon", "git", *tools]:
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")
    if not os.path.exists(FAKETIME_LIBRARY):
        raise Skip(f"{FAKETIME_LIBRARY} is not installed (faketime)")
    reads = name in ("xembed", "sni")
    modules = ["dbus", "gi"] + (["pyatspi"] if reads else [])
    for module in modules:
        if importlib.util.find_spec(module) is None:
            raise Skip(f"python3 module {module} is not installed")
    if reads and not os.access(A11Y_LAUNCHER, os.X_OK):
        raise Skip(f"{A11Y_LAUNCHER} is not installed")


def on_alarm(signum, frame):
    raise Failure(f"the scenario took longer than {BUDGET_SECONDS} s")


def on_terminate(signum, frame):
    raise Failure(f"stopped by signal {signum}")


def main():
    global SCENARIO
    if len(sys.argv) == 3 and sys.argv[1] == "--tray-host":
        return serve_tray_host(sys.argv[2])
    if len(sys.argv) != 4 or sys.argv[1] not in SCENARIOS:
        print(__doc__)
        return 2
    name, tallowick, artefacts = sys.argv[1:]
    SCENARIO = f"tray end-to-end {name}"
    run, tools = SCENARIOS[name]
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_terminate)
    signal.alarm(BUDGET_SECONDS)
    processes = Processes()
    session = None
    started = time.monotonic()
    try:
        check_tools(name, tools)
        session = Session(os.path.abspath(tallowick), os.path.abspath(artefacts), processes)
        session.start_display()
        session.start_bus()
        run(session)
    except Skip as reason:
        print(f"SKIP   : {SCENARIO}: {reason}", flush=True)
        return SKIPPED
    except Failure as reason:
        print(f"FAIL!  : {SCENARIO}: {reason}", flush=True)
        if session and session.app:
            print(f"--- tallowick's output:\n{session.output_of(session.app)}", flush=True)
        return 1
    finally:
        signal.alarm(0)
        if session:
            session.close_display()
        processes.end_all()
        if session:
            session.close()
    print(f"PASS   : {SCENARIO} ({time.monotonic() - started:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
