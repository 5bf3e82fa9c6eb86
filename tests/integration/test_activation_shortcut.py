"""The global activation shortcut with real key presses on the private X display (xdotool,
through the X server's test extension): whatever window has the keyboard, the shortcut hides
every window of the program or shows them again."""
import ctypes
import subprocess

import pytest

from desktop_mocks import sleep_past
from olto_harness import App, PageServer, wait_until, windows_named

SHORTCUT = "ctrl+alt+k"
# More than the minimum spacing the program keeps between two accepted presses.
PAST_SPACING = 0.5


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def visible_windows():
    return windows_named("corvanta", visible_only=True)


def press_and_wait_hidden():
    xdotool("key", SHORTCUT)
    wait_until(lambda: not visible_windows(), what="every window to hide")


class X11:
    """A client of its own on the private display, through libX11."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XCloseDisplay", "XSync"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if name == "XSync" else [])
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XStringToKeysym.restype = ctypes.c_ulong
        self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_int]
        self.display = self.lib.XOpenDisplay(None)
        assert self.display, "no X display"

    def grab(self, key, modifiers):
        keycode = self.lib.XKeysymToKeycode(self.display, self.lib.XStringToKeysym(key.encode()))
        root = self.lib.XDefaultRootWindow(self.display)
        self.lib.XGrabKey(self.display, keycode, modifiers, root, 0, 1, 1)  # GrabModeAsync
        self.lib.XSync(self.display, 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)


@pytest.fixture
def app():
    with PageServer() as server, App("activation-shortcut", server=server) as app:
        app.visible_window()
        sleep_past(PAST_SPACING)  # the first moments after set-up are ignored
        yield app


def test_the_shortcut_hides_and_shows_every_window(app):
    press_and_wait_hidden()
    sleep_past(PAST_SPACING)
    xdotool("key", SHORTCUT)
    app.visible_window()
    assert app.stderr_lines() == []


def test_two_presses_200ms_apart_toggle_once(app):
    # xdotool waits the delay after each of the six key events from one press of k to the
    # next: about 180 ms.
    xdotool("key", "--delay", "30", SHORTCUT, SHORTCUT)
    wait_until(lambda: not visible_windows(), what="every window to hide")
    sleep_past(PAST_SPACING)
    assert visible_windows() == []


def test_a_held_key_toggles_once_however_long_it_is_held(app):
    xdotool("keydown", SHORTCUT)
    wait_until(lambda: not visible_windows(), what="every window to hide")
    sleep_past(1.0)  # held well past the 300 ms
    xdotool("keyup", SHORTCUT)
    sleep_past(PAST_SPACING)
    assert visible_windows() == []
    # The next press after the release acts again.
    xdotool("key", SHORTCUT)
    app.visible_window()


def test_keys_taken_by_another_program_are_reported_and_the_program_runs_on():
    x11 = X11()
    try:
        x11.grab("k", 4 | 8)  # ControlMask | Mod1Mask
        with PageServer() as server, App("activation-shortcut", server=server) as app:
            app.visible_window()
            wait_until(lambda: "Failed to bind" in app.stderr(), what="the bind failure")
            assert app.stderr_lines() == [
                "[Olto] Failed to bind global shortcut 'Ctrl+Alt+K': "
                "the key combination is already taken by another program"]
            assert app.running()
    finally:
        x11.close()


def test_an_unreadable_shortcut_is_reported_and_the_program_runs_on():
    with PageServer() as server, App("invalid-shortcut", server=server) as app:
        app.visible_window()
        wait_until(lambda: "Invalid activation shortcut" in app.stderr(), what="the message")
        assert app.stderr_lines() == [
            "[Olto] Invalid activation shortcut 'Ctrl+Hyper+K': unknown key or modifier \"Hyper\""]
        assert app.running()
