#!/usr/bin/env python3
"""Writes bunny.png (32x32 RGBA, an antialiased round shape with soft alpha)
into the folder given. Standard library only."""
import struct
import sys
import zlib

W = H = 32


def write_png(path, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba[y * W * 4:(y + 1) * W * 4]) for y in range(H))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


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
write_png(sys.argv[1] + "/bunny.png", pixels)
