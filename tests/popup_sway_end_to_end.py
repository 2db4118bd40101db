#!/usr/bin/python3
"""The real tallowick on a headless sway with waybar's tray, as a Wayland client: a click on the
icon opens the popup next to the bar, by the icon (sway's tree tells where), focused, and read by
a screen reader walking the desktop; a click outside closes it, and so does a second click on
the icon, which does not open it again. Where the user's sway configuration places the window
by a for_window rule, it stays there. Pictures of the screen land in ARTEFACT_DIR.

Exits 77 (skipped) where sway, waybar, Qt's Wayland plugin or a user to run them as is missing.
Usage: popup_sway_end_to_end.py TALLOWICK ARTEFACT_DIR"""

import importlib.util
import json
import os
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop"))
import sway_session as desktop  # noqa: E402

NAME = "popup on sway"


class Failure(Exception):
    pass


def fail(reason):
    raise Failure(reason)


def make_repository(session, path):
    """A repository with a commit now: the orange flame, which shows on any panel."""
    env = dict(session.env, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Fixture",
               GIT_AUTHOR_EMAIL="fixture@example.invalid", GIT_COMMITTER_NAME="Fixture",
               GIT_COMMITTER_EMAIL="fixture@example.invalid")
    for arguments in (["init", "--quiet", "--initial-branch=main", path],
                      ["-C", path, "commit", "--quiet", "--allow-empty", "-m", "work"]):
        subprocess.run(["git", *arguments], env=env, check=True, capture_output=True)
    folder = os.path.join(session.config_home, "tallowick")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "defaults.json"), "w") as f:
        json.dump({"trackedRepositories": [{"id": str(uuid.uuid4()).upper(), "path": path,
                                            "name": "alpha", "isEnabled": True,
                                            "isAutoDiscovered": False}],
                   "autoDiscoveryEnabled": False, "notifyOnStreakRisk": False}, f)


def tree_names(pyatspi):
    found = []

    def walk(node):
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
            found.append(child.name)
            walk(child)

    try:
        root = pyatspi.Registry.getDesktop(0)
        for index in range(root.childCount):
            application = root.getChildAtIndex(index)
            if application is not None and application.name == "tallowick":
                walk(application)
    except Exception:  # a window went while it was read
        return []
    return found


# A user's own place for the popup, which Tallowick leaves alone.
USER_RULE = 'for_window [app_id="tallowick"] move absolute position 100 200'


def run_with_rule(tallowick):
    with desktop.SwaySession(sway_config=USER_RULE) as session:
        make_repository(session, os.path.join(session.home, "alpha"))
        app = session.start([tallowick], name="tallowick")
        if not session.wait_for_item(app, 60):
            fail(f"no icon on waybar's tray:\n{session.output_of(app)}")
        session.click(*session.tray_slot().centre)
        node = session.wait_until(lambda: session.find_window(pid=app.pid, name="Tallowick"), 20)
        if not node:
            fail("with a user's rule, a click on the icon opened no popup")
        # Given time to move it, Tallowick would have by now.
        session.wait_until(lambda: False, 1)
        node = session.find_window(pid=app.pid, name="Tallowick")
        if session.rect(node)[:2] != (100, 200):
            fail(f"the user's rule put the popup at (100, 200), Tallowick moved it to "
                 f"{session.rect(node)[:2]}")
        print(f"{NAME}: with the user's rule, the popup stays at {session.rect(node)}", flush=True)


def run(tallowick, artefacts, panel, read):
    """read: a screen reader reads the popup too (once a run: pyatspi keeps the bus it first
    found)."""
    with desktop.SwaySession(panel=panel, accessibility=read) as session:
        make_repository(session, os.path.join(session.home, "alpha"))
        app = session.start([tallowick], name="tallowick",
                            env={"QT_LOGGING_RULES": "tallowick.popup.debug=true"})
        if not session.wait_for_item(app, 60):
            fail(f"no icon on waybar's tray:\n{session.output_of(app)}")
        usable = session.usable_area()
        icon = session.tray_slot()

        def popup():
            node = session.find_window(pid=app.pid, name="Tallowick")
            return node if node and node.get("visible", True) else None

        def placed_by_the_icon():
            node = popup()
            if not node:
                return None
            x, y, width, height = session.rect(node)
            # Below the bar, inside the usable area, under the pointer (or against the right
            # edge the pointer is too close to).
            right = usable[0] + usable[2]
            centred = abs(x + width // 2 - icon.centre[0]) <= 2
            return node if (y == usable[1] and x + width <= right
                            and (centred or x + width == right)) else None

        for opening in ("first", "second"):
            session.click(*icon.centre)
            node = session.wait_until(placed_by_the_icon, 20)
            if not node:
                found = popup()
                fail(f"{opening} opening: the popup is at {found and session.rect(found)}, "
                     f"not next to the bar by the icon at {icon} (usable {usable}); "
                     f"tallowick said:\n{session.output_of(app)}")
            if node.get("type") != "floating_con" or not node.get("focused"):
                fail(f"the popup is {node.get('type')}, focused {node.get('focused')}")
            if node.get("app_id") != "tallowick":
                fail(f"the popup's app id is {node.get('app_id')!r}")
            print(f"{NAME} ({panel} panel): {opening} popup at {session.rect(node)}, "
                  f"usable area {usable}", flush=True)
            if opening == "first" and read:
                os.environ.update(session.env)
                import pyatspi
                # The library waits 0.8 s for an answer, less than a sanitized program on a
                # loaded machine may take.
                pyatspi.setTimeout(20000, 60000)
                wanted = ["Tallowick", "day streak", "Longest", "Show Year", "alpha", "1 today"]
                if not session.wait_until(
                        lambda: all(name in tree_names(pyatspi) for name in wanted), 20):
                    fail(f"a screen reader finds {tree_names(pyatspi)}, not {wanted}")
            if opening == "first":
                # Inside its edges, where the pointer on the bar does not reach.
                x, y, width, height = session.rect(node)
                session.wait_until(
                    lambda: session.is_drawn((x + 20, y + 20, width - 40, height - 40)), 10)
                session.screenshot(os.path.join(artefacts, f"sway-{panel}-popup.png"))
                # A click on the empty desktop closes it.
                session.click(50, usable[1] + usable[3] - 50)
            else:
                # A click on the icon closes it, and it stays closed.
                session.click(*icon.centre)
            if not session.wait_until(lambda: popup() is None, 10):
                fail(f"after the {opening} opening the popup stayed open")
            if session.wait_until(popup, 1):
                fail(f"after the {opening} opening the popup opened again")
            # Past the guard against the closing click opening it again.
            session.wait_until(lambda: False, 0.4)
        if app.poll() is not None:
            fail(f"tallowick ended with status {app.returncode}:\n{session.output_of(app)}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tallowick, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        desktop.run_unprivileged(artefacts=artefacts)
        desktop.require(accessibility=True, programs=[tallowick])
        if importlib.util.find_spec("pyatspi") is None:
            raise desktop.Unavailable("python3 module pyatspi is not installed")
    except desktop.Unavailable as reason:
        print(f"SKIP   : {NAME}: {reason}", flush=True)
        return desktop.SKIPPED
    folder = desktop.artefact_dir(artefacts)
    try:
        for panel in ("light", "dark"):
            run(tallowick, folder, panel, read=panel == "light")
        run_with_rule(tallowick)
    except desktop.Unavailable as reason:
        print(f"SKIP   : {NAME}: {reason}", flush=True)
        return desktop.SKIPPED
    except (Failure, desktop.Failure) as reason:
        print(f"FAIL!  : {NAME}: {reason}", flush=True)
        return 1
    print(f"PASS   : {NAME}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
