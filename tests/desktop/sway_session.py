#!/usr/bin/python3
"""A headless sway desktop for end-to-end tests: sway on its headless backend with the pixman
renderer, waybar as the panel and StatusNotifierItem host, a private session bus and, when asked,
the AT-SPI bus. Everything runs as one unprivileged user, as on a real desktop.

sway refuses to run as root, and a session bus refuses connections from another user, so a test
run as root first calls run_unprivileged(), which runs the test again as the session user
(TALLOWICK_SESSION_USER, or "nobody") with a temporary home, and copies the pictures the test
left in artefact_dir() to the folder named.

    import sway_session as desktop

    def main():
        try:
            desktop.run_unprivileged(artefacts=sys.argv[2])  # returns at once when not root
            desktop.require(accessibility=True, programs=[program])
        except desktop.Unavailable as reason:
            print(f"SKIP   : {reason}")
            return desktop.SKIPPED
        with desktop.SwaySession(panel="dark", accessibility=True) as session:
            app = session.start([program], name="tallowick")      # QT_QPA_PLATFORM=wayland
            session.wait_until(session.tray_icons, 30)           # the item is on the bar
            session.click(*session.tray_slot().centre)
            window = session.wait_until(lambda: session.find_window(pid=app.pid), 10)
            print(session.rect(window), session.usable_area())
            session.wait_until(lambda: session.is_drawn(session.rect(window)), 10)
            session.screenshot(os.path.join(desktop.artefact_dir(sys.argv[2]), "popup.png"))

Files the program reads (fixture repositories, settings under session.config_home) must belong
to the session user, as git refuses a repository another user owns: make them from the test
after run_unprivileged(), or through session.run(). For AT-SPI, set os.environ from session.env
before the first `import pyatspi`: it finds its bus then.

Run alone, it starts a session, runs the program given (if any) inside it, takes a picture and
prints the windows: sway_session.py [--panel light|dark|#rrggbb] [--keep] [PICTURE [PROGRAM...]]
"""

import ctypes
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

SKIPPED = 77
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TOOLS = ("sway", "waybar", "grim", "dbus-daemon", "dbus-send")
# Every process of a session carries this variable, so that what a session started, and only
# that, can be found again however it was started (an activated service, a forked helper).
MARKER = "TALLOWICK_DESKTOP_SESSION"
# The same for a whole run that run_unprivileged() started, whatever sessions it made.
RUN_MARKER = "TALLOWICK_DESKTOP_RUN"
_UNPRIVILEGED_ROOT = "TALLOWICK_DESKTOP_ROOT"
_STAGED_ARTEFACTS = "TALLOWICK_DESKTOP_ARTEFACTS"

TRAY_SPACING = 8
TRAY_PADDING = 6
PANELS = {"light": ("#f0f0f0", "#202020"), "dark": ("#202020", "#f0f0f0"),
          "grey": ("#808080", "#000000")}


class Unavailable(Exception):
    """What this machine lacks for a desktop session; the caller exits SKIPPED."""


class Failure(Exception):
    pass


# ---- processes

def _die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def end_process_group(process, grace=5):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def marked_processes(variable, marker, uid=None):
    """Pids of processes whose environment holds variable=marker (and of uid, if given)."""
    wanted = f"{variable}={marker}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if uid is not None and os.stat(f"/proc/{entry}").st_uid != uid:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def kill_marked(variable, marker, uid=None):
    for pid in marked_processes(variable, marker, uid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_until(predicate, timeout, step=0.05):
    """The predicate's first true value, or its last value when the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def _exit_on_signal(signum, frame):
    raise SystemExit(128 + signum)


def _read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().strip() if ready else None


# ---- running as the session user

def session_user():
    name = os.environ.get("TALLOWICK_SESSION_USER", "nobody")
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        raise Unavailable(f"no user {name!r} to run the desktop session as "
                          "(TALLOWICK_SESSION_USER names another)")
    if entry.pw_uid == 0:
        raise Unavailable(f"the session user {name!r} is root")
    return entry


def artefact_dir(requested):
    """Where this run writes its pictures: a folder the session user owns when the test was
    started as root (copied to `requested` at the end), else `requested` itself."""
    path = os.environ.get(_STAGED_ARTEFACTS) or requested
    os.makedirs(path, exist_ok=True)
    return path


def run_unprivileged(artefacts=None, argv=None):
    """As root: runs this script again as the session user and exits with its status. As
    anyone else: returns at once. Raises Unavailable only when it cannot drop to a user."""
    if os.geteuid() != 0:
        return
    user = session_user()
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        raise Unavailable("setpriv (util-linux) is not installed")
    # Debian's interpreter: the one whose modules (pyatspi, dbus) the session user can read.
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    argv = argv or [python, os.path.abspath(sys.argv[0]), *sys.argv[1:]]
    readable = subprocess.run([setpriv, f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                               "--clear-groups", "test", "-r", argv[1]],
                              stdin=subprocess.DEVNULL)
    if readable.returncode != 0:
        raise Unavailable(f"the session user {user.pw_name} cannot read {argv[1]}")
    root = tempfile.mkdtemp(prefix="tallowick-desktop-")
    staged = os.path.join(root, "artefacts")
    os.makedirs(staged)
    for path in (root, staged):
        os.chown(path, user.pw_uid, user.pw_gid)
    marker = uuid.uuid4().hex
    env = dict(os.environ, **{RUN_MARKER: marker, _UNPRIVILEGED_ROOT: root, "HOME": root,
                              "USER": user.pw_name, "LOGNAME": user.pw_name})
    if artefacts:
        env[_STAGED_ARTEFACTS] = staged
    for name in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "SWAYSOCK",
                 "DISPLAY", "XAUTHORITY", "AT_SPI_BUS_ADDRESS"):
        env.pop(name, None)
    child = subprocess.Popen([setpriv, f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                              "--clear-groups", "--pdeathsig=SIGTERM", "--", *argv],
                             env=env, cwd=root, start_new_session=True)

    def forward(signum, frame):
        try:
            os.killpg(child.pid, signum)
        except ProcessLookupError:
            pass

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    try:
        status = child.wait()
    finally:
        end_process_group(child)
        kill_marked(RUN_MARKER, marker, user.pw_uid)
        if artefacts:
            os.makedirs(artefacts, exist_ok=True)
            for name in os.listdir(staged):
                source = os.path.join(staged, name)
                if os.path.isfile(source):
                    shutil.copyfile(source, os.path.join(artefacts, name))
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(status if status >= 0 else 128 - status)


def require(accessibility=False, programs=()):
    """Raises Unavailable with the first thing this machine lacks for a session, or the first
    of the programs the session user cannot run (a build tree only its owner may enter)."""
    if os.geteuid() == 0:
        raise Unavailable("sway does not run as root: call run_unprivileged() first")
    for program in programs:
        if not os.access(program, os.X_OK):
            raise Unavailable(f"{program} cannot be run by uid {os.geteuid()}")
    for tool in TOOLS:
        if shutil.which(tool) is None:
            raise Unavailable(f"{tool} is not installed")
    if accessibility and not os.access(A11Y_LAUNCHER, os.X_OK):
        raise Unavailable(f"{A11Y_LAUNCHER} is not installed (at-spi2-core)")
    plugins = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms"
    if os.path.isdir(plugins) and not any(n.startswith("libqwayland")
                                          for n in os.listdir(plugins)):
        raise Unavailable("Qt's Wayland platform plugin is not installed (qt6-wayland)")


# ---- sway's IPC

class SwayIpc:
    """The i3-ipc protocol on sway's socket: "i3-ipc", then length and type as little-endian
    32-bit integers, then a JSON payload; the reply is framed the same way."""

    MAGIC = b"i3-ipc"
    RUN_COMMAND, GET_WORKSPACES, GET_OUTPUTS, GET_TREE, GET_SEATS = 0, 1, 3, 4, 101

    def __init__(self, path):
        self.path = path

    def request(self, kind, payload=""):
        body = payload.encode()
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.path)
            s.sendall(self.MAGIC + struct.pack("<II", len(body), kind) + body)
            header = self._read(s, len(self.MAGIC) + 8)
            if header[:len(self.MAGIC)] != self.MAGIC:
                raise Failure("sway answered without the i3-ipc magic")
            length, _ = struct.unpack("<II", header[len(self.MAGIC):])
            return json.loads(self._read(s, length))

    @staticmethod
    def _read(s, size):
        data = b""
        while len(data) < size:
            chunk = s.recv(size - len(data))
            if not chunk:
                raise Failure("sway closed its IPC socket mid-reply")
            data += chunk
        return data

    def command(self, text):
        """Runs sway commands; answers [{"success": bool, "error": str?}, ...]."""
        return self.request(self.RUN_COMMAND, text)

    def ok(self, text):
        results = self.command(text)
        failed = [r.get("error", "?") for r in results if not r.get("success")]
        if failed:
            raise Failure(f"sway refused {text!r}: {failed}")
        return results


# ---- a pointer for the seat

class VirtualPointer:
    """A Wayland client that adds a pointer device to sway's seat. A headless seat has none, and
    without a pointer capability no client asks for pointer events, so sway's own
    `seat - cursor press` would reach nobody. Stays connected for the session's lifetime."""

    def __init__(self, socket_path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(10)
        self.socket.connect(socket_path)
        display, registry, callback, manager, pointer = 1, 2, 3, 4, 5
        self._send(display, 1, struct.pack("<I", registry))  # wl_display.get_registry
        self._send(display, 0, struct.pack("<I", callback))  # wl_display.sync
        globals_ = self._globals(registry, callback)
        interface = "zwlr_virtual_pointer_manager_v1"
        if interface not in globals_:
            raise Unavailable(f"sway offers no {interface}")
        # wl_registry.bind(name, new_id of an interface given by name and version)
        self._send(registry, 0, struct.pack("<I", globals_[interface]) + self._string(interface)
                   + struct.pack("<II", 1, manager))
        # create_virtual_pointer(seat: null, id): sway puts it on its default seat
        self._send(manager, 0, struct.pack("<II", 0, pointer))

    @staticmethod
    def _string(text):
        raw = text.encode() + b"\0"
        return struct.pack("<I", len(raw)) + raw + b"\0" * (-len(raw) % 4)

    def _send(self, target, opcode, payload):
        self.socket.sendall(struct.pack("<II", target, ((8 + len(payload)) << 16) | opcode)
                            + payload)

    def _globals(self, registry, callback):
        found, pending = {}, b""
        while True:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise Failure("the compositor closed the connection")
            pending += chunk
            while len(pending) >= 8:
                target, word = struct.unpack_from("<II", pending)
                size = word >> 16
                if len(pending) < size:
                    break
                body, pending = pending[8:size], pending[size:]
                if target == registry and word & 0xFFFF == 0:  # wl_registry.global
                    name, length = struct.unpack_from("<II", body)
                    found[body[8:8 + length - 1].decode()] = name
                elif target == callback:
                    return found

    def close(self):
        self.socket.close()


# ---- pictures

def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM, as grim writes it with -t ppm."""
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure(f"{path} is not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


class Box:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return f"Box({self.x}, {self.y}, {self.width}, {self.height})"


def parse_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


# ---- the session

WAYBAR_STYLE = """* {{ font-family: "DejaVu Sans"; font-size: 13px; border: none; border-radius: 0;
  min-height: 0; }}
window#waybar {{ background: {background}; color: {foreground}; }}
#workspaces button {{ padding: 0 6px; background: transparent; }}
#workspaces button label {{ color: {foreground}; }}
#tray {{ padding: 0 {tray_padding}px; }}
"""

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


class SwaySession:
    """A running desktop; use it as a context manager, which ends everything on any outcome.

    panel: "light", "dark", "grey" or a "#rrggbb" background (the text takes black or white).
    tray_icon_size, bar_height: waybar's; size: the headless output's resolution.
    accessibility: starts the AT-SPI bus and has Qt programs expose themselves on it.
    sway_config: lines added to sway's configuration (e.g. a for_window rule)."""

    def __init__(self, panel="light", accessibility=False, size=(1280, 720), bar_height=30,
                 tray_icon_size=22, sway_config="", xwayland=False, start_timeout=30):
        require(accessibility)
        self.panel = self._panel_colours(panel)
        self.accessibility = accessibility
        self.size = size
        self.bar_height = bar_height
        self.tray_icon_size = tray_icon_size
        self.sway_config = sway_config
        self.xwayland = xwayland
        self.start_timeout = start_timeout
        self.started = []
        self.pointer = None
        self.marker = uuid.uuid4().hex
        base = os.environ.get(_UNPRIVILEGED_ROOT)
        self.root = tempfile.mkdtemp(prefix="sway-session-", dir=base)
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        self.logs = os.path.join(self.root, "logs")
        for path in (self.config_home, self.logs):
            os.makedirs(path)
        os.makedirs(self.runtime, mode=0o700)
        self.env = {
            MARKER: self.marker, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home, "XDG_CONFIG_HOME": self.config_home,
            "XDG_RUNTIME_DIR": self.runtime, "XDG_CURRENT_DESKTOP": "sway",
            "XDG_SESSION_TYPE": "wayland", "LANG": "C.UTF-8",
            "SWAYSOCK": os.path.join(self.runtime, "sway-ipc.sock"),
        }
        for name in (RUN_MARKER, "USER", "LOGNAME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.ipc = SwayIpc(self.env["SWAYSOCK"])

    @staticmethod
    def _panel_colours(panel):
        if panel in PANELS:
            return PANELS[panel]
        red, green, blue = parse_colour(panel)
        light = 0.299 * red + 0.587 * green + 0.114 * blue > 128
        return panel, "#000000" if light else "#ffffff"

    # -- start and stop

    def __enter__(self):
        # Ended by its runner, a test still ends its session (its finally blocks run).
        if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
            signal.signal(signal.SIGTERM, _exit_on_signal)
        try:
            self.start_sway()
            self.start_bus()
            if self.accessibility:
                self.start_accessibility_bus()
            self.start_waybar()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        for process in reversed(self.started):
            end_process_group(process)
        self.started.clear()
        kill_marked(MARKER, self.marker, os.geteuid())
        shutil.rmtree(self.root, ignore_errors=True)

    def _spawn(self, arguments, name, env, **options):
        path = os.path.join(self.logs, f"{name}.log")
        # The child's own descriptor, appending: output_of() reads through another one, so no
        # file position is shared between them.
        log = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o644)
        if "stdout" in options:
            options.setdefault("stderr", log)
        options.setdefault("stdout", log)
        options.setdefault("stderr", subprocess.STDOUT)
        try:
            process = subprocess.Popen(arguments, env=env, cwd=self.home, start_new_session=True,
                                       preexec_fn=_die_with_parent, stdin=subprocess.DEVNULL,
                                       **options)
        finally:
            os.close(log)
        process.log = path
        process.name = name
        self.started.append(process)
        return process

    def output_of(self, process):
        with open(process.log, errors="replace") as f:
            return f.read()

    def start_sway(self):
        width, height = self.size
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {width}x{height} position 0 0\n"
                    f"xwayland {'enable' if self.xwayland else 'disable'}\n"
                    f"{self.sway_config}\n")
        env = dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        sway = self._spawn(["sway", "--config", config], "sway", env)
        if not wait_until(lambda: sway.poll() is not None or self._sway_answers(),
                          self.start_timeout) or sway.poll() is not None:
            raise Unavailable(f"sway did not start headless:\n{self.output_of(sway)[-2000:]}")
        sockets = [n for n in os.listdir(self.runtime)
                   if n.startswith("wayland-") and not n.endswith(".lock")]
        if not sockets:
            raise Unavailable("sway made no Wayland socket")
        self.env["WAYLAND_DISPLAY"] = sockets[0]
        self.pointer = VirtualPointer(os.path.join(self.runtime, sockets[0]))
        if not wait_until(lambda: self.seat()["capabilities"] & 1, 10):
            raise Unavailable("sway's seat has no pointer after the virtual one was added")

    def _sway_answers(self):
        try:
            return bool(self.ipc.request(SwayIpc.GET_OUTPUTS))
        except (OSError, Failure, ValueError):
            return False

    def start_bus(self):
        bus_dir = os.path.join(self.root, "bus")
        os.makedirs(os.path.join(bus_dir, "services"))
        config = os.path.join(bus_dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=bus_dir))
        daemon = self._spawn(["dbus-daemon", f"--config-file={config}", "--nofork",
                              "--print-address=1"], "dbus", self.env, stdout=subprocess.PIPE,
                             text=True)
        address = _read_line(daemon.stdout, 20)
        if not address:
            raise Unavailable(f"dbus-daemon did not start:\n{self.output_of(daemon)}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _bus_call(self, destination, path, method, *arguments):
        """dbus-send's printed reply, empty when the call failed."""
        answer = subprocess.run(["dbus-send", "--session", "--print-reply",
                                 f"--dest={destination}", path, method, *arguments],
                                env=self.env, capture_output=True, text=True, timeout=10)
        return answer.stdout if answer.returncode == 0 else ""

    def name_has_owner(self, name):
        return "boolean true" in self._bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus.NameHasOwner",
                                                f"string:{name}")

    def registered_items(self):
        """The items registered with waybar's StatusNotifierWatcher, each "service/path"."""
        reply = self._bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.kde.StatusNotifierWatcher",
                               "string:RegisteredStatusNotifierItems")
        return re.findall(r'string "([^"]*)"', reply)

    def item_of(self, pid):
        """The registered item whose service belongs to process pid, or None."""
        for item in self.registered_items():
            service = item.split("/", 1)[0]
            reply = self._bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                   f"string:{service}")
            if re.search(rf"uint32 {pid}\b", reply):
                return item
        return None

    def start_accessibility_bus(self):
        self._spawn([A11Y_LAUNCHER, "--launch-immediately", "--a11y=1"], "at-spi", self.env)
        if not wait_until(lambda: self.name_has_owner("org.a11y.Bus"), self.start_timeout):
            raise Unavailable("at-spi-bus-launcher did not take org.a11y.Bus")

    def start_waybar(self):
        folder = os.path.join(self.root, "waybar")
        os.makedirs(folder)
        config = {"layer": "top", "position": "top", "height": self.bar_height,
                  "modules-left": ["sway/workspaces"], "modules-right": ["tray"],
                  "tray": {"icon-size": self.tray_icon_size, "spacing": TRAY_SPACING}}
        with open(os.path.join(folder, "config"), "w") as f:
            json.dump(config, f)
        background, foreground = self.panel
        with open(os.path.join(folder, "style.css"), "w") as f:
            f.write(WAYBAR_STYLE.format(background=background, foreground=foreground,
                                        tray_padding=TRAY_PADDING))
        waybar = self._spawn(["waybar", "--config", os.path.join(folder, "config"),
                              "--style", os.path.join(folder, "style.css")], "waybar", self.env)
        # The host is ready when it owns the watcher, sway has taken the bar's space and the bar
        # is on the screen: until waybar first paints, the space shows the desktop.
        ready = wait_until(lambda: waybar.poll() is not None or (
            self.name_has_owner("org.kde.StatusNotifierWatcher")
            and self.usable_area()[1] > 0 and self.bar_is_painted()), self.start_timeout)
        if not ready or waybar.poll() is not None:
            raise Unavailable(f"waybar did not come up:\n{self.output_of(waybar)[-2000:]}")

    # -- programs in the session

    def program_env(self, extra=None, qt=True):
        env = dict(self.env)
        if qt:
            env["QT_QPA_PLATFORM"] = "wayland"
            if self.accessibility:
                env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra or {})
        return env

    def start(self, arguments, name=None, env=None, qt=True):
        """Starts a program in the session (its own process group, its output in a log that
        output_of() reads); the Popen's pid is the program's, as sway's [pid=N] sees it."""
        name = name or os.path.basename(arguments[0])
        return self._spawn(arguments, name, self.program_env(env, qt))

    def run(self, arguments, env=None, timeout=60, **options):
        """Runs a command in the session to its end (swaymsg, grim, a reader script)."""
        options.setdefault("capture_output", True)
        options.setdefault("text", True)
        return subprocess.run(arguments, env=self.program_env(env, qt=False), timeout=timeout,
                              cwd=self.home, **options)

    # -- what sway knows

    def tree(self):
        return self.ipc.request(SwayIpc.GET_TREE)

    def workspaces(self):
        return self.ipc.request(SwayIpc.GET_WORKSPACES)

    def outputs(self):
        return self.ipc.request(SwayIpc.GET_OUTPUTS)

    def seat(self):
        return self.ipc.request(SwayIpc.GET_SEATS)[0]

    def command(self, text):
        return self.ipc.command(text)

    def usable_area(self):
        """(x, y, width, height) of the focused workspace: the output less the bar."""
        for workspace in self.workspaces():
            if workspace.get("focused"):
                rect = workspace["rect"]
                return rect["x"], rect["y"], rect["width"], rect["height"]
        return 0, 0, 0, 0

    def windows(self):
        """Every view in the tree (tiled and floating), each a node of get_tree."""
        found = []

        def walk(node):
            if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def find_window(self, pid=None, app_id=None, name=None):
        for node in self.windows():
            if pid is not None and node.get("pid") != pid:
                continue
            if app_id is not None and node.get("app_id") != app_id:
                continue
            if name is not None and node.get("name") != name:
                continue
            return node
        return None

    @staticmethod
    def rect(node):
        rect = node["rect"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    # -- input and pictures

    def move_pointer(self, x, y):
        self.ipc.ok(f"seat - cursor set {int(x)} {int(y)}")

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        self.ipc.ok(f"seat - cursor press button{button}")
        self.ipc.ok(f"seat - cursor release button{button}")

    def screenshot(self, path, region=None):
        """A PNG (or PPM, by the name's ending) of the whole output or of (x, y, w, h)."""
        kind = "ppm" if path.endswith(".ppm") else "png"
        arguments = ["grim", "-t", kind]
        if region:
            x, y, w, h = region
            arguments += ["-g", f"{x},{y} {w}x{h}"]
        result = self.run(arguments + [path])
        if result.returncode != 0:
            raise Failure(f"grim failed: {result.stderr.strip()}")
        return path

    def is_drawn(self, rect):
        """Whether the (x, y, w, h) area shows more than one colour: a window sway has mapped
        is in the tree a frame or more before its pixels are on the output."""
        picture = os.path.join(self.root, "area.ppm")
        self.screenshot(picture, rect)
        _, _, pixels = read_ppm(picture)
        return any(pixels[i:i + 3] != pixels[0:3] for i in range(3, len(pixels), 3))

    def tray_slot(self, from_right=0):
        """Where waybar puts the tray's items by its layout (the tray is the bar's last module,
        items icon-size wide, TRAY_SPACING apart): found even for an icon drawn in the
        panel's own colour, which tray_icons() cannot see."""
        bar_height = self.usable_area()[1]
        size = self.tray_icon_size
        right = self.size[0] - TRAY_PADDING - from_right * (size + TRAY_SPACING)
        return Box(right - size, (bar_height - size) // 2, size, size)

    def _bar_picture(self):
        """(width, height, pixels, differs(x, y) from the panel's colour) of the bar, or None
        while sway has reserved no space for it."""
        bar_height = self.usable_area()[1]
        if bar_height <= 0:
            return None
        picture = os.path.join(self.root, "bar.ppm")
        self.screenshot(picture, (0, 0, self.size[0], bar_height))
        width, height, pixels = read_ppm(picture)
        background = parse_colour(self.panel[0])

        def differs(x, y):
            offset = (y * width + x) * 3
            return sum(abs(pixels[offset + i] - background[i]) for i in range(3)) > 48

        return width, height, pixels, differs

    @staticmethod
    def _painted(width, height, differs):
        # The bar's middle holds no module, and the tray's padding is the last columns: both
        # show the panel's colour once waybar has drawn the bar.
        return not any(differs(x, height // 2) for x in (width // 2, width - 1 - TRAY_PADDING // 2))

    def bar_is_painted(self):
        picture = self._bar_picture()
        return picture is not None and self._painted(picture[0], picture[1], picture[3])

    def tray_icons(self):
        """Boxes of the items in waybar's tray, left to right, in screen coordinates: the runs
        of columns on the bar's right half that differ from the panel's colour. Runs closer
        than half the tray's spacing are one item (a glyph the panel's colour hides splits
        an icon). Empty until the bar is painted (before, the desktop shows through)."""
        picture = self._bar_picture()
        if picture is None:
            return []
        width, height, pixels, differs = picture
        if not self._painted(width, height, differs):
            return []

        columns = [x for x in range(width // 2, width)
                   if any(differs(x, y) for y in range(height))]
        runs = []
        for x in columns:
            if runs and x - runs[-1][1] <= TRAY_SPACING // 2:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        boxes = []
        for first, last in runs:
            rows = [y for y in range(height)
                    if any(differs(x, y) for x in range(first, last + 1))]
            boxes.append(Box(first, rows[0], last + 1 - first, rows[-1] + 1 - rows[0]))
        return boxes

    def wait_for_item(self, process, timeout):
        """The box of process's icon on the tray once its item is registered with waybar's
        watcher and its icon is painted in the tray's first slot; None when the time is up or
        the process has ended."""
        slot = self.tray_slot()

        def painted():
            if process.poll() is not None or not self.item_of(process.pid):
                return None
            return next((box for box in self.tray_icons()
                         if box.x < slot.x + slot.width and slot.x < box.x + box.width), None)

        box = self.wait_until(lambda: process.poll() is not None or painted(), timeout)
        return box if isinstance(box, Box) else None

    @staticmethod
    def wait_until(predicate, timeout, step=0.05):
        return wait_until(predicate, timeout, step)


def _main(arguments):
    """Starts a session, runs PROGRAM in it, takes PICTURE once its first window shows."""
    panel, keep = "light", False
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--panel":
            panel = arguments.pop(0)
        elif option == "--keep":
            keep = True
    picture = arguments.pop(0) if arguments else None
    try:
        run_unprivileged(artefacts=os.path.dirname(os.path.abspath(picture)) if picture else None)
        require(programs=arguments[:1])
    except Unavailable as reason:
        print(f"SKIP   : sway session: {reason}")
        return SKIPPED
    with SwaySession(panel=panel) as session:
        print(f"usable area {session.usable_area()}, seat {session.seat()['devices']}")
        if arguments:
            program = session.start(arguments)
            window = wait_until(lambda: session.find_window(pid=program.pid), 30)
            print(f"window {window and session.rect(window)}")
            if window:
                wait_until(lambda: session.is_drawn(session.rect(window)), 10)
        print(f"tray {session.tray_icons()}")
        if picture:
            name = os.path.basename(picture)
            session.screenshot(os.path.join(artefact_dir(os.path.dirname(
                os.path.abspath(picture))), name))
        if keep:
            print(f"SWAYSOCK={session.env['SWAYSOCK']} "
                  f"WAYLAND_DISPLAY={session.runtime}/{session.env['WAYLAND_DISPLAY']}; "
                  "Ctrl-C ends it", flush=True)
            try:
                signal.pause()
            except KeyboardInterrupt:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
