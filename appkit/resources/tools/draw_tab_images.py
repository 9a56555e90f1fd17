#!/usr/bin/env python3
"""Draws the tab bar's pictures into ../images at twice their size in points (the kit's pictures are double
density). Plain Python, no imaging library: a canvas of RGBA floats written as PNG. Run it again after a change."""

import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
SCALE = 2


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w * SCALE, h * SCALE
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * self.w for _ in range(self.h)]

    def blend(self, x, y, rgba):
        if 0 <= x < self.w and 0 <= y < self.h:
            r, g, b, a = rgba
            dr, dg, db, da = self.px[y][x]
            oa = a + da * (1 - a)
            if oa <= 0:
                self.px[y][x] = (0, 0, 0, 0)
                return
            self.px[y][x] = ((r * a + dr * da * (1 - a)) / oa, (g * a + dg * da * (1 - a)) / oa,
                             (b * a + db * da * (1 - a)) / oa, oa)

    def rect(self, x, y, w, h, rgba):
        for yy in range(int(y * SCALE), int((y + h) * SCALE)):
            for xx in range(int(x * SCALE), int((x + w) * SCALE)):
                self.blend(xx, yy, rgba)

    def vgradient(self, x, y, w, h, top, bottom):
        y0, y1 = int(y * SCALE), int((y + h) * SCALE)
        for yy in range(y0, y1):
            t = (yy - y0) / max(1, y1 - y0 - 1)
            c = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
            for xx in range(int(x * SCALE), int((x + w) * SCALE)):
                self.blend(xx, yy, c)

    def line(self, x0, y0, x1, y1, width, rgba):
        # Distance to the segment, antialiased over one pixel.
        x0, y0, x1, y1, width = x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE, width * SCALE
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1
        for yy in range(self.h):
            for xx in range(self.w):
                px, py = xx + 0.5, yy + 0.5
                t = max(0, min(1, ((px - x0) * dx + (py - y0) * dy) / length2))
                d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
                cover = max(0.0, min(1.0, width / 2 + 0.5 - d))
                if cover > 0:
                    self.blend(xx, yy, rgba[:3] + (rgba[3] * cover,))

    def disc(self, cx, cy, radius, rgba):
        for yy in range(self.h):
            for xx in range(self.w):
                d = math.hypot(xx + 0.5 - cx * SCALE, yy + 0.5 - cy * SCALE)
                cover = max(0.0, min(1.0, radius * SCALE + 0.5 - d))
                if cover > 0:
                    self.blend(xx, yy, rgba[:3] + (rgba[3] * cover,))

    def save(self, name):
        raw = b"".join(b"\0" + bytes(int(round(max(0, min(1, c)) * 255)) for p in row for c in p) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(png)


def grey(v, a=1.0):
    return (v, v, v, a)


HEIGHT = 24
CAP = 8


def cross(c, size, inset, rgba, width=1.5):
    c.line(inset, inset, size - inset, size - inset, width, rgba)
    c.line(size - inset, inset, inset, size - inset, width, rgba)


def chevrons(c, w, h, rgba):
    for x in (w * 0.2, w * 0.5):
        c.line(x, h * 0.2, x + w * 0.25, h * 0.5, 1.4, rgba)
        c.line(x + w * 0.25, h * 0.5, x, h * 0.8, 1.4, rgba)


def flat():
    c = Canvas(12, 12)
    chevrons(c, 12, 12, grey(0.0, 0.85))
    c.save("MVTabBar_Flat_OverflowThinTemplate")


def textured():
    for window, top, bottom, edge in (("AW", 0.93, 0.80, 0.45), ("IW", 0.96, 0.91, 0.66)):
        prefix = "MVTabBar_Textured_%s_" % window
        # The selected tab: a raised face with its edges in the caps.
        left = Canvas(CAP, HEIGHT)
        left.vgradient(2, 0, CAP - 2, HEIGHT, grey(top), grey(bottom))
        left.rect(1, 0, 1, HEIGHT, grey(edge))
        left.save(prefix + "activeTabLeftCap")
        right = Canvas(CAP, HEIGHT)
        right.vgradient(0, 0, CAP - 2, HEIGHT, grey(top), grey(bottom))
        right.rect(CAP - 2, 0, 1, HEIGHT, grey(edge))
        right.save(prefix + "activeTabRightCap")
        fill = Canvas(4, HEIGHT)
        fill.vgradient(0, 0, 4, HEIGHT, grey(top), grey(bottom))
        fill.save(prefix + "activeTabFill")
        # Other tabs show the bar's fill and a separator in the caps.
        back_top, back_bottom = top - 0.12, bottom - 0.10
        fill = Canvas(4, HEIGHT)
        fill.vgradient(0, 0, 4, HEIGHT, grey(back_top), grey(back_bottom))
        fill.rect(0, HEIGHT - 1, 4, 1, grey(edge))
        fill.save(prefix + "inactiveTabFill")
        for name, x in (("inactiveTabLeftCap", 5), ("inactiveTabRightCap", CAP - 6)):
            sep = Canvas(CAP, HEIGHT)
            sep.rect(x, 4, 1, HEIGHT - 8, grey(edge, 0.8))
            sep.save(prefix + name)
    # The pulled tab and the buttons look the same in every window.
    prefix = "MVTabBar_Textured_"
    left = Canvas(CAP, HEIGHT)
    left.vgradient(0, 0, CAP, HEIGHT, grey(0.95), grey(0.82))
    left.rect(0, 0, 1, HEIGHT, grey(0.4))
    left.save(prefix + "pulledTabLeftCap")
    right = Canvas(CAP, HEIGHT)
    right.vgradient(0, 0, CAP, HEIGHT, grey(0.95), grey(0.82))
    right.rect(CAP - 1, 0, 1, HEIGHT, grey(0.4))
    right.save(prefix + "pulledTabRightCap")
    fill = Canvas(4, HEIGHT)
    fill.vgradient(0, 0, 4, HEIGHT, grey(0.95), grey(0.82))
    fill.save(prefix + "pulledTabFill")
    for name, disc, ink in (("activeTabClose", None, grey(0.2, 0.7)), ("activeTabCloseRollover", grey(0.45, 0.8), grey(1.0)),
                            ("activeTabClosePressed", grey(0.25, 0.9), grey(1.0))):
        c = Canvas(13, 13)
        if disc:
            c.disc(6.5, 6.5, 6.5, disc)
        cross(c, 13, 4, ink)
        c.save(prefix + name)
    for name, ink in (("addTabButtonIcon", grey(0.25, 0.85)), ("addTabButtonIconRollover", grey(0.1, 0.95)),
                      ("addTabButtonIconPressed", grey(0.0, 1.0))):
        c = Canvas(12, 12)
        c.line(6, 1.5, 6, 10.5, 1.6, ink)
        c.line(1.5, 6, 10.5, 6, 1.6, ink)
        c.save(prefix + name)
    for name, level in (("addTabButtonBackgroundRollover", 0.0), ("addTabButtonBackgroundRolloverPressed", 0.0)):
        c = Canvas(20, 18)
        c.rect(1, 1, 18, 16, grey(level, 0.12 if name.endswith("Rollover") else 0.25))
        c.save(prefix + name)
    for name, ink in (("overflowIcon", grey(0.2, 0.85)), ("overflowIconPressed", grey(0.0, 1.0))):
        c = Canvas(14, 12)
        chevrons(c, 14, 12, ink)
        c.save(prefix + name)


if __name__ == "__main__":
    flat()
    textured()
