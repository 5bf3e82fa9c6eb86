"""The Debian package of `make package`: its name, fields and files, what lintian and the
desktop's validators say of it, the hardening of the packed program, and the program unpacked
from it, run from that root as an installed program is: one desktop identity everywhere, and
the tray image found beside the program when the working directory does not have it."""
import gzip
import os
import re
import subprocess
import urllib.parse

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from desktop_mocks import ITEM_INTERFACE, BusMock, TrayItem, start_tray_watcher, window_property  # noqa: E402
from olto_harness import BUILD_DIR, App, PageServer, wait_until  # noqa: E402
from package_files import (PROGRAM, image_argb, installed, package_path, packaged_configuration,  # noqa: E402,F401
                           the_desktop_entry, unpacked)

ICON_SIZES = [32, 48, 64, 128, 256, 512]
TRAY_IMAGE = "/usr/share/olto-corvanta/png/corvanta_512.png"
METAINFO = "/usr/share/metainfo/com.olto.af31122.metainfo.xml"
EXTENSION = "/usr/lib/olto-corvanta/web-extensions/libolto-frame-windows.so"
FILES = {
    "/usr/bin/olto-corvanta",
    EXTENSION,
    "/usr/share/applications/olto-corvanta.desktop",
    *("/usr/share/icons/hicolor/%dx%d/apps/olto-corvanta.png" % (s, s) for s in ICON_SIZES),
    TRAY_IMAGE,
    METAINFO,
    "/usr/share/man/man1/olto-corvanta.1.gz",
    "/usr/share/doc/olto-corvanta/copyright",
    "/usr/share/doc/olto-corvanta/changelog.gz",
}


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True)


def test_the_package_is_named_versioned_and_depends_on_what_the_program_uses():
    arch = run("dpkg", "--print-architecture").stdout.strip()
    assert os.path.basename(package_path()) == "olto-corvanta_1.0.0_%s.deb" % arch
    fields = dict(re.findall(r"^(\w+): (.*)$", run("dpkg-deb", "--field", package_path()).stdout, re.M))
    assert (fields["Package"], fields["Version"], fields["Architecture"]) == ("olto-corvanta", "1.0.0", arch)
    depends = {alternative.split()[0] for d in fields["Depends"].split(",") for alternative in d.split("|")}
    # Linked (found by dpkg-shlibdeps), and libcurl, opened by the program at its first download.
    assert {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"} <= depends
    assert "libcurl4 (>= 7.84.0)" in fields["Depends"]
    assert not {"curl", "wget"} & depends
    # The chat is an https site; a system installed without recommends has no certificates.
    assert fields["Recommends"] == "ca-certificates"


def test_the_package_holds_the_installed_files_and_nothing_of_the_build(unpacked):
    entries = [line.split() for line in run("dpkg-deb", "--contents", package_path()).stdout.splitlines()]
    paths = {entry[-1].lstrip(".") for entry in entries}
    assert {p for p in paths if not p.endswith("/")} == FILES
    assert all(entry[1] == "root/root" for entry in entries)
    modes = {entry[-1].lstrip("."): entry[0] for entry in entries}
    assert modes["/usr/bin/olto-corvanta"] == "-rwxr-xr-x"
    assert all(modes[f] == "-rw-r--r--" for f in FILES - {"/usr/bin/olto-corvanta"})
    # Stripped: no file names the folders it was built from.
    for path in FILES:
        with open(installed(unpacked, path), "rb") as f:
            content = f.read()
        assert BUILD_DIR.encode() not in content and os.environ["OLTO_SOURCE_DIR"].encode() not in content, path


def test_lintian_reports_no_error_and_the_program_is_hardened(unpacked):
    report = run("lintian", "--display-info", "--tag-display-limit", "0", package_path())
    assert [line for line in report.stdout.splitlines() if line.startswith("E:")] == [], report.stdout
    assert report.returncode == 0, report.stdout + report.stderr
    assert re.findall(r"hardening-\S+", report.stdout) == []
    # What lintian looks for, read from the program itself: relocations made read-only and all
    # bound at start, libc calls checked against their buffers' sizes, a stack protector.
    program = installed(unpacked, "/usr/bin/olto-corvanta")
    assert re.search(r"\(FLAGS\)\s.*\bBIND_NOW\b", run("readelf", "-d", program).stdout)
    assert re.search(r"^\s*GNU_RELRO\s", run("readelf", "-lW", program).stdout, re.M)
    imported = set(re.findall(r"\sUND\s+([^@\s]+)", run("readelf", "--dyn-syms", "-W", program).stdout))
    assert "__stack_chk_fail" in imported
    assert {f for f in imported if re.fullmatch(r"__\w+_chk", f)} - {"__stack_chk_fail"}, sorted(imported)


def test_the_texts_promise_nothing_the_embedded_configuration_leaves_off(unpacked):
    """The package's description, the man page and the software centre's listing."""
    config = packaged_configuration()
    window = config["windows"][0]
    off = [words for words, on in [("tray", config["system_tray"]["linux"]),
                                   ("find in page", window["enable_find"]),
                                   ("zoom", not window["disabled_web_shortcuts"]),
                                   ("follows the desktop", not window["dark_mode"])] if not on]
    with gzip.open(installed(unpacked, "/usr/share/man/man1/olto-corvanta.1.gz"), "rt") as f:
        man_page = f.read()
    with open(installed(unpacked, METAINFO)) as f:
        listing = f.read()
    texts = {"description": run("dpkg-deb", "--field", package_path(), "Description").stdout,
             "man page": man_page, "listing": listing}
    for name, text in texts.items():
        words = " ".join(text.lower().split())
        assert [w for w in off if w in words] == [], name


def test_the_entry_listing_and_icons_validate(unpacked):
    entry = run("desktop-file-validate", the_desktop_entry(unpacked))
    assert entry.returncode == 0 and entry.stdout == "", entry.stdout
    listing = run("appstreamcli", "validate", "--no-net", installed(unpacked, METAINFO))
    assert listing.returncode == 0, listing.stdout
    # The listing together with the entry and icons it refers to, as a software centre reads them.
    tree = run("appstreamcli", "validate-tree", "--no-net", unpacked)
    assert tree.returncode == 0, tree.stdout
    # Every size is the one source image, which also travels as the tray image.
    source = image_argb(installed(unpacked, TRAY_IMAGE))
    for size in ICON_SIZES:
        icon = image_argb(installed(unpacked, "/usr/share/icons/hicolor/%dx%d/apps/olto-corvanta.png" % (size, size)))
        assert icon[:2] == (size, size)
        if size == 512:
            assert icon == source


# Shows a notification and a count on the launcher, then reports how both went.
COMMANDS_PAGE = """<html><head><title>Chat</title></head><body><script>
const core = window.__OLTO_NATIVE__.core;
Promise.all([
  core.invoke('send_notification', {params: {id: 'n1', title: 'New message', body: 'Hello', icon: ''}}),
  core.invoke('set_dock_badge', {count: 3}),
]).then(() => 'ok', (error) => String(error))
  .then((outcome) => fetch('/outcome?' + encodeURIComponent(outcome)));
</script></body></html>"""


class LauncherUpdates:
    """The launcher-entry updates broadcast on the session bus."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.updates = []
        self.bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                  Gio.DBusSignalFlags.NONE, lambda *args: self.updates.append(args[-1].unpack()))

    def wait(self):
        def received():
            while GLib.MainContext.default().iteration(False):
                pass
            return self.updates
        return wait_until(received, what="a launcher-entry update")


def notification_daemon():
    daemon = BusMock("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications")
    daemon.add_method("GetCapabilities", "", "as", "ret = ['body']")
    daemon.add_method("Notify", "susssasa{sv}i", "u", "ret = 1")
    return daemon


def test_the_entry_window_class_app_badge_and_notifications_name_one_desktop_entry(unpacked):
    entry_path = the_desktop_entry(unpacked)
    desktop_id = os.path.basename(entry_path)[:-len(".desktop")]
    assert desktop_id == PROGRAM
    os.environ["PATH"] = installed(unpacked, "/usr/bin") + os.pathsep + os.environ["PATH"]
    entry = Gio.DesktopAppInfo.new_from_filename(entry_path)
    assert (entry.get_executable(), entry.get_startup_wm_class(), entry.get_string("Icon")) == (PROGRAM, desktop_id, desktop_id)
    with open(installed(unpacked, METAINFO)) as f:
        assert '<launchable type="desktop-id">%s.desktop</launchable>' % desktop_id in f.read()

    launcher = LauncherUpdates()
    with PageServer(body=COMMANDS_PAGE) as server, notification_daemon() as daemon, \
            App(packaged_configuration(), server=server, executable=installed(unpacked, "/usr/bin/olto-corvanta")) as app:
        window = app.visible_window()
        [outcome] = wait_until(lambda: [urllib.parse.unquote(p.split("?", 1)[1])
                                        for p in server.page_requests() if p.startswith("/outcome?")],
                               what="the page's commands to finish")
        assert outcome == "ok"
        wm_class = [part.strip().strip('"') for part in window_property(window, "WM_CLASS").split(",")]
        assert wm_class == [desktop_id, desktop_id]
        [notify] = daemon.calls("Notify")
        assert str(notify[6]["desktop-entry"]) == desktop_id
        [(application, properties)] = launcher.wait()
        assert (application, properties["count"]) == ("application://%s.desktop" % desktop_id, 3)


def test_started_elsewhere_the_program_shows_the_tray_image_installed_beside_it(unpacked, tmp_path):
    config = packaged_configuration()
    config["system_tray"]["linux"] = True
    assert not os.path.isabs(config["system_tray_path"])
    with PageServer() as server, start_tray_watcher() as watcher, \
            App(config, server=server, cwd=str(tmp_path), executable=installed(unpacked, "/usr/bin/olto-corvanta")) as app:
        [(width, height, pixels)] = TrayItem(watcher).properties.Get(ITEM_INTERFACE, "IconPixmap")
        assert (width, height, bytes(pixels)) == image_argb(installed(unpacked, "/usr/share/olto-corvanta/" +
                                                                      config["system_tray_path"]))
        assert app.stderr_lines() == []
    assert os.listdir(str(tmp_path)) == []
