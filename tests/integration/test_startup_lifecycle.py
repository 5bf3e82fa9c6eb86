"""The program as a user starts, closes and restarts it: reveal, close, hide, last address and
start-up failures."""
import json
import os
import signal

import pytest

from olto_harness import App, PageServer, request_close, wait_until, windows_named

DATA_DIR = os.path.join(os.environ["HOME"], ".local", "share", "com.olto.af31122")
LAST_URL = os.path.join(DATA_DIR, "last-url.txt")
STATE_DIR = os.path.join(os.environ["HOME"], ".config", "com.olto.af31122")
STATE_FILE = os.path.join(STATE_DIR, ".window-state.json")


@pytest.fixture(autouse=True)
def fresh_state():
    for path in (LAST_URL,):
        if os.path.exists(path):
            os.remove(path)
    yield


def test_main_window_stays_hidden_until_its_page_has_loaded():
    with PageServer(47311) as server:
        server.hold()
        with App("lifecycle") as app:
            # The window exists before its page is asked for; the reveal fallback only fires
            # 3 seconds after set-up, so while the request is held the window must be hidden.
            wait_until(server.page_requests, interval=0.01, what="the page request")
            assert windows_named("corvanta") != []
            assert windows_named("corvanta", visible_only=True) == []
            server.release()
            app.visible_window()


def test_a_page_that_never_answers_is_revealed_by_the_fallback():
    with PageServer(47311) as server:
        server.hold()
        with App("lifecycle") as app:
            app.visible_window()
            wait_until(server.page_requests, what="the page request")


def test_closing_remembers_the_address_and_the_next_start_opens_it():
    page = ("<html><body><script>history.replaceState(null, '', '/room/42?x=1#top');"
            "fetch('/moved')</script></body></html>")
    with PageServer(47311, body=page) as server:
        with App("lifecycle") as app:
            window = app.visible_window()
            wait_until(lambda: "/moved" in server.page_requests(), what="the page's script")
            request_close(window)
            assert app.wait_exit() == 0
        with open(LAST_URL, "rb") as f:
            assert f.read() == b"http://127.0.0.1:47311/room/42?x=1#top"

        server.requests.clear()
        with App("lifecycle") as app:
            app.visible_window()
            assert server.page_requests()[0] == "/room/42?x=1"


@pytest.mark.parametrize("address", ["/#/search/50%off", "/a%00b?q=%FF%G0"])
def test_an_address_with_stray_percent_signs_is_remembered_and_reopened(address):
    """The page's own address reader accepts such addresses, so the program must too: saved
    at close, it opens again at the next start (and every start after)."""
    page = ("<html><body><script>if (location.pathname === '/') "
            "history.replaceState(null, '', %r); fetch('/moved')</script></body></html>" % address)
    with PageServer(47311, body=page) as server:
        with App("lifecycle") as app:
            window = app.visible_window()
            wait_until(lambda: "/moved" in server.page_requests(), what="the page's script")
            request_close(window)
            assert app.wait_exit() == 0
        with open(LAST_URL, "rb") as f:
            assert f.read() == b"http://127.0.0.1:47311" + address.encode()

        for _ in range(2):
            server.requests.clear()
            with App("lifecycle") as app:
                app.visible_window()
                assert server.page_requests()[0] == address.split("#")[0]
                assert app.running()
                assert "[Olto]" not in app.stderr()


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_a_termination_signal_quits_with_the_saves_of_a_quit(signum):
    # Saved hidden: only a quit's save records that the window was on screen.
    os.makedirs(STATE_DIR, exist_ok=True)
    with open(STATE_FILE, "w") as f:
        json.dump({"olto": {"decorated": True, "fullscreen": False, "maximized": False, "visible": False,
                            "width": 900, "height": 640, "x": 120, "y": 90}}, f)
    page = "<html><body><script>history.replaceState(null, '', '/room/9'); fetch('/moved')</script></body></html>"
    with PageServer(47311, body=page) as server:
        with App("lifecycle") as app:
            app.visible_window()
            wait_until(lambda: "/moved" in server.page_requests(), what="the page's script")
            app.proc.send_signal(signum)
            assert app.wait_exit() == 0
    with open(LAST_URL, "rb") as f:
        assert f.read() == b"http://127.0.0.1:47311/room/9"
    with open(STATE_FILE) as f:
        assert json.load(f)["olto"]["visible"] is True


def test_hide_on_close_hides_the_window_and_keeps_running():
    with PageServer(47312):
        with App("hide-on-close") as app:
            window = app.visible_window()
            request_close(window)
            wait_until(lambda: not windows_named("corvanta", visible_only=True), what="the window to hide")
            assert app.running()
            assert windows_named("corvanta") != []


@pytest.mark.parametrize("config, status, message", [
    ("no-windows", 1, "olto.json must define at least one window configuration"),
    ("file-url-type", -signal.SIGABRT, "url_type must be 'web' or 'local', got 'file'"),
    ("ftp-address", -signal.SIGABRT, "Remote IPC requires a literal HTTP or HTTPS origin"),
])
def test_start_up_failures_stop_with_their_message(config, status, message):
    with App(config) as app:
        assert app.wait_exit() == status
        assert message in app.stderr()
    assert windows_named("corvanta", visible_only=True) == []
