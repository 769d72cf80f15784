#!/usr/bin/env python3
"""Writes bunny.png (32x32 RGBA, an antialiased round shape with soft alpha)
into the folder given. Standard library only."""
import importlib.util
import os
import sys

W = H = 32


# The PNG writer of the demo's art script.
_spec = importlib.util.spec_from_file_location(
    "demo_art", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "make-demo-art.py"))
demo_art = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_art)


pixels = bytearray(W * H * 4)
for y in range(H):
    for x in range(W):
        # A body and two ears, each an ellipse, 4x4 supersampled.
        hits = 0
        for i in range(4):
            for j in range(4):
                u, v = x + (i + 0.5) / 4, y + (j + 0.5) / 4
                body = ((u - 16) / 11) ** 2 + ((v - 21) / 10) ** 2 <= 1
                ear1 = ((u - 11) / 3) ** 2 + ((v - 8) / 7) ** 2 <= 1
                ear2 = ((u - 21) / 3) ** 2 + ((v - 8) / 7) ** 2 <= 1
                hits += body or ear1 or ear2
        k = (y * W + x) * 4
        pixels[k:k + 4] = bytes((235, 225, 240, round(255 * hits / 16)))
demo_art.write_png(sys.argv[1] + "/bunny.png", W, H, pixels)
