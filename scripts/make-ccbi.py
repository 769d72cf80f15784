#!/usr/bin/env python3
"""Writes small ".ccbi" scene documents from descriptions, as seeds for the
reader's fuzz target, as the script suites' fixtures and for trying the
reader by hand.

    scripts/make-ccbi.py [OUT_DIR]        (default: fuzz/corpus/ccbi)
    scripts/make-ccbi.py --builder DIR    the builder script suite's documents

A description is a node: (class name, [(type, name, value bytes)], [children]
[, physics bytes [, extras]]), where extras may give "custom" (the custom
class name), "assign" ((type, member name): 1 document root, 2 owner) and
"animated" ({sequence id: [(property name, type, [keyframe])]}).
"""
import os
import struct
import sys


class Writer:
    def __init__(self):
        self.strings = []
        self.out = bytearray()

    def ref(self, text):
        if text not in self.strings:
            self.strings.append(text)
        return self.strings.index(text)

    @staticmethod
    def code(v):  # Elias-gamma code of v (v >= 1), least significant bit first
        n = v.bit_length() - 1
        bits = [0] * n + [(v >> i) & 1 for i in range(n, -1, -1)]
        out = bytearray()
        for i in range(0, len(bits), 8):
            out.append(sum(b << j for j, b in enumerate(bits[i:i + 8])))
        return bytes(out)

    @classmethod
    def uint(cls, v):
        return cls.code(v + 1)

    def sint(self, v):
        return self.code(2 * v + 1 if v > 0 else 1 if v == 0 else -2 * v)

    @staticmethod
    def flt(f):
        return b"\x05" + struct.pack("<f", f)

    def s(self, text):
        return self.uint(self.ref(text))


def document(w, root, sequences=b"", sequence_count=0, auto_play=-1):
    body = node(w, root)
    head = bytearray(b"ibcc") + w.uint(6) + w.uint(len(w.strings))
    for text in w.strings:
        data = text.encode()
        head += struct.pack(">H", len(data)) + data
    return bytes(head + w.uint(sequence_count) + sequences + w.sint(auto_play) + body)


def node(w, description):
    class_name, props, children = description[:3]
    physics = description[3] if len(description) > 3 else b"\x00"
    extras = description[4] if len(description) > 4 else {}
    out = bytearray(w.s(class_name) + w.s(extras.get("custom", "")))
    kind, member = extras.get("assign", (0, ""))
    out += w.uint(kind) + (w.s(member) if kind else b"")
    animated = extras.get("animated", {})
    out += w.uint(len(animated))
    for sequence_id, properties in animated.items():
        out += w.uint(sequence_id) + w.uint(len(properties))
        for name, kind, frames in properties:
            out += w.s(name) + w.uint(kind) + w.uint(len(frames))
            for frame in frames:
                out += frame(w)
    out += w.uint(len(props)) + w.uint(0)
    for kind, name, value in props:
        out += w.uint(kind) + w.s(name) + value(w)
    out += physics
    out += w.uint(len(children))
    for child in children:
        out += node(w, child)
    return bytes(out)


def pos(x, y, corner=0, ux=0, uy=0):
    return lambda w: w.flt(x) + w.flt(y) + bytes([corner, ux, uy])


def size(wd, ht, uw=0, uh=0):
    return lambda w: w.flt(wd) + w.flt(ht) + bytes([uw, uh])


def colour(r, g, b):
    return lambda w: w.flt(r) + w.flt(g) + w.flt(b) + w.flt(1)


def keyframe(time, value, easing=1, option=0.0):
    """One keyframe: easing 1 is linear; 2 to 7 carry their option."""
    return lambda w: w.flt(time) + w.uint(easing) + (w.flt(option) if 2 <= easing <= 7 else b"") + value(w)


def pair(x, y):
    return lambda w: w.flt(x) + w.flt(y)


def sequence(w, duration, name, sequence_id, chained=-1, callbacks=(), sounds=()):
    """One sequence record; callbacks are (time, name, target type)."""
    out = w.flt(duration) + w.s(name) + w.uint(sequence_id) + w.sint(chained)
    out += w.uint(len(callbacks))
    for time, callback, target in callbacks:
        out += w.flt(time) + w.s(callback) + w.uint(target)
    out += w.uint(len(sounds))
    for time, file in sounds:
        out += w.flt(time) + w.s(file) + w.flt(1) + w.flt(0) + w.flt(1)
    return out


def number(f):
    return lambda w: w.flt(f)


def text(t, localised=False):
    return lambda w: w.s(t) + bytes([int(localised)])


def seeds():
    yield "empty-node", lambda w: document(w, ("CCNode", [], []))
    yield "layers", lambda w: document(w, ("CCNodeColor", [
        (1, "contentSize", size(1, 1, 2, 2)), (13, "color", colour(1, 0, 0)), (7, "opacity", number(1))], [
        ("CCNodeGradient", [(13, "startColor", colour(0, 1, 0)), (2, "vector", lambda w: w.flt(0) + w.flt(1))], []),
        ("CCLayer", [(9, "isTouchEnabled", lambda w: b"\x01")], []),
        ("CCMenu", [], [("CCMenuItemImage", [(9, "isEnabled", lambda w: b"\x00")], [])]),
    ]))
    yield "sprite-and-label", lambda w: document(w, ("CCNode", [(0, "position", pos(10, 20, 1))], [
        ("CCSprite", [(10, "spriteFrame", lambda w: w.s("sheet/frame.png")),
                      (15, "flip", lambda w: b"\x01\x00"), (16, "blendFunc", lambda w: w.uint(1) + w.uint(771))], []),
        ("CCLabelBMFont", [(17, "fntFile", lambda w: w.s("fonts/a.fnt")), (18, "string", text("hi"))], []),
        ("CCSpriteBatchNode", [(19, "png", lambda w: w.s("atlas.png"))], []),
    ]))
    circle = b"\x01" + Writer.uint(1) + Writer.flt(4) + Writer.uint(1) + Writer.flt(1) + Writer.flt(2) \
        + b"\x01\x00\x00" + Writer.flt(1) + Writer.flt(0.5) + Writer.flt(0.2)
    yield "physics-and-extras", lambda w: document(w, ("CCNode", [
        (4, "scale", lambda w: w.flt(2) + w.flt(3) + b"\x01"), (6, "tag", lambda w: w.sint(-5)),
        (25, "onTap", lambda w: w.s("tapped") + w.uint(1)), (23, "ccbFile", lambda w: w.s("other.ccbi"))],
        [("CCBFile", [(23, "ccbFile", lambda w: w.s("missing"))], [])], circle))

    # A body the physics engine would refuse (negative friction): left out.
    bad_body = b"\x01" + Writer.uint(0) + Writer.flt(0) + Writer.uint(3) + Writer.flt(0) + Writer.flt(0) \
        + Writer.flt(4) + Writer.flt(0) + Writer.flt(0) + Writer.flt(4) + b"\x01\x00\x00" \
        + Writer.flt(1) + Writer.flt(-1) + Writer.flt(0)
    yield "negative-friction", lambda w: document(w, ("CCNode", [], [], bad_body))

    def timeline(w):
        seq = w.flt(2) + w.s("intro") + w.uint(0) + w.sint(-1)
        seq += w.uint(1) + w.flt(0.5) + w.s("half") + w.uint(1)
        seq += w.uint(1) + w.flt(1) + w.s("sfx/boom.wav") + w.flt(1) + w.flt(0) + w.flt(1)
        return seq
    def animated(w):
        seq = timeline(w)
        return document(w, ("CCNode", [], []), seq, 1, 0)
    yield "sequences", animated


def builder_suite():
    """The builder script suite's documents: a menu scene with outlets,
    callbacks, a document controller, a nested document and two chained
    timelines; a document of resolution-scaled values; broken files."""
    def child(w):
        root = ("CCNode", [(0, "position", pos(5, 6))], [
            ("CCNode", [], [], b"\x00", {"assign": (1, "badge")}),
        ], b"\x00", {"custom": "BadgeController"})
        return document(w, root)
    yield "badge", child

    def menu(w):
        # Sequence 0 "intro" (1 s) moves and turns the box and calls back at
        # its middle and end; it chains to sequence 1 "outro" (0.5 s), which
        # moves the box back. "intro" plays on its own.
        box = ("CCNodeColor", [(0, "position", pos(0, 0)), (1, "contentSize", size(40, 30)),
                               (5, "rotation", number(0)), (13, "color", colour(1, 0, 0)),
                               (7, "opacity", number(1))],
               [], b"\x00", {
            "assign": (2, "box"),
            "animated": {
                0: [("position", 0, [keyframe(0, pair(0, 0)), keyframe(1, pair(100, 50))]),
                    ("rotation", 5, [keyframe(0, number(0)), keyframe(1, number(90))])],
                1: [("position", 0, [keyframe(0, pair(100, 50)), keyframe(0.5, pair(20, 10))])],
            }})
        panel = ("CCNode", [(0, "position", pos(10, 20, 1))], [], b"\x00", {"assign": (1, "panel")})
        menu_node = ("CCMenu", [], [
            ("CCMenuItemImage", [(21, "block", lambda w: w.s("onPlay") + w.uint(2))], [], b"\x00",
             {"assign": (2, "playItem")}),
            ("CCMenuItemImage", [(21, "block", lambda w: w.s("onHelp") + w.uint(1))], [], b"\x00",
             {"assign": (1, "helpItem")}),
        ])
        nested = ("CCBFile", [(0, "position", pos(200, 100)), (23, "ccbFile", lambda w: w.s("badge.ccbi"))], [])
        root = ("CCLayer", [(1, "contentSize", size(320, 240))], [box, panel, menu_node, nested], b"\x00",
                {"custom": "MenuController"})
        seqs = sequence(w, 1, "intro", 0, 1, callbacks=[(0.5, "onHalf", 1), (0.75, "onOwnerEnd", 2)])
        seqs += sequence(w, 0.5, "outro", 1)
        return document(w, root, seqs, 2, 0)
    yield "menu", menu

    def scaled(w):
        # Units 1 multiply by the resolution scale, scale type 1 too.
        node = ("CCNode", [(0, "position", pos(10, 20, 0, 1, 1)),
                           (4, "scale", lambda w: w.flt(1.5) + w.flt(2) + b"\x01")], [], b"\x00",
                {"assign": (2, "scaled"),
                 "animated": {0: [("position", 0, [keyframe(0, pair(0, 0)), keyframe(0.5, pair(30, 40))])]}})
        node_base = ("CCNode", [(0, "position", pos(0, 0, 0, 1, 1))], [node])
        return document(w, node_base, sequence(w, 0.5, "grow", 0), 1, 0)
    yield "scaled", scaled

    # A document cut in its node graph, and one that is not a document.
    yield "truncated", lambda w: menu(w)[:60]
    yield "garbage", lambda w: b"ibcc" + bytes(range(7, 200, 3))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--builder":
        out_dir, made = sys.argv[2], builder_suite()
    else:
        out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus", "ccbi")
        made = seeds()
    os.makedirs(out_dir, exist_ok=True)
    for name, make in made:
        with open(os.path.join(out_dir, name + ".ccbi"), "wb") as f:
            f.write(make(Writer()))


if __name__ == "__main__":
    main()
