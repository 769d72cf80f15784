#!/usr/bin/env python3
"""Draws the text-input gallery page's box background,
samples/gallery/res/textinput-box.png: a 32 x 32 rounded rectangle (radius
8) with a light face and a two-pixel blue rim, made to be stretched as a
nine-slice with 10-pixel borders.

Run once by hand when the art changes; the result is committed.
Standard library only; the PNG writer is the demo art script's."""
import importlib.util
import os
import sys

SIZE, RADIUS, RIM = 32, 8.0, 2.0
FACE = (246, 248, 252, 255)
EDGE = (70, 120, 200, 255)


def load_demo_art():
    """The demo art script, for its PNG writer."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-demo-art.py")
    found = importlib.util.spec_from_file_location("make_demo_art", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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
    load_demo_art().write_png(os.path.join(root, "textinput-box.png"), SIZE, SIZE, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
