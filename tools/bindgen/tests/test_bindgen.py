"""The generator on small tables: a table in, the shape of the C++ out."""

import os
import re
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import bindgen  # noqa: E402

HEAD = 'module calyx namespace=cc logsource="src/auto"\nunscripted Renderer\n'


def generate(table, batches=1):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "t.bind")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEAD + textwrap.dedent(table))
        module = bindgen.parse_tables([path], "calyx")
        return module, bindgen.generate(module, batches)


def native(code, name):
    """The body of one generated native."""
    match = re.search(r"^bool " + name + r"\(.*?^}\n", code, re.S | re.M)
    if not match:
        raise AssertionError(f"{name} not generated")
    return match.group(0)


def functions(code, klass, static=False):
    table = re.search(r"%s_%sfunctions\[\] = \{(.*?)\};" % (klass, "static_" if static else ""), code, re.S)
    if not table:
        return None
    return re.findall(r'JS_FN\("(\w+)", (\w+), (\d+)', table.group(1))


class Shapes(unittest.TestCase):
    TABLE = """
    class Node  new=calyx::Node::create()  ctor
        void setTag(int tag)
        void removeChild(Node* child, bool cleanup = true)
        void addChild(Node* child)
        void addChild(Node* child, int z, int tag)
        void addChild(Node* child, int z, const std::string& name)
        void removeAll()  @native=removeAllWithCleanup
        void removeAllWithCleanup(bool cleanup)  @script=removeAll
        const Vec2& getPosition() const  @shape=overloaded
        Node* getParent()
        const Node* getParent() const
        void visit(Renderer* renderer, const Mat4& m, uint32_t flags)
        void enumerate(const std::string& name, const std::function<bool(Node*)>& callback) const
        static Node* create()
        static Node* make(int a, int b = 2)
    class Leaf : Node  new=abstract
    """

    @classmethod
    def setUpClass(cls):
        cls.module, files = generate(cls.TABLE)
        cls.code = files["jsb_calyx_auto_0.cpp"]

    def test_single_signature_counts_and_converts_everything_first(self):
        body = native(self.code, "js_calyx_Node_setTag")
        self.assertIn('jsb::Call call(cx, argc, vp, "js_calyx_Node_setTag", js_calyx_log_source);', body)
        # this before count, count before conversions.
        self.assertLess(body.index("call.self<calyx::Node>()"), body.index("countError(1)"))
        self.assertLess(body.index("countError(1)"), body.index("call.arg(0, &a0)"))
        self.assertIn("return call.argumentsError();", body)

    def test_optional_parameters_branch_per_count_with_the_smallest_count(self):
        body = native(self.code, "js_calyx_Node_removeChild")
        self.assertIn("if (argc == 1)", body)
        self.assertIn("if (argc == 2)", body)
        self.assertIn("self->removeChild(a0);", body)
        self.assertIn("self->removeChild(a0, a1);", body)
        self.assertTrue(body.rstrip().endswith("return call.countError(1);\n}"))
        # An object argument can end the call.
        self.assertIn("if (call.stopped())", body)

    def test_overloads_try_in_table_order_and_fail_with_the_short_text(self):
        body = native(self.code, "js_calyx_Node_addChild")
        self.assertLess(body.index("int a2 {};"), body.index("std::string a2 {};"))
        self.assertIn("call.arg(0, &a0) && call.arg(1, &a1) && call.arg(2, &a2)", body)
        self.assertNotIn("countError", body)
        self.assertTrue(body.rstrip().endswith("return call.shortCountError();\n}"))

    def test_renames_and_forced_overload_form(self):
        body = native(self.code, "js_calyx_Node_removeAllWithCleanup")
        self.assertIn("self->removeAll();", body)
        self.assertIn("self->removeAllWithCleanup(a0)", body)
        self.assertIn("shortCountError", native(self.code, "js_calyx_Node_getPosition"))
        # The constant twin of a getter is the same signature: tried once.
        self.assertEqual(native(self.code, "js_calyx_Node_getParent").count("self->getParent()"), 1)

    def test_unscripted_parameters_never_reach_the_engine(self):
        body = native(self.code, "js_calyx_Node_visit")
        self.assertIn("call.unconvertibleObjectArg(0)", body)
        self.assertNotIn("self->visit", body)

    def test_callbacks_are_built_in_argument_order(self):
        body = native(self.code, "js_calyx_Node_enumerate")
        self.assertLess(body.index("call.arg(0, &a0)"), body.index("call.callback<bool(calyx::Node*)>(1)"))

    def test_statics_use_the_short_text(self):
        body = native(self.code, "js_calyx_Node_make")
        self.assertNotIn("self", body)
        self.assertIn("calyx::Node::make(a0, a1)", body)
        self.assertIn("calyx::Node::make(a0)", body)
        self.assertTrue(body.rstrip().endswith("return call.shortCountError();\n}"))

    def test_function_tables(self):
        self.assertEqual(functions(self.code, "js_calyx_Node"), [
            ("setTag", "js_calyx_Node_setTag", "1"),
            ("removeChild", "js_calyx_Node_removeChild", "1"),
            ("addChild", "js_calyx_Node_addChild", "1"),
            ("removeAll", "js_calyx_Node_removeAllWithCleanup", "0"),
            ("getPosition", "js_calyx_Node_getPosition", "0"),
            ("getParent", "js_calyx_Node_getParent", "0"),
            ("visit", "js_calyx_Node_visit", "3"),
            ("enumerate", "js_calyx_Node_enumerate", "2"),
            ("ctor", "js_calyx_Node_ctor", "0"),
        ])
        self.assertEqual(functions(self.code, "js_calyx_Node", static=True), [
            ("create", "js_calyx_Node_create", "0"), ("make", "js_calyx_Node_make", "1")])
        # A class without natives: the terminator alone, and no static table.
        self.assertEqual(functions(self.code, "js_calyx_Leaf"), [])
        self.assertIsNone(functions(self.code, "js_calyx_Leaf", static=True))
        register = re.search(r"void js_calyx_Leaf_register.*?^}", self.code, re.S | re.M).group(0)
        self.assertIn("js_calyx_abstract_constructor,", register)
        self.assertIn("&js_calyx_Node_prototype", register)
        self.assertNotIn("js_calyx_Leaf_constructor", self.code)

    def test_constructors(self):
        # `new` and "ctor" make objects as the class's Making says: its bare
        # object from the table's `new=`, its generated maker and the
        # argument counts the maker's forms take (create() alone: bit 0).
        self.assertIn("jsb::construct(call, typeid(calyx::Node).name())",
                      native(self.code, "js_calyx_Node_constructor"))
        self.assertIn("jsb::ctor(call, typeid(calyx::Node).name())", native(self.code, "js_calyx_Node_ctor"))
        self.assertRegex(self.code, r"static jsb::Made js_calyx_Node_make\(\)\n\{\n\s*return jsb::madeOf\(calyx::Node::create\(\)\);")
        making = re.search(r"static const jsb::Making js_calyx_Node_making = \{(.*?)\};", self.code, re.S).group(1)
        self.assertEqual([part.strip() for part in making.split(",") if part.strip()],
                         ["js_calyx_Node_make", "jsb::refIsOf<calyx::Node>", "js_calyx_Node_create", "0x1u"])
        register = re.search(r"void js_calyx_Node_register.*?^}", self.code, re.S | re.M).group(0)
        self.assertIn("&js_calyx_Node_making,", register)

    def test_constructor_with_parameters_converts_without_a_count_check(self):
        _, files = generate("""
        class Event  ctor
            Event(int type)
        """)
        body = native(files["jsb_calyx_auto_0.cpp"], "js_calyx_Event_constructor")
        self.assertNotIn("argc", body.split("\n", 3)[3])
        self.assertIn("new (std::nothrow) calyx::Event(a0)", body)
        self.assertIn("return call.argumentsError();", body)

    def test_several_constructors_are_tried_per_count_with_the_short_text(self):
        _, files = generate("""
        class Reader
            Reader()
            Reader(Reader* parent)
            Reader(Renderer* library, Node* other = nullptr)
        """)
        body = native(files["jsb_calyx_auto_0.cpp"], "js_calyx_Reader_constructor")
        self.assertIn("if (argc == 0) {", body)
        self.assertIn("new (std::nothrow) calyx::Reader()", body)
        one = body[body.index("if (argc == 1)"):body.index("if (argc == 2)")]
        # The parent form first; the unscripted form never constructs.
        self.assertLess(one.index("call.arg(0, &a0)"), one.index("call.unconvertibleObjectArg(0)"))
        self.assertIn("new (std::nothrow) calyx::Reader(a0)", one)
        self.assertEqual(one.count("new (std::nothrow)"), 1)
        self.assertTrue(body.rstrip().endswith("return call.shortCountError();\n}"))

    def test_a_class_outside_the_module_namespace_keeps_its_bare_native_names(self):
        _, files = generate("""
        class SimpleAudioEngine script=AudioEngine  type=CalyxSound::SimpleAudioEngine  new=abstract
            void stopEffect(unsigned int soundId)
            static CalyxSound::SimpleAudioEngine* getInstance()
        """)
        code = files["jsb_calyx_auto_0.cpp"]
        self.assertIn("call.self<CalyxSound::SimpleAudioEngine>()", native(code, "js_calyx_SimpleAudioEngine_stopEffect"))
        self.assertIn("call.result(CalyxSound::SimpleAudioEngine::getInstance())",
                      native(code, "js_calyx_SimpleAudioEngine_getInstance"))
        self.assertIn("typeid(CalyxSound::SimpleAudioEngine).name()", code)
        self.assertIn('"AudioEngine"', code)

    def test_c_string_parameters_live_in_a_string_for_the_call(self):
        _, files = generate("""
        class Label
            void setName(const char* name, int tag = 0)
        """)
        body = native(files["jsb_calyx_auto_0.cpp"], "js_calyx_Label_setName")
        self.assertIn("std::string a0 {};", body)
        self.assertIn("self->setName(a0.c_str(), a1);", body)
        self.assertNotIn("unconvertibleObjectArg", body)


class OtherRuntime(unittest.TestCase):
    """A module with its own runtime (own link tables and failure forms)."""

    @staticmethod
    def generate(classes):
        """The files of module px (runtime pluginx) made of the class lines."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "p.bind")
            with open(path, "w", encoding="utf-8") as f:
                f.write('module px namespace=plugin cppnamespace=calyx::plugin runtime=pluginx '
                        'runtimeheader="script/plugin/PluginxBinding.h"\n' + classes)
            module = bindgen.parse_tables([path], "px")
            return bindgen.generate(module, 1)

    def test_the_module_line_names_the_runtime_everywhere(self):
        files = self.generate("class Front  new=abstract\n    void f(int x)\n    static Front* getInstance()\n")
        code = files["jsb_px_auto_0.cpp"] + files["jsb_px_auto_register.cpp"] + files["jsb_px_auto.h"]
        self.assertIn('#include "script/plugin/PluginxBinding.h"', files["jsb_px_auto.h"])
        self.assertNotIn("jsb::", code)
        self.assertNotIn("jsb_linked_class_ops", code)
        self.assertIn("pluginx::Call call(", code)
        self.assertIn("&pluginx::kClassOps, nullptr, &pluginx::kClassExtension", code)
        self.assertIn('pluginx::namespaceObject(cx, global, "plugin")', code)
        self.assertIn("pluginx::registerClass(", code)

    def test_its_natives_open_the_host_call_for_the_runtime_and_convert_with_its_functions(self):
        files = self.generate("class Front  new=abstract\n    int f(int x)\n    void g(int x, int y = 0)\n")
        code = files["jsb_px_auto_0.cpp"]
        f = native(code, "js_px_Front_f")
        self.assertIn('pluginx::Call call(cx, argc, vp, "js_px_Front_f", pluginx::natives());', f)
        self.assertIn("pluginx::arg(call, 0, &a0)", f)
        self.assertIn("return pluginx::result(call, self->f(a0));", f)
        self.assertIn("pluginx::arg(call, 1, &a1)", native(code, "js_px_Front_g"))
        self.assertNotIn("call.arg(", code)
        self.assertNotIn("call.result(", code)
        self.assertNotIn("log_source", code + files["jsb_px_auto.h"])


class TableErrors(unittest.TestCase):
    CASES = [
        ("parent declared later", "class A : B\nclass B\n", "must be declared before"),
        ("overloads calling two operations", "class A\n    void f()\n    void g(int x)  @script=f\n",
         "@native="),
        ("default before a required parameter", "class A\n    void f(int a = 1, int b)\n", "default"),
        ("unknown line", "klass A\n", "unknown line"),
        ("declaration outside a class", "# no class yet\n    void f()\n", "outside a class"),
        ("two classes with one script name", "class A\nclass B script=A\n", "used twice"),
        ("replacing a script name nobody holds", "class A\nclass B script=C replaces=A\n", "replaces="),
        ("replacing another class's script name", "class A\nclass C\nclass B script=A replaces=C\n", "replaces="),
        ("a third class on a replaced name", "class A\nclass B script=A : A replaces=A\nclass C script=A\n",
         "used twice"),
        ("not a declaration", "class A\n    void f(\n", "not a declaration"),
    ]

    def test_each_error_names_the_problem(self):
        for label, table, message in self.CASES:
            with self.subTest(label):
                with self.assertRaises(bindgen.TableError) as caught:
                    generate(table)
                self.assertIn(message, str(caught.exception))

    def test_module_mismatch(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.bind")
            with open(path, "w", encoding="utf-8") as f:
                f.write("module other\n")
            with self.assertRaises(bindgen.TableError):
                bindgen.parse_tables([path], "calyx")


class Output(unittest.TestCase):
    def test_batches_hold_every_class_once_in_order(self):
        table = "".join(f"class C{i}\n    void f{i}(int x)\n" for i in range(7))
        _, files = generate(table, batches=3)
        seen = []
        for k in range(3):
            seen += re.findall(r"void js_calyx_(C\d)_register\(", files[f"jsb_calyx_auto_{k}.cpp"])
        self.assertEqual(seen, [f"C{i}" for i in range(7)])
        register_all = files["jsb_calyx_auto_register.cpp"]
        self.assertEqual(re.findall(r"js_calyx_(C\d)_register\(cx, ns\)", register_all), seen)
        self.assertTrue(all(text.startswith(("#pragma once\n\n// Generated from t.bind", "// Generated from t.bind"))
                            for text in files.values()))

    def test_unchanged_outputs_keep_their_files(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "t.bind")
            out = os.path.join(folder, "out")
            with open(table, "w", encoding="utf-8") as f:
                f.write(HEAD + "class A\n    void f()\n")
            self.assertEqual(bindgen.main(["--module", "calyx", "--out", out, table]), 0)
            header = os.path.join(out, "jsb_calyx_auto.h")
            os.utime(header, (1, 1))
            self.assertEqual(bindgen.main(["--module", "calyx", "--out", out, table]), 0)
            self.assertEqual(os.stat(header).st_mtime, 1)
            self.assertEqual(sorted(os.listdir(out)), sorted(bindgen.output_names("calyx", 1)))

    def test_a_broken_table_fails_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "t.bind")
            with open(table, "w", encoding="utf-8") as f:
                f.write(HEAD + "class A : Missing\n")
            self.assertEqual(bindgen.main(["--module", "calyx", "--out", folder, table]), 1)



class RegistrationOrder(unittest.TestCase):
    TABLE = "class Base\nclass Leaf : Base\nclass Other\n"

    def ordered(self, order_text, table=TABLE):
        module, _ = generate(table)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "m.order")
            with open(path, "w", encoding="utf-8") as f:
                f.write(order_text)
            bindgen.apply_order(module, path)
        register_all = bindgen.generate(module, 1)["jsb_calyx_auto_register.cpp"]
        return re.findall(r"js_calyx_(\w+)_register\(cx, ns\)", register_all)

    def test_the_order_file_decides_and_unknown_names_are_passed_over(self):
        self.assertEqual(self.ordered("# first\nOther\nNotYetBuilt\nBase\nLeaf\n"), ["Other", "Base", "Leaf"])

    def test_refused_orders(self):
        cases = [
            ("a table class left out", "Base\nLeaf\n", "not in the registration order: Other", self.TABLE),
            ("a subclass before its parent", "Leaf\nBase\nOther\n", "before its parent Base", self.TABLE),
            ("a name listed twice", "Base\nBase\nLeaf\nOther\n", "listed twice", self.TABLE),
            ("a replacing class before the one it replaces", "Quad\nBase\n", "whose script name it replaces",
             "class Base\nclass Quad script=Base replaces=Base\n"),
        ]
        for label, order_text, message, table in cases:
            with self.subTest(label):
                with self.assertRaises(bindgen.TableError) as caught:
                    self.ordered(order_text, table)
                self.assertIn(message, str(caught.exception))

    def test_a_replacing_class_shares_the_script_name_and_registers_later(self):
        table = "class Base\n    void f()\nclass Quad script=Base : Base  replaces=Base\n    void g()\n"
        self.assertEqual(self.ordered("Base\nQuad\n", table), ["Base", "Quad"])
        _, files = generate(table)
        code = files["jsb_calyx_auto_0.cpp"]
        # Two class records of one script name, each with its own natives and
        # its own type-registry entry.
        self.assertEqual(len(re.findall(r'^ *"Base", JSCLASS', code, re.M)), 2)
        self.assertEqual(functions(code, "js_calyx_Quad"), [("g", "js_calyx_Quad_g", "0")])
        self.assertIn("typeid(calyx::Quad).name()", code)


if __name__ == "__main__":
    unittest.main()
