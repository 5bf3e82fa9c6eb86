"""The loopback download server of the tests (tests/support/download_server.py) for the real
program: its routes, and its pages, which the program opens as the app's own."""
import contextlib
import json
import os
import subprocess
import sys
import urllib.parse
import urllib.request

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
import download_server  # noqa: E402  (the bodies it serves, for comparison)

DOWNLOADS = os.path.join(os.environ["HOME"], "Downloads")


class Site:
    def __init__(self, origin):
        self.origin = origin
        self.url = origin + "/"

    def page(self, html):
        """Makes `html` the page the program opens (`url`, for App's server)."""
        self.url = self.origin + "/page?" + urllib.parse.urlencode({"html": html})
        return self

    def get(self, path):
        with urllib.request.urlopen(self.origin + path, timeout=60) as answer:
            return answer.read()

    def requested(self, prefix):
        """The paths of the requests so far that begin with `prefix`."""
        return [entry[0] for entry in json.loads(self.get("/log")) if entry[0].startswith(prefix)]


@contextlib.contextmanager
def download_site():
    server = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "download_server.py")], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True)
    try:
        ports = server.stdout.readline().split()
        yield Site("http://127.0.0.1:%s" % ports[1])
    finally:
        server.kill()
        server.wait()


def files():
    """Name and content of every file in the download folder. A file that goes between the
    listing and the look (renamed or removed by the program meanwhile) is gone."""
    found = {}
    for name in os.listdir(DOWNLOADS):
        try:
            with open(os.path.join(DOWNLOADS, name), "rb") as f:
                found[name] = f.read()
        except (FileNotFoundError, IsADirectoryError):
            pass
    return found


def clear_folder():
    for name in os.listdir(DOWNLOADS):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(DOWNLOADS, name))
