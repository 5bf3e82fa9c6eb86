"""Downloads cut short in the real program: by closing its window, by quitting, by kill -9,
and by the file-size limit (ulimit -f). A file under its final name is only ever a whole
one. And the program's own limits for many downloads at once."""
import http.server
import json
import os
import resource
import signal
import threading
import urllib.parse

from olto_harness import App, forget_saved_state, request_close, wait_until

DOWNLOADS = os.path.join(os.environ["HOME"], "Downloads")
SIZE = 1 << 20
SENT_BEFORE_STALL = 256 * 1024


def body(size):
    return bytes((i * 7) % 251 for i in range(size))


# Starts one download on load, reports its answer as "/outcome?<json>", and quits the
# program when the server answers "/quit-now".
PAGE = """<html><head><title>Chat</title></head><body><script>
function report(outcome) { return fetch('/outcome?' + encodeURIComponent(JSON.stringify(outcome))); }
window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: location.origin + '%s', filename: '%s' } })
  .then((value) => report({ ok: true, value }), (error) => report({ ok: false, error: String(error) }));
fetch('/quit-now').then(() => window.__OLTO_NATIVE__.core.invoke('quit_app'));
</script></body></html>"""


class Server:
    """The address the program opens: the page above, a body that stalls after its
    first 256 KiB ("/slow"), whole bodies ("/file?size=N"), and the page's outcomes."""

    def __init__(self, page):
        self.page = page.encode()
        self.outcomes = []
        self.quit_now = threading.Event()
        self.closing = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def send(self, status, data, content_type="application/octet-stream", length=None):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data) if length is None else length))
                self.end_headers()
                self.wfile.write(data)
                self.wfile.flush()

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/":
                    self.send(200, server.page, "text/html; charset=utf-8")
                elif url.path == "/slow":
                    self.send(200, body(SENT_BEFORE_STALL), length=SIZE)
                    server.closing.wait()
                    self.close_connection = True
                elif url.path == "/file":
                    self.send(200, body(int(urllib.parse.parse_qs(url.query)["size"][0])))
                elif url.path == "/quit-now":
                    while not server.quit_now.wait(0.05):
                        if server.closing.is_set():
                            return
                    self.send(200, b"", "text/plain")
                elif url.path == "/outcome":
                    server.outcomes.append(json.loads(urllib.parse.unquote(url.query)))
                    self.send(200, b"", "text/plain")
                else:
                    self.send(404, b"", "text/plain")

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def folder():
    """Name and size of every file in the download folder."""
    return {name: os.path.getsize(os.path.join(DOWNLOADS, name)) for name in os.listdir(DOWNLOADS)}


def clear_folder():
    for name in os.listdir(DOWNLOADS):
        os.remove(os.path.join(DOWNLOADS, name))


def start_stalled_download(server, app):
    """Waits until the body has stalled in the partial file, under its own name."""
    app.visible_window()
    wait_until(lambda: folder().get("slow.bin.wkdownload") == SENT_BEFORE_STALL,
               what="the first part of the body in the partial file")
    assert folder() == {"slow.bin": 0, "slow.bin.wkdownload": SENT_BEFORE_STALL}


def test_closing_the_window_or_quitting_mid_download_leaves_nothing_behind():
    for how in ("close", "quit"):
        clear_folder()
        forget_saved_state()  # each round serves its page on a new port
        with Server(PAGE % ("/slow", "slow.bin")) as server, App("lifecycle", server=server) as app:
            start_stalled_download(server, app)
            if how == "close":
                request_close(app.visible_window())
            else:
                server.quit_now.set()
            assert app.wait_exit() == 0, how
            assert folder() == {}, how


ENGINE_PAGE = """<html><head><title>Chat</title></head><body><a id="file" href="/slow" download="slow.bin">file</a>
<script>
document.getElementById('file').click();
fetch('/quit-now').then(() => window.__OLTO_NATIVE__.core.invoke('quit_app'));
</script></body></html>"""


def test_quitting_mid_download_of_the_engines_own_leaves_nothing_behind():
    clear_folder()
    with Server(ENGINE_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: folder().get("slow.bin.wkdownload") == SENT_BEFORE_STALL,
                   what="the first part of the body in the engine's partial file")
        server.quit_now.set()
        assert app.wait_exit() == 0
        assert folder() == {}


def test_a_killed_program_leaves_only_a_partial_file_and_an_empty_name():
    clear_folder()
    with Server(PAGE % ("/slow", "slow.bin")) as server, App("lifecycle", server=server) as app:
        start_stalled_download(server, app)
        app.proc.send_signal(signal.SIGKILL)
        app.wait_exit()
    # The body never sits under the final name: that stays the empty reservation.
    with open(os.path.join(DOWNLOADS, "slow.bin.wkdownload"), "rb") as partial:
        assert partial.read() == body(SENT_BEFORE_STALL)
    assert folder() == {"slow.bin": 0, "slow.bin.wkdownload": SENT_BEFORE_STALL}


# Three downloads of one name at once, each stalled in its partial file.
THREE_PAGE = """<html><head><title>Chat</title></head><body><script>
for (let i = 0; i < 3; i++) {
  window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: location.origin + '/slow', filename: 'slow.bin' } });
}
</script></body></html>"""


def test_the_next_start_removes_what_a_killed_programs_downloads_left():
    clear_folder()
    # An empty file with no partial file beside it is not ours to judge: it stays.
    unrelated = {"notes.txt": 0, "other.bin": 0}
    for name in unrelated:
        open(os.path.join(DOWNLOADS, name), "w").close()
    left = {name: 0 for name in ("slow.bin", "slow-1.bin", "slow-2.bin")}
    left.update({name + ".wkdownload": SENT_BEFORE_STALL for name in list(left)})
    with Server(THREE_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: folder() == {**unrelated, **left}, what="three bodies stalled in their partial files")
        app.proc.send_signal(signal.SIGKILL)
        app.wait_exit()
    assert folder() == {**unrelated, **left}

    with Server(PAGE % ("/file?size=10", "fresh.bin")) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: folder() == {**unrelated, "fresh.bin": 10}, what="the leftovers to go")
        wait_until(lambda: server.outcomes, what="the new download's answer")
        assert server.outcomes == [{"ok": True, "value": None}]
        assert folder() == {**unrelated, "fresh.bin": 10}
        removed = [line for line in app.stderr_lines() if "left behind" in line]
        assert sorted(removed) == ["[Olto] Removed the unfinished download %s/%s that an earlier run left behind"
                                   % (DOWNLOADS, name) for name in ("slow-1.bin", "slow-2.bin", "slow.bin")]


def test_a_file_size_limit_fails_the_download_and_the_program_lives_on():
    clear_folder()
    limit = 3 << 20

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    with Server(PAGE % ("/file?size=%d" % (2 * limit), "big.bin")) as server, \
            App("lifecycle", server=server, preexec_fn=limit_file_size) as app:
        app.visible_window()
        wait_until(lambda: server.outcomes, what="the download's answer")
        assert server.outcomes == [{"ok": False, "error": "Failed to write chunk: File too large (os error 27)"}]
        assert app.running()
        assert folder() == {}


def test_the_limit_on_open_files_is_raised_for_many_downloads_at_once():
    # Every download holds a socket and a file: the usual soft limit of 1024 would end a
    # thousand downloads at once halfway.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    soft = min(1024, hard)

    def usual_soft_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

    with Server(PAGE % ("/file?size=10", "small.bin")) as server, \
            App("lifecycle", server=server, preexec_fn=usual_soft_limit) as app:
        app.visible_window()
        wait_until(lambda: server.outcomes, what="the download's answer")
        with open("/proc/%d/limits" % app.proc.pid) as limits:
            files = [line.split() for line in limits if line.startswith("Max open files")][0]
        assert files[3:5] == [str(hard), str(hard)]
