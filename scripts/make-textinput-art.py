#!/usr/bin/env python3
"""Draws the text-input gallery page's box background,
samples/gallery/res/textinput-box.png: a 32 x 32 rounded rectangle (radius
8) with a light face and a two-pixel blue rim, made to be stretched as a
nine-slice with 10-pixel borders.

Run once by hand when the art changes; the result is committed.
Standard library only."""
import os
import struct
import sys
import zlib

SIZE, RADIUS, RIM = 32, 8.0, 2.0
FACE = (246, 248, 252, 255)
EDGE = (70, 120, 200, 255)


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def distance_outside(u, v, inset):
    """Signed distance of (u, v) from the rounded rectangle inset by `inset`
    (negative inside)."""
    lo, hi = RADIUS, SIZE - RADIUS
    r = RADIUS - inset
    dx = max(lo - u, 0.0, u - hi)
    dy = max(lo - v, 0.0, v - hi)
    if dx > 0 and dy > 0:
        return (dx * dx + dy * dy) ** 0.5 - r
    return max(dx, dy) - r


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "gallery", "res")
    os.makedirs(root, exist_ok=True)
    pixels = bytearray(SIZE * SIZE * 4)
    for y in range(SIZE):
        for x in range(SIZE):
            outer = inner = 0
            for i in range(4):
                for j in range(4):
                    u, v = x + (i + 0.5) / 4, y + (j + 0.5) / 4
                    outer += distance_outside(u, v, 0.0) <= 0
                    inner += distance_outside(u, v, RIM) <= 0
            if outer == 0:
                continue
            face = inner / outer
            color = [round(FACE[c] * face + EDGE[c] * (1 - face)) for c in range(3)]
            k = (y * SIZE + x) * 4
            pixels[k:k + 4] = bytes(color + [round(255 * outer / 16)])
    write_png(os.path.join(root, "textinput-box.png"), SIZE, SIZE, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
