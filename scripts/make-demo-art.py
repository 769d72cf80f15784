#!/usr/bin/env python3
"""Draws the demo's sprite sheet: samples/demo/res/sheet.png and its frame
list sheet.plist (frames hero_0..hero_3, star, block, spark); and the
garden's tile map: the tileset garden.png (eight 64-pixel tiles) and the map
garden.tmx over it (a ground layer, a decor layer with a sign flipped
left to right, and the hero's spawn point).

Run once by hand when the art changes; the results are committed.
Standard library only."""
import base64
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 256, 128


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 4)

    def blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        i = (y * self.width + x) * 4
        a = color[3] / 255.0 * min(coverage, 1.0)
        da = self.pixels[i + 3] / 255.0
        out_a = a + da * (1 - a)
        for c in range(3):
            src = color[c] / 255.0
            dst = self.pixels[i + c] / 255.0
            value = (src * a + dst * da * (1 - a)) / out_a if out_a > 0 else 0
            self.pixels[i + c] = int(round(value * 255))
        self.pixels[i + 3] = int(round(out_a * 255))

    def shape(self, x0, y0, w, h, inside, color):
        """Fills the points of the cell (x0, y0, w, h) where inside(u, v) holds,
        u and v in cell pixels, with 4x4 supersampling."""
        for y in range(h):
            for x in range(w):
                hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                self.blend(x0 + x, y0 + y, color, hits / 16.0)


def ellipse(cx, cy, rx, ry):
    return lambda u, v: ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1


def star(cx, cy, outer, inner):
    points = []
    for k in range(10):
        r = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))

    def inside(u, v):
        hit = False
        for i in range(len(points)):
            (x1, y1), (x2, y2) = points[i], points[i - 1]
            if (y1 > v) != (y2 > v) and u < (x2 - x1) * (v - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit
    return inside


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples", "demo", "res")
    canvas = Canvas(WIDTH, HEIGHT)
    frames = []
    # The hero: a green blob that squashes and stretches over four frames.
    for k in range(4):
        x0 = k * 64
        squash = [1.0, 0.9, 0.8, 0.9][k]
        ry = 26 * squash
        rx = 26 / math.sqrt(squash)
        cy = 62 - ry
        canvas.shape(x0, 0, 64, 64, ellipse(32, cy, rx, ry), (60, 200, 90, 255))
        canvas.shape(x0, 0, 64, 64, ellipse(32, cy - ry * 0.15, rx * 0.55, ry * 0.45), (120, 230, 140, 255))
        for ex in (24, 40):
            canvas.shape(x0, 0, 64, 64, ellipse(ex, cy - ry * 0.25, 4.5, 6 * squash), (255, 255, 255, 255))
            canvas.shape(x0, 0, 64, 64, ellipse(ex + 1, cy - ry * 0.2, 2.2, 3 * squash), (20, 30, 40, 255))
        frames.append(("hero_%d.png" % k, x0, 0, 64, 64))
    # A star, a block and a spark on the second row.
    canvas.shape(0, 64, 64, 64, star(32, 34, 30, 12), (250, 210, 40, 255))
    frames.append(("star.png", 0, 64, 64, 64))
    canvas.shape(64, 64, 64, 64, lambda u, v: 2 <= u <= 62 and 2 <= v <= 62, (120, 80, 40, 255))
    canvas.shape(64, 64, 64, 64, lambda u, v: 8 <= u <= 56 and 8 <= v <= 56, (170, 120, 60, 255))
    frames.append(("block.png", 64, 64, 64, 64))
    canvas.shape(128, 64, 32, 32, ellipse(16, 16, 14, 14), (255, 120, 200, 255))
    canvas.shape(128, 64, 32, 32, ellipse(16, 16, 7, 7), (255, 230, 250, 255))
    frames.append(("spark.png", 128, 64, 32, 32))

    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "sheet.png"), WIDTH, HEIGHT, canvas.pixels)
    entries = []
    for name, x, y, w, h in frames:
        entries.append(
            "\t\t<key>%s</key>\n\t\t<dict>\n"
            "\t\t\t<key>frame</key>\n\t\t\t<string>{{%d,%d},{%d,%d}}</string>\n"
            "\t\t\t<key>offset</key>\n\t\t\t<string>{0,0}</string>\n"
            "\t\t\t<key>rotated</key>\n\t\t\t<false/>\n"
            "\t\t\t<key>sourceColorRect</key>\n\t\t\t<string>{{0,0},{%d,%d}}</string>\n"
            "\t\t\t<key>sourceSize</key>\n\t\t\t<string>{%d,%d}</string>\n"
            "\t\t</dict>\n" % (name, x, y, w, h, w, h, w, h))
    plist = ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
             "\t<key>frames</key>\n\t<dict>\n" + "".join(entries) + "\t</dict>\n"
             "\t<key>metadata</key>\n\t<dict>\n"
             "\t\t<key>format</key>\n\t\t<integer>2</integer>\n"
             "\t\t<key>size</key>\n\t\t<string>{%d,%d}</string>\n"
             "\t\t<key>textureFileName</key>\n\t\t<string>sheet.png</string>\n"
             "\t</dict>\n</dict>\n</plist>\n" % (WIDTH, HEIGHT))
    with open(os.path.join(out, "sheet.plist"), "w") as f:
        f.write(plist)
    draw_garden(out)


TILE = 64
# Tile ids (GIDs; 0 is an empty cell) in the order the tileset holds them.
GRASS, DIRT, WATER, STONE, SIGN, BUSH, FLOWER, SKY = range(1, 9)
FLIPPED_X = 0x80000000


def draw_tileset(path):
    """Eight tiles, four to a row: the four ground tiles and the sky are
    opaque, the sign, the bush and the flower stand on transparency. Each
    tile's centre is one flat colour; the sign's board is red on its left
    half and yellow on its right, so a flipped sign shows."""
    canvas = Canvas(4 * TILE, 2 * TILE)
    every = lambda u, v: True

    def tile(gid, inside, color):
        x0, y0 = (gid - 1) % 4 * TILE, (gid - 1) // 4 * TILE
        canvas.shape(x0, y0, TILE, TILE, inside, color)

    tile(GRASS, every, (80, 170, 60, 255))
    tile(GRASS, lambda u, v: v < 8, (120, 200, 80, 255))
    tile(DIRT, every, (140, 95, 55, 255))
    for cx, cy in ((12, 10), (50, 18), (20, 52), (46, 48)):
        tile(DIRT, ellipse(cx, cy, 3, 2), (110, 72, 40, 255))
    tile(WATER, every, (50, 110, 200, 255))
    for top in (12, 46):
        tile(WATER, lambda u, v, top=top: top + 2 * math.sin(u / 6) <= v <= top + 3 + 2 * math.sin(u / 6),
             (110, 170, 235, 255))
    tile(STONE, every, (110, 110, 110, 255))
    tile(STONE, lambda u, v: 3 <= u <= 61 and 3 <= v <= 61, (150, 150, 150, 255))
    tile(SIGN, lambda u, v: 28 <= u <= 36 and 30 <= v <= 64, (110, 75, 40, 255))
    tile(SIGN, lambda u, v: 6 <= u < 32 and 10 <= v <= 34, (220, 50, 50, 255))
    tile(SIGN, lambda u, v: 32 <= u <= 58 and 10 <= v <= 34, (240, 210, 40, 255))
    tile(BUSH, ellipse(32, 40, 28, 24), (30, 110, 40, 255))
    tile(BUSH, ellipse(24, 32, 10, 8), (60, 150, 60, 255))
    tile(FLOWER, lambda u, v: 30 <= u <= 34 and v >= 32, (40, 140, 50, 255))
    for dx, dy in ((-12, 0), (12, 0), (0, -12), (0, 12)):
        tile(FLOWER, ellipse(32 + dx, 32 + dy, 10, 10), (255, 120, 200, 255))
    tile(FLOWER, ellipse(32, 32, 8, 8), (250, 220, 60, 255))
    tile(SKY, every, (150, 200, 250, 255))
    write_png(path, canvas.width, canvas.height, canvas.pixels)


def garden_layers():
    """The garden, 15 x 10 tiles, rows from the top: four rows of sky, a row
    of grass, then dirt with a stone path down column 7 and a pond on the
    right. The decor row stands on the grass; column 2 is left for the hero."""
    columns, rows = 15, 10
    ground = []
    for row in range(rows):
        for column in range(columns):
            if row < 4:
                gid = SKY
            elif row == 4:
                gid = GRASS
            elif column == 7:
                gid = STONE
            elif 9 <= column <= 12 and 6 <= row <= 8:
                gid = WATER
            else:
                gid = DIRT
            ground.append(gid)
    decor = [0] * (columns * rows)
    for column, gid in ((0, BUSH), (3, SIGN), (5, FLOWER), (8, BUSH), (11, SIGN | FLIPPED_X), (13, FLOWER)):
        decor[3 * columns + column] = gid
    return columns, rows, ground, decor


def write_map(path, comment, tileset, layers, place):
    """A map of orthogonal square tiles over one tileset image. `tileset` is
    (name, tile size, image columns, image rows); `layers` is (columns, rows,
    ground, decor): the ground layer is stored as zlib-compressed base64, the
    decor layer as CSV (one row of the map to a line); `place` is (group,
    object name, x, y, width, height), an object group of one object."""
    name, tile, image_columns, image_rows = tileset
    columns, rows, ground, decor = layers
    packed = base64.b64encode(zlib.compress(struct.pack("<%dI" % len(ground), *ground), 9)).decode("ascii")
    csv = ",\n".join(",".join(str(gid) for gid in decor[r * columns:(r + 1) * columns]) for r in range(rows))
    text = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!-- %s -->\n'
        '<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n'
        ' <tileset firstgid="1" name="%s" tilewidth="%d" tileheight="%d">\n'
        '  <image source="%s.png" width="%d" height="%d"/>\n'
        ' </tileset>\n'
        ' <layer name="ground" width="%d" height="%d">\n'
        '  <data encoding="base64" compression="zlib">%s</data>\n'
        ' </layer>\n'
        ' <layer name="decor" width="%d" height="%d">\n'
        '  <data encoding="csv">\n%s\n</data>\n'
        ' </layer>\n'
        ' <objectgroup name="%s">\n'
        '  <object name="%s" x="%d" y="%d" width="%d" height="%d"/>\n'
        ' </objectgroup>\n'
        '</map>\n' % ((comment, columns, rows, tile, tile, name, tile, tile, name, image_columns * tile,
                        image_rows * tile, columns, rows, packed, columns, rows, csv) + tuple(place)))
    with open(path, "w") as f:
        f.write(text)


def write_garden_map(path):
    write_map(path, "The demo's garden: drawn by scripts/make-demo-art.py.", ("garden", TILE, 4, 2),
              garden_layers(), ("spawns", "hero", 2 * TILE, 3 * TILE, TILE, TILE))


def draw_garden(out):
    draw_tileset(os.path.join(out, "garden.png"))
    write_garden_map(os.path.join(out, "garden.tmx"))


if __name__ == "__main__":
    main()
