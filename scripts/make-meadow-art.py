#!/usr/bin/env python3
"""Draws the meadow game's art and sounds into samples/meadow/res/: the
tileset meadow.png and the map meadow.tmx (a "ground" layer of sky, hills
and grass stored as zlib-compressed base64, a "decor" layer of flowers,
bushes and a fence stored as CSV, and an object group with the basket's
start), the sprites (basket, flower, rock, petal), the widget parts (button,
panel, check box, slider), the title scene title.ccbi (through
make-ccbi.py and scripts/scenes/meadow-title.json), and synthesised sounds:
sfx/catch.wav, sfx/bump.wav and the music loop music/meadow.wav.

Run once by hand when the art changes; the results are committed.
Standard library only; shares the canvas and the shapes of the demo's and
the gallery's art."""
import importlib.util
import math
import os
import random
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, file):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


demo_art = load("demo_art", "make-demo-art.py")
gallery_art = load("gallery_art", "make-gallery-art.py")
Canvas, ellipse, star = demo_art.Canvas, demo_art.ellipse, demo_art.star
image, framed, rounded, shade, save = (gallery_art.image, gallery_art.framed, gallery_art.rounded,
                                       gallery_art.shade, gallery_art.save)

TILE = 32
COLUMNS, ROWS = 30, 20
SKY, SKY_LOW, HILL, GRASS, GRASS_DARK, FLOWER, BUSH, FENCE = range(1, 9)


def flower(cx, cy, petal, colour, centre):
    """Five petals round a centre."""
    layers = []
    for k in range(5):
        a = -math.pi / 2 + k * 2 * math.pi / 5
        layers.append((ellipse(cx + petal * 0.9 * math.cos(a), cy + petal * 0.9 * math.sin(a), petal * 0.62,
                               petal * 0.62), colour))
    layers.append((ellipse(cx, cy, petal * 0.5, petal * 0.5), centre))
    return layers


def draw_tileset(out):
    """Eight tiles in a 4 x 2 sheet, in gid order."""
    canvas = Canvas(4 * TILE, 2 * TILE)
    sky, sky_low = (150, 205, 245, 255), (185, 225, 250, 255)
    grass, grass_dark = (95, 175, 70, 255), (80, 155, 60, 255)

    def tile(gid, layers):
        x0, y0 = ((gid - 1) % 4) * TILE, ((gid - 1) // 4) * TILE
        for inside, colour in layers:
            canvas.shape(x0, y0, TILE, TILE, inside, colour)

    full = lambda u, v: True
    tile(SKY, [(full, sky)])
    tile(SKY_LOW, [(full, sky_low)])
    tile(HILL, [(full, sky_low), (lambda u, v: v > 14 + 6 * math.sin(u / TILE * math.pi), (70, 140, 60, 255))])
    tile(GRASS, [(full, grass), (lambda u, v: (u * 7 + v * 3) % 23 < 1.5, (120, 200, 90, 255))])
    tile(GRASS_DARK, [(full, grass_dark), (lambda u, v: (u * 5 + v * 11) % 19 < 1.5, (100, 180, 80, 255))])
    tile(FLOWER, flower(16, 16, 7, (250, 245, 250, 255), (245, 200, 40, 255)))
    tile(BUSH, [(ellipse(10, 20, 9, 9), (40, 110, 45, 255)), (ellipse(22, 19, 10, 10), (45, 125, 50, 255)),
                (ellipse(16, 12, 9, 8), (55, 140, 55, 255))])
    tile(FENCE, [(lambda u, v: 4 <= v <= 8 or 18 <= v <= 22, (160, 110, 60, 255)),
                 (lambda u, v: 12 <= u <= 19 and v >= 1, (185, 130, 75, 255))])
    save(out, "meadow.png", canvas)


def scatter(column, row):
    """A fixed pseudo-random number for a cell."""
    return ((column * 73856093) ^ (row * 19349663)) % 1000003


def meadow_layers():
    """Rows from the top: four of sky, a paler one, the hills, then grass in
    a checker of two greens; decor: a fence along the hills, and flowers and
    bushes in fixed places."""
    ground, decor = [], []
    for row in range(ROWS):
        for column in range(COLUMNS):
            if row < 4:
                gid = SKY
            elif row == 4:
                gid = SKY_LOW
            elif row == 5:
                gid = HILL
            else:
                gid = GRASS if (row + column) % 2 else GRASS_DARK
            ground.append(gid)
            if row == 6:
                decor.append(FENCE)
            elif row >= 7 and scatter(column, row) % 13 == 0:
                decor.append(FLOWER)
            elif row >= 7 and scatter(column, row) % 29 == 1:
                decor.append(BUSH)
            else:
                decor.append(0)
    return ground, decor


def write_map(out):
    ground, decor = meadow_layers()
    demo_art.write_map(os.path.join(out, "meadow.tmx"), "The meadow: drawn by scripts/make-meadow-art.py.",
                       ("meadow", TILE, 4, 2), (COLUMNS, ROWS, ground, decor),
                       ("places", "basket", 15 * TILE - 48, 17 * TILE, 96, 48))


def draw_sprites(out):
    brown, dark = (150, 95, 45, 255), (105, 62, 30, 255)
    weave = lambda u, v: (int(u) // 8 + int(v) // 8) % 2 == 0
    image(out, "basket.png", 96, 48, [
        (rounded(0, 4, 96, 48, 10), dark),
        (rounded(4, 8, 92, 44, 8), brown),
        (lambda u, v: 8 <= v <= 40 and 8 <= u <= 88 and weave(u, v), (175, 115, 60, 255)),
        (rounded(0, 0, 96, 10, 5), dark)])
    image(out, "flower.png", 40, 40, flower(20, 20, 11, (240, 110, 170, 255), (250, 215, 50, 255)))
    triangle = lambda u, v: 66 <= u <= 96 and abs(v - 32) <= (96 - u) * 0.55
    for name, fill in (("play.png", (230, 90, 150, 255)), ("play_pressed.png", (170, 60, 110, 255))):
        image(out, name, 160, 64, framed(160, 64, 18, fill) + [(triangle, (255, 255, 255, 255))])
    image(out, "rock.png", 48, 48, [(ellipse(24, 24, 23, 23), (80, 80, 90, 255)),
                                    (ellipse(24, 24, 20, 20), (125, 125, 135, 255)),
                                    (ellipse(17, 16, 7, 5), (165, 165, 175, 255))])
    image(out, "petal.png", 16, 16, [(ellipse(8, 8, 7.5, 7.5), (255, 255, 255, 120)),
                                     (ellipse(8, 8, 5, 5), (255, 255, 255, 255))])
    image(out, "heart.png", 24, 24, [(ellipse(8, 9, 6, 6), (230, 50, 60, 255)), (ellipse(16, 9, 6, 6), (230, 50, 60, 255)),
                                     (lambda u, v: v >= 9 and abs(u - 12) <= 21 - v, (230, 50, 60, 255))])

    # Widget parts: nine-slice buttons (insets of 16), a panel, a check box
    # and a slider.
    green, white = (60, 160, 70, 255), (255, 255, 255, 255)
    image(out, "button.png", 48, 48, framed(48, 48, 12, green))
    image(out, "button_pressed.png", 48, 48, framed(48, 48, 12, shade(green, 0.6), (255, 230, 120, 255)))
    image(out, "panel.png", 48, 48, framed(48, 48, 14, (245, 235, 205, 255), (120, 80, 40, 255), 5)[:2])
    box = lambda fill: [(rounded(0, 0, 32, 32, 6), (90, 70, 50, 255)), (rounded(3, 3, 29, 29, 4), fill)]
    image(out, "check_box.png", 32, 32, box(white))
    image(out, "check_box_pressed.png", 32, 32, box((255, 235, 190, 255)))
    image(out, "check_mark.png", 32, 32, flower(16, 16, 8, (240, 110, 170, 255), (250, 215, 50, 255)))
    image(out, "slider_bar.png", 64, 14, [(rounded(0, 0, 64, 14, 7), (110, 90, 70, 255))])
    image(out, "slider_progress.png", 64, 14, [(rounded(0, 0, 64, 14, 7), (240, 110, 170, 255))])
    image(out, "slider_ball.png", 28, 28, [(ellipse(14, 14, 13.5, 13.5), (90, 70, 50, 255)),
                                           (ellipse(14, 14, 11, 11), white)])


def write_wav(path, rate, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


def envelope(i, n, attack=0.01):
    t = i / n
    return min(1.0, t / attack) * (1 - t) ** 2


def make_sounds(out):
    rate = 22050
    # A rising two-note chirp for a caught flower.
    n = int(rate * 0.18)
    catch = []
    for i in range(n):
        f = 880 if i < n / 2 else 1320
        catch.append(0.5 * envelope(i, n) * math.sin(2 * math.pi * f * i / rate))
    write_wav(os.path.join(out, "sfx", "catch.wav"), rate, catch)
    # A low thump with some noise for a rock.
    n = int(rate * 0.25)
    noise = random.Random(7)
    bump = [0.7 * envelope(i, n, 0.005) * (math.sin(2 * math.pi * (90 - 40 * i / n) * i / rate)
                                           + 0.3 * (noise.random() * 2 - 1)) for i in range(n)]
    write_wav(os.path.join(out, "sfx", "bump.wav"), rate, bump)
    # The music: eight bars of a pentatonic tune over a soft bass, 6 s.
    rate = 16000
    beat = 0.375
    tune = [0, 2, 4, 7, 4, 2, 0, -3, 0, 4, 7, 9, 7, 4, 2, 0]
    bass = [-12, -12, -15, -17]
    total = int(rate * beat * len(tune))
    music = [0.0] * total
    for k, step in enumerate(tune):
        start, length = int(k * beat * rate), int(beat * rate)
        f = 523.25 * 2 ** (step / 12)
        for i in range(length):
            music[start + i] += 0.28 * envelope(i, length) * math.sin(2 * math.pi * f * i / rate)
    for k, step in enumerate(bass):
        start, length = int(k * 4 * beat * rate), int(4 * beat * rate)
        f = 523.25 * 2 ** (step / 12) / 2
        for i in range(length):
            music[start + i] += 0.18 * math.sin(math.pi * i / length) * math.sin(2 * math.pi * f * i / rate)
    write_wav(os.path.join(out, "music", "meadow.wav"), rate, music)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "samples", "meadow", "res")
    os.makedirs(out, exist_ok=True)
    draw_tileset(out)
    write_map(out)
    draw_sprites(out)
    make_sounds(out)
    subprocess.run([sys.executable, os.path.join(HERE, "make-ccbi.py"), "--scene",
                    os.path.join(HERE, "scenes", "meadow-title.json"), os.path.join(out, "title.ccbi")], check=True)


if __name__ == "__main__":
    main()
