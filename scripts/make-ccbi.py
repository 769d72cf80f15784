#!/usr/bin/env python3
"""Writes ".ccbi" scene documents: the seeds of the reader's fuzz target, and
scenes described in JSON files.

    scripts/make-ccbi.py [OUT_DIR]              seeds (default: fuzz/corpus/ccbi)
    scripts/make-ccbi.py --scene DESCRIPTION.json OUT.ccbi
    scripts/make-ccbi.py --builder DIR          the builder script suite's documents

docs/scene-documents.md describes the JSON descriptions ("Making a document")
and the file this writes.
"""
import json
import os
import struct
import sys


class Writer:
    def __init__(self):
        self.strings = []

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

    @classmethod
    def sint(cls, v):
        return cls.code(2 * v + 1 if v > 0 else 1 if v == 0 else -2 * v)

    @staticmethod
    def flt(f):
        return b"\x05" + struct.pack("<f", f)

    def s(self, text):
        return self.uint(self.ref(text))


def floats(w, values):
    return b"".join(w.flt(v) for v in values)


def text_value(w, v):
    text, localized = (v, False) if isinstance(v, str) else (v[0], v[1])
    return w.s(text) + bytes([int(localized)])


def colour(w, v):
    return floats(w, (list(v) + [1.0])[:4])


# Property types: name -> (code, value encoder).
TYPES = {
    "position": (0, lambda w, v: floats(w, v[:2]) + bytes((list(v[2:]) + [0, 0, 0])[:3])),
    "size": (1, lambda w, v: floats(w, v[:2]) + bytes((list(v[2:]) + [0, 0])[:2])),
    "point": (2, lambda w, v: floats(w, v)),
    "pointLock": (3, lambda w, v: floats(w, v)),
    "scaleLock": (4, lambda w, v: floats(w, v[:2]) + bytes([v[2] if len(v) > 2 else 0])),
    "degrees": (5, lambda w, v: w.flt(v)),
    "integer": (6, lambda w, v: w.sint(v)),
    "float": (7, lambda w, v: w.flt(v)),
    "floatVar": (8, lambda w, v: floats(w, v)),
    "check": (9, lambda w, v: bytes([int(bool(v))])),
    "spriteFrame": (10, lambda w, v: w.s(v)),
    "texture": (11, lambda w, v: w.s(v)),
    "byte": (12, lambda w, v: bytes([v & 0xFF])),
    "color3": (13, colour),
    "color4FVar": (14, lambda w, v: floats(w, v)),
    "flip": (15, lambda w, v: bytes([int(bool(v[0])), int(bool(v[1]))])),
    "blendmode": (16, lambda w, v: w.uint(v[0]) + w.uint(v[1])),
    "fntFile": (17, lambda w, v: w.s(v)),
    "text": (18, text_value),
    "fontTTF": (19, lambda w, v: w.s(v)),
    "integerLabeled": (20, lambda w, v: w.sint(v)),
    "block": (21, lambda w, v: w.s(v[0]) + w.uint(v[1])),
    "animation": (22, lambda w, v: w.s(v[0]) + w.s(v[1])),
    "ccbFile": (23, lambda w, v: w.s(v)),
    "string": (24, text_value),
    "blockControl": (25, lambda w, v: w.s(v[0]) + w.uint(v[1])),
    "floatScale": (26, lambda w, v: w.flt(v[0]) + w.uint(v[1] if len(v) > 1 else 0)),
    "floatXY": (27, lambda w, v: floats(w, v)),
    "color4": (28, colour),
    "fontName": (29, lambda w, v: w.s(v)),
    "fileName": (30, lambda w, v: w.s(v)),
}


def keyframe_value(w, kind, v):
    """Keyframe values: bools for checks and bytes, colour bytes, pairs."""
    if kind in ("check", "byte"):
        return bytes([200 if v else 0])
    if kind == "color3":
        return colour(w, v)
    if kind in ("degrees", "float"):
        return w.flt(v)
    if kind in ("position", "scaleLock", "floatXY"):
        return floats(w, v[:2])
    if kind == "spriteFrame":
        return w.s(v)
    return b""


def physics(w, body):
    if not body:
        return b"\x00"
    points = body.get("points", [])
    out = b"\x01" + w.uint(body.get("shape", 0)) + w.flt(body.get("radius", 0)) + w.uint(len(points))
    out += b"".join(floats(w, p) for p in points)
    out += bytes([int(body.get(k, d)) for k, d in (("dynamic", True), ("gravity", True), ("rotation", True))])
    return out + floats(w, [body.get("density", 1), body.get("friction", 0.5), body.get("elasticity", 0.2)])


def as_dict(description):
    if isinstance(description, dict):
        return description
    class_name, props, children = description[:3]
    return {"class": class_name, "props": props, "children": children,
            "raw_physics": description[3] if len(description) > 3 else None}


def prop(w, name, kind, value):
    if isinstance(kind, int):  # a raw code with a ready encoder (hostile seeds)
        return w.uint(kind) + w.s(name) + value(w)
    code, encode = TYPES[kind]
    return w.uint(code) + w.s(name) + encode(w, value)


def node(w, description):
    d = as_dict(description)
    out = bytearray(w.s(d["class"]) + w.s(d.get("customClass", "")))
    assign = d.get("assign")
    out += w.uint(assign[0]) + w.s(assign[1]) if assign else w.uint(0)
    animated = d.get("animated", {})
    out += w.uint(len(animated))
    for sequence_id, properties in animated.items():
        out += w.uint(int(sequence_id)) + w.uint(len(properties))
        for name, kind, frames in properties:
            out += w.s(name) + w.uint(TYPES[kind][0]) + w.uint(len(frames))
            for time, easing, value in frames:
                out += w.flt(time) + w.uint(easing)
                if 2 <= easing <= 7:
                    out += w.flt(2.0)
                out += keyframe_value(w, kind, value)
    props, extra = d.get("props", []), d.get("extra", [])
    out += w.uint(len(props)) + w.uint(len(extra))
    for name, kind, value in list(props) + list(extra):
        out += prop(w, name, kind, value)
    out += d["raw_physics"] if d.get("raw_physics") is not None else physics(w, d.get("physics"))
    children = d.get("children", [])
    out += w.uint(len(children))
    for child in children:
        out += node(w, child)
    return bytes(out)


def sequences(w, entries):
    out = bytearray()
    for s in entries:
        out += w.flt(s.get("duration", 1)) + w.s(s["name"]) + w.uint(s["id"]) + w.sint(s.get("chained", -1))
        callbacks, sounds = s.get("callbacks", []), s.get("sounds", [])
        out += w.uint(len(callbacks))
        for time, name, target in callbacks:
            out += w.flt(time) + w.s(name) + w.uint(target)
        out += w.uint(len(sounds))
        for time, name, pitch, pan, gain in sounds:
            out += w.flt(time) + w.s(name) + floats(w, (pitch, pan, gain))
    return bytes(out)


def document(w, root, sequence_bytes=b"", sequence_count=0, auto_play=-1):
    body = node(w, root)
    head = bytearray(b"ibcc") + w.uint(6) + w.uint(len(w.strings))
    for text in w.strings:
        data = text.encode()
        head += struct.pack(">H", len(data)) + data
    return bytes(head + w.uint(sequence_count) + sequence_bytes + w.sint(auto_play) + body)


def scene(description):
    w = Writer()
    entries = description.get("sequences", [])
    seq = sequences(w, entries)  # the string cache is written after both parts
    return document(w, description["root"], seq, len(entries), description.get("autoPlay", -1))


def seeds():
    yield "empty-node", lambda w: document(w, ("CCNode", [], []))
    yield "layers", lambda w: document(w, ("CCNodeColor", [
        ("contentSize", "size", [1, 1, 2, 2]), ("color", "color3", [1, 0, 0]), ("opacity", "float", 1)], [
        ("CCNodeGradient", [("startColor", "color3", [0, 1, 0]), ("vector", "point", [0, 1])], []),
        ("CCLayer", [("isTouchEnabled", "check", True)], []),
        ("CCMenu", [], [("CCMenuItemImage", [("isEnabled", "check", False)], [])]),
    ]))
    yield "sprite-and-label", lambda w: document(w, ("CCNode", [("position", "position", [10, 20, 1])], [
        ("CCSprite", [("spriteFrame", "spriteFrame", "sheet/frame.png"), ("flip", "flip", [1, 0]),
                      ("blendFunc", "blendmode", [1, 771])], []),
        ("CCLabelBMFont", [("fntFile", "fntFile", "fonts/a.fnt"), ("string", "text", "hi")], []),
        ("CCSpriteBatchNode", [("png", "fontTTF", "atlas.png")], []),
    ]))
    circle = {"shape": 1, "radius": 4, "points": [[1, 2]], "dynamic": True, "gravity": False, "rotation": False,
              "density": 1, "friction": 0.5, "elasticity": 0.2}
    yield "physics-and-extras", lambda w: document(w, {"class": "CCNode", "props": [
        ("scale", "scaleLock", [2, 3, 1]), ("tag", "integer", -5), ("onTap", "blockControl", ["tapped", 1]),
        ("ccbFile", "ccbFile", "other.ccbi")],
        "children": [("CCBFile", [("ccbFile", "ccbFile", "missing")], [])], "physics": circle})

    # A body the physics engine would refuse (negative friction): left out.
    bad_body = {"shape": 0, "points": [[0, 0], [4, 0], [0, 4]], "friction": -1, "elasticity": 0, "density": 1}
    yield "negative-friction", lambda w: document(w, {"class": "CCNode", "physics": bad_body})

    def animated(w):
        seq = sequences(w, [{"name": "intro", "id": 0, "duration": 2, "callbacks": [[0.5, "half", 1]],
                             "sounds": [[1, "sfx/boom.wav", 1, 0, 1]]}])
        return document(w, ("CCNode", [], []), seq, 1, 0)
    yield "sequences", animated

    # One property of every type on a plain node (most are reported as
    # unexpected there, but every value is decoded), keyframes of each kind.
    every = [("p%d" % TYPES[k][0], k, v) for k, v in (
        ("position", [0.5, 0.5, 2, 2, 2]), ("size", [0.5, 10, 2, 3]), ("point", [1, 2]), ("pointLock", [3, 4]),
        ("scaleLock", [1, 2, 1]), ("degrees", 45), ("integer", -7), ("float", 0.25), ("floatVar", [1, 0.5]),
        ("check", True), ("spriteFrame", "sheet/f.png"), ("texture", "t.png"), ("byte", 200),
        ("color3", [1, 0.5, 0]), ("color4FVar", [1, 1, 1, 1, 0, 0, 0, 0]), ("flip", [0, 1]),
        ("blendmode", [770, 771]), ("fntFile", "f.fnt"), ("text", ["k", True]), ("fontTTF", "Arial"),
        ("integerLabeled", 2), ("block", ["b", 2]), ("animation", ["a.plist", "walk"]), ("ccbFile", "none.ccbi"),
        ("string", "s"), ("blockControl", ["c", 1]), ("floatScale", [2, 1]), ("floatXY", [0.1, 0.2]),
        ("color4", [0, 0, 1, 0.5]), ("fontName", "Helvetica"), ("fileName", "x.tmx"))]
    frames = {0: [("position", "position", [[0, 1, [1, 2]], [1, 5, [3, 4]]]),
                  ("rotation", "degrees", [[0, 0, 0], [1, 13, 90]]), ("opacity", "byte", [[0, 1, 1]]),
                  ("color", "color3", [[0, 1, [1, 0, 0]]]), ("visible", "check", [[0, 0, True]]),
                  ("scale", "scaleLock", [[0, 2, [1, 1]]]), ("skew", "floatXY", [[0, 1, [0, 10]]]),
                  ("spriteFrame", "spriteFrame", [[0, 0, "a.png"]])]}
    yield "every-property-type", lambda w: scene({"root": {
        "class": "CCNode", "props": every, "animated": frames}, "sequences": [{"name": "s", "id": 0}],
        "autoPlay": 0})

    # The loaders that gather values until the end of the node.
    yield "collecting-loaders", lambda w: document(w, {"class": "CCNode", "props": [
        ("contentSize", "size", [200, 100])], "children": [
        {"class": "CCSprite9Slice", "props": [
            ("marginTop", "float", 0.25), ("marginLeft", "float", 0.5), ("spriteFrame", "spriteFrame", "panel.png"),
            ("contentSize", "size", [80, 60]), ("color", "color3", [0, 1, 0]), ("opacity", "float", 0.5),
            ("blendFunc", "blendmode", [1, 771])]},
        {"class": "CCButton", "props": [
            ("title", "string", "Play"), ("fontName", "fontName", "Helvetica"), ("fontSize", "floatScale", [20, 1]),
            ("horizontalPadding", "floatScale", [10]), ("verticalPadding", "floatScale", [4]),
            ("outlineWidth", "floatScale", [1.7]), ("outlineColor", "color3", [1, 0, 0]),
            ("shadowBlurRadius", "floatScale", [2]), ("shadowColor", "color3", [0, 0, 1]),
            ("shadowOffset", "position", [3, -3]), ("labelAnchorPoint", "point", [0, 1]),
            ("preferredSize", "size", [90, 40]), ("maxSize", "size", [1, 1]),
            ("backgroundSpriteFrame|Normal", "spriteFrame", "up.png"),
            ("backgroundSpriteFrame|Highlighted", "spriteFrame", "sheet/down.png"),
            ("labelColor|Highlighted", "color3", [1, 1, 0]), ("backgroundColor|Normal", "color3", [0, 1, 0]),
            ("zoomWhenHighlighted", "check", True), ("userInteractionEnabled", "check", True),
            ("selected", "check", False), ("fontColor", "color3", [1, 1, 1])]},
        {"class": "CCLabelTTF", "props": [
            ("string", "text", ["title", True]), ("fontName", "fontTTF", "DejaVu Sans"),
            ("fontSize", "floatScale", [10, 1]), ("dimensions", "size", [120, 30]),
            ("horizontalAlignment", "integerLabeled", 2), ("verticalAlignment", "integerLabeled", 1),
            ("fontColor", "color3", [1, 0, 0]), ("color", "color3", [0, 0, 1]), ("outlineWidth", "floatScale", [2]),
            ("outlineColor", "color3", [0, 1, 0]), ("shadowBlurRadius", "floatScale", [1]),
            ("shadowColor", "color3", [0, 0, 0]), ("shadowOffset", "position", [2, 0.5, 0, 0, 2]),
            ("opacity", "float", 0.5), ("blendFunc", "blendmode", [770, 771])]},
        {"class": "CCParticleSystem", "props": [
            ("emitterMode", "integerLabeled", 1), ("posVar", "point", [3, 4]), ("gravity", "point", [0, -9]),
            ("emissionRate", "float", 30), ("duration", "float", -1), ("totalParticles", "integer", 50),
            ("life", "floatVar", [1, 0.5]), ("startSize", "floatVar", [8, 2]), ("endSize", "floatVar", [1, 0]),
            ("startSpin", "floatVar", [0, 10]), ("endSpin", "floatVar", [90, 10]), ("angle", "floatVar", [90, 20]),
            ("speed", "floatVar", [40, 5]), ("tangentialAccel", "floatVar", [0, 1]),
            ("radialAccel", "floatVar", [0, 1]), ("startRadius", "floatVar", [10, 1]),
            ("endRadius", "floatVar", [40, 2]), ("rotatePerSecond", "floatVar", [30, 3]),
            ("startColor", "color4FVar", [1, 0.5, 0, 1, 0, 0, 0, 0.2]),
            ("endColor", "color4FVar", [1, 0, 0, 0, 0, 0, 0, 0]), ("blendFunc", "blendmode", [770, 1]),
            ("texture", "texture", "dot.png"), ("resetOnVisibilityToggle", "check", True)]},
    ]})

    # A menu whose item calls back the document root and the owner.
    yield "menu-callbacks", lambda w: document(w, {"class": "CCLayer", "props": [
        ("contentSize", "size", [1, 1, 2, 2])], "children": [
        {"class": "CCMenu", "props": [("position", "position", [0, 0])], "children": [
            {"class": "CCMenuItemImage", "assign": [1, "startItem"], "props": [
                ("position", "position", [0.5, 0.5, 0, 2, 2]),
                ("normalSpriteFrame", "spriteFrame", "sheet/star.png"),
                ("selectedSpriteFrame", "spriteFrame", "sheet/spark.png"),
                ("disabledSpriteFrame", "spriteFrame", ""),
                ("block", "block", ["onStart", 1]), ("isEnabled", "check", True)]},
            {"class": "CCMenuItemImage", "props": [("block", "block", ["onOwner", 2])]}]}]})

    # A placeholder that overrides the extra properties its sub-document lists.
    yield "sub-file-overrides", lambda w: document(w, {"class": "CCNode", "children": [
        {"class": "CCBFile", "props": [
            ("ccbFile", "ccbFile", "folder/inner.ccbi"), ("position", "position", [5, 6]),
            ("rotation", "degrees", 30), ("tag", "integer", 7)],
         "extra": [("opacity", "float", 0.5), ("anchorPoint", "point", [1, 1])]}]})
    yield "inner", lambda w: document(w, {"class": "CCNodeColor", "props": [
        ("contentSize", "size", [20, 10])], "extra": [("opacity", "float", 1)]})

    # A polygon body, points in reverse order in the tree.
    polygon = {"shape": 0, "points": [[0, 0], [10, 0], [10, 10], [0, 10]], "dynamic": False}
    yield "physics-polygon", lambda w: document(w, {"class": "CCSprite", "physics": polygon,
                                                    "props": [("spriteFrame", "spriteFrame", "")]})


def builder_suite():
    """The builder script suite's documents: a menu scene with outlets,
    callbacks, a document controller, a nested document and two chained
    timelines; a document of resolution-scaled values; broken files."""
    yield "badge", lambda w: document(w, {
        "class": "CCNode", "customClass": "BadgeController", "props": [("position", "position", [5, 6])],
        "children": [{"class": "CCNode", "assign": [1, "badge"]}]})

    def menu(w):
        # Sequence 0 "intro" (1 s) moves and turns the box and calls back at
        # its middle and near its end; it chains to sequence 1 "outro"
        # (0.5 s), which moves the box back. "intro" plays on its own.
        box = {"class": "CCNodeColor", "assign": [2, "box"],
               "props": [("position", "position", [0, 0]), ("contentSize", "size", [40, 30]),
                         ("rotation", "degrees", 0), ("color", "color3", [1, 0, 0]), ("opacity", "float", 1)],
               "animated": {
                   0: [("position", "position", [[0, 1, [0, 0]], [1, 1, [100, 50]]]),
                       ("rotation", "degrees", [[0, 1, 0], [1, 1, 90]])],
                   1: [("position", "position", [[0, 1, [100, 50]], [0.5, 1, [20, 10]]])]}}
        panel = {"class": "CCNode", "assign": [1, "panel"], "props": [("position", "position", [10, 20, 1])]}
        menu_node = {"class": "CCMenu", "children": [
            {"class": "CCMenuItemImage", "assign": [2, "playItem"], "props": [("block", "block", ["onPlay", 2])]},
            {"class": "CCMenuItemImage", "assign": [1, "helpItem"], "props": [("block", "block", ["onHelp", 1])]}]}
        nested = {"class": "CCBFile", "props": [("position", "position", [200, 100]),
                                                 ("ccbFile", "ccbFile", "badge.ccbi")]}
        root = {"class": "CCLayer", "customClass": "MenuController", "props": [("contentSize", "size", [320, 240])],
                "children": [box, panel, menu_node, nested]}
        return document(w, root, *sequence_records(w, [
            {"name": "intro", "id": 0, "duration": 1, "chained": 1,
             "callbacks": [[0.5, "onHalf", 1], [0.75, "onOwnerEnd", 2]]},
            {"name": "outro", "id": 1, "duration": 0.5}]), 0)
    yield "menu", menu

    # Units 1 multiply by the resolution scale, scale type 1 too.
    yield "scaled", lambda w: document(w, {
        "class": "CCNode", "props": [("position", "position", [0, 0, 0, 1, 1])],
        "children": [{"class": "CCNode", "assign": [2, "scaled"],
                      "props": [("position", "position", [10, 20, 0, 1, 1]), ("scale", "scaleLock", [1.5, 2, 1])],
                      "animated": {0: [("position", "position", [[0, 1, [0, 0]], [0.5, 1, [30, 40]]])]}}]},
        *sequence_records(w, [{"name": "grow", "id": 0, "duration": 0.5}]), 0)

    # Label texts marked as localized are looked up in "LStrings.plist".
    yield "localized", lambda w: document(w, {"class": "CCNode", "children": [
        {"class": "CCLabelTTF", "props": [("string", "text", ["title", True])]},
        {"class": "CCLabelTTF", "props": [("string", "text", ["missing", True])]},
        {"class": "CCLabelTTF", "props": [("string", "text", ["title", False])]}]})

    # A document cut in its node graph, and one that is not a document.
    yield "truncated", lambda w: menu(w)[:60]
    yield "garbage", lambda w: b"ibcc" + bytes(range(7, 200, 3))


def sequence_records(w, entries):
    """The sequences' bytes and their count, for document()."""
    return sequences(w, entries), len(entries)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--scene":
        with open(sys.argv[2]) as f:
            data = scene(json.load(f))
        with open(sys.argv[3], "wb") as f:
            f.write(data)
        return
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
