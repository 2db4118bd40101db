#!/usr/bin/python3
"""Reads the popup's dashboard as a screen reader does: under Xvfb, with a private session bus
and the AT-SPI bus, every text and control must have its accessible name, and pressing
"Show Year" must show the heat map's days. Exits 77 (skipped) only when that setting cannot be
made on this machine."""

import importlib.util
import os
import select
import shutil
import subprocess
import sys
import time

SKIPPED = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
APP_NAME = "tallowick-accessibility"

children = []


def skip(reason):
    print(f"SKIP   : popup accessibility: {reason}")
    sys.exit(SKIPPED)


def fail(reason):
    print(f"FAIL!  : popup accessibility: {reason}")
    sys.exit(1)


def start(arguments, **options):
    process = subprocess.Popen(arguments, **options)
    children.append(process)
    return process


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().strip() if ready else None


def start_display():
    read_end, write_end = os.pipe()
    start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as displays:
        number = read_line(displays, 10)
    if not number:
        skip("Xvfb did not start")
    return ":" + number


def start_session_bus():
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = read_line(bus.stdout, 10)
    if not address:
        skip("dbus-daemon did not start")
    return address


def wait_for_accessibility_bus(env):
    import dbus
    session = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if session.name_has_owner("org.a11y.Bus"):
            return
        time.sleep(0.05)
    skip("at-spi-bus-launcher did not take org.a11y.Bus")


def walk(node, found):
    """(role, name) of every showing object below node, in tree order."""
    import pyatspi
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        if not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        found.append((child.getRoleName(), child.name, child))
        walk(child, found)
    return found


def find_application(desktop):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == APP_NAME:
                return application
        time.sleep(0.1)
    return None


def names(objects):
    return [name for _, name, _ in objects]


def expect(objects, wanted, view):
    present = names(objects)
    missing = [name for name in wanted if name not in present]
    if missing:
        shown = [name for name in present if name and ": " not in name]
        fail(f"{view}: no accessible object named {missing}; found {shown} and the days")


def press(objects, name):
    for role, found, node in objects:
        if found == name and role == "push button":
            action = node.queryAction()
            for index in range(action.nActions):
                if action.getName(index) == "Press":
                    action.doAction(index)
                    return
    fail(f"no button {name!r} to press")


def unnamed_controls(objects):
    return [role for role, name, _ in objects
            if role in ("push button", "label", "image", "static") and not name]


def main():
    if len(sys.argv) != 2:
        fail("usage: popup_accessibility.py PROGRAM")
    program = sys.argv[1]
    for tool in ("Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    if not os.access(LAUNCHER, os.X_OK):
        skip(f"{LAUNCHER} is not installed")
    for module in ("pyatspi", "dbus"):
        if importlib.util.find_spec(module) is None:
            skip(f"python3 module {module} is not installed")

    env = dict(os.environ)
    env["DISPLAY"] = start_display()
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus()
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)
    start([LAUNCHER, "--launch-immediately", "--a11y=1"], env=env,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_accessibility_bus(env)

    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    app = start([program], env=app_env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if read_line(app.stdout, 60) != "ready":
        fail(f"the program did not show its window (exit status {app.poll()})")

    # pyatspi finds its bus through the environment when it is first imported.
    os.environ.update(env)
    import pyatspi
    # The library waits 0.8 s for an answer, less than a sanitized program on a loaded machine
    # may take.
    pyatspi.setTimeout(20000, 60000)
    application = find_application(pyatspi.Registry.getDesktop(0))
    if application is None:
        fail(f"{APP_NAME} does not appear on the accessibility bus")

    week = walk(application, [])
    expect(week, [
        "3", "day streak", "Longest", "3 days", "This week", "4 commits", "Repos", "2 tracked",
        "Today", "Committed!", "Show Year", "Last 7 Days", "Fri", "Dec 18, 2026: 2 commits",
        "Dec 17, 2026: 1 commit", "Dec 16, 2026: 1 commit", "Dec 15, 2026: 0 commits",
        "Repositories", "alpha", "2 today", "beta", "2 days ago", "Refresh", "Settings",
    ], "week view")
    if unnamed_controls(week):
        fail(f"week view: controls without a name: {unnamed_controls(week)}")

    press(week, "Show Year")
    deadline = time.monotonic() + 5
    year = []
    while time.monotonic() < deadline:
        year = walk(application, [])
        if "Back" in names(year):
            break
        time.sleep(0.1)
    expect(year, [
        "Back", "Last 365 Days", "7 commits", "•", "4 active days", "Jan",
        "Dec 18, 2026: 2 commits", "Sep 9, 2026: 3 commits", "Dec 19, 2025: 0 commits",
        "Refresh", "Settings",
    ], "year view")
    if "Repositories" in names(year):
        fail("year view still shows the repository list")
    days = [name for role, name, _ in year if role == "image" and ": " in name]
    if len(days) != 365:
        fail(f"year view: {len(days)} days on the heat map instead of 365")
    print("PASS   : popup accessibility: week view and year view read by name")


if __name__ == "__main__":
    try:
        main()
    finally:
        for process in reversed(children):
            # The program ends when its input closes; the servers are told to.
            if process.stdin:
                process.stdin.close()
            else:
                process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
