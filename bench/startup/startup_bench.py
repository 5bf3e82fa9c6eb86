#!/usr/bin/env python3
"""Start-up time and memory of the program against a bare WebKitGTK window, alternating runs.

  startup_bench.py --page DIR --port N --app PATH --bare PATH [--runs N] [--idle S] [--floor-only]

Run inside a private desktop (tests/support/with-desktop). Per run of a subject:
  spawn -> nav    navigation start reported by the page (performance.timeOrigin)
  spawn -> load   the page's window load event (its beacon reaching our server)
  spawn -> paint  two animation frames after load: the first frame with content
  spawn -> screen the page's sidebar colour first on the display (with --probe): the first frame
                  with content as the screen shows it. A window shown only once its page has
                  loaded can put that frame up well before the page's second animation frame
  PSS             after --idle seconds, summed over the subject's whole process tree (the
                  engine's web and network processes included)
  private         the same tree's private memory (USS): unlike PSS it does not shrink when
                  other programs on the machine map the same libraries
  CPU             at the paint beacon, the CPU time each process of the tree has used so far
                  (ui, web, network): less disturbed by a busy machine than the wall clock
  stages          the start-up marks both subjects write under OLTO_STARTUP_TRACE
                  (main, gtk-ready, load-requested, load-committed, load-finished, ...)
The floor is the bare window given the same WebKit environment the program gives its own
engine processes (read from the program's child processes in a warm-up run); the bare window
with an untouched environment is measured too, as a second line.
"""
import argparse
import ctypes
import http.server
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from chat_page import SIDEBAR_COLOUR

beacons = queue.Queue()
watchers = set()  # our own screen probes, not part of any subject's process tree


class PageServer(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/loaded":
            query = dict(urllib.parse.parse_qsl(url.query))
            beacons.put((query.get("ev"), time.time(), float(query.get("nav") or 0) / 1000))
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def serve(folder, port):
    handler = lambda *a, **k: PageServer(*a, directory=folder, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()


def become_subreaper():
    # Processes that leave the subject's tree by double-forking come back to us, so their
    # memory still counts and we can end them.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def process_tree():
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    rest = f.read().rsplit(")", 1)[1].split()
                if rest[0] != "Z":
                    parents[int(entry)] = int(rest[1])
            except OSError:
                pass
    children = {}
    for pid, parent in parents.items():
        children.setdefault(parent, []).append(pid)
    return children


def descendants_of_us():
    children = process_tree()
    found, todo = [], [p for p in children.get(os.getpid(), []) if p not in watchers]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory_kib(pid):
    """(PSS, private) of one process in KiB."""
    pss = private = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
    except OSError:
        pass
    return pss, private


def cpu_ns(pid):
    """CPU time that all threads of a process have run so far, in ns (the scheduler's own
    count, finer than the clock ticks of /proc/PID/stat)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    return total


def role_of(pid):
    """ui, web, network or other: what a process of the subject's tree is."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            command = f.read().split(b"\0")[0]
    except OSError:
        return "other"
    if b"WebKitWebProcess" in command:
        return "web"
    if b"WebKitNetworkProcess" in command:
        return "network"
    return "other" if command.endswith((b"dbus-daemon", b"at-spi-bus-launcher", b"at-spi2-registryd")) else "ui"


def cpu_ms_by_role(pids):
    """CPU time used so far, in ms, summed per role."""
    used = {}
    for pid in pids:
        role = role_of(pid)
        used[role] = used.get(role, 0) + cpu_ns(pid) / 1e6
    return used


def stage_marks(path, t0):
    """The start-up marks a subject wrote to its standard error, in ms from spawn."""
    marks = {}
    try:
        with open(path, errors="replace") as f:
            for line in f:
                words = line.split()
                if len(words) == 4 and words[:2] == ["[Olto]", "startup"]:
                    marks.setdefault(words[2], float(words[3]) - t0 * 1000)
    except (OSError, ValueError):
        pass
    return marks


def webkit_environment_of(pids):
    """The WEBKIT_* variables of the engine processes among pids."""
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKit" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                pairs = [item.decode(errors="replace").split("=", 1) for item in f.read().split(b"\0") if item]
            return {k: v for k, v in (p for p in pairs if len(p) == 2) if k.startswith("WEBKIT_")}
        except OSError:
            pass
    return {}


def end_everything(process):
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        pids = descendants_of_us()
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.time() + wait
        while time.time() < deadline and descendants_of_us():
            try:
                os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                pass
            time.sleep(0.05)
    process.wait()


def start_screen_probe(probe):
    """Starts watching the window's top left corner (the page's sidebar; the window opens at the
    display's origin, there being no window manager) and returns the watcher once it watches."""
    if not probe:
        return None
    watcher = subprocess.Popen([probe, "10", "10", SIDEBAR_COLOUR, "30"], stdout=subprocess.PIPE, text=True)
    watchers.add(watcher.pid)
    watcher.stdout.readline()  # "ready"
    return watcher


def screen_time(watcher):
    """When the watcher saw the colour (epoch seconds), or None."""
    if not watcher:
        return None
    try:
        line = watcher.stdout.readline() if watcher.wait(timeout=1) == 0 else ""
    except subprocess.TimeoutExpired:
        line = ""
    if watcher.poll() is None:
        watcher.kill()
        watcher.wait()
    watchers.discard(watcher.pid)
    return float(line) / 1000 if line.strip() else None


def one_run(argv, extra_env, idle, probe=None):
    while not beacons.empty():
        beacons.get_nowait()
    scratch = tempfile.mkdtemp(prefix="olto-bench-")
    env = dict(os.environ)
    env.update({"HOME": scratch, "XDG_CONFIG_HOME": f"{scratch}/config",
                "XDG_DATA_HOME": f"{scratch}/data", "XDG_CACHE_HOME": f"{scratch}/cache",
                "TMPDIR": scratch})
    env.update(extra_env)
    env["OLTO_STARTUP_TRACE"] = "1"
    errors = open(f"{scratch}/stderr", "w")
    watcher = start_screen_probe(probe)
    t0 = time.time()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=errors)
    result = {}
    try:
        deadline = t0 + 30
        while "paint" not in result and time.time() < deadline:
            try:
                event, received, nav = beacons.get(timeout=0.5)
            except queue.Empty:
                continue
            result[event] = (received - t0) * 1000
            result["nav"] = (nav - t0) * 1000
            if event == "paint":
                result["cpu"] = cpu_ms_by_role(descendants_of_us())
        if "paint" in result:
            time.sleep(idle)
            pids = descendants_of_us()
            memory = {p: memory_kib(p) for p in pids}
            result["pss"] = sum(m[0] for m in memory.values()) / 1024
            result["private"] = sum(m[1] for m in memory.values()) / 1024
            result["pss_by_role"], result["private_by_role"] = {}, {}
            for pid, (pss, private) in memory.items():
                role = role_of(pid)
                result["pss_by_role"][role] = result["pss_by_role"].get(role, 0) + pss / 1024
                result["private_by_role"][role] = result["private_by_role"].get(role, 0) + private / 1024
            result["processes"] = len(pids)
            result["env"] = webkit_environment_of(pids)
    finally:
        seen = screen_time(watcher)
        if seen and "paint" in result:
            result["screen"] = (seen - t0) * 1000
        end_everything(process)
        errors.close()
        result["stages"] = stage_marks(f"{scratch}/stderr", t0)
        shutil.rmtree(scratch, ignore_errors=True)
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--idle", type=float, default=3.0)
    ap.add_argument("--floor-only", action="store_true",
                    help="leave out the bare window under the default environment")
    ap.add_argument("--probe", help="screen_probe: also time the first frame with content on the display")
    args = ap.parse_args()

    become_subreaper()
    serve(os.path.abspath(args.page), args.port)
    url = f"http://127.0.0.1:{args.port}/"

    warm = one_run([args.app], {}, args.idle)
    if "paint" not in warm:
        sys.exit("the program did not load the page in 30 s")
    same_env = warm["env"]
    print("program's engine environment:", " ".join(f"{k}={v}" for k, v in sorted(same_env.items())) or "(none)")
    one_run([args.bare, url], same_env, 0)

    subjects = {"bare, same environment": ([args.bare, url], same_env),
                "olto-corvanta": ([args.app], {}),
                "bare, default environment": ([args.bare, url], {})}
    if args.floor_only:
        del subjects["bare, default environment"]
    samples = {name: [] for name in subjects}
    rounds = []  # each round's results by subject, for paired comparisons
    for i in range(args.runs):
        rounds.append({})
        for name, (argv, env) in subjects.items():
            r = one_run(argv, env, args.idle, args.probe)
            if "paint" not in r:
                print(f"run {i + 1}: {name}: no paint within 30 s", file=sys.stderr)
                continue
            samples[name].append(r)
            rounds[-1][name] = r
            screen = f"  screen {r['screen']:6.0f}" if "screen" in r else ""
            print(f"run {i + 1}: {name:26} nav {r['nav']:6.0f}  load {r['load']:6.0f}  "
                  f"paint {r['paint']:6.0f}{screen} ms  PSS {r['pss']:6.1f}  private {r['private']:6.1f} MiB  "
                  f"({r['processes']} processes)", file=sys.stderr)

    def median(name, key):
        return statistics.median(r[key] for r in samples[name])

    def screen_median(name):
        values = [r["screen"] for r in samples[name] if "screen" in r]
        return f"{statistics.median(values):6.0f}" if values else f"{'-':>6}"

    print(f"\nmedians of {args.runs} alternating runs (ms from spawn; memory of the process tree)")
    print(f"{'subject':28} {'nav':>6} {'load':>6} {'paint':>6} {'screen':>6} {'PSS MiB':>8} {'private':>8}")
    for name in subjects:
        if samples[name]:
            print(f"{name:28} {median(name, 'nav'):6.0f} {median(name, 'load'):6.0f} "
                  f"{median(name, 'paint'):6.0f} {screen_median(name)} {median(name, 'pss'):8.1f} "
                  f"{median(name, 'private'):8.1f}")

    roles = ("ui", "web", "network")
    for title, key, form in (("median CPU time used by the paint beacon (ms)", "cpu", "8.0f"),
                             ("median PSS per process (MiB)", "pss_by_role", "8.1f"),
                             ("median private memory per process (MiB)", "private_by_role", "8.1f")):
        print(f"\n{title}")
        print(f"{'subject':28}" + "".join(f" {role:>8}" for role in roles))
        for name in subjects:
            if samples[name]:
                print(f"{name:28}" + "".join(
                    f" {statistics.median(r[key].get(role, 0) for r in samples[name]):{form}}" for role in roles))

    print("\nmedian start-up stages (ms from spawn)")
    stages = []
    for name in subjects:
        for r in samples[name]:
            stages += [s for s in sorted(r["stages"], key=r["stages"].get) if s not in stages]
    print(f"{'stage':20}" + "".join(f" {name[:26]:>26}" for name in subjects))
    for stage in stages:
        cells = []
        for name in subjects:
            values = [r["stages"][stage] for r in samples[name] if stage in r["stages"]]
            cells.append(f"{statistics.median(values):26.1f}" if values else f"{'-':>26}")
        print(f"{stage:20}" + "".join(f" {c}" for c in cells))
    app = "olto-corvanta"
    # A busy machine moves both subjects of a round alike (the engine even frees memory when
    # the machine runs short), so the medians of the rounds' own ratios and differences are
    # steadier than ratios of medians.
    floor = "bare, same environment"
    pairs = [(r[app], r[floor]) for r in rounds if app in r and floor in r]
    if pairs:
        def paired(f):
            return statistics.median(f(a, b) for a, b in pairs)
        seen = [a["screen"] / b["screen"] for a, b in pairs if "screen" in a and "screen" in b]
        screen = f"screen {statistics.median(seen):.2f}x, " if seen else ""
        print(f"\nolto-corvanta against {floor}, median of {len(pairs)} rounds: "
              f"load {paired(lambda a, b: a['load'] / b['load']):.2f}x, "
              f"paint {paired(lambda a, b: a['paint'] / b['paint']):.2f}x, {screen}"
              f"PSS {paired(lambda a, b: a['pss'] - b['pss']):+.1f} MiB, "
              f"private {paired(lambda a, b: a['private'] - b['private']):+.1f} MiB")
    for floor in ("bare, same environment", "bare, default environment"):
        if floor in samples and samples[app] and samples[floor]:
            print(f"olto-corvanta against {floor}, ratio of medians: load {median(app, 'load') / median(floor, 'load'):.2f}x, "
                  f"paint {median(app, 'paint') / median(floor, 'paint'):.2f}x, "
                  f"PSS {median(app, 'pss') - median(floor, 'pss'):+.1f} MiB, "
                  f"private {median(app, 'private') - median(floor, 'private'):+.1f} MiB")


if __name__ == "__main__":
    main()
