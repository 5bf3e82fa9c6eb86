"""Drives the real program from tests: a loopback page server, the program built around a
test configuration, and the X11 side (window lookup, visibility, close requests).

Runs inside tests/support/with-desktop: DISPLAY, the session bus and HOME are private."""
import contextlib
import ctypes
import functools
import http.server
import itertools
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

COLOR_SCHEME_UNAVAILABLE = "[Olto] Desktop color scheme is unavailable: "

BUILD_DIR = os.environ.get("OLTO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
CONFIGS_DIR = os.path.join(os.path.dirname(__file__), "..", "configs")

# What the program keeps between runs, in the private home: the window state and the last
# address, and the pages' own web data.
STATE_DIR = os.path.join(os.environ["HOME"], ".config", "com.olto.af31122")
STATE_FILE = os.path.join(STATE_DIR, ".window-state.json")
DATA_DIR = os.path.join(os.environ["HOME"], ".local", "share", "com.olto.af31122")
LAST_URL = os.path.join(DATA_DIR, "last-url.txt")
WEB_DATA_DIR = os.path.join(os.environ["HOME"], ".config", "corvanta")


def forget_saved_state():
    """Every way the harness ends the program saves its state, as a quit does; a test starts
    from none."""
    for folder in (STATE_DIR, DATA_DIR, WEB_DATA_DIR):
        shutil.rmtree(folder, ignore_errors=True)


# How long a test waits for something before it calls the run broken: long enough that a
# loaded two-core machine, running other suites beside, never reaches it in a sound run.
WAIT_GUARD_SECONDS = 120


def wait_until(predicate, timeout=WAIT_GUARD_SECONDS, interval=0.05, what="condition"):
    """Polls until predicate() is truthy; returns its value. Not a timing assertion: the
    timeout only keeps a broken program from hanging the suite."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def file_sizes(folder):
    """Name and size of every file in `folder` that is still there when it is looked at. The
    program renames and removes files while a test watches: one gone between the listing and
    the look is gone, as the next listing shows, and never an error."""
    sizes = {}
    for name in os.listdir(folder):
        try:
            sizes[name] = os.lstat(os.path.join(folder, name)).st_size
        except FileNotFoundError:
            pass
    return sizes


def web_processes(pid):
    """The web-content processes of the program `pid` (its children) that still run, by pid:
    one that ended is gone, though the program may not have reaped it yet (a zombie), and one
    that ends between the listing and the look is left out."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        if int(parent) == pid and name.startswith("WebKitWebProces") and state not in ("Z", "X"):
            found.append(int(entry))
    return found


class PageServer:
    """HTTP on host:port, by default on a free port that the system chooses (`port`, `url`).
    Every GET is recorded; `hold` keeps answers back until release(); `headers` go with
    every answer."""

    def __init__(self, port=0, body="<html><head><title>Chat</title></head><body>chat</body></html>",
                 host="127.0.0.1", headers=None):
        self.requests = []
        self.body = body.encode()
        self.headers = headers or {}
        self.released = threading.Event()
        self.released.set()
        self.closing = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                while not server.released.wait(0.05):
                    if server.closing.is_set():
                        return
                if self.path == "/favicon.ico":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(server.body)))
                for name, value in server.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(server.body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer((host, port), Handler)
        self.port = self.httpd.server_address[1]
        self.url = "http://%s:%d/" % (host, self.port)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def hold(self):
        self.released.clear()

    def release(self):
        self.released.set()

    def page_requests(self):
        return [p for p in self.requests if p != "/favicon.ico"]

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return result.stdout.split()


def _search_unbroken(args):
    """xdotool's search, or None when a window closed while it looked at the windows: xdotool
    then stops on the X error (BadWindow) with nothing found, which is no answer."""
    result = subprocess.run(["xdotool", "search", *args], capture_output=True, text=True)
    return None if "X Error of failed request" in result.stderr else result


def windows_named(title, visible_only=False):
    """The windows titled `title` (only those shown, with visible_only), by X11 id. A search
    that a closing window broke is made again: the program opens and closes windows of its
    own (menus, tooltips, popups) while a test looks."""
    args = (["--onlyvisible"] if visible_only else []) + ["--name", "^%s$" % title]
    searched = wait_until(lambda: _search_unbroken(args), interval=0.01, what="a search of the windows")
    return [int(w) for w in searched.stdout.split()]


def window_geometry(window_id):
    """Where the X server has a window, as xwininfo reports it: x and y of its upper-left
    corner on the screen, width and height; each None while the window is not there."""
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        name, _, value = line.strip().partition(":")
        if name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[name] = int(value)
    return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"),
            values.get("Width"), values.get("Height"))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@functools.cache
def _x11():
    """libX11 with the calls the harness makes. An X error is left to the answer of the call
    that caused it: Xlib's own handler would end the whole test run at the first request
    about a window that has just closed (BadWindow)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
    x11.error_handler = _X_ERROR_HANDLER(lambda display, error: 0)  # kept alive with the library
    x11.XSetErrorHandler(x11.error_handler)
    return x11


@contextlib.contextmanager
def _x_display():
    x11 = _x11()
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    try:
        yield x11, display
    finally:
        x11.XCloseDisplay(display)


def request_close(window_id):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does (to nothing, should the
    window have closed already)."""
    with _x_display() as (x11, display):
        event = _ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window_id
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)


def window_icon(window_id):
    """The first icon a window offers task bars (_NET_WM_ICON): width, height and its pixels
    as ARGB bytes, row after row; None when it offers none, or is no longer there."""
    kind, item_format, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                             ctypes.c_void_p())
    with _x_display() as (x11, display):
        try:
            x11.XGetWindowProperty(display, window_id, x11.XInternAtom(display, b"_NET_WM_ICON", 0), 0, 1 << 24, 0,
                                   6,  # XA_CARDINAL
                                   ctypes.byref(kind), ctypes.byref(item_format), ctypes.byref(count),
                                   ctypes.byref(after), ctypes.byref(data))
            if not data.value or item_format.value != 32 or count.value < 2:
                return None
            # Xlib hands 32-bit items over as longs.
            items = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            width, height = items[0], items[1]
            pixels = b"".join(struct.pack(">I", items[2 + i] & 0xffffffff) for i in range(width * height))
            return width, height, pixels
        finally:
            if data.value:
                x11.XFree(data)


def config_opening(config, url):
    """A folder holding tests/configs/<config>.json (or the configuration `config` when it is
    a document already) with its first window opening `url`, laid over the program's embedded
    configuration through GLib's G_RESOURCE_OVERLAYS: the program then reads it in place of
    the one compiled in, so a test serves its pages on any free port."""
    if isinstance(config, dict):
        document = json.loads(json.dumps(config))
    else:
        with open(os.path.join(CONFIGS_DIR, config + ".json")) as f:
            document = json.load(f)
    document["windows"][0]["url"] = url
    folder = tempfile.mkdtemp(prefix="olto-config-", dir=os.environ.get("XDG_RUNTIME_DIR"))
    with open(os.path.join(folder, "olto.json"), "w") as f:
        json.dump(document, f)
    return {"G_RESOURCE_OVERLAYS": "/olto/config=" + folder}


class App:
    """The program built around tests/configs/<config>.json; with `server`, its first window
    opens that PageServer's address instead of the configured one. With `executable`, that
    program runs instead, and `config` may be a configuration document to lay over its own."""

    _runs = itertools.count()

    def __init__(self, config, env=None, server=None, preexec_fn=None, cwd=None, executable=None):
        self.path = executable or os.path.join(BUILD_DIR, "tests", "olto-corvanta-" + config)
        # One file for each run (two may run at once), in the private desktop's scratch folder.
        scratch = os.environ.get("XDG_RUNTIME_DIR") or os.environ.get("TMPDIR", "/tmp")
        self.stderr_path = os.path.join(scratch, "olto-%s-%d-%d.err" % (
            os.path.basename(self.path), os.getpid(), next(App._runs)))
        self.stderr_file = open(self.stderr_path, "w+")
        overlay = config_opening(config, server.url) if server else {}
        self.proc = subprocess.Popen([self.path], stderr=self.stderr_file, stdout=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, env={**os.environ, **overlay, **(env or {})},
                                     preexec_fn=preexec_fn, cwd=cwd)

    def stderr(self):
        """Standard error of the program, without GLib's notice of the configuration laid
        over the embedded one (a test's doing, not the program's)."""
        self.stderr_file.flush()
        with open(self.stderr_path) as f:
            return "".join(line for line in f if "resource overlay" not in line and "GResources overlay" not in line)

    def stderr_lines(self):
        """Standard error by lines, without the colour-scheme line that every start on a
        desktop without a settings portal writes."""
        return [line for line in self.stderr().splitlines() if not line.startswith(COLOR_SCHEME_UNAVAILABLE)]

    def wait_exit(self, timeout=WAIT_GUARD_SECONDS):
        return self.proc.wait(timeout=timeout)

    def running(self):
        return self.proc.poll() is None

    def visible_window(self, title="corvanta", timeout=WAIT_GUARD_SECONDS):
        return wait_until(lambda: windows_named(title, visible_only=True), timeout,
                          what="a visible window titled %r" % title)[0]

    def stop(self):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT_GUARD_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr_file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
