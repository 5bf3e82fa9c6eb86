"""The installed desktop entry and icon: where `cmake --install` puts them, and that the
desktop reads the entry as we mean it (name, command, icon, window class)."""
import os
import subprocess
import tempfile

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio  # noqa: E402

BUILD = os.environ["OLTO_BUILD_DIR"]


def install(prefix):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)


def test_install_places_the_entry_and_icon_where_desktops_look():
    with tempfile.TemporaryDirectory() as prefix:
        install(prefix)
        entry_path = os.path.join(prefix, "share/applications/olto-corvanta.desktop")
        icon_path = os.path.join(prefix, "share/icons/hicolor/256x256/apps/olto-corvanta.png")
        assert os.path.isfile(os.path.join(prefix, "bin/olto-corvanta"))

        # GIO, like launchers, refuses an entry whose command is not on the PATH.
        os.environ["PATH"] = os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"]
        entry = Gio.DesktopAppInfo.new_from_filename(entry_path)
        assert entry.get_name() == "corvanta"
        assert entry.get_commandline() == "olto-corvanta"
        assert entry.get_executable() == "olto-corvanta"
        assert entry.get_startup_wm_class() == "olto-corvanta"
        assert entry.get_string("Icon") == "olto-corvanta"
        assert entry.get_boolean("StartupNotify")
        assert not entry.get_boolean("Terminal")

        icon = GdkPixbuf.Pixbuf.new_from_file(icon_path)
        assert (icon.get_width(), icon.get_height()) == (256, 256)
        assert icon.get_has_alpha()
