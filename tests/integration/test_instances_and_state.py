"""Second launches and the saved window state, with the real program on a private bus."""
import contextlib
import json
import os
import signal
import subprocess
import threading
import time

import pytest

from olto_harness import (STATE_DIR, STATE_FILE, App, PageServer, request_close, wait_until, window_geometry,
                          windows_named)


def test_a_second_launch_exits_and_brings_the_main_window_forward():
    with PageServer() as server:
        with App("hide-on-close", server=server) as first:
            request_close(first.visible_window())
            wait_until(lambda: not windows_named("corvanta", visible_only=True), what="the window to hide")
            with App("hide-on-close", server=server) as second:
                assert second.wait_exit() == 0
            first.visible_window()
            assert first.running()


def test_with_multi_window_a_second_launch_opens_another_window():
    with PageServer() as server:
        with App("multi-window", server=server) as first:
            first.visible_window()
            with App("multi-window", server=server) as second:
                assert second.wait_exit() == 0
            wait_until(lambda: len(windows_named("corvanta", visible_only=True)) == 2, what="a second window")


SAVED = {"olto": {"decorated": True, "fullscreen": False, "maximized": False, "visible": True,
                  "width": 900, "height": 640, "x": 120, "y": 90}}


@contextlib.contextmanager
def window_manager():
    """openbox on the private display: it frames the window, so the window's own position
    is no longer the position that is saved and restored."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                         capture_output=True, text=True).stdout,
                   what="the window manager")
        yield
    finally:
        wm.terminate()
        wm.wait()


def start_with_saved_state_and_close(framed=False):
    os.makedirs(STATE_DIR, exist_ok=True)
    with open(STATE_FILE, "w") as f:
        json.dump(SAVED, f)
    with PageServer() as server:
        with App("lifecycle", server=server) as app:
            window = app.visible_window()
            if framed:
                wait_until(lambda: window_geometry(window)[2:] == (900, 640), what="the restored size")
            else:
                wait_until(lambda: window_geometry(window) == (120, 90, 900, 640), what="the restored geometry")
            request_close(window)
            assert app.wait_exit() == 0


def test_the_saved_size_and_position_come_back():
    start_with_saved_state_and_close()


@pytest.mark.parametrize("framed", [False, True], ids=["bare display", "window manager"])
def test_the_restored_size_and_position_are_saved_again(framed):
    with window_manager() if framed else contextlib.nullcontext():
        start_with_saved_state_and_close(framed)
    with open(STATE_FILE) as f:
        record = json.load(f)["olto"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (120, 90, 900, 640)


class BusWatch:
    """dbus-monitor on the session bus, its lines collected as they come."""

    def __init__(self, match):
        self.lines = []
        self.proc = subprocess.Popen(["dbus-monitor", "--session", match], stdout=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=lambda: self.lines.extend(iter(self.proc.stdout.readline, "")),
                                       daemon=True)
        self.reader.start()
        # The bus takes its name away once it has become a monitor.
        wait_until(lambda: self.saw("member=NameLost"), what="dbus-monitor to start")

    def saw(self, text):
        return any(text in line for line in self.lines)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def test_a_second_launch_racing_a_quit_never_holds_up_the_exit():
    """The running instance serves a second launch on a thread of its own, and quitting ends
    that thread: the quit must not wait for a window the second launch is still making."""
    with PageServer() as server:
        with App("multi-window", server=server) as first:
            first.visible_window()
            watch = BusWatch("interface='org.SingleInstance.DBus'")
            try:
                # Held still, the running instance gets the second launch and the quit at once.
                first.proc.send_signal(signal.SIGSTOP)
                with App("multi-window", server=server) as second:
                    wait_until(lambda: watch.saw("member=ExecuteCallback"), what="the second launch's call")
                    first.proc.send_signal(signal.SIGTERM)
                    first.proc.send_signal(signal.SIGCONT)
                    assert first.wait_exit() == 0
                    assert second.wait_exit() == 0
            finally:
                first.proc.send_signal(signal.SIGCONT)
                watch.close()


def test_start_up_removes_the_leftovers_of_interrupted_state_saves():
    os.makedirs(STATE_DIR, exist_ok=True)
    stale = os.path.join(STATE_DIR, ".window-state.json.saving-Ab3xZ9")
    in_progress = os.path.join(STATE_DIR, ".window-state.json.saving-Qr7tW2")  # another instance's save
    # The user's own copies, whatever their names look like.
    users = [os.path.join(STATE_DIR, ".window-state.json." + name) for name in ("bak", "backup", "Ab3xZ9")]
    for path in [stale, in_progress] + users:
        with open(path, "w") as f:
            f.write('{"olto": {"wid')
    an_hour_ago = time.time() - 3600
    for path in [stale] + users:
        os.utime(path, (an_hour_ago, an_hour_ago))
    with PageServer() as server:
        with App("lifecycle", server=server) as app:
            app.visible_window()
            assert not os.path.exists(stale)
            assert os.path.exists(in_progress) and all(os.path.exists(path) for path in users)
