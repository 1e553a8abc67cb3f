#!/usr/bin/env python3
"""Draws the album editor's button bitmaps, its icon and its rotate cursor.

Usage: make_ui_bitmaps.py OUTPUT_FOLDER
       make_ui_bitmaps.py --desktop-icons OUTPUT_FOLDER

The second form draws the desktop icons: the window icon's design at 48, 128
and 256 pixels (48.png, ...) and as a vector drawing (scalable.svg).

The shapes are described by signed distance functions and rendered with
anti-aliased edges. Button bitmaps are Windows BMP files whose unpainted
pixels are magenta (255, 0, 255), the key colour the buttons leave out; edge
pixels are blended against the button face so that no pink fringe remains.
The icon and the cursor are PNG files with an alpha channel.
"""
import math
import os
import struct
import sys
import zlib

MAGENTA = (255, 0, 255)
BUTTON_FACE = (239, 239, 239)
OUTLINE = (40, 44, 52)


# --- shapes: each returns the signed distance in pixels (negative inside) ---

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_rect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0), max(dy, 0))
        return outside + min(max(dx, dy), 0) - r
    return sdf


def segment(ax, ay, bx, by, half_width):
    def sdf(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - half_width
    return sdf


def polygon(points):
    def sdf(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            vx, vy, px, py = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
            d = min(d, math.hypot(px - vx * t, py - vy * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


# --- canvas -----------------------------------------------------------------

class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]

    def fill(self, shape, colour, shade=None):
        """Paints the shape; `shade(x, y)` may vary the colour (a gradient)."""
        for y in range(self.height):
            for x in range(self.width):
                d = shape(x + 0.5, y + 0.5)
                coverage = max(0.0, min(1.0, 0.5 - d))
                if coverage <= 0:
                    continue
                c = shade(x + 0.5, y + 0.5) if shade else colour
                r, g, b, a = self.pixels[y][x]
                out_a = coverage + a * (1 - coverage)
                mix = lambda new, old: (new * coverage + old * a * (1 - coverage)) / out_a
                self.pixels[y][x] = (mix(c[0], r), mix(c[1], g), mix(c[2], b), out_a)

    def outlined(self, shape, colour, width=1.0, outline=OUTLINE, shade=None):
        self.fill(shape, outline)
        self.fill(grow(shape, -width), colour, shade)

    def keyed_rows(self):
        """Rows of RGB bytes: see-through pixels magenta, edges blended on the face."""
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                r, g, b, a = self.pixels[y][x]
                if a < 0.3:
                    row.append(MAGENTA)
                    continue
                row.append(tuple(round(c * a + f * (1 - a)) for c, f in zip((r, g, b), BUTTON_FACE)))
            rows.append(row)
        return rows

    def rgba_rows(self):
        return [[(round(r), round(g), round(b), round(a * 255)) for r, g, b, a in row] for row in self.pixels]


def gradient(top, bottom, y0, y1):
    def shade(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return shade


# --- file writers -----------------------------------------------------------

def write_bmp24(path, rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_bmp8(path, rows):
    """A palette bitmap; the colours in use (at most 256) make the palette."""
    palette = sorted({c for row in rows for c in row})
    if len(palette) > 256:
        raise ValueError("too many colours for an 8-bit bitmap")
    index = {c: i for i, c in enumerate(palette)}
    height, width = len(rows), len(rows[0])
    stride = (width + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytes(index[c] for c in row)
        data += line + bytes(stride - len(line))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(4 * (256 - len(palette)))
    offset = 54 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + data)


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


# --- the pictures -----------------------------------------------------------

GREEN = ((110, 200, 90), (40, 140, 50))
RED = ((240, 100, 90), (185, 35, 35))
BLUE = ((110, 170, 240), (30, 95, 190))


def photo_card(c, x0, y0, x1, y1):
    """A small landscape photo: white border, sky, hill and sun."""
    c.outlined(rounded_rect(x0, y0, x1, y1, 1.0), (252, 252, 252))
    inner = rounded_rect(x0 + 2.5, y0 + 2.5, x1 - 2.5, y1 - 2.5)
    c.fill(inner, None, gradient((150, 200, 250), (200, 230, 255), y0 + 2, y1 - 2))
    c.fill(intersect(inner, circle(x0 + (x1 - x0) * 0.35, y1 + 3.0, (x1 - x0) * 0.55)), (90, 170, 70))
    c.fill(intersect(inner, circle(x1 - 5.5, y0 + 5.5, 1.8)), (250, 200, 40))


def add_bitmap():
    c = Canvas(24, 24)
    photo_card(c, 1.5, 2.5, 17.5, 15.5)
    plus = union(rounded_rect(13, 9, 17, 23, 0.8), rounded_rect(8, 14, 22, 18, 0.8))
    c.outlined(plus, None, shade=gradient(*GREEN, 9, 23))
    return c


def remove_bitmap():
    c = Canvas(24, 24)
    photo_card(c, 1.5, 2.5, 17.5, 15.5)
    cross = union(segment(10, 11, 20, 21, 2.2), segment(20, 11, 10, 21, 2.2))
    c.outlined(cross, None, shade=gradient(*RED, 10, 22))
    return c


def arrow_bitmap(up, size=24):
    c = Canvas(size, size)
    m = size / 2
    head = [(m, 3.0), (m + 8.5, 12.0), (m - 8.5, 12.0)]
    shaft = rounded_rect(m - 3.2, 10.5, m + 3.2, size - 3.0, 0.8)
    if not up:
        head = [(x, size - y) for x, y in head]
        shaft = rounded_rect(m - 3.2, 3.0, m + 3.2, size - 10.5, 0.8)
    c.outlined(union(polygon(head), shaft), None, shade=gradient(*BLUE, 3, size - 3))
    return c


def sort_bitmap():
    c = Canvas(26, 26)
    # Bars that grow from top to bottom, and an arrow pointing down.
    for i, width in enumerate((6, 10, 14)):
        top = 4 + i * 6.5
        c.outlined(rounded_rect(2.5, top, 2.5 + width, top + 4.5, 0.8), None,
                   shade=gradient((250, 250, 250), (205, 210, 220), top, top + 4.5))
    arrow = union(rounded_rect(19.2, 3, 22.8, 16, 0.6), polygon([(15.0, 14.5), (27.0 - 0.5, 14.5), (21.0, 23.5)]))
    c.outlined(arrow, None, shade=gradient(*BLUE, 3, 23.5))
    return c


def options_bitmap():
    c = Canvas(24, 24)
    cx = cy = 12.0
    teeth = [rounded_rect(-2.2, -11, 2.2, 11, 0.6) for _ in range(4)]

    def rotated(shape, angle):
        ca, sa = math.cos(angle), math.sin(angle)
        return lambda x, y: shape((x - cx) * ca + (y - cy) * sa, -(x - cx) * sa + (y - cy) * ca)

    gear = union(circle(cx, cy, 7.8), *[rotated(t, i * math.pi / 4) for i, t in enumerate(teeth)])
    gear = subtract(gear, circle(cx, cy, 3.0))
    c.outlined(gear, None, shade=gradient((185, 195, 210), (105, 115, 135), 1, 23))
    return c


def globe(c, cx, cy, r):
    c.outlined(circle(cx, cy, r), None, shade=gradient((120, 190, 250), (25, 90, 180), cy - r, cy + r))
    inside = circle(cx, cy, r - 1.2)
    land = union(circle(cx - 3.0, cy - 3.5, 3.6), circle(cx + 4.0, cy + 3.5, 3.2), circle(cx - 4.5, cy + 4.0, 1.8))
    c.fill(intersect(inside, land), (90, 175, 80))
    a, b = r * 0.45, r

    def meridian(x, y):
        return abs((math.hypot((x - cx) / a, (y - cy) / b) - 1) * a) - 0.45
    c.fill(intersect(inside, meridian), (235, 245, 255))
    c.fill(intersect(inside, rounded_rect(cx - r, cy - 0.45, cx + r, cy + 0.45)), (235, 245, 255))


def publish_bitmap():
    c = Canvas(24, 24)
    globe(c, 11.0, 12.5, 9.5)
    arrow = union(polygon([(18.5, 1.5), (23.5, 7.5), (20.8, 7.5), (20.8, 12.0), (16.2, 12.0), (16.2, 7.5),
                           (13.5, 7.5)]))
    c.outlined(arrow, None, shade=gradient(*GREEN, 1.5, 12))
    return c


def stop_bitmap():
    c = Canvas(26, 26)
    r, cx, cy = 11.5, 13.0, 13.0
    octagon = polygon([(cx + r * math.cos(math.pi / 8 + i * math.pi / 4), cy + r * math.sin(math.pi / 8 + i * math.pi / 4))
                       for i in range(8)])
    c.outlined(octagon, None, shade=gradient(*RED, 1.5, 24.5))
    c.fill(rounded_rect(6.5, 11.0, 19.5, 15.0, 0.8), (255, 255, 255))
    return c


def window_icon(size):
    c = Canvas(size, size)
    s = size / 32
    c.outlined(rounded_rect(7 * s, 3 * s, 30 * s, 22 * s, 1.5 * s), (225, 225, 230), width=max(1.0, s))
    x0, y0, x1, y1 = 2 * s, 8 * s, 25 * s, 27 * s
    c.outlined(rounded_rect(x0, y0, x1, y1, 1.5 * s), (252, 252, 252), width=max(1.0, s))
    inner = rounded_rect(x0 + 2.5 * s, y0 + 2.5 * s, x1 - 2.5 * s, y1 - 2.5 * s)
    c.fill(inner, None, gradient((120, 180, 245), (200, 230, 255), y0, y1))
    c.fill(intersect(inner, circle(x0 + 8 * s, y1 + 6 * s, 12 * s)), (80, 165, 70))
    c.fill(intersect(inner, circle(x1 - 6 * s, y0 + 6 * s, 2.4 * s)), (250, 200, 40))
    globe(c, 24.5 * s, 24.5 * s, 7.0 * s)
    return c


class ScaledCanvas(Canvas):
    """A canvas drawn in the 32-unit design space of the window icon."""

    def __init__(self, size, design_size=32):
        super().__init__(size, size)
        self.scale = size / design_size

    def fill(self, shape, colour, shade=None):
        s = self.scale
        scaled_shade = (lambda x, y: shade(x / s, y / s)) if shade else None
        super().fill(lambda x, y: shape(x / s, y / s) * s, colour, scaled_shade)


def desktop_icon(size):
    """The window icon's design, with every detail scaled to the size."""
    c = ScaledCanvas(size)
    line = max(0.5, 1.5 / c.scale)
    c.outlined(rounded_rect(7, 3, 30, 22, 1.5), (225, 225, 230), width=line)
    x0, y0, x1, y1 = 2, 8, 25, 27
    c.outlined(rounded_rect(x0, y0, x1, y1, 1.5), (252, 252, 252), width=line)
    inner = rounded_rect(x0 + 2.5, y0 + 2.5, x1 - 2.5, y1 - 2.5)
    c.fill(inner, None, gradient((120, 180, 245), (200, 230, 255), y0, y1))
    c.fill(intersect(inner, circle(x0 + 8, y1 + 6, 12)), (80, 165, 70))
    c.fill(intersect(inner, circle(x1 - 6, y0 + 6, 2.4)), (250, 200, 40))
    globe(c, 24.5, 24.5, 7.0)
    return c


# The same design as a vector drawing. Outlines lie inside their shapes, as
# Canvas.outlined draws them, so each stroke runs half its width inside.
DESKTOP_ICON_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="8" x2="0" y2="27">
      <stop offset="0" stop-color="rgb(120,180,245)"/><stop offset="1" stop-color="rgb(200,230,255)"/>
    </linearGradient>
    <linearGradient id="sea" gradientUnits="userSpaceOnUse" x1="0" y1="17.5" x2="0" y2="31.5">
      <stop offset="0" stop-color="rgb(120,190,250)"/><stop offset="1" stop-color="rgb(25,90,180)"/>
    </linearGradient>
    <clipPath id="picture"><rect x="4.5" y="10.5" width="18" height="14"/></clipPath>
    <clipPath id="earth"><circle cx="24.5" cy="24.5" r="5.8"/></clipPath>
  </defs>
  <rect x="7.25" y="3.25" width="22.5" height="18.5" rx="1.25" fill="rgb(225,225,230)" stroke="rgb(40,44,52)" stroke-width="0.5"/>
  <rect x="2.25" y="8.25" width="22.5" height="18.5" rx="1.25" fill="rgb(252,252,252)" stroke="rgb(40,44,52)" stroke-width="0.5"/>
  <g clip-path="url(#picture)">
    <rect x="4.5" y="10.5" width="18" height="14" fill="url(#sky)"/>
    <circle cx="10" cy="33" r="12" fill="rgb(80,165,70)"/>
    <circle cx="19" cy="14" r="2.4" fill="rgb(250,200,40)"/>
  </g>
  <circle cx="24.5" cy="24.5" r="6.5" fill="url(#sea)" stroke="rgb(40,44,52)" stroke-width="1"/>
  <g clip-path="url(#earth)">
    <circle cx="21.5" cy="21" r="3.6" fill="rgb(90,175,80)"/>
    <circle cx="28.5" cy="28" r="3.2" fill="rgb(90,175,80)"/>
    <circle cx="20" cy="28.5" r="1.8" fill="rgb(90,175,80)"/>
    <ellipse cx="24.5" cy="24.5" rx="3.15" ry="7" fill="none" stroke="rgb(235,245,255)" stroke-width="0.9"/>
    <rect x="17.5" y="24.05" width="14" height="0.9" fill="rgb(235,245,255)"/>
  </g>
</svg>
"""


def write_desktop_icons(out):
    os.makedirs(out, exist_ok=True)
    for size in (48, 128, 256):
        write_png(os.path.join(out, f"{size}.png"), desktop_icon(size).rgba_rows())
    with open(os.path.join(out, "scalable.svg"), "w", encoding="utf-8") as svg:
        svg.write(DESKTOP_ICON_SVG)


def rotate_cursor():
    c = Canvas(32, 32)
    cx = cy = 16.0
    r = 9.0
    # A ring open at the top right, ending in an arrow head: a clockwise turn.
    ring = subtract(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - 1.6,
                    polygon([(cx, cy), (cx + 16, cy - 16), (cx + 16, cy - 3)]))
    head_tip = (cx + r * math.cos(-0.45) + 0.5, cy + r * math.sin(-0.45) + 5.0)
    head = polygon([(head_tip[0], head_tip[1]), (head_tip[0] - 6.5, head_tip[1] - 4.5),
                    (head_tip[0] + 3.5, head_tip[1] - 7.5)])
    shape = union(ring, head)
    c.fill(grow(shape, 1.5), (255, 255, 255))
    c.fill(shape, (0, 0, 0))
    c.fill(segment(cx - 1.5, cy, cx + 1.5, cy, 0.6), (0, 0, 0))
    c.fill(segment(cx, cy - 1.5, cx, cy + 1.5, 0.6), (0, 0, 0))
    return c


def main():
    if sys.argv[1] == "--desktop-icons":
        write_desktop_icons(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp8(os.path.join(out, "bitmap133.bmp"), add_bitmap().keyed_rows())
    for number, canvas in ((129, remove_bitmap()), (137, options_bitmap()), (141, publish_bitmap()),
                           (152, arrow_bitmap(up=False)), (156, arrow_bitmap(up=True)),
                           (165, sort_bitmap()), (169, stop_bitmap())):
        write_bmp24(os.path.join(out, f"bitmap{number}.bmp"), canvas.keyed_rows())
    for size in (16, 32, 48):
        write_png(os.path.join(out, f"icon128-{size}.png"), window_icon(size).rgba_rows())
    write_png(os.path.join(out, "cursor104.png"), rotate_cursor().rgba_rows())


if __name__ == "__main__":
    main()
