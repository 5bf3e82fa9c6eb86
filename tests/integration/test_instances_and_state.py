"""Second launches and the saved window state, with the real program on a private bus."""
import json
import os
import subprocess

from olto_harness import App, PageServer, request_close, wait_until, windows_named


def geometry(window_id):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window_id)], capture_output=True, text=True).stdout
    position = out.split("Position: ")[1].split(" ")[0]
    size = out.split("Geometry: ")[1].split()[0]
    return position, size


def test_a_second_launch_exits_and_brings_the_main_window_forward():
    with PageServer(47312):
        with App("hide-on-close") as first:
            request_close(first.visible_window())
            wait_until(lambda: not windows_named("corvanta", visible_only=True), what="the window to hide")
            with App("hide-on-close") as second:
                assert second.wait_exit() == 0
            first.visible_window()
            assert first.running()


def test_with_multi_window_a_second_launch_opens_another_window():
    with PageServer(47313):
        with App("multi-window") as first:
            first.visible_window()
            with App("multi-window") as second:
                assert second.wait_exit() == 0
            wait_until(lambda: len(windows_named("corvanta", visible_only=True)) == 2, what="a second window")


STATE_DIR = os.path.join(os.environ["HOME"], ".config", "com.olto.af31122")
STATE_FILE = os.path.join(STATE_DIR, ".window-state.json")
SAVED = {"olto": {"decorated": True, "fullscreen": False, "maximized": False, "visible": True,
                  "width": 900, "height": 640, "x": 120, "y": 90}}


def start_with_saved_state_and_close():
    os.makedirs(STATE_DIR, exist_ok=True)
    with open(STATE_FILE, "w") as f:
        json.dump(SAVED, f)
    with PageServer(47311):
        with App("lifecycle") as app:
            window = app.visible_window()
            wait_until(lambda: geometry(window) == ("120,90", "900x640"), what="the restored geometry")
            request_close(window)
            assert app.wait_exit() == 0


def test_the_saved_size_and_position_come_back():
    start_with_saved_state_and_close()


def test_the_restored_size_and_position_are_saved_again():
    start_with_saved_state_and_close()
    with open(STATE_FILE) as f:
        record = json.load(f)["olto"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (120, 90, 900, 640)
