"""The program as a user starts, closes and restarts it: reveal, close, hide, last address and
start-up failures."""
import json
import os
import signal
import stat

import pytest

from olto_harness import LAST_URL, STATE_DIR, STATE_FILE, App, PageServer, request_close, wait_until, windows_named

# Asks the server for /moved once the program has taken in the address the page's script
# set before: the program answers a command only after what the page told it earlier.
FETCH_MOVED = "window.__OLTO_NATIVE__.window.getCurrentWindow().isFullscreen().finally(() => fetch('/moved'))"


def startup_marks(app):
    """The start-up stages the program marked (OLTO_STARTUP_TRACE), in milliseconds."""
    marks = {}
    for line in app.stderr().splitlines():
        words = line.split()
        if len(words) == 4 and words[:2] == ["[Olto]", "startup"]:
            marks[words[2]] = float(words[3])
    return marks


def test_main_window_stays_hidden_until_its_page_has_loaded():
    with PageServer() as server:
        server.hold()
        with App("lifecycle", server=server, env={"OLTO_STARTUP_TRACE": "1"}) as app:
            # The window exists before its page is asked for, and stays hidden while the
            # request is held. Only the reveal fallback, 3 seconds after set-up, may show it
            # before: a busy machine may take that long to send the request.
            wait_until(server.page_requests, interval=0.01, what="the page request")
            assert windows_named("corvanta") != []
            if windows_named("corvanta", visible_only=True):
                marks = startup_marks(app)
                assert marks["main-window-shown"] - marks["plugins-ready"] >= 3000, marks
            server.release()
            app.visible_window()


def test_a_page_that_never_answers_is_revealed_by_the_fallback():
    with PageServer() as server:
        server.hold()
        with App("lifecycle", server=server) as app:
            app.visible_window()
            wait_until(server.page_requests, what="the page request")


# A "%" that starts no escape, and escapes of bytes that are no text: the page's own address
# reader accepts them, so the program must too.
@pytest.mark.parametrize("address", ["/room/42?x=1#top", "/#/search/50%off", "/a%00b?q=%FF%G0"])
def test_closing_remembers_the_address_and_every_next_start_opens_it(address):
    page = ("<html><body><script>if (location.pathname === '/') "
            "history.replaceState(null, '', %r); " + FETCH_MOVED + "</script></body></html>") % address
    with PageServer(body=page) as server:
        with App("lifecycle", server=server) as app:
            window = app.visible_window()
            wait_until(lambda: "/moved" in server.page_requests(), what="the page's script")
            request_close(window)
            assert app.wait_exit() == 0
        with open(LAST_URL, "rb") as f:
            assert f.read() == (server.url.rstrip("/") + address).encode()

        for _ in range(2):
            server.requests.clear()
            with App("lifecycle", server=server) as app:
                app.visible_window()
                assert wait_until(server.page_requests, what="the page request")[0] == address.split("#")[0]
                assert app.running()
                assert not any("[Olto]" in line for line in app.stderr_lines())


# A saved address over the limit for addresses (2 MiB) is ignored at start with one line
# (the file is never read whole), and the long address is not written back.
@pytest.mark.parametrize("size", [3 << 20, 50 << 20], ids=["3MB", "50MB"])
def test_a_saved_address_over_the_limit_opens_the_configured_page(size):
    with PageServer() as server:
        prefix = server.url + "?q="
        os.makedirs(os.path.dirname(LAST_URL), exist_ok=True)
        with open(LAST_URL, "w") as f:
            f.write(prefix + "a" * (size - len(prefix)))
        with App("lifecycle", server=server) as app:
            window = app.visible_window()
            wait_until(server.page_requests, what="the page request")
            assert server.page_requests()[0] == "/"
            request_close(window)
            assert app.wait_exit() == 0
            notes = [line for line in app.stderr_lines() if line.startswith("[Olto] ")]
            assert len(notes) == 1 and "longer than the limit of 2097152 bytes" in notes[0], notes
        with open(LAST_URL, "rb") as f:
            assert f.read() == server.url.encode()


# Whatever stands at a state file's place instead of a file (a FIFO, which a blocking open
# would wait on for ever, or a folder) is left alone: one line at start, the configured page,
# and a quit that neither waits on it nor replaces it.
@pytest.mark.parametrize("kind", ["fifo", "folder"])
@pytest.mark.parametrize("path", [LAST_URL, STATE_FILE], ids=["last address", "window state"])
def test_a_state_path_that_is_no_regular_file_is_left_alone(path, kind):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "fifo":
        os.mkfifo(path)
    else:
        os.mkdir(path)
    with PageServer() as server:
        with App("lifecycle", server=server) as app:
            app.visible_window()
            assert wait_until(server.page_requests, what="the page request")[0] == "/"
            app.proc.send_signal(signal.SIGTERM)
            assert app.wait_exit() == 0
            notes = [line for line in app.stderr_lines() if line.startswith("[Olto] ")]
            assert len(notes) == 1 and path in notes[0] and "not a regular file" in notes[0], notes
    assert (stat.S_ISFIFO if kind == "fifo" else stat.S_ISDIR)(os.stat(path).st_mode)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_a_termination_signal_quits_with_the_saves_of_a_quit(signum):
    # Saved hidden: only a quit's save records that the window was on screen.
    os.makedirs(STATE_DIR, exist_ok=True)
    with open(STATE_FILE, "w") as f:
        json.dump({"olto": {"decorated": True, "fullscreen": False, "maximized": False, "visible": False,
                            "width": 900, "height": 640, "x": 120, "y": 90}}, f)
    page = "<html><body><script>history.replaceState(null, '', '/room/9'); " + FETCH_MOVED + "</script></body></html>"
    with PageServer(body=page) as server:
        with App("lifecycle", server=server) as app:
            app.visible_window()
            wait_until(lambda: "/moved" in server.page_requests(), what="the page's script")
            app.proc.send_signal(signum)
            assert app.wait_exit() == 0
    with open(LAST_URL, "rb") as f:
        assert f.read() == (server.url + "room/9").encode()
    with open(STATE_FILE) as f:
        assert json.load(f)["olto"]["visible"] is True


def test_hide_on_close_hides_the_window_and_keeps_running():
    with PageServer() as server:
        with App("hide-on-close", server=server) as app:
            window = app.visible_window()
            request_close(window)
            wait_until(lambda: not windows_named("corvanta", visible_only=True), what="the window to hide")
            assert app.running()
            assert windows_named("corvanta") != []


# A sign-in's callback page of the app, restored as the last address: alone in the window's
# history, its window.close() would be honoured by the engine. Its popup closes itself.
CLOSING_CALLBACK_PAGE = """<html><head><title>Chat</title></head><body><script>
if (window.opener) {
  document.title = 'Sign-in';
  addEventListener('load', () => { window.opener.postMessage('signed in', '*'); window.close(); });
} else {
  const engineOpen = window.open;  // kept before the page scripts set up: a popup, not in place
  // "Close, and if still open go home": the refused close leaves the page open in its own eyes.
  addEventListener('message', () => fetch('/popup-done').then(() => {
    window.close();
    fetch('/still-open-' + !window.closed);
  }));
  addEventListener('load', () => engineOpen('/popup', 'signin', 'width=400,height=300'));
}
</script></body></html>"""


def test_a_page_never_closes_the_main_window_but_its_popup_closes_itself():
    with PageServer(body=CLOSING_CALLBACK_PAGE) as server:
        os.makedirs(os.path.dirname(LAST_URL), exist_ok=True)
        with open(LAST_URL, "w") as f:
            f.write(server.url + "signin-oidc?code=abc")
        with App("lifecycle", server=server) as app:
            window = app.visible_window()
            assert server.page_requests()[0] == "/signin-oidc?code=abc"
            wait_until(lambda: "/popup-done" in server.page_requests(), what="the popup's message")
            # Titled by its host until its page's title is taken.
            wait_until(lambda: not windows_named("Sign-in") and not windows_named("127.0.0.1"),
                       what="the popup to close itself")
            refusal = "[Olto] Refused a page's request to close the window olto: only the person closes it"
            wait_until(lambda: refusal in app.stderr_lines() or not app.running(),
                       what="the main window's close refused")
            assert app.running()
            assert refusal in app.stderr_lines()
            assert windows_named("corvanta", visible_only=True) == [window]
            wait_until(lambda: any(p.startswith("/still-open-") for p in server.page_requests()),
                       what="the page's look at window.closed")
            assert "/still-open-true" in server.page_requests()
            # The person's own close still ends the program.
            request_close(window)
            assert app.wait_exit() == 0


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
