#!/usr/bin/python3
"""Draws the application icon, assets/png/corvanta_512.png: a speech bubble on a rounded
teal square, 512x512, anti-aliased by 4x4 supersampling. It is the one source image of every
icon size the build makes and the tray image the package carries. Run it again after changing
it:
    /usr/bin/python3 scripts/make-icon.py assets/png/corvanta_512.png
"""
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

SIZE = 512
DESIGN = 256  # the coordinates below are in a 256x256 design space
SAMPLES = 4


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_tail(x, y):
    # The bubble's tail: a triangle below its lower left part.
    ax, ay, bx, by, cx, cy = 78, 168, 122, 168, 66, 206
    d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
    d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
    d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
    return (d1 < 0 and d2 < 0 and d3 < 0) or (d1 > 0 and d2 > 0 and d3 > 0)


def colour_at(x, y):
    """RGBA of one sample point, or None outside the icon."""
    if not inside_rounded_rect(x, y, 8, 8, 248, 248, 56):
        return None
    if inside_rounded_rect(x, y, 52, 64, 204, 176, 40) or inside_tail(x, y):
        for dot_x in (92, 128, 164):
            if (x - dot_x) ** 2 + (y - 120) ** 2 <= 13 ** 2:
                return (23, 107, 135, 255)
        return (250, 250, 247, 255)
    shade = y / DESIGN
    return (int(32 + 20 * shade), int(156 - 40 * shade), int(168 - 30 * shade), 255)


def render():
    pixels = bytearray(SIZE * SIZE * 4)
    step = 1.0 / SAMPLES
    scale = DESIGN / SIZE
    for py in range(SIZE):
        for px in range(SIZE):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) * step) * scale, (py + (sy + 0.5) * step) * scale)
                    if c:
                        for i in range(3):
                            total[i] += c[i] * c[3]
                        total[3] += c[3]
            at = (py * SIZE + px) * 4
            if total[3]:
                for i in range(3):
                    pixels[at + i] = round(total[i] / total[3])
                pixels[at + 3] = round(total[3] / (SAMPLES * SAMPLES))
    return pixels


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/png/corvanta_512.png"
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(
        GLib.Bytes.new(bytes(render())), GdkPixbuf.Colorspace.RGB, True, 8, SIZE, SIZE, SIZE * 4)
    pixbuf.savev(out, "png", ["compression"], ["9"])


if __name__ == "__main__":
    main()
