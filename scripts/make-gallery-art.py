#!/usr/bin/env python3
"""Draws the widget gallery's art into samples/gallery/res/: nine-slice
button and panel images, a check box, slider and loading bar parts, a
seven-segment digit strip for atlas text, a pixel bitmap font (font.png and
font.fnt), an icon, the extension controls' parts (slider, switch, stepper,
knob) and the colour picker's sheet under extensions/.

Run once by hand when the art changes; the results are committed.
Standard library only; shares the PNG writer and canvas of the demo's art."""
import colorsys
import importlib.util
import math
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "demo_art", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-demo-art.py"))
demo_art = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo_art)
Canvas, write_png, ellipse = demo_art.Canvas, demo_art.write_png, demo_art.ellipse


def rounded(x0, y0, x1, y1, r):
    """The rounded rectangle [x0, x1] x [y0, y1] with corners of radius r."""
    def inside(u, v):
        cx = min(max(u, x0 + r), x1 - r)
        cy = min(max(v, y0 + r), y1 - r)
        return x0 <= u <= x1 and y0 <= v <= y1 and (u - cx) ** 2 + (v - cy) ** 2 <= r * r
    return inside


def ring(cx, cy, inner, outer):
    return lambda u, v: inner * inner <= (u - cx) ** 2 + (v - cy) ** 2 <= outer * outer


def save(out, name, canvas):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_png(path, canvas.width, canvas.height, canvas.pixels)


def image(out, name, width, height, layers):
    """An image of `layers` (shape, colour) painted in order."""
    canvas = Canvas(width, height)
    for inside, color in layers:
        canvas.shape(0, 0, width, height, inside, color)
    save(out, name, canvas)


def shade(color, factor):
    return tuple(min(255, int(c * factor)) for c in color[:3]) + (color[3],)


def framed(width, height, radius, fill, border=(255, 255, 255, 255), thickness=3):
    """A rounded panel: a border and a fill inside it, with a lighter top half."""
    return [
        (rounded(0, 0, width, height, radius), border),
        (rounded(thickness, thickness, width - thickness, height - thickness, radius - thickness), fill),
        (rounded(thickness, thickness, width - thickness, height / 2, radius - thickness), shade(fill, 1.15)),
    ]


# Segments of a seven-segment digit: a top, b top right, c bottom right,
# d bottom, e bottom left, f top left, g middle.
SEGMENTS = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg",
    "5": "acdfg", "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def draw_digits(out):
    """Ten 24x36 cells, "0" to "9", cyan segments on transparency."""
    w, h, t = 24, 36, 4
    canvas = Canvas(w * 10, h)
    bars = {
        "a": (5, 2, 19, 2 + t), "d": (5, h - 2 - t, 19, h - 2), "g": (5, h / 2 - t / 2, 19, h / 2 + t / 2),
        "f": (2, 4, 2 + t, h / 2 - 1), "b": (w - 2 - t, 4, w - 2, h / 2 - 1),
        "e": (2, h / 2 + 1, 2 + t, h - 4), "c": (w - 2 - t, h / 2 + 1, w - 2, h - 4),
    }
    for k in range(10):
        for seg in SEGMENTS[str(k)]:
            x0, y0, x1, y1 = bars[seg]
            canvas.shape(k * w, 0, w, h, rounded(x0, y0, x1, y1, 1.5), (60, 230, 240, 255))
    save(out, "digits.png", canvas)


# A 5x7 pixel font: rows from the top, "#" lit.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": [".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "%": ["##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"],
}


def draw_font(out):
    """font.png: every glyph at three pixels a dot, gold from top to bottom,
    fourteen to a row; font.fnt describes them (lower case maps to upper)."""
    dot, cell_w, cell_h, per_row = 3, 18, 24, 14
    chars = sorted(GLYPHS)
    rows = (len(chars) + per_row - 1) // per_row
    width, height = 256, 128
    assert per_row * cell_w <= width and rows * cell_h <= height
    canvas = Canvas(width, height)
    entries = ['char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=%d page=0 chnl=15' % (6 * dot)]
    for index, ch in enumerate(chars):
        x0, y0 = (index % per_row) * cell_w, (index // per_row) * cell_h
        for r, line in enumerate(GLYPHS[ch]):
            color = (255, 230 - r * 14, 60, 255)
            for c, mark in enumerate(line):
                if mark == "#":
                    canvas.shape(x0 + 1 + c * dot, y0 + 1 + r * dot, dot, dot, lambda u, v: True, color)
        for code in {ord(ch), ord(ch.lower())}:
            entries.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=2 xadvance=%d page=0 chnl=15"
                           % (code, x0, y0, 5 * dot + 2, 7 * dot + 2, 6 * dot + 1))
    save(out, "font.png", canvas)
    text = ('info face="GalleryPixel" size=21 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 '
            'padding=0,0,0,0 spacing=1,1\n'
            "common lineHeight=28 base=23 scaleW=%d scaleH=%d pages=1 packed=0\n"
            'page id=0 file="font.png"\n'
            "chars count=%d\n" % (width, height, len(entries)) + "\n".join(entries) + "\n")
    with open(os.path.join(out, "font.fnt"), "w") as f:
        f.write(text)


def draw_colour_picker(out):
    """The colour picker's sheet: its panel, the hue ring (hue 0 at the left,
    going round counter-clockwise as the picker reads angles), the
    saturation-brightness disc (white, tinted by the picker; its overlay
    fades to white at the right and to black at the bottom), the disc's
    shadow and the marker."""
    width, height = 368, 296
    canvas = Canvas(width, height)
    frames = []

    def frame(name, x0, y0, w, h):
        frames.append((name, x0, y0, w, h))

    canvas.shape(0, 0, 196, 176, rounded(0, 0, 196, 176, 14), (70, 70, 80, 255))
    canvas.shape(0, 0, 196, 176, rounded(3, 3, 193, 173, 11), (40, 40, 48, 255))
    frame("menuColourPanelBackground.png", 0, 0, 196, 176)

    for y in range(160):
        for x in range(160):
            du, dv = x + 0.5 - 80, 80 - (y + 0.5)  # dv up, as the picker's space
            distance = math.hypot(du, dv)
            if 60 <= distance <= 79:
                hue = (math.degrees(math.atan2(dv, du)) + 180.0) % 360.0
                r, g, b = colorsys.hsv_to_rgb(hue / 360.0, 1, 1)
                edge = min(1.0, distance - 60, 79 - distance)
                canvas.blend(196 + x, y, (int(r * 255), int(g * 255), int(b * 255), 255), max(edge, 0.2))
    frame("huePickerBackground.png", 196, 0, 160, 160)

    canvas.shape(356, 0, 12, 12, ellipse(6, 6, 5.5, 5.5), (20, 20, 20, 255))
    canvas.shape(356, 0, 12, 12, ellipse(6, 6, 3.5, 3.5), (255, 255, 255, 255))
    frame("colourPicker.png", 356, 0, 12, 12)

    disc = ellipse(60, 60, 58, 58)
    canvas.shape(0, 176, 120, 120, disc, (255, 255, 255, 255))
    frame("colourPickerBackground.png", 0, 176, 120, 120)

    # White of alpha 1 - s under black of alpha 1 - v, as one colour: over
    # the tinted disc it gives the colour of hue, s and v.
    for y in range(120):
        for x in range(120):
            if not disc(x + 0.5, y + 0.5):
                continue
            s = 1 - min(max((x + 0.5 - 35) / 60.0, 0), 1)
            v = min(max((120 - (y + 0.5) - 35) / 60.0, 0), 1)
            white, black = 1 - s, 1 - v
            alpha = black + white * (1 - black)
            gray = white * (1 - black) / alpha if alpha > 0 else 0
            canvas.blend(120 + x, 176 + y, (int(gray * 255), int(gray * 255), int(gray * 255), int(alpha * 255)), 1)
    frame("colourPickerOverlay.png", 120, 176, 120, 120)

    canvas.shape(240, 176, 120, 120, ring(60, 60, 56, 60), (0, 0, 0, 140))
    frame("colourPickerShadow.png", 240, 176, 120, 120)

    save(out, "extensions/CCControlColourPickerSpriteSheet.png", canvas)
    entries = "".join(
        "\t\t<key>%s</key>\n\t\t<dict>\n"
        "\t\t\t<key>frame</key>\n\t\t\t<string>{{%d,%d},{%d,%d}}</string>\n"
        "\t\t\t<key>offset</key>\n\t\t\t<string>{0,0}</string>\n"
        "\t\t\t<key>rotated</key>\n\t\t\t<false/>\n"
        "\t\t\t<key>sourceSize</key>\n\t\t\t<string>{%d,%d}</string>\n"
        "\t\t</dict>\n" % (name, x, y, w, h, w, h) for name, x, y, w, h in frames)
    plist = ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
             "\t<key>frames</key>\n\t<dict>\n" + entries + "\t</dict>\n"
             "\t<key>metadata</key>\n\t<dict>\n"
             "\t\t<key>format</key>\n\t\t<integer>2</integer>\n"
             "\t\t<key>textureFileName</key>\n\t\t<string>CCControlColourPickerSpriteSheet.png</string>\n"
             "\t</dict>\n</dict>\n</plist>\n")
    with open(os.path.join(out, "extensions", "CCControlColourPickerSpriteSheet.plist"), "w") as f:
        f.write(plist)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples", "gallery", "res")
    os.makedirs(out, exist_ok=True)
    blue, white, grey = (40, 110, 220, 255), (255, 255, 255, 255), (150, 150, 160, 255)
    green, orange = (60, 190, 90, 255), (245, 150, 40, 255)

    # Nine-slice buttons (48x48, insets of 16) and a panel.
    image(out, "button.png", 48, 48, framed(48, 48, 12, blue))
    image(out, "button_pressed.png", 48, 48, framed(48, 48, 12, shade(blue, 0.6), (255, 230, 120, 255)))
    image(out, "button_disabled.png", 48, 48, framed(48, 48, 12, grey, (200, 200, 200, 255)))
    image(out, "panel.png", 48, 48, framed(48, 48, 14, (235, 225, 200, 255), (120, 80, 40, 255), 5))
    # A tile for image backgrounds: purple with lighter diagonal stripes.
    image(out, "tile.png", 32, 32, [(lambda u, v: True, (110, 60, 160, 255)),
                                    (lambda u, v: (u + v) % 16 < 6, (150, 100, 200, 255))])
    image(out, "icon.png", 32, 32, [(demo_art.star(16, 17, 15, 6), (250, 210, 40, 255))])

    # The check box: a box, its pressed and disabled looks, and the mark.
    box = lambda fill: [(rounded(0, 0, 32, 32, 6), (90, 90, 100, 255)), (rounded(3, 3, 29, 29, 4), fill)]
    image(out, "check_box.png", 32, 32, box(white))
    image(out, "check_box_pressed.png", 32, 32, box((190, 220, 255, 255)))
    image(out, "check_box_disabled.png", 32, 32, box((200, 200, 200, 255)))

    def tick(u, v):
        def near(ax, ay, bx, by):
            t = max(0, min(1, ((u - ax) * (bx - ax) + (v - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
            return math.hypot(u - (ax + t * (bx - ax)), v - (ay + t * (by - ay))) <= 3.2
        return near(7, 16, 13, 23) or near(13, 23, 25, 8)
    image(out, "check_mark.png", 32, 32, [(tick, green)])
    image(out, "check_mark_disabled.png", 32, 32, [(tick, grey)])

    # Slider parts and the loading bar.
    image(out, "slider_bar.png", 64, 14, [(rounded(0, 0, 64, 14, 7), (70, 70, 80, 255))])
    image(out, "slider_progress.png", 64, 14, [(rounded(0, 0, 64, 14, 7), green)])
    ball = lambda fill: [(ellipse(14, 14, 13.5, 13.5), (30, 30, 40, 255)), (ellipse(14, 14, 11, 11), fill)]
    image(out, "slider_ball.png", 28, 28, ball(white))
    image(out, "slider_ball_pressed.png", 28, 28, ball((255, 220, 90, 255)))
    image(out, "slider_ball_disabled.png", 28, 28, ball(grey))
    image(out, "loading_bar.png", 256, 24, [(rounded(0, 0, 256, 24, 8), orange),
                                            (rounded(2, 2, 254, 10, 5), (255, 190, 110, 255))])

    # The extension controls' parts.
    image(out, "control_track.png", 240, 16, [(rounded(0, 0, 240, 16, 8), (70, 70, 80, 255))])
    image(out, "control_progress.png", 240, 16, [(rounded(0, 0, 240, 16, 8), blue)])
    image(out, "control_thumb.png", 30, 30, ball((255, 255, 255, 255)))
    image(out, "switch_mask.png", 80, 32, [(rounded(0, 0, 80, 32, 16), white)])
    image(out, "switch_on.png", 64, 32, [(lambda u, v: True, green)])
    image(out, "switch_off.png", 64, 32, [(lambda u, v: True, (110, 110, 120, 255))])
    image(out, "switch_thumb.png", 32, 32, [(ellipse(16, 16, 15.5, 15.5), (40, 40, 50, 255)),
                                            (ellipse(16, 16, 13, 13), white)])
    image(out, "stepper_minus.png", 48, 40, framed(48, 40, 8, (220, 220, 230, 255), (120, 120, 130, 255)))
    image(out, "stepper_plus.png", 48, 40, framed(48, 40, 8, (220, 220, 230, 255), (120, 120, 130, 255)))
    image(out, "knob_track.png", 96, 96, [(ring(48, 48, 30, 46), (70, 70, 80, 255))])
    image(out, "knob_progress.png", 96, 96, [(ring(48, 48, 30, 46), orange)])
    image(out, "knob_thumb.png", 28, 28, ball((255, 255, 255, 255)))

    draw_digits(out)
    draw_font(out)
    draw_colour_picker(out)


if __name__ == "__main__":
    main()
