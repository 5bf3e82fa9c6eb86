"""The Debian package as the suite made it (ctest's `package.build`, cpack from this build, as
`make package` does) and its files unpacked into a temporary root, as dpkg lays them out."""
import glob
import json
import os
import subprocess

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from olto_harness import BUILD_DIR  # noqa: E402

PACKAGE_DIR = os.path.join(BUILD_DIR, "tests", "package")
PROGRAM = "olto-corvanta"


def package_path():
    [deb] = glob.glob(os.path.join(PACKAGE_DIR, PROGRAM + "_*.deb"))
    return deb


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    """The root that `dpkg-deb -x` made of the package."""
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", package_path(), str(root)], check=True)
    return str(root)


def installed(root, path):
    return os.path.join(root, path.lstrip("/"))


def the_desktop_entry(root):
    [entry] = glob.glob(installed(root, "/usr/share/applications/*.desktop"))
    return entry


def packaged_configuration():
    """The configuration the packaged program embeds."""
    with open(os.path.join(os.environ["OLTO_SOURCE_DIR"], "assets", "olto.json")) as f:
        return json.load(f)


def image_argb(path):
    """An image's size and its pixels in the tray protocol's form, ARGB row after row."""
    image = GdkPixbuf.Pixbuf.new_from_file(path)
    width, height, stride, channels = image.get_width(), image.get_height(), image.get_rowstride(), image.get_n_channels()
    assert image.get_has_alpha() and channels == 4
    pixels = image.get_pixels()
    argb = bytearray()
    for y in range(height):
        row = pixels[y * stride:y * stride + width * 4]
        for x in range(0, width * 4, 4):
            r, g, b, a = row[x:x + 4]
            argb += bytes((a, r, g, b))
    return width, height, bytes(argb)
