"""The real program on a Wayland-only session (tests/support/with-wayland: a private headless
weston, WAYLAND_DISPLAY set, no DISPLAY): it picks the Wayland backend itself, applies the
engine's Wayland workarounds and shows its main window there."""
import os
import re

import pytest

from olto_harness import App, PageServer, wait_until, web_processes


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        entries = f.read().split(b"\0")
    return dict(e.decode(errors="replace").split("=", 1) for e in entries if b"=" in e)


def web_process_of(app):
    """The engine's web process: it starts with the environment the program had made."""
    return wait_until(lambda: web_processes(app.proc.pid), what="the web process")[0]


def shown_toplevel_titles(log):
    """Titles of the Wayland toplevels the program mapped, from its protocol log."""
    return re.findall(r'-> xdg_toplevel@\d+\.set_title\("([^"]*)"\)', log)


@pytest.mark.parametrize("gdk_backend", [None, "", "  "], ids=["unset", "empty", "blank"])
def test_the_program_chooses_wayland_and_shows_its_window_there(gdk_backend):
    assert "WAYLAND_DISPLAY" in os.environ and "DISPLAY" not in os.environ
    env = {"WAYLAND_DEBUG": "client"}
    if gdk_backend is not None:
        env["GDK_BACKEND"] = gdk_backend
    with PageServer() as server:
        with App("lifecycle", env=env, server=server) as app:
            wait_until(lambda: server.page_requests(), what="the configured page to be requested")
            wait_until(lambda: "corvanta" in shown_toplevel_titles(app.stderr()), what="the main window on Wayland")
            engine_env = environment_of(web_process_of(app))
            assert app.running()
    assert engine_env.get("GDK_BACKEND") == "wayland"
    # WebKitGTK before 2.52 on a Wayland display without the X11 backend.
    assert engine_env.get("WEBKIT_DISABLE_DMABUF_RENDERER") == "1"
    assert engine_env.get("WEBKIT_DISABLE_COMPOSITING_MODE") == "1"
