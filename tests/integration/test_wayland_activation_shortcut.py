"""The activation shortcut on a Wayland-only session (tests/support/with-wayland): bound
through the desktop portal's GlobalShortcuts, here a stand-in portal on the private bus."""
import re

import pytest

from desktop_mocks import StandIn, sleep_past
from olto_harness import App, PageServer, wait_until

PORTAL = "org.freedesktop.portal.Desktop"


def toplevels_made(log):
    return len(re.findall(r'-> xdg_toplevel@\d+\.set_title\("corvanta"\)', log))


def toplevels_destroyed(log):
    return len(re.findall(r'-> xdg_toplevel@\d+\.destroy\(\)', log))


@pytest.fixture
def portal():
    with StandIn("shortcuts-portal", PORTAL, "/org/freedesktop/portal/desktop", "org.olto.TestPortal") as portal:
        yield portal.control


def test_the_shortcut_is_bound_through_the_portal_and_its_presses_toggle(portal):
    with PageServer() as server, App("activation-shortcut", server=server, env={"WAYLAND_DEBUG": "client"}) as app:
        wait_until(lambda: toplevels_made(app.stderr()) == 1, what="the main window")
        wait_until(lambda: list(portal.Bound()) == [("activation", "CTRL+ALT+k")], what="the shortcut bound")
        sleep_past(0.5)
        portal.Press("activation")
        wait_until(lambda: toplevels_destroyed(app.stderr()) == 1, what="the window to hide")
        portal.Release("activation")  # a release never toggles
        sleep_past(0.5)
        portal.Press("activation")
        wait_until(lambda: toplevels_made(app.stderr()) == 2, what="the window to show again")
        assert toplevels_destroyed(app.stderr()) == 1
        assert [line for line in app.stderr_lines() if line.startswith("[Olto]")] == []


def test_without_a_portal_the_bind_failure_is_reported_and_the_program_runs_on():
    with PageServer() as server, App("activation-shortcut", server=server) as app:
        wait_until(lambda: "Failed to bind" in app.stderr(), what="the bind failure")
        lines = [line for line in app.stderr_lines() if line.startswith("[Olto]")]
        assert len(lines) == 1 and lines[0].startswith("[Olto] Failed to bind global shortcut 'Ctrl+Alt+K': "), lines
        assert app.running()
