"""The tray icon as a desktop's tray host meets it: a stand-in StatusNotifierWatcher on the
private bus receives the item, and the test reads and clicks its menu over the bus, as a
panel does, and looks at the real windows."""
import json
import os
import struct
import zlib

import pytest

from desktop_mocks import ITEM_INTERFACE, TrayItem, sleep_past, start_tray_watcher
from olto_harness import App, PageServer, wait_until, window_icon, windows_named

STATE_FILE = os.path.join(os.environ["HOME"], ".config", "com.olto.af31122", ".window-state.json")

# A 3x2 icon whose every pixel differs, some of them translucent.
ICON_RGBA = [
    (255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0),
    (10, 20, 30, 40), (200, 100, 50, 255), (1, 2, 3, 4),
]
ICON_SIZE = (3, 2)


def png_bytes(size, rgba):
    width, height = size
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in rgba[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


@pytest.fixture
def icon_dir(tmp_path):
    """The working directory the program starts in, holding the configured relative icon."""
    (tmp_path / "tray-icon.png").write_bytes(png_bytes(ICON_SIZE, ICON_RGBA))
    return str(tmp_path)


def visible_windows():
    return windows_named("corvanta", visible_only=True)


def wait_hidden():
    wait_until(lambda: not visible_windows(), what="every window to hide")


def test_the_watcher_gets_the_item_with_the_files_icon_and_a_three_item_menu(icon_dir):
    with PageServer() as server, start_tray_watcher() as watcher, App("tray", server=server, cwd=icon_dir) as app:
        item = TrayItem(watcher)
        assert item.labels() == ["Hide", "Show", "Quit"]
        [(width, height, pixels)] = item.properties.Get(ITEM_INTERFACE, "IconPixmap")
        assert (width, height) == ICON_SIZE
        assert bytes(pixels) == b"".join(bytes((a, r, g, b)) for r, g, b, a in ICON_RGBA)
        assert app.stderr_lines() == []


@pytest.mark.parametrize("icon_file", [None, b"not an image"], ids=["missing", "unreadable"])
def test_without_a_readable_icon_file_the_window_icon_is_shown(tmp_path, icon_file):
    if icon_file is not None:
        (tmp_path / "tray-icon.png").write_bytes(icon_file)
    with PageServer() as server, start_tray_watcher() as watcher, App("tray", server=server, cwd=str(tmp_path)) as app:
        item = TrayItem(watcher)
        [(width, height, pixels)] = item.properties.Get(ITEM_INTERFACE, "IconPixmap")
        assert width > 16 and height > 16
        assert (width, height, bytes(pixels)) == window_icon(app.visible_window())
        assert app.stderr_lines() == []


def test_a_huge_icon_is_scaled_down_to_what_a_panel_can_use(tmp_path):
    (tmp_path / "tray-icon.png").write_bytes(png_bytes((4000, 1000), [(0, 128, 255, 255)] * 4000 * 1000))
    with PageServer() as server, start_tray_watcher() as watcher, App("tray", server=server, cwd=str(tmp_path)):
        [(width, height, pixels)] = TrayItem(watcher).properties.Get(ITEM_INTERFACE, "IconPixmap")
        assert (width, height) == (512, 128)
        assert bytes(pixels[:4]) == bytes((255, 0, 128, 255))


def test_menu_items_and_the_click_act_on_the_windows(icon_dir):
    with PageServer() as server, start_tray_watcher() as watcher, App("tray", server=server, cwd=icon_dir) as app:
        item = TrayItem(watcher)
        app.visible_window()
        item.click("Hide")
        wait_hidden()
        assert windows_named("corvanta") != []
        item.click("Show")
        app.visible_window()
        item.activate()
        wait_hidden()
        item.activate()
        app.visible_window()
        item.click("Quit")
        assert app.wait_exit() == 0
    with open(STATE_FILE) as f:
        saved = json.load(f)["olto"]
    assert saved["visible"] is True and saved["fullscreen"] is False


def test_with_multi_window_new_window_comes_first_and_opens_a_window(icon_dir):
    with PageServer() as server, start_tray_watcher() as watcher, App("tray-multi-window", server=server, cwd=icon_dir) as app:
        item = TrayItem(watcher)
        assert item.labels() == ["New Window", "Hide", "Show", "Quit"]
        app.visible_window()
        item.click("New Window")
        wait_until(lambda: len(visible_windows()) == 2, what="a second window")
        item.click("Hide")
        wait_hidden()
        item.activate()
        wait_until(lambda: len(visible_windows()) == 2, what="both windows back")


@pytest.mark.parametrize("lang, labels", [
    ("zh_CN.UTF-8", ["新建窗口", "隐藏", "显示", "退出"]),
    ("zh_TW.UTF-8", ["新增視窗", "隱藏", "顯示", "結束"]),
])
def test_labels_follow_a_chinese_locale(icon_dir, lang, labels):
    env = {"LANG": lang, "LC_ALL": "", "LC_MESSAGES": ""}
    with PageServer() as server, start_tray_watcher() as watcher, App("tray-multi-window", server=server, env=env, cwd=icon_dir):
        assert TrayItem(watcher).labels() == labels


def test_a_watcher_that_starts_or_restarts_later_gets_the_item(icon_dir):
    with PageServer() as server, App("tray", server=server, cwd=icon_dir) as app:
        wait_until(server.page_requests, what="the page request")
        app.visible_window()
        with start_tray_watcher() as watcher:
            TrayItem(watcher)
        with start_tray_watcher() as watcher:
            TrayItem(watcher).activate()
            wait_hidden()
        assert app.running()


def test_starting_to_tray_keeps_the_window_hidden_until_the_tray_shows_it(icon_dir):
    with PageServer() as server, start_tray_watcher() as watcher, App("tray-start-hidden", server=server, cwd=icon_dir) as app:
        item = TrayItem(watcher)
        wait_until(server.page_requests, what="the page request")
        sleep_past(3.5)  # past the reveal fallback, which must not run
        assert visible_windows() == []
        item.activate()
        app.visible_window()
