#!/usr/bin/env python3
"""Writes the screen UI's icons (content/ui/*.png): the NOS bolt, the store's padlock, the coin
and the prize box's gift.

Each icon is drawn from a few shapes measured as signed distances, so its edges are smooth at the
sizes the HUD and panels show it. White icons take the colour of the image that shows them; the
coin and the gift carry their own colours. Pure Python, byte for byte the same each run.

    python3 tools/ui/make_icons.py
"""
import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OUT = ROOT / "content" / "ui"
SIZE = 128


def png(path, pixels):
    """An RGBA PNG of SIZE × SIZE; pixels[y][x] = (r, g, b, a), top row first."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


# ---- shapes: signed distance in pixels, negative inside --------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(cx, cy, hw, hh, radius=0.0):
    def d(x, y):
        qx, qy = abs(x - cx) - hw + radius, abs(y - cy) - hh + radius
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return d


def polygon(points):
    def d(x, y):
        inside = False
        best = 1e9
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
            ex, ey = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(x - ax - t * ex, y - ay - t * ey))
        return -best if inside else best
    return d


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def above(shape, y0):
    """What lies of a shape above the row y0 (y grows downwards)."""
    return lambda x, y: max(shape(x, y), y - y0)


def render(layers):
    """layers: (shape, (r, g, b, a)) back to front, each covering with a one-pixel soft edge."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            x, y = px + 0.5, py + 0.5
            r = g = b = a = 0.0
            for shape, (cr, cg, cb, ca) in layers:
                cover = max(0.0, min(1.0, 0.5 - shape(x, y))) * ca
                if cover <= 0:
                    continue
                out = cover + a * (1 - cover)
                r = (cr * cover + r * a * (1 - cover)) / out
                g = (cg * cover + g * a * (1 - cover)) / out
                b = (cb * cover + b * a * (1 - cover)) / out
                a = out
            row.append(tuple(int(round(v * 255)) for v in (r, g, b, a)))
        rows.append(row)
    return rows


WHITE = (1, 1, 1, 1)


def nos():
    bolt = polygon([(74, 8), (28, 72), (58, 72), (46, 120), (100, 50), (68, 50), (86, 8)])
    return render([(bolt, WHITE)])


def lock():
    shackle = above(ring(64, 54, 26, 14), 56)
    legs = lambda x, y: min(box(38, 62, 7, 10)(x, y), box(90, 62, 7, 10)(x, y))
    body = minus(box(64, 88, 44, 32, 10), lambda x, y: min(circle(64, 80, 9)(x, y), box(64, 96, 4, 12)(x, y)))
    return render([(shackle, WHITE), (legs, WHITE), (body, WHITE)])


def coin():
    gold, rim, shine = (1.0, 0.8, 0.12, 1), (0.85, 0.55, 0.05, 1), (1.0, 0.92, 0.5, 1)
    return render([(circle(64, 64, 60), rim), (circle(64, 64, 50), gold), (ring(64, 64, 38, 6), rim),
                   (box(64, 64, 8, 22, 4), shine)])


def gift():
    red, dark, ribbon = (0.9, 0.22, 0.25, 1), (0.7, 0.12, 0.16, 1), (1.0, 0.83, 0.2, 1)
    bow = lambda x, y: min(circle(46, 26, 16)(x, y), circle(82, 26, 16)(x, y))
    return render([(minus(bow, lambda x, y: min(circle(46, 26, 7)(x, y), circle(82, 26, 7)(x, y))), ribbon),
                   (box(64, 84, 46, 38, 6), red), (box(64, 50, 54, 12, 5), dark),
                   (box(64, 82, 9, 44), ribbon), (box(64, 84, 46, 7), ribbon)])


def main():
    for name, draw in (("nos", nos), ("lock", lock), ("coin", coin), ("gift", gift)):
        png(OUT / f"{name}.png", draw())


if __name__ == "__main__":
    main()
