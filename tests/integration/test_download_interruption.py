"""Downloads cut short in the real program: by closing its window, by quitting, by kill -9,
and by the file-size limit (ulimit -f). A file under its final name is only ever a whole
one. Two instances with one home keep off each other's downloads. And the program's own
limits for many downloads at once."""
import contextlib
import http.server
import json
import os
import re
import resource
import signal
import subprocess
import threading
import urllib.parse

from olto_harness import BUILD_DIR, DATA_DIR, App, file_sizes, forget_saved_state, request_close, wait_until

DOWNLOADS = os.path.join(os.environ["HOME"], "Downloads")
# Where the program records its downloads under way: one record for each running program.
RECORDS = os.path.join(DATA_DIR, "downloads-under-way")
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
    first 256 KiB until `release` is set ("/slow"), whole bodies ("/file?size=N"), and the
    page's outcomes."""

    def __init__(self, page):
        self.page = page.encode()
        self.outcomes = []
        self.quit_now = threading.Event()
        self.closing = threading.Event()
        self.release = threading.Event()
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
                    while not server.release.wait(0.05):
                        if server.closing.is_set():
                            self.close_connection = True
                            return
                    self.wfile.write(body(SIZE)[SENT_BEFORE_STALL:])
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
    """Name and size of every file in the download folder; the random mark of the engine's
    destinations written as XXXXXX."""
    return {re.sub(r"\.[A-Za-z0-9]{6}\.part", ".XXXXXX.part", name): size
            for name, size in file_sizes(DOWNLOADS).items()}


def records():
    """Name and size of every record of downloads under way (none before the program has
    made their folder)."""
    try:
        return file_sizes(RECORDS)
    except FileNotFoundError:
        return {}


def clear_folder():
    for name in os.listdir(DOWNLOADS):
        with contextlib.suppress(FileNotFoundError):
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
    # Another WebKitGTK program's unfinished download under the requested name: the engine
    # would take it for its own, set it aside and delete it.
    theirs = bytes(range(256)) * 7 + b"x" * 88
    with open(os.path.join(DOWNLOADS, "slow.bin.wkdownload"), "wb") as f:
        f.write(theirs)
    with Server(ENGINE_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: folder().get("slow-1.bin.XXXXXX.part.wkdownload") == SENT_BEFORE_STALL,
                   what="the first part of the body in the engine's partial file")
        server.quit_now.set()
        assert app.wait_exit() == 0
        assert folder() == {"slow.bin.wkdownload": len(theirs)}
        with open(os.path.join(DOWNLOADS, "slow.bin.wkdownload"), "rb") as f:
            assert f.read() == theirs


def engine_processes(pid):
    """The engine's processes under the program: its children, theirs, and so on."""
    found, parents = [], [pid]
    while parents:
        parent = parents.pop()
        try:
            tasks = os.listdir("/proc/%d/task" % parent)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    children = [int(child) for child in f.read().split()]
            except OSError:
                continue
            found += children
            parents += children
    return found


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def engine_files_recorded():
    """Whether a record holds the files that the engine made for its download: the program
    has heard of them."""
    for name in records():
        try:
            with open(os.path.join(RECORDS, name)) as f:
                if any('"destination_inode"' in line for line in f):
                    return True
        except OSError:
            pass
    return False


# The engine's files for a download stalled after its first part: the name held for it, and
# the program's own destination that the engine writes, with its partial file.
def engine_download_files(name, sent=SENT_BEFORE_STALL):
    return {name: 0, name + ".XXXXXX.part": 0, name + ".XXXXXX.part.wkdownload": sent}


def start_stalled_engine_download(server, app, others=None):
    """Waits until the engine's body has stalled in its partial file, and the program knows
    the engine's files."""
    app.visible_window()
    wait_until(lambda: folder().get("slow.bin.XXXXXX.part.wkdownload") == SENT_BEFORE_STALL,
               what="the first part of the body in the engine's partial file")
    wait_until(engine_files_recorded, what="the engine's files in the record")
    assert folder() == {**(others or {}), **engine_download_files("slow.bin")}


@contextlib.contextmanager
def other_program_downloading(server, name):
    """Another WebKitGTK program downloading into the same folder, stalled in its partial file
    until the server releases it; ended when the test leaves it running."""
    other = subprocess.Popen([os.path.join(BUILD_DIR, "tests", "other-webkit-download"), server.url + "slow",
                              os.path.join(DOWNLOADS, name)], stdin=subprocess.DEVNULL)
    try:
        wait_until(lambda: folder().get(name + ".wkdownload") == SENT_BEFORE_STALL,
                   what="the other program's body stalled in its partial file")
        yield other
    finally:
        if other.poll() is None:
            other.kill()
            other.wait()


def test_the_next_start_removes_a_killed_engine_download_and_not_another_programs():
    clear_folder()
    forget_saved_state()
    with Server(ENGINE_PAGE) as server:
        others = {"browser-file.bin": 0, "browser-file.bin.wkdownload": SENT_BEFORE_STALL}
        with other_program_downloading(server, "browser-file.bin") as other:
            with App("lifecycle", server=server) as app:
                start_stalled_engine_download(server, app, others)
                # As a crash of the session does: the program and its engine processes at
                # once, none of them left to tidy up after the others.
                doomed = [app.proc.pid] + engine_processes(app.proc.pid)
                for pid in doomed:
                    os.kill(pid, signal.SIGSTOP)
                for pid in doomed:
                    os.kill(pid, signal.SIGKILL)
                app.wait_exit()
            assert folder() == {**others, **engine_download_files("slow.bin")}

            server.page = (PAGE % ("/file?size=10", "fresh.bin")).encode()
            with App("lifecycle", server=server) as app:
                app.visible_window()
                wait_until(lambda: folder() == {**others, "fresh.bin": 10}, what="the killed download's pair to go")
                wait_until(lambda: server.outcomes, what="the new download's answer")
                assert server.outcomes == [{"ok": True, "value": None}]
                assert [line for line in app.stderr_lines() if "left behind" in line] == [
                    "[Olto] Removed the unfinished download %s/slow.bin that an earlier run left behind" % DOWNLOADS]
                server.release.set()
                assert other.wait(timeout=120) == 0
        with open(os.path.join(DOWNLOADS, "browser-file.bin"), "rb") as f:
            assert f.read() == body(SIZE)
        assert folder() == {"browser-file.bin": SIZE, "fresh.bin": 10}


def test_an_engine_download_whose_network_process_dies_leaves_nothing_and_the_program_lives_on():
    clear_folder()
    forget_saved_state()
    with Server(ENGINE_PAGE) as server, App("lifecycle", server=server) as app:
        start_stalled_engine_download(server, app)
        network = [pid for pid in engine_processes(app.proc.pid) if process_name(pid).startswith("WebKitNetwork")]
        assert len(network) == 1, [process_name(pid) for pid in engine_processes(app.proc.pid)]
        os.kill(network[0], signal.SIGKILL)
        wait_until(lambda: folder() == {}, what="the failed download's files to go")
        # Its entry goes from the record too: nothing is under way any more.
        wait_until(lambda: list(records().values()) == [0], what="the record to be emptied")
        assert app.running()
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


def leave_three_stalled_downloads(unrelated):
    """A run of the program killed with three downloads stalled in their partial files."""
    left = {name: 0 for name in ("slow.bin", "slow-1.bin", "slow-2.bin")}
    left.update({name + ".wkdownload": SENT_BEFORE_STALL for name in list(left)})
    with Server(THREE_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: folder() == {**unrelated, **left}, what="three bodies stalled in their partial files")
        app.proc.send_signal(signal.SIGKILL)
        app.wait_exit()
    assert folder() == {**unrelated, **left}
    return left


def test_the_next_start_removes_what_a_killed_programs_downloads_left_and_nothing_else():
    clear_folder()
    forget_saved_state()
    # Not ours to judge: an empty file alone, and a person's own empty name with a partial
    # file beside it.
    unrelated = {"notes.txt": 0, "other.bin": 0, "keep.bin": 0, "keep.bin.wkdownload": 18}
    for name, size in unrelated.items():
        with open(os.path.join(DOWNLOADS, name), "wb") as f:
            f.write(b"k" * size)
    leave_three_stalled_downloads(unrelated)

    with Server(PAGE % ("/file?size=10", "fresh.bin")) as server:
        # Another WebKitGTK program is downloading into the same folder as this one starts:
        # its pair is just like this program's.
        other_file = os.path.join(DOWNLOADS, "browser-file.bin")
        with other_program_downloading(server, "browser-file.bin") as other:
            with App("lifecycle", server=server) as app:
                app.visible_window()
                others = {**unrelated, "browser-file.bin": 0, "browser-file.bin.wkdownload": SENT_BEFORE_STALL}
                wait_until(lambda: folder() == {**others, "fresh.bin": 10}, what="the leftovers to go")
                wait_until(lambda: server.outcomes, what="the new download's answer")
                assert server.outcomes == [{"ok": True, "value": None}]
                # The killed run's record goes once the start's clean-up is done; the new run's
                # own is empty, its download done.
                wait_until(lambda: list(records().values()) == [0], what="the clean-up to end")
                assert folder() == {**others, "fresh.bin": 10}
                removed = [line for line in app.stderr_lines() if "left behind" in line]
                assert sorted(removed) == ["[Olto] Removed the unfinished download %s/%s that an earlier run left "
                                           "behind" % (DOWNLOADS, name) for name in ("slow-1.bin", "slow-2.bin",
                                                                                       "slow.bin")]
                server.release.set()
                assert other.wait(timeout=120) == 0
        with open(other_file, "rb") as f:
            assert f.read() == body(SIZE)
        assert folder() == {**unrelated, "browser-file.bin": SIZE, "fresh.bin": 10}


@contextlib.contextmanager
def another_session_bus():
    """A second private session bus, as a second desktop session of the same user has: the
    address to give a program."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True)
    try:
        yield daemon.stdout.readline().strip()
    finally:
        daemon.terminate()
        daemon.wait()


def leave_ended_runs_download(name):
    """What a run that ended mid-download leaves: the reserved name, the partial file, and its
    record, whose lock nobody holds."""
    path = os.path.join(DOWNLOADS, name)
    with open(path, "wb"), open(path + ".wkdownload", "wb") as partial:
        partial.write(b"part")
    reserved, written = os.stat(path), os.stat(path + ".wkdownload")
    os.makedirs(RECORDS, exist_ok=True)
    with open(os.path.join(RECORDS, "ended.jsonl"), "w") as record:
        record.write(json.dumps({"reserved": path, "device": reserved.st_dev, "inode": reserved.st_ino,
                                 "changed": reserved.st_ctime_ns, "partial": written.st_ino}) + "\n")


# A download of the command and one of the engine's, both stalled in their partial files.
BOTH_PAGE = """<html><head><title>Chat</title></head><body><a id="file" href="/slow" download="engine.bin">file</a>
<script>
window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: location.origin + '/slow', filename: 'native.bin' } })
  .then((value) => fetch('/outcome?' + encodeURIComponent(JSON.stringify({ ok: true, value }))));
document.getElementById('file').click();
</script></body></html>"""
PLAIN_PAGE = "<html><head><title>Chat</title></head><body>chat</body></html>"


def test_a_second_instance_on_another_bus_leaves_the_first_ones_downloads_alone():
    clear_folder()
    forget_saved_state()
    with Server(BOTH_PAGE) as server, App("lifecycle", server=server) as first:
        first.visible_window()
        under_way = {"native.bin": 0, "native.bin.wkdownload": SENT_BEFORE_STALL, **engine_download_files("engine.bin")}
        wait_until(lambda: folder() == under_way, what="both downloads stalled in their partial files")
        wait_until(engine_files_recorded, what="the engine's files in the record")
        # An ended run's download beside them: the second instance's line on it tells that its
        # start has looked at every record.
        leave_ended_runs_download("ended.bin")
        with another_session_bus() as bus, Server(PLAIN_PAGE) as plain, \
                App("lifecycle", server=plain, env={"DBUS_SESSION_BUS_ADDRESS": bus}) as second:
            wait_until(lambda: [line for line in second.stderr_lines() if "left behind" in line],
                       what="the second instance's clean-up")
            assert [line for line in second.stderr_lines() if "left behind" in line] == [
                "[Olto] Removed the unfinished download %s/ended.bin that an earlier run left behind" % DOWNLOADS]
            assert folder() == under_way
            assert second.running()
        server.release.set()
        wait_until(lambda: folder() == {"native.bin": SIZE, "engine.bin": SIZE}, what="both downloads to finish")
        wait_until(lambda: server.outcomes, what="the command's answer")
        assert server.outcomes == [{"ok": True, "value": None}]
    for name in ("native.bin", "engine.bin"):
        with open(os.path.join(DOWNLOADS, name), "rb") as f:
            assert f.read() == body(SIZE), name


BLOB_SIZE = 256 << 20
BLOB_PAGE = """<html><head><title>Chat</title></head><body><script>
const link = document.createElement('a');
link.href = URL.createObjectURL(new Blob([new Uint8Array(%d).fill(7)], { type: 'application/octet-stream' }));
link.download = 'bigblob.bin';
document.body.appendChild(link);
link.click();
</script></body></html>""" % BLOB_SIZE


def test_quitting_while_the_engine_writes_a_large_blob_leaves_no_cut_short_file():
    clear_folder()
    forget_saved_state()
    # The engine writes a blob straight into its destination, with no partial file of its own.
    with Server(BLOB_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: any(size for name, size in folder().items() if name.startswith("bigblob.bin")),
                   what="the engine writing the blob")
        app.stop()  # SIGTERM, as the end of a session sends
    # Nothing under the final name but the whole file (should the blob have been written in
    # full before the quit), and nothing else once the next start has cleaned up.
    whole = {"bigblob.bin": BLOB_SIZE}
    assert folder() in ({}, whole)
    with Server(PLAIN_PAGE) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: list(records().values()) == [0], what="the clean-up to end")
        assert folder() in ({}, whole)


def test_a_damaged_record_removes_nothing():
    clear_folder()
    forget_saved_state()
    left = leave_three_stalled_downloads({})
    [killed] = records()
    record = os.path.join(RECORDS, killed)
    with open(record, "ab") as f:
        f.write(b'{"reserved": "')  # cut short, as by a full disk
    with Server(PAGE % ("/file?size=10", "fresh.bin")) as server, App("lifecycle", server=server) as app:
        app.visible_window()
        wait_until(lambda: server.outcomes, what="the new download's answer")
        assert server.outcomes == [{"ok": True, "value": None}]
        wait_until(lambda: any("download record" in line for line in app.stderr_lines()),
                   what="the line on the damaged record")
        assert folder() == {**left, "fresh.bin": 10}
        assert [line for line in app.stderr_lines() if "download" in line] == [
            "[Olto] Ignoring the damaged download record %s: line 4 is cut short; it is left as it is" % record]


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
