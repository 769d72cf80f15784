"""The API reference generator on small sources: script types, argument
counts, and where hand-written registrations put their natives."""

import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import apicheck  # noqa: E402
import apidoc  # noqa: E402


def source_tree(files):
    """A temporary source tree holding `files` (relative path -> text)."""
    folder = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = os.path.join(folder.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
    return folder


GENERATED = {
    "src/script/generated/CMakeLists.txt": "calyx_bindings(calyx BATCHES 1 TABLES t.bind)\n",
    "src/engine/Align.h": "enum class TextHAlignment { LEFT = 0, CENTER = 1 };\n"
                          "using Done = std::function<void(int, std::string&)>;\n",
    "src/script/generated/t.bind": """\
        module calyx namespace=cc
        unscripted Renderer
        class Node  ctor
            void setPosition(float x, float y)
            void setPosition(const Vec2& position)
            void addChild(Node* child, int zOrder = 0, int tag = -1)
            void draw(Renderer* renderer)
            Renderer* getRenderer()
            static Node* create()
        class Sprite : Node  new=abstract
            bool initWithFile(const std::string& file, const Rect& rect)
    """,
}


class Types(unittest.TestCase):
    def setUp(self):
        self.tree = source_tree(GENERATED)
        self.model = apidoc.Model()
        apidoc.read_enums(self.model, self.tree.name)
        apidoc.load_generated(self.model, self.tree.name)

    def tearDown(self):
        self.tree.cleanup()

    def test_script_types_of_cpp_types(self):
        node = "[cc.Node](#ccnode)"
        cases = [
            ("void", "nothing"),
            ("bool", "boolean"),
            ("unsigned int", "number"),
            ("GLenum", "number"),
            ("const std::string&", "string"),
            ("const char*", "string"),
            ("const calyx::Vec2&", "point {x, y}"),
            ("calyx::Color4F", "colour {r, g, b, a} (0–255, as for the other colours: the engine keeps each divided by 255)"),
            ("calyx::ValueMap&", "object"),
            ("calyx::Node*", node),
            ("calyx::Ref*", "engine object"),
            ("const calyx::Vector<calyx::Node*>&", "array of " + node),
            ("const std::vector<std::string>&", "array of string"),
            ("std::function<void(calyx::Node*, float)>", f"function({node}, number)"),
            ("const std::function<bool(int)>&", "function(number) → boolean"),
            ("calyx::TextHAlignment", "number ([`TextHAlignment`](index.md#texthalignment))"),
            ("calyx::Done", "function(number, string)"),
            ("const std::map<std::string, std::string>&", "object {key: string}"),
            ("calyx::Unknown", "`calyx::Unknown`"),
        ]
        for ctype, expected in cases:
            with self.subTest(ctype=ctype):
                self.assertEqual(apidoc.script_type(ctype, self.model, "cc.md"), expected)

    def test_counts_of_overloads_and_defaults(self):
        node = self.model.classes["cc.Node"]
        cases = [
            # path, the function's length, the counts shown
            ("cc.Node.prototype.setPosition", 1, "1–2"),
            ("cc.Node.prototype.addChild", 1, "1–3"),
            ("cc.Node.create", 0, "0"),
        ]
        for path, length, shown in cases:
            with self.subTest(path=path):
                entry = node.entries[path]
                self.assertEqual(entry.count, length)
                self.assertIn(f"| {shown} |", apidoc.native_row(entry, "x", self.model, "cc.md"))
        self.assertEqual(apidoc.counts_text([0, 2, 3, 5]), "0, 2–3, 5")

    def test_unscripted_types_fail_or_answer_null(self):
        node = self.model.classes["cc.Node"]
        draw = apidoc.native_row(node.entries["cc.Node.prototype.draw"], "draw", self.model, "cc.md")
        self.assertIn("not available to scripts", draw)
        getter = apidoc.native_row(node.entries["cc.Node.prototype.getRenderer"], "g", self.model, "cc.md")
        self.assertIn("() → null", getter)

    def test_class_page_names_parent_and_makers(self):
        page = apidoc.render_page("cc", "cc.md", "", self.model)
        self.assertIn("Parent: [cc.Node](#ccnode)", page)
        self.assertIn("Made by: `new cc.Node()`: what `cc.Node.create()` makes (arguments are left to a `_ctor` the "
                      "game defines; without one they are ignored, with a log line) · `cc.Node.create(…)` · script "
                      "subclasses: `ctor(…)`, which makes what `new` makes, of the class the subclass extends", page)
        self.assertIn("Made by: not with `new` (abstract)", page)


HAND_WRITTEN = {
    "src/script/manual/Natives.cpp": """\
        // Two registration functions with tables of the same name: each
        // defines its own.
        void jsb_register_a(JSContext* cx, JS::HandleObject global)
        {
            static const JsbNativeRow rows[] = {
                { "retain", js_retain, 0 },
            };
            JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, "Node", "a"));
            jsb_define_natives(cx, proto, rows, kJsbPrototypeFunctionFlags);
            jsb_register_b(cx, jsb_specifics_constructor(cx, global, "Sprite", "a"));
        }

        void jsb_register_b(JSContext* cx, JS::HandleObject target)
        {
            static const JsbNativeRow rows[] = {
                { "make", js_make, 2 },
            };
            jsb_define_natives(cx, target, rows, kJsbStaticFunctionFlags);
            JS::RootedObject sys(cx, newPropertyObject(cx, global, "sys"));
            JS_DefineFunction(cx, sys, "ping", js_ping, 1, 0);
        }

        void jsb_register_c(JSContext* cx, JS::HandleObject nowhere)
        {
            static const JsbNativeRow lost[] = { { "lost", js_lost, 0 } };
            jsb_define_natives(cx, nowhere, lost, 0);
        }
    """,
}


class HandWritten(unittest.TestCase):
    def test_natives_follow_variables_parameters_and_own_tables(self):
        with source_tree(HAND_WRITTEN) as root:
            model = apidoc.Model()
            apidoc.read_hand_written(model, root)
        found = {e.path: (e.kind, e.count, e.origin) for e in model.entries()}
        self.assertEqual(found, {
            "cc.Node.prototype.retain": ("proto", 0, "hand-written"),
            "cc.Sprite.make": ("static", 2, "hand-written"),
            "sys.ping": ("static", 1, "hand-written"),
        })
        # A row no rule places is reported, never dropped in silence.
        self.assertEqual(model.unplaced, ["src/script/manual/Natives.cpp: lost: lost"])

    def test_every_native_needs_its_declaration(self):
        declarations = {
            "src/script/manual/Natives.api": """\
                # the natives of Natives.cpp
                cc.Node.prototype.retain() -- keeps it
                cc.Sprite.make(file: string, [rect: rect {x, y, width, height}]) → cc.Sprite
                cc.Sprite.make(...parts: cc.Node) → cc.Sprite
                sys.pong(text: string)
            """,
        }
        with source_tree({**HAND_WRITTEN, **declarations}) as root:
            model = apidoc.Model()
            apidoc.read_hand_written(model, root)
            apidoc.attach_declarations(model, root)
        # A native without a line fails the coverage test; so does a line
        # that names no native of its source.
        self.assertEqual(model.undeclared, [
            "sys.ping: no declaration in src/script/manual/Natives.api",
            "sys.pong: declared in src/script/manual/Natives.api but not registered by src/script/manual/Natives.cpp",
        ])
        rows = {e.path: apidoc.native_row(e, e.path, model, "cc.md") for e in model.entries()}
        self.assertEqual(rows["cc.Node.prototype.retain"],
                         "| `cc.Node.prototype.retain` | 0 | () | hand-written (`Natives.cpp`); keeps it |")
        # Counts come from the forms; a registered length other than the
        # fewest arguments is given beside them.
        self.assertEqual(rows["cc.Sprite.make"],
                         "| `cc.Sprite.make` | 0 or more | (file: string, [rect: rect {x, y, width, height}]) → "
                         "cc.Sprite<br>(...parts: cc.Node) → cc.Sprite | "
                         "hand-written (`Natives.cpp`); `length` 2 |")
        self.assertIn("| — |", rows["sys.ping"])

    def test_a_malformed_declaration_is_refused(self):
        for line in ["cc.f(x)", "cc.f(x: number) number", "cc f()"]:
            with self.subTest(line=line), self.assertRaises(apidoc.DeclarationError):
                apidoc.parse_declaration(line, "t.api:1")


class Enumerations(unittest.TestCase):
    def test_values_follow_the_header(self):
        header = {"src/engine/E.h": """\
            namespace calyx {
            class Widget {
            public:
                enum class Size { SMALL, LARGE = 4, HUGE };
                enum Flags : unsigned { NONE = 0, A = 1 << 0, B = 1 << 1, BOTH = A | B, };
            };
            }
        """}
        with source_tree(header) as root:
            model = apidoc.Model()
            apidoc.read_enums(model, root)
        self.assertEqual(model.enum_values["calyx::Widget::Size"], [("SMALL", 0), ("LARGE", 4), ("HUGE", 5)])
        self.assertEqual(model.enum_values["calyx::Widget::Flags"], [("NONE", 0), ("A", 1), ("B", 2), ("BOTH", 3)])
        self.assertEqual(apidoc.enum_named("calyx::Widget::Size", model), "calyx::Widget::Size")
        self.assertEqual(apidoc.script_type("Widget::Size", model, "cc.md"),
                         "number ([`Widget::Size`](index.md#widgetsize))")


if __name__ == "__main__":
    unittest.main()


class Coverage(unittest.TestCase):
    """The checker's comparison of the model with the run-time inventory."""

    def test_every_difference_is_named(self):
        def entry(path, count):
            return apidoc.Entry(path, "proto", count, "table")

        documented = {"cc.A.prototype.f": entry("cc.A.prototype.f", 1),
                      "cc.A.prototype.g": entry("cc.A.prototype.g", 0),
                      "cc.A.prototype.h": entry("cc.A.prototype.h", 2)}
        registered = {"cc.A.prototype.f": {"kind": "proto", "length": 1},
                      "cc.A.prototype.h": {"kind": "proto", "length": 3},
                      "cc.B": {"kind": "ctor", "length": 0}}
        self.assertEqual(apicheck.compare(documented, registered), [
            "registered but not documented: cc.B (ctor)",
            "documented but not registered: cc.A.prototype.g (proto)",
            "argument count differs: cc.A.prototype.h: documented 2, registered 3",
        ])

    def test_a_cut_listing_is_refused(self):
        line = 'calyx: apidoc-inventory {"path": "log", "kind": "global", "length": 0}\n'
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "log.txt")
            for text, expected in [(line + "calyx: apidoc-inventory-end 1\n", {"log"}),
                                   (line + "calyx: apidoc-inventory-end 2\n", None),
                                   (line, None)]:
                with open(log, "w", encoding="utf-8") as f:
                    f.write(text)
                with self.subTest(text=text):
                    found = apicheck.read_inventory(log)
                    self.assertEqual(None if found is None else set(found), expected)
