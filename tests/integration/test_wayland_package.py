"""The program unpacked from the Debian package on a Wayland-only session: the application id
by which the compositor matches its windows to a desktop entry names the packaged entry."""
import os
import re

from olto_harness import App, PageServer, wait_until
from package_files import installed, packaged_configuration, the_desktop_entry, unpacked  # noqa: F401


def test_the_wayland_app_id_is_the_packaged_desktop_entry(unpacked):
    desktop_id = os.path.basename(the_desktop_entry(unpacked))[:-len(".desktop")]
    with PageServer() as server, App(packaged_configuration(), server=server, env={"WAYLAND_DEBUG": "client"},
                                     executable=installed(unpacked, "/usr/bin/olto-corvanta")) as app:
        wait_until(lambda: re.search(r'xdg_toplevel@\d+\.set_title\("corvanta"\)', app.stderr()),
                   what="the main window on Wayland")
        app_ids = re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', app.stderr())
    assert app_ids and set(app_ids) == {desktop_id}
