"""The windows follow the desktop's colour scheme, read from a stand-in settings portal on
the private bus, and the web application's own theme marks."""
import dbus
import pytest

from desktop_mocks import BusMock, sleep_past, window_property
from olto_harness import COLOR_SCHEME_UNAVAILABLE, App, PageServer, wait_until, windows_named

PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"

# Reports every value the page's prefers-color-scheme takes, as requests to its server.
SCHEME_PAGE = """<html><head><title>Chat</title></head><body>chat<script>
const query = matchMedia('(prefers-color-scheme: dark)');
const report = () => fetch('/scheme/' + (query.matches ? 'dark' : 'light'));
report();
query.addEventListener('change', report);
</script></body></html>"""


def settings_portal(read_one=None, read=None):
    """The portal with ReadOne and Read answering the given Python values (absent: the
    method does not exist and calls fail)."""
    portal = BusMock(PORTAL, "/org/freedesktop/portal/desktop", SETTINGS)
    if read_one is not None:
        portal.add_method("ReadOne", "ss", "v", "ret = " + read_one)
    if read is not None:
        portal.add_method("Read", "ss", "v", "ret = " + read)
    return portal


def change(portal, value, namespace=APPEARANCE, key="color-scheme"):
    portal.emit("SettingChanged", "ssv", [namespace, key, value])


def schemes(server):
    """The page's reports, repeats of the same value folded."""
    seen = []
    for path in server.page_requests():
        if path.startswith("/scheme/") and (not seen or seen[-1] != path[8:]):
            seen.append(path[8:])
    return seen


def variant(app):
    return window_property(app.visible_window(), "_GTK_THEME_VARIANT")


def wait_scheme(app, server, scheme):
    wait_until(lambda: schemes(server)[-1:] == [scheme], what="the page to see " + scheme)
    wait_until(lambda: (variant(app) == '"dark"') == (scheme == "dark"), what="the window to be " + scheme)


def test_prefer_dark_at_start_and_every_later_change(tmp_path):
    with settings_portal(read_one="dbus.UInt32(1)") as portal, PageServer(body=SCHEME_PAGE) as server, \
            App("color-scheme", server=server) as app:
        wait_scheme(app, server, "dark")
        change(portal, dbus.UInt32(2, variant_level=1))
        wait_scheme(app, server, "light")
        change(portal, dbus.UInt32(1, variant_level=1))
        wait_scheme(app, server, "dark")
        change(portal, dbus.UInt32(0, variant_level=1))  # follow the desktop again: light here
        wait_scheme(app, server, "light")
        assert app.stderr_lines() == [] and app.stderr() == ""


def test_values_that_mean_nothing_change_nothing():
    with settings_portal(read_one="dbus.UInt32(1)") as portal, PageServer(body=SCHEME_PAGE) as server, \
            App("color-scheme", server=server) as app:
        wait_scheme(app, server, "dark")
        for value, namespace, key in [
            (dbus.Int32(2, variant_level=1), APPEARANCE, "color-scheme"),       # signed
            (dbus.UInt32(3, variant_level=1), APPEARANCE, "color-scheme"),      # no such preference
            (dbus.String("2", variant_level=1), APPEARANCE, "color-scheme"),
            # The value inside a variant inside the signal's variant is understood, as Read's
            # answer is; one level deeper is not.
            (dbus.UInt32(2, variant_level=3), APPEARANCE, "color-scheme"),
            (dbus.UInt32(2, variant_level=1), APPEARANCE, "contrast"),
            (dbus.UInt32(2, variant_level=1), "org.gnome.desktop.interface", "color-scheme"),
        ]:
            change(portal, value, namespace, key)
        # Had any of them made the windows light, this would make them dark again.
        change(portal, dbus.UInt32(1, variant_level=1))
        change(portal, dbus.UInt32(2, variant_level=1))
        wait_scheme(app, server, "light")
        assert schemes(server)[schemes(server).index("dark"):] == ["dark", "light"]


def test_a_malformed_change_ends_the_listener_with_one_line():
    with settings_portal(read_one="dbus.UInt32(2)") as portal, PageServer(body=SCHEME_PAGE) as server, \
            App("color-scheme", server=server) as app:
        wait_until(lambda: portal.calls("ReadOne"), what="the first read")
        wait_scheme(app, server, "light")
        portal.emit("SettingChanged", "ss", [APPEARANCE, "color-scheme"])
        wait_until(app.stderr, what="the message")
        change(portal, dbus.UInt32(1, variant_level=1))  # no longer followed
        sleep_past(1.0)
        assert schemes(server) == ["light"]
        lines = app.stderr().splitlines()
        assert len(lines) == 1 and lines[0].startswith(COLOR_SCHEME_UNAVAILABLE), lines


def test_no_preference_at_start_keeps_the_start_up_look_until_a_change():
    with settings_portal(read_one="dbus.UInt32(0)") as portal, PageServer(body=SCHEME_PAGE) as server, \
            App("color-scheme", server=server) as app:
        wait_until(lambda: portal.calls("ReadOne"), what="the first read")
        wait_scheme(app, server, "light")
        change(portal, dbus.UInt32(1, variant_level=1))
        wait_scheme(app, server, "dark")


def test_a_desktop_with_only_the_older_read_is_understood():
    with settings_portal(read="dbus.UInt32(1, variant_level=2)") as portal, \
            PageServer(body=SCHEME_PAGE) as server, App("color-scheme", server=server) as app:
        wait_scheme(app, server, "dark")
        assert [list(map(str, call)) for call in portal.calls("Read")] == [[APPEARANCE, "color-scheme"]]
        assert app.stderr() == ""


def test_without_a_portal_one_line_is_written_and_the_windows_keep_their_look():
    with PageServer(body=SCHEME_PAGE) as server, App("color-scheme", server=server) as app:
        wait_until(lambda: app.stderr(), what="the message")
        wait_scheme(app, server, "light")
        lines = app.stderr().splitlines()
        assert len(lines) == 1 and lines[0].startswith(COLOR_SCHEME_UNAVAILABLE), lines
        assert app.running()


def test_with_dark_mode_no_listener_asks_the_portal():
    with settings_portal(read_one="dbus.UInt32(2)") as portal, PageServer(body=SCHEME_PAGE) as server, \
            App("dark-mode", server=server) as app:
        wait_scheme(app, server, "dark")
        sleep_past(1.0)  # a listener would have asked at set-up, before the window showed
        assert portal.calls("ReadOne") == [] and portal.calls("Read") == []
        assert app.stderr() == ""


# The page marks its own theme: dark by a class on the root element, then, once it sees
# the windows dark, light by a data-theme attribute instead.
THEMED_PAGE = """<html><head><title>Chat</title></head><body>chat<script>
const root = document.documentElement;
const query = matchMedia('(prefers-color-scheme: dark)');
query.addEventListener('change', () => {
  fetch('/scheme/' + (query.matches ? 'dark' : 'light'));
  if (query.matches) { root.classList.remove('dark'); root.setAttribute('data-theme', 'light'); }
});
setTimeout(() => root.classList.add('dark'), 800);
</script></body></html>"""


def test_the_pages_own_theme_marks_switch_the_windows():
    with PageServer(body=THEMED_PAGE) as server, App("color-scheme", server=server) as app:
        app.visible_window()
        wait_until(lambda: schemes(server) == ["dark", "light"], what="the page's marks to turn the windows dark, then light")
        wait_until(lambda: variant(app) != '"dark"', what="the window to be light")


def test_a_mark_in_one_page_turns_every_window_dark():
    page = """<html><head><title>Chat</title></head><body>chat<script>
    setTimeout(() => document.documentElement.classList.add('dark'), 800);
    </script></body></html>"""
    with PageServer(body=page) as server, App("tray-multi-window", server=server) as first:
        first.visible_window()
        with App("tray-multi-window", server=server) as second:
            assert second.wait_exit() == 0
        windows = wait_until(lambda: len(windows_named("corvanta", visible_only=True)) == 2 and
                             windows_named("corvanta", visible_only=True), what="a second window")
        wait_until(lambda: all(window_property(w, "_GTK_THEME_VARIANT") == '"dark"' for w in windows),
                   what="every window to be dark")
