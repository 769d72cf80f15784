#!/usr/bin/env python3
"""Writes the script API reference (Markdown) from the binding tables and the
hand-written registrations.

    apidoc.py [--root SOURCE_TREE] --out DIR     writes the pages into DIR
    apidoc.py [--root SOURCE_TREE] --check DIR   names the pages in DIR that differ

The generated classes come from the tables (read with bindgen's parser); the
hand-written natives from their registration code in src/script:
row tables ({ "name", native, count }), JS_FN lists, JS_DefineFunction calls,
JS_InitClass and class records, and the objects they are defined on, followed
through local variables, helper lambdas and the parameters of registration
functions. The few natives whose place no such rule finds are listed in
PLACED_BY_HAND. tools/bindgen/apicheck.py compares the model with what the
player registers at run time.

Python standard library only; the output depends on the sources alone.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bindgen  # noqa: E402

# --- the model ------------------------------------------------------------------

# The pages, in index order: a page holds the paths under its namespace; the
# globals page everything else.
PAGES = [
    ("cc", "cc.md", "The engine: scene graph, actions, sprites, text, tile maps, particles, audio, "
     "extensions (assets manager, controls, table views) and the scene-file reader."),
    ("ccui", "ccui.md", "The UI widgets: buttons, layouts, lists, scroll and page views, text fields, rich text."),
    ("plugin", "plugin.md", "The plug-in layer: plug-in fronts (ads, analytics, share, social, user), "
     "their managers and the social-network agent."),
    ("qil", "qil.md", "The game maker's common library."),
    ("jsb", "jsb.md", "Host services on \"jsb\"."),
    ("sys", "sys.md", "System services on \"sys\": the local key-value storage."),
    ("gl", "gl.md", "The OpenGL ES 2.0 functions on \"gl\"."),
    ("", "globals.md", "Global functions and classes, \"console\" and \"__jsc__\"."),
]

# Natives placed on objects that no registration rule names, each with the
# reason. (path, kind, count, native function, source file)
PLACED_BY_HAND = [
    # One loop defines "create" on each listener class named in a table of
    # { class name, native } rows.
    ("cc.EventListenerTouchOneByOne.create", "static", 0, "js_EventListenerTouchOneByOne_create",
     "src/script/manual/EventListenerNatives.cpp"),
    ("cc.EventListenerTouchAllAtOnce.create", "static", 0, "js_EventListenerTouchAllAtOnce_create",
     "src/script/manual/EventListenerNatives.cpp"),
    ("cc.EventListenerMouse.create", "static", 0, "js_EventListenerMouse_create",
     "src/script/manual/EventListenerNatives.cpp"),
    ("cc.EventListenerKeyboard.create", "static", 0, "js_EventListenerKeyboard_create",
     "src/script/manual/EventListenerNatives.cpp"),
]

# Sources whose registrations are read. The generic helpers (the plug-in
# runtime's class registration, jsb_define_natives) define what their callers
# pass: the callers are read, not them.
HAND_WRITTEN_SOURCES = [
    "src/script/manual",
    "src/script/plugin",
    "src/script/qil",
    "src/script/host/ScriptingCore.cpp",
]
SKIPPED_SOURCES = {"src/script/plugin/PluginxBinding.cpp", "src/script/manual/SpecificsSupport.cpp"}


class Entry:
    """One native (or accessor, or constant) at one script path."""

    def __init__(self, path, kind, count, origin):
        self.path = path
        self.kind = kind  # global, static, proto, ctor, get, set, constant
        self.count = count  # the function's length (JS_FN count), None for a constant
        self.origin = origin  # "table" or "hand-written"
        self.signatures = []  # table natives: ([bindgen.Param], result C++ type, accepted counts)
        self.source = None
        self.native = None
        self.value = None  # a constant's value
        self.required = None  # hand-written: the count the native accepts, where a table says
        self.forms = None  # hand-written: the declared forms ([Form])
        self.declaration = None  # hand-written: the declaration file


class ClassDoc:
    def __init__(self, path, engine, origin):
        self.path = path  # e.g. "cc.Node"
        self.title = path  # the heading
        self.replaced_by = None  # the path that names the class that took this one's script name
        self.engine = engine  # engine C++ class, None for a hand-written class
        self.origin = origin
        self.parent = None  # script path
        self.module = None
        self.klass = None  # bindgen.Klass
        self.new = "default"
        self.has_ctor = False
        self.constructors = []  # lists of bindgen.Param
        self.source = None
        self.entries = {}  # path -> Entry (statics, prototype natives, accessors, constants)


class Model:
    def __init__(self):
        self.classes = {}  # path -> ClassDoc
        self.functions = {}  # path -> Entry (namespace and global natives)
        self.modules = []
        self.by_cpp = {}  # qualified engine type -> ClassDoc
        self.enums = set()  # engine enumeration names
        self.enumerators = {}  # enumerator -> value, where the header states it
        self.aliases = {}  # callback alias -> std::function type
        self.conversions = {}  # C++ type -> (header, what its comment says) for types converted beside a table
        self.unplaced = []  # hand-written rows no rule placed (a fault of the generator)
        self.undeclared = []  # hand-written natives without their declaration (and strays)
        self.enum_values = {}  # qualified enumeration -> [(enumerator, value)]
        self.enums_named = set()  # qualified enumerations the pages name
        self.notes = {}  # "index" or a class path -> [(title, text)] merged from the notes

    def class_of_path(self, path):
        """The class a native path belongs to, or None."""
        base = path.split(" (")[0]
        if ".prototype." in base:
            return self.classes.get(base.split(".prototype.")[0])
        if base in self.classes:
            return self.classes[base]
        head = base.rsplit(".", 1)[0] if "." in base else ""
        # A native on the one object a static maker answers: "cc.X.getInstance().parse".
        if head.endswith("()"):
            head = head.rsplit(".", 1)[0]
        return self.classes.get(head)

    def add(self, entry):
        owner = self.class_of_path(entry.path)
        table = owner.entries if owner is not None else self.functions
        old = table.get(entry.path)
        # A later definition of a name replaces the earlier one, as at run time.
        if old is not None and old.origin == "table" and entry.origin == "hand-written":
            entry.replaces_table = old
        table[entry.path] = entry

    def entries(self):
        out = list(self.functions.values())
        for cls in self.classes.values():
            out += cls.entries.values()
        return sorted(out, key=lambda e: e.path)


# --- the generated classes ------------------------------------------------------

def binding_modules(root):
    """The modules the build generates: (module, order file, tables) from the
    calyx_bindings calls of the CMake lists."""
    found = []
    for folder in ("src/script/generated", "src/script/plugin"):
        lists = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(lists):
            continue
        with open(lists, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for match in re.finditer(r"calyx_bindings\((\w+)([^)]*)\)", text):
            words = match.group(2).split()
            order = words[words.index("ORDER") + 1] if "ORDER" in words else None
            tables = words[words.index("TABLES") + 1:]
            found.append((match.group(1), os.path.join(folder, order) if order else None,
                          [os.path.join(folder, t) for t in tables]))
    return found


def load_generated(model, root):
    """The classes of every binding module, at the paths scripts see them."""
    for name, order, tables in binding_modules(root):
        module = bindgen.parse_tables([os.path.join(root, t) for t in tables], name)
        if order:
            bindgen.apply_order(module, os.path.join(root, order))
        module.table_paths = dict(zip([os.path.basename(t) for t in tables], tables))
        model.modules.append(module)
    # Every class first, so that parents and replaced classes resolve.
    for module in model.modules:
        for klass in module.registration_order():
            path = f"{module.namespace}.{klass.script}"
            replaced = model.classes.get(path)
            if replaced is not None and klass.replaces:
                # The earlier class lives on as a prototype only; it is
                # named as the inventory suite names a class met only as a
                # parent (tests/script/js/apidoc/inventory.js).
                renamed = f"(parent of {path})"
                replaced.path = renamed
                replaced.title = f"{path} (replaced)"
                replaced.replaced_by = path
                model.classes[renamed] = replaced
                for entry in list(replaced.entries.values()):
                    replaced.entries.pop(entry.path)
                    entry.path = renamed + entry.path[len(path):]
                    replaced.entries[entry.path] = entry
            doc = ClassDoc(path, klass.name, "table")
            doc.module = module
            doc.klass = klass
            doc.new = klass.new
            doc.has_ctor = klass.has_ctor
            doc.constructors = klass.constructors
            table = klass.where.split(":")[0]
            doc.source = module.table_paths.get(table, table)
            model.classes[path] = doc
            model.by_cpp[klass.cpp_type or f"{module.cpp_namespace}::{klass.name}"] = doc
            add_generated_entries(model, doc, klass)
    for module in model.modules:
        for klass in module.classes:
            doc = model.by_cpp[klass.cpp_type or f"{module.cpp_namespace}::{klass.name}"]
            if klass.parent:
                owner = module.externs.get(klass.parent)
                if owner is None:
                    parent = next(d for d in model.classes.values() if d.klass is not None and d.module is module
                                  and d.engine == klass.parent)
                else:
                    other = next(m for m in model.modules if m.name == owner)
                    parent = model.by_cpp.get(f"{other.cpp_namespace}::{klass.parent}")
                doc.parent = parent


def add_generated_entries(model, doc, klass):
    path = doc.path
    ctor = Entry(path, "ctor", 0, "table")
    doc.entries[path] = ctor
    getter = Entry(f"{path}.prototype.__nativeObj (get)", "get", 0, "table")
    doc.entries[getter.path] = getter
    for native in klass.natives:
        where = f"{path}.{native.script}" if native.static else f"{path}.prototype.{native.script}"
        entry = Entry(where, "static" if native.static else "proto", native.min_count(), "table")
        for overload in native.overloads:
            entry.signatures.append((overload.params, overload.result, overload.counts()))
        entry.custom = native.overloads[0].custom
        entry.module = doc.module
        doc.entries[where] = entry
    if klass.has_ctor:
        entry = Entry(f"{path}.prototype.ctor", "proto", 0, "table")
        doc.entries[entry.path] = entry


# --- the hand-written registrations ---------------------------------------------

def strip_comments(text):
    """The C++ text without comments (string literals kept as written)."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif text[i] == '"':
            end = i + 1
            while end < n and text[end] != '"':
                end += 2 if text[end] == "\\" else 1
            out.append(text[i:end + 1])
            i = end + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def balanced(text, start, open_ch="{", close_ch="}"):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_ch:
            depth += 1
        elif text[i] == close_ch:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


class Source:
    def __init__(self, rel, text):
        self.rel = rel
        self.text = text
        self.tables = {}  # name -> (kind, body)
        self.jsclasses = {}  # JSClass variable -> script class name
        self.functions = {}  # name -> (params, body)


FUNCTION_RE = re.compile(r"^(?:[\w:<>*&]+\s+)+?(?:\w+::)*(\w+)\(([^;{)]*(?:\([^)]*\))?[^;{)]*)\)\s*\{", re.M)
# A table: `Type name[] = {` (JsbNativeRow, JSFunctionSpec, JSPropertySpec...).
TABLE_RE = re.compile(r"\b(\w+)\s+(\w+)\[\]\s*=\s*\{")
ROW_RE = re.compile(r'\{\s*"(\w+)"\s*,\s*([\w:<>]+)\s*,\s*(\d+)\s*(?:,\s*(\d+)\s*)?\}')
JS_FN_RE = re.compile(r'JS_FN\("(\w+)",\s*([\w:<>]+),\s*(\d+)')
JS_PS_RE = re.compile(r'JS_PSG\("(\w+)",\s*(\w+)()|JS_PSGS\("(\w+)",\s*(\w+),\s*(\w+)')
CONSTANT_ROW_RE = re.compile(r'\{\s*"(\w+)"\s*,\s*([\w:]+)\s*\}')


def read_source(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        source = Source(rel, strip_comments(f.read()))
    text = source.text
    source.tables = tables_in(text)
    for match in re.finditer(r'JSClass\s+(\w+)\s*=\s*\{\s*"(\w+)"', text):
        source.jsclasses[match.group(1)] = match.group(2)
    for match in FUNCTION_RE.finditer(text):
        name = match.group(1)
        if name in ("if", "for", "while", "switch", "return"):
            continue
        params = [p.strip() for p in match.group(2).split(",")]
        end = balanced(text, match.end() - 1)
        source.functions[name] = (params, text[match.end() - 1:end])
    return source


def hand_written_sources(root):
    rels = []
    for item in HAND_WRITTEN_SOURCES:
        full = os.path.join(root, item)
        if os.path.isdir(full):
            rels += [f"{item}/{name}" for name in sorted(os.listdir(full)) if name.endswith(".cpp")]
        elif os.path.exists(full):
            rels.append(item)
    return [read_source(root, rel) for rel in rels if rel not in SKIPPED_SOURCES]


def rows_of(body):
    """{ "name", native, count[, required] } rows and JS_FN entries."""
    rows = [(m.group(1), m.group(2), int(m.group(3)), int(m.group(4)) if m.group(4) else None)
            for m in ROW_RE.finditer(body)]
    rows += [(m.group(1), m.group(2), int(m.group(3)), None) for m in JS_FN_RE.finditer(body)]
    return rows


def _specifics(kind):
    def make(scope, match):
        name = match.group(2)
        names = scope.vars.get(name) if not name.startswith('"') else [name.strip('"')]
        if names is None:
            return None
        return [f"cc.{n}" + (".prototype" if kind == "prototype" else "") for n in names]
    return make


def _member(scope, match):
    parents = scope.paths(match.group(2))
    return [join(p, match.group(3)) for p in parents] if parents else None


def _value_member(scope, match):
    # JS_SetProperty(cx, parent, "name", value): the object the value holds.
    value = match.group(4)
    held = re.search(r"RootedValue\s+" + value + r"\(\s*cx,[^;]*?\*(\w+)\)", scope.body)
    if not held or held.group(1) != match.group(1):
        return None
    parents = scope.paths(match.group(2))
    return [join(p, match.group(3)) for p in parents] if parents else None


def _constructor_of(scope, match):
    protos = scope.paths(match.group(2))
    return [p[:-len(".prototype")] for p in protos if p.endswith(".prototype")] if protos else None


def _class_prototype(scope, match):
    holders = scope.paths(match.group(2))
    script = scope.source.jsclasses.get(match.group(3))
    return [join(holders[0], script) + ".prototype"] if holders and script else None


def _type_key(scope, match):
    # The plug-in natives name their prototypes by engine class; the plug-in
    # module's script names are its engine names.
    return [f"plugin.{match.group(2)}.prototype"]


def join(parent, name):
    return f"{parent}.{name}" if parent else name


ASSIGNMENTS = [
    (r'RootedObject\s+(\w+)\(\s*cx,\s*jsb_specifics_prototype\(\s*cx,\s*global,\s*("?\w+"?)', _specifics("prototype")),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*jsb_specifics_constructor\(\s*cx,\s*global,\s*("?\w+"?)',
     _specifics("constructor")),
    (r'for\s*\(const char\*\s*(\w+)\s*:\s*\{([^}]*)\}\)',
     lambda scope, m: re.findall(r'"(\w+)"', m.group(2))),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*(?:\w+\s*\?\s*)?newPropertyObject\(\s*cx,\s*(\w+),\s*"(\w+)"\)', _member),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*pluginx::namespaceObject\(\s*cx,\s*(\w+),\s*"(\w+)"\)\)', _member),
    (r'\b(\w+)\s*=\s*JS_NewPlainObject\(cx\);.*?JS_SetProperty\(\s*cx,\s*(\w+),\s*"(\w+)",\s*(\w+)\)', _value_member),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*JS_NewPlainObject\(cx\)\);.*?JS_SetProperty\(\s*cx,\s*(\w+),\s*"(\w+)",\s*(\w+)\)',
     _value_member),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*JS_InitClass\(\s*cx,\s*(\w+),\s*\w+,\s*&(\w+)', _class_prototype),
    (r'RootedObject\s+(\w+)\(\s*cx,\s*JS_GetConstructor\(\s*cx,\s*(\w+)\)\)', _constructor_of),
    (r'RootedObject\s+(\w+)\s*=\s*(\w+\("\w+"\))', lambda scope, m: scope.paths(m.group(2))),
    (r'\b(\w+)\s*=\s*typeKey<(\w+)>\(\)', _type_key),
]


def bind_namespaces(scope):
    body = scope.body
    for match in re.finditer(r'ensure_namespace_object\(\s*cx,\s*(\w+),\s*"(\w+)",\s*&(\w+)\)', body):
        parents = scope.paths(match.group(1))
        if parents:
            scope.vars[match.group(3)] = [join(p, match.group(2)) for p in parents]
    # JS_GetProperty(cx, parent, "name", &xValue) then x from xValue.
    for match in re.finditer(r'JS_GetProperty\(\s*cx,\s*(\w+),\s*"(\w+)",\s*&(\w+)Value\)', body):
        parents = scope.paths(match.group(1))
        if parents:
            scope.vars[match.group(3)] = [join(p, match.group(2)) for p in parents]
    # The one object a getInstance answers, made by evaluating a script.
    for match in re.finditer(r'RootedValue\s+(\w+)\(\s*cx,\s*js_evaluate_string\(\s*cx,\s*\w+,\s*'
                             r'"\(function \(\) \{ return ([\w.]+)\(\); \}\)\(\)"\)\);', body):
        obj = re.search(r"RootedObject\s+(\w+)\(\s*cx,\s*&" + match.group(1) + r"\.toObject\(\)\)", body)
        if obj:
            scope.vars[obj.group(1)] = [match.group(2) + "()"]
    # A global object fetched by evaluating "this".
    for match in re.finditer(r'RootedObject\s+(\w+)\(\s*cx,\s*\w+Value\.isObject\(\)\s*\?[^:]*:\s*global', body):
        scope.vars[match.group(1)] = [""]


class Scope:
    """What the variables of one registration function name: script paths
    ("" is the global object, "cc.Node.prototype", ...; a loop variable over
    class names has several), and its helper lambdas. `bound`: the
    parameters its callers pass, as paths."""

    def __init__(self, source, body, bound):
        self.source, self.body = source, body
        self.vars = dict(bound)
        self.vars.setdefault("global", [""])
        self.lambdas = {}  # name -> ("prototype" | "constructor", defines natives?)
        for match in re.finditer(r"auto\s+(\w+)\s*=\s*\[&\]\s*\(const char\*\s*(\w+)([^)]*)\)\s*\{", body):
            end = balanced(body, match.end() - 1)
            inner = body[match.end():end]
            kind = "prototype" if "jsb_specifics_prototype" in inner else "constructor"
            self.lambdas[match.group(1)] = (kind, "jsb_define_natives" in inner)
        # A rule may use a name another rule binds: a few rounds settle them.
        for _ in range(3):
            bind_namespaces(self)
            for pattern, make in ASSIGNMENTS:
                for match in re.finditer(pattern, body, re.S):
                    paths = make(self, match)
                    if paths:
                        self.vars[match.group(1)] = paths

    def paths(self, expr):
        expr = expr.strip()
        if expr in self.vars:
            return self.vars[expr]
        direct = re.match(r'jsb_specifics_(prototype|constructor)\(\s*cx,\s*global,\s*"(\w+)"', expr)
        if direct:
            return [f"cc.{direct.group(2)}" + (".prototype" if direct.group(1) == "prototype" else "")]
        call = re.match(r'(\w+)\(\s*"(\w+)"\s*\)$', expr)
        if call and call.group(1) in self.lambdas:
            kind = self.lambdas[call.group(1)][0]
            return [f"cc.{call.group(2)}" + (".prototype" if kind == "prototype" else "")]
        return None


def param_names(params):
    names = []
    for p in params:
        match = re.search(r"(\w+)\s*$", p)
        names.append(match.group(1) if match else "")
    return names


def read_hand_written(model, root):
    sources = hand_written_sources(root)
    functions = {}
    for source in sources:
        for name, (params, body) in source.functions.items():
            functions[name] = (source, params, body)
    # Parameters bound through the calls that pass them, until nothing new.
    bound = {name: {} for name in functions}
    for _ in range(6):
        for name, (source, params, body) in functions.items():
            scope = Scope(source, body, bound[name])
            for call in re.finditer(r"\b(\w+)\(\s*cx,\s*", body):
                callee = call.group(1)
                if callee not in functions or callee == name:
                    continue
                open_at = call.start() + len(callee)
                end = balanced(body, open_at, "(", ")")
                args = bindgen.split_top(body[open_at + 1:end - 1])
                names = param_names(functions[callee][1])
                for arg, pname in zip(args[1:], names[1:]):
                    paths = scope.paths(arg)
                    if paths and pname and pname not in bound[callee]:
                        bound[callee][pname] = paths
    placed = set()
    for name, (source, params, body) in sorted(functions.items()):
        scope = Scope(source, body, bound[name])
        register_calls(model, scope, placed)
    read = {source.rel for source in sources}
    for path, kind, count, native, rel in PLACED_BY_HAND:
        if rel not in read:
            continue
        entry = Entry(path, kind, count, "hand-written")
        entry.native, entry.source = native, rel
        model.add(entry)
        placed.add((rel, native))
    # Every row of every native table must have found its place.
    for source in sources:
        for table, (kind, body) in source.tables.items():
            if kind in ("JsbNativeRow", "JSFunctionSpec", "JSBGLFunction"):
                for row in rows_of(body):
                    if (source.rel, row[1]) not in placed:
                        model.unplaced.append(f"{source.rel}: {table}: {row[0]}")


def hand_entry(model, placed, source, path, kind, name, native, count, required=None):
    entry = Entry(path, kind, count, "hand-written")
    entry.native, entry.source, entry.required = native, source.rel, required
    model.add(entry)
    placed.add((source.rel, native))


def define_rows(model, placed, scope, targets, rows, kinds):
    for target in targets:
        kind = "proto" if target.endswith(".prototype") else kinds(target)
        for name, native, count, required in rows:
            hand_entry(model, placed, scope.source, join(target, name), kind, name, native, count, required)


def static_kind(target):
    """The kind of a native defined on an object that is no prototype."""
    return "global" if target == "" else "static"


def tables_in(text):
    tables = {}
    for match in TABLE_RE.finditer(text):
        end = balanced(text, match.end() - 1)
        tables[match.group(2)] = (match.group(1), text[match.end() - 1:end])
    return tables


def register_calls(model, scope, placed):
    body, source = scope.body, scope.source
    # A function's own tables hide the file's tables of the same name.
    tables = dict(source.tables)
    tables.update(tables_in(body))
    kinds = static_kind
    for match in re.finditer(r"jsb_define_natives\(\s*cx,\s*([^,]+),\s*&?(\w+)[,.]", body):
        targets = scope.paths(match.group(1))
        table = tables.get(match.group(2))
        if targets is None or table is None:
            continue
        define_rows(model, placed, scope, targets, rows_of(table[1]), kinds)
    for name, (kind, defines) in scope.lambdas.items():
        if not defines:
            continue
        for call in re.finditer(r"\b" + name + r'\(\s*"(\w+)",\s*\{', body):
            end = balanced(body, call.end() - 1)
            rows = rows_of(body[call.end() - 1:end]) or [
                (m.group(1), m.group(2), int(m.group(3)), None)
                for m in re.finditer(r'"(\w+)",\s*([\w:<>]+),\s*(\d+)', body[call.end() - 1:end])]
            target = f"cc.{call.group(1)}" + (".prototype" if kind == "prototype" else "")
            define_rows(model, placed, scope, [target], rows, kinds)
    for match in re.finditer(r'JS_DefineFunction\(\s*cx,\s*(\w+),\s*"(\w+)",\s*(\w+),\s*(\d+)', body):
        targets = scope.paths(match.group(1))
        if targets:
            define_rows(model, placed, scope, targets, [(match.group(2), match.group(3), int(match.group(4)), None)],
                        kinds)
    # A loop over a row table: JS_DefineFunction(cx, target, row.name, row.native, row.length).
    for match in re.finditer(r'for\s*\(const\s+\w+&\s*(\w+)\s*:\s*(\w+)\)', body):
        var, table = match.group(1), match.group(2)
        define = re.search(r'JS_DefineFunction\(\s*cx,\s*(\w+),\s*' + var + r'\.\w+,', body[match.end():])
        if define is None:
            continue
        targets = scope.paths(define.group(1))
        if table in tables and targets:
            define_rows(model, placed, scope, targets, rows_of(tables[table][1]), kinds)
        elif define.group(1) == "proto":
            # Rows keyed by the class they go to: { key.c_str(), "name", native, count }.
            rows_text = body[:match.start()]
            for row in re.finditer(r'\{\s*(\w+)\.c_str\(\),\s*"(\w+)",\s*(\w+),\s*(\d+)\s*\}', rows_text):
                keyed = scope.paths(row.group(1))
                if keyed:
                    define_rows(model, placed, scope, keyed, [(row.group(2), row.group(3), int(row.group(4)),
                                                               None)], kinds)
    # Classes: JS_InitClass(cx, holder, parent, &class, constructor, n, properties, functions, sproperties,
    # sfunctions).
    for match in re.finditer(r'JS_InitClass\(\s*cx,\s*(\w+),\s*(\w+),\s*&(\w+),\s*(\w+),\s*(\d+),\s*(\w+),\s*(\w+),'
                             r'\s*(\w+),\s*(\w+)\)', body):
        holders = scope.paths(match.group(1))
        script = source.jsclasses.get(match.group(3))
        if not holders or not script:
            continue
        parent = None
        parent_type = re.search(r"jsb_find_class\(typeid\(([\w:]+)\)", body)
        if match.group(2) != "nullptr" and parent_type:
            parent = model.by_cpp.get(parent_type.group(1))
        add_hand_class(model, placed, scope, join(holders[0], script), match.group(4), parent,
                       match.group(6), match.group(7), match.group(9))
    # Class records: ClassSpec desc = { &class, constructor, properties, functions, statics, ...};
    # registerClass(cx, holder, desc, ...).
    for match in re.finditer(r'ClassSpec\s+(\w+)\s*=\s*\{\s*&(\w+),\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+),', body):
        reg = re.search(r'registerClass\(\s*cx,\s*(\w+),\s*' + match.group(1) + r"\b", body)
        holders = scope.paths(reg.group(1)) if reg else None
        script = source.jsclasses.get(match.group(2))
        if holders and script:
            add_hand_class(model, placed, scope, join(holders[0], script), match.group(3), None,
                           match.group(4), match.group(5), match.group(6))
    # Constants: a loop over { "NAME", value } rows defining each on one object.
    for match in re.finditer(r'for\s*\(const auto&\s*(\w+)\s*:\s*(\w+)\)', body):
        define = re.search(r'JS_DefineProperty\(\s*cx,\s*(\w+),\s*' + match.group(1) + r'\.name', body[match.end():])
        rows = re.search(r"\b" + match.group(2) + r"\[\]\s*=\s*\{", body)
        targets = scope.paths(define.group(1)) if define else None
        if targets and rows:
            end = balanced(body, rows.end() - 1)
            for row in CONSTANT_ROW_RE.finditer(body[rows.end() - 1:end]):
                entry = Entry(join(targets[0], row.group(1)), "constant", None, "hand-written")
                entry.source = source.rel
                entry.value = constant_value(model, row.group(2))
                model.add(entry)


def add_hand_class(model, placed, scope, path, constructor, parent, properties, functions, statics):
    source = scope.source
    if path not in model.classes:
        doc = ClassDoc(path, None, "hand-written")
        doc.source = source.rel
        doc.parent = parent
        model.classes[path] = doc
    if constructor != "nullptr":
        hand_entry(model, placed, source, path, "ctor", path, constructor, 0)
    for table, prefix, kind in ((functions, ".prototype.", "proto"), (statics, ".", "static")):
        if table in source.tables:
            for name, native, count, required in rows_of(source.tables[table][1]):
                hand_entry(model, placed, source, path + prefix + name, kind, name, native, count, required)
    if properties in source.tables:
        for match in JS_PS_RE.finditer(source.tables[properties][1]):
            name, getter, setter = match.group(1, 2, 3) if match.group(1) else match.group(4, 5, 6)
            for accessor, native in (("get", getter), ("set", setter)):
                if native:
                    entry = Entry(f"{path}.prototype.{name} ({accessor})", accessor,
                                  0 if accessor == "get" else 1, "hand-written")
                    entry.native, entry.source = native, source.rel
                    model.add(entry)


def constant_value(model, expr):
    """The value of an enumerator written with its class (`WebSocket::OPEN`),
    when the engine header states it."""
    if re.fullmatch(r"-?\d+", expr):
        return int(expr)
    name = expr.split("::")[-1]
    return model.enumerators.get(name, expr)


# --- the declarations of the hand-written natives ------------------------------------

# Beside each source that registers hand-written natives, a file of the same
# name with this suffix declares each native's arguments and result, one form
# a line (see tools/bindgen/README.md, "Hand-written natives").
DECLARATION_SUFFIX = ".api"
DECLARATION_RE = re.compile(r"^(?:(new|get|set)\s+)?([\w$]+(?:(?:\(\))?\.[\w$]+)*)\s*((?:\(|→|->).*)?$")


class Form:
    """One declared form of a hand-written native."""

    def __init__(self, params, result, note):
        self.params = params  # [(name, script type, optional?, rest?)]
        self.result = result  # script type text, None for nothing
        self.note = note

    def counts(self):
        """The accepted argument counts; a rest parameter: (lowest, None)."""
        fixed = [p for p in self.params if not p[3]]
        required = sum(1 for p in fixed if not p[2])
        if any(p[3] for p in self.params):
            return [(required, None)]
        return [(c, c) for c in range(required, len(fixed) + 1)]


class DeclarationError(Exception):
    pass


def split_arguments(text):
    """The top-level comma-separated parts of a declared argument list."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += 1 if ch in "([{" else -1 if ch in ")]}" else 0
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    return parts + [current.strip()] if current.strip() else parts


def parse_declaration(text, where):
    """`path(name: type, [name: type], ...name: type) → result -- note` into
    (kind word or None, path, Form)."""
    note = None
    if " -- " in text:
        text, note = text.split(" -- ", 1)
        note = note.strip()
    match = DECLARATION_RE.match(text.strip())
    if not match:
        raise DeclarationError(f"{where}: not a declaration: {text.strip()}")
    word, path, rest = match.group(1), match.group(2), (match.group(3) or "").strip()
    params = []
    if rest.startswith("("):
        end = balanced(rest, 0, "(", ")")
        inner, rest = rest[1:end - 1], rest[end:].strip()
        for arg in split_arguments(inner):
            optional = arg.startswith("[") and arg.endswith("]")
            arg = arg[1:-1].strip() if optional else arg
            spread = arg.startswith("...")
            arg = arg[3:] if spread else arg
            name, sep, kind = arg.partition(":")
            if not sep or not re.fullmatch(r"[\w$]+", name.strip()) or not kind.strip():
                raise DeclarationError(f"{where}: an argument is `name: type`: {arg}")
            params.append((name.strip(), kind.strip(), optional, spread))
    elif word != "get":
        raise DeclarationError(f"{where}: no argument list: {text.strip()}")
    result = None
    if rest:
        arrow = re.match(r"^(?:→|->)\s*(.+)$", rest)
        if not arrow:
            raise DeclarationError(f"{where}: after the arguments comes `→ result`: {rest}")
        result = arrow.group(1).strip()
    return word, path, Form(params, result, note)


def declaration_path(word, path):
    return f"{path} ({word})" if word in ("get", "set") else path


def read_declarations(root, rel):
    """path -> [Form] from the declaration file beside a source, {} when there is none."""
    decl = os.path.splitext(rel)[0] + DECLARATION_SUFFIX
    full = os.path.join(root, decl)
    if not os.path.exists(full):
        return decl, {}
    found = {}
    with open(full, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            word, path, form = parse_declaration(line, f"{decl}:{number}")
            found.setdefault(declaration_path(word, path), []).append(form)
    return decl, found


def attach_declarations(model, root):
    """Gives each hand-written native its declared forms; a native without
    one, or a declaration without its native, is a fault the coverage test
    names."""
    entries = [e for e in model.entries() if e.origin == "hand-written" and e.kind != "constant"]
    by_source = {}
    for entry in entries:
        by_source.setdefault(entry.source, []).append(entry)
    for rel, owned in sorted(by_source.items()):
        decl, declared = read_declarations(root, rel)
        for entry in owned:
            entry.forms = declared.pop(entry.path, None)
            entry.declaration = decl
            if entry.forms is None:
                model.undeclared.append(f"{entry.path}: no declaration in {decl}")
            elif entry.required is not None and entry.required != min(c[0] for f in entry.forms
                                                                       for c in f.counts()):
                model.undeclared.append(f"{entry.path}: {decl} declares other arguments than the "
                                        f"{entry.required} its registration requires")
        for path in sorted(declared):
            model.undeclared.append(f"{path}: declared in {decl} but not registered by {rel}")


# --- engine enums -----------------------------------------------------------------

def scopes_of(text):
    """The namespace and class bodies of a header: (start, end, name)."""
    spans = []
    for match in re.finditer(r"\b(?:namespace|class|struct)\s+([\w:]+)(?:\s+final)?\s*(?::[^;{()]*)?\{", text):
        spans.append((match.end() - 1, balanced(text, match.end() - 1), match.group(1)))
    return spans


def enumerator_values(body, known):
    """[(enumerator, value)] of an enumeration's body; implicit values count
    on from the one before."""
    values, following = [], 0
    for item in body.split(","):
        name, _, expr = item.partition("=")
        name = name.strip()
        if not re.fullmatch(r"\w+", name):
            continue
        expr = expr.strip()
        if expr:
            words = dict(values)
            words.update(known)
            text = re.sub(r"\b([A-Za-z_]\w*)\b", lambda m: str(words.get(m.group(1), m.group(1))),
                          re.sub(r"(\d+)[uU][lL]*\b", r"\1", expr.split("::")[-1] if "::" in expr else expr))
            try:
                value = int(eval(text, {"__builtins__": {}}))  # integer expressions of one header line
            except Exception:  # noqa: BLE001 - a value the page shows as written
                value = expr
        else:
            value = following
        values.append((name, value))
        following = value + 1 if isinstance(value, int) else following
    return values


def read_enums(model, root):
    for folder, _, files in sorted(os.walk(os.path.join(root, "src"))):
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            # Callback types named by an alias: `using Done = std::function<void(int)>;`.
            for match in re.finditer(r"\busing\s+(\w+)\s*=\s*(std::function<[^;]+>);", text):
                model.aliases.setdefault(match.group(1), match.group(2))
            spans = scopes_of(text)
            for match in re.finditer(r"\benum\s+(?:class\s+|struct\s+)?(\w+)\s*(?::\s*[\w:]+\s*)?\{([^}]*)\}", text):
                model.enums.add(match.group(1))
                scope = [n for start, end, n in spans if start < match.start() < end]
                qualified = "::".join(scope + [match.group(1)])
                values = enumerator_values(match.group(2), model.enumerators)
                model.enum_values.setdefault(qualified, values)
                for item, value in values:
                    if isinstance(value, int):
                        model.enumerators.setdefault(item, value)


def enum_named(ctype, model):
    """The qualified enumeration a C++ type names, or None."""
    if ctype in model.enum_values:
        return ctype
    tail = "::" + ctype.split("calyx::", 1)[-1] if ctype.startswith("calyx::") else "::" + ctype
    found = [q for q in model.enum_values if ("::" + q).endswith(tail)]
    return found[0] if len(found) == 1 else None


def enum_title(qualified):
    return qualified[len("calyx::"):] if qualified.startswith("calyx::") else qualified


ENUMERATIONS = "Enumerations"


def enum_link(qualified, here):
    page = "" if here == "index.md" else "index.md"
    title = enum_title(qualified)
    return f"[`{title}`]({page}#{anchor(title)})"


def comment_above(text, at):
    """The // comment block that ends right above offset `at`, as one line."""
    lines = text[:at].rstrip(" ").split("\n")[:-1]
    block = []
    while lines and lines[-1].strip().startswith("//"):
        block.insert(0, lines.pop().strip()[2:].strip())
    return " ".join(block)


def read_conversions(model, root):
    """The types a table's header converts itself (a `jsb::Convert`
    specialisation beside the tables), with what its comment says."""
    folder = os.path.join(root, "src/script/generated")
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".h"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        for match in re.finditer(r"template <> struct Convert<([\w:]+\*?)>", text):
            ctype = match.group(1)
            said = comment_above(text, match.start())
            declared = re.search(r"^struct " + ctype.split("::")[-1] + r"\b", text, re.M)
            if not said and declared:
                said = comment_above(text, declared.start())
            model.conversions[ctype] = (name, said)


# Hand-written text merged into the pages: sections that start with a line
# "@@ index: <title>" (a section of the index) or "@@ <class path>" (text
# under that class's heading).
NOTES = "src/script/api-notes.md"


def read_notes(model, root):
    full = os.path.join(root, NOTES)
    if not os.path.exists(full):
        return
    with open(full, encoding="utf-8") as f:
        text = f.read()
    for block in re.split(r"^@@ ", text, flags=re.M)[1:]:
        head, _, body = block.partition("\n")
        head = head.strip()
        if head.startswith("index:"):
            model.notes.setdefault("index", []).append((head[len("index:"):].strip(), body.strip()))
        elif head in model.classes:
            model.notes.setdefault(head, []).append((None, body.strip()))
        else:
            model.undeclared.append(f"{NOTES}: no class {head}")


def build_model(root):
    model = Model()
    read_enums(model, root)
    read_conversions(model, root)
    load_generated(model, root)
    read_hand_written(model, root)
    attach_declarations(model, root)
    read_notes(model, root)
    return model


# --- script types -----------------------------------------------------------------

NUMBER_WORDS = {"char", "short", "int", "long", "signed", "unsigned", "float", "double", "ssize_t", "size_t",
                "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
                "GLenum", "GLuint", "GLint", "GLsizei", "GLfloat", "GLubyte", "GLshort", "GLushort", "GLclampf",
                "GLintptr", "GLbitfield"}

# Engine value types and the script objects they are converted to and from.
VALUE_FAMILIES = {
    "std::string": "string",
    "Vec2": "point {x, y}",
    "Vec3": "{x, y, z}",
    "Size": "size {width, height}",
    "Rect": "rect {x, y, width, height}",
    "Color3B": "colour {r, g, b} (0–255)",
    "Color4B": "colour {r, g, b, a} (0–255)",
    "Color4F": "colour {r, g, b, a} (0–255, as for the other colours: the engine keeps each divided by 255)",
    "BlendFunc": "blend function {src, dst}",
    "AffineTransform": "transform {a, b, c, d, tx, ty}",
    "Mat4": "transform {a, b, c, d, tx, ty}",
    "FontDefinition": "font definition {fontName, fontSize, textAlign, verticalAlign, fillStyle, "
                      "boundingWidth, boundingHeight, shadow…, stroke…}",
    "Value": "any value",
    "ValueMap": "object",
    "ValueMapIntKey": "object with number keys",
    "ValueVector": "array",
}


def page_of(path):
    head = path.lstrip("(").split(".")[0].replace("parent of ", "")
    for name, page, _ in PAGES:
        if name and head == name:
            return page
    return "globals.md"


def anchor(heading):
    """The anchor a Markdown renderer gives a heading (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.lower())
    return text.replace(" ", "-")


def class_link(doc, here):
    page = page_of(doc.path)
    target = ("" if page == here else page) + "#" + anchor(doc.title)
    return f"[{doc.title}]({target})"


def split_function(sig):
    """`R(A, B)` into R and [A, B]."""
    open_at = bindgen.top_level_paren(sig)
    return sig[:open_at].strip(), [a for a in bindgen.split_top(sig[open_at + 1:-1]) if a]


def script_type(ctype, model, here):
    t = re.sub(r"\s*\*", "*", bindgen.bare(ctype)).strip()
    if t == "void":
        return "nothing"
    if t == "bool":
        return "boolean"
    if t in ("char*", "const char*"):
        return "string"
    if t.startswith("std::function<"):
        result, args = split_function(t[len("std::function<"):-1])
        shown = ", ".join(script_type(a, model, here) for a in args)
        tail = "" if bindgen.bare(result) == "void" else " → " + script_type(result, model, here)
        return f"function({shown}){tail}"
    match = re.match(r"^std::(?:unordered_)?map<std::string,\s*(.+)>$", t)
    if match:
        return "object {key: " + script_type(match.group(1), model, here) + "}"
    if t.split("::")[-1] in model.aliases:
        return script_type(model.aliases[t.split("::")[-1]], model, here)
    match = re.match(r"^(?:\w+::)*(Vector|vector)<(.+)>$", t)
    if match:
        return "array of " + script_type(match.group(2), model, here)
    if t.endswith("*"):
        inner = t[:-1].strip()
        if inner == "calyx::Ref":
            return "engine object"
        doc = model.by_cpp.get(inner)
        if doc is None:
            named = [d for c, d in model.by_cpp.items() if c.split("::")[-1] == inner.split("::")[-1]]
            doc = named[0] if len(named) == 1 else None
        if doc is not None:
            return class_link(doc, here)
        if t in model.conversions:
            return own_conversion(t, here)
        return f"`{t}`"
    if all(word in NUMBER_WORDS for word in t.split()):
        return "number"
    last = t.split("::")[-1]
    if t == "std::string" or (last in VALUE_FAMILIES and t.startswith("calyx::") and t.count("::") == 1):
        return VALUE_FAMILIES["std::string" if t == "std::string" else last]
    if t in model.conversions:
        return own_conversion(t, here)
    qualified = enum_named(t, model)
    if qualified is not None:
        model.enums_named.add(qualified)
        return f"number ({enum_link(qualified, here)})"
    if last in model.enums:
        return f"number (`{last}`)"
    return f"`{t}`"


OWN_CONVERSIONS = "Types converted by the tables' own headers"


def own_conversion(ctype, here):
    page = "" if here == "index.md" else "index.md"
    return f"`{ctype.split('::')[-1]}` ([see]({page}#{anchor(OWN_CONVERSIONS)}))"


def counts_text(counts):
    counts = sorted(set(counts))
    runs, start = [], None
    for i, c in enumerate(counts):
        if start is None:
            start = c
        if i + 1 == len(counts) or counts[i + 1] != c + 1:
            runs.append(str(start) if start == c else f"{start}–{c}")
            start = None
    return ", ".join(runs)


def signature_text(params, result, model, here, module=None):
    shown = []
    for i, p in enumerate(params):
        name = p.name or f"arg{i + 1}"
        if module is not None and bindgen.param_kind(p, module) in ("unconvertible", "noconv"):
            kind = f"`{bindgen.bare(p.ctype).split('::')[-1]}` (not available to scripts: the call fails)"
        else:
            kind = script_type(p.ctype, model, here)
        text = f"{name}: {kind}"
        shown.append(f"[{text}]" if p.default is not None else text)
    tail = script_type(result, model, here) if result is not None else None
    if result is not None and module is not None:
        probe = bindgen.Overload("", False, result, "", [], False, {})
        if bindgen.result_kind(probe, module) == "null":
            tail = "null"
    return "(" + ", ".join(shown) + ")" + (f" → {tail}" if tail and tail != "nothing" else "")


def declared_type(text, model, here):
    """A declared script type, with the classes and enumerations it names linked."""
    def link(match):
        word = match.group(0)
        if word in model.classes:
            return class_link(model.classes[word], here)
        qualified = enum_named(word, model) if "::" in word else None
        if qualified is not None:
            model.enums_named.add(qualified)
            return f"number ({enum_link(qualified, here)})"
        return word
    return re.sub(r"(?<![\w.`])[A-Za-z_][\w]*(?:(?:\.|::)[A-Za-z_]\w*)+", link, text)


def form_text(form, model, here):
    shown = []
    for name, kind, optional, spread in form.params:
        text = ("..." if spread else "") + f"{name}: {declared_type(kind, model, here)}"
        shown.append(f"[{text}]" if optional else text)
    tail = f" → {declared_type(form.result, model, here)}" if form.result else ""
    return "(" + ", ".join(shown) + ")" + tail


def form_counts_text(forms):
    counts, open_from = set(), None
    for form in forms:
        for low, high in form.counts():
            if high is None:
                open_from = low if open_from is None else min(open_from, low)
            else:
                counts.add(low)
    if open_from is not None:
        counts = {c for c in counts if c < open_from}
        return (counts_text(counts) + ", " if counts else "") + f"{open_from} or more"
    return counts_text(counts)


def lowest_count(forms):
    return min(low for form in forms for low, _ in form.counts())


def native_row(entry, name, model, here):
    if entry.origin == "table":
        counts = [c for _, _, cs in entry.signatures for c in cs]
        sigs = []
        for params, result, _ in entry.signatures:
            text = signature_text(params, result, model, here, entry.module)
            if text not in sigs:  # a constant and a non-constant form of one operation
                sigs.append(text)
        sigs = "<br>".join(sigs)
        note = ""
        if getattr(entry, "custom", None):
            note = "hand-written native with the table's signature"
        return f"| `{name}` | {counts_text(counts)} | {sigs} | {note} |"
    notes = [f"hand-written (`{os.path.basename(entry.source)}`)"]
    if getattr(entry, "replaces_table", None) is not None:
        notes[0] += ", replaces the table's native"
    if not entry.forms:
        return f"| `{name}` | {entry.count} | — | {'; '.join(notes)}; no declaration |"
    if lowest_count(entry.forms) != entry.count:
        notes.append(f"`length` {entry.count}")
    notes += [form.note for form in entry.forms if form.note]
    sigs = "<br>".join(form_text(form, model, here) for form in entry.forms)
    return f"| `{name}` | {form_counts_text(entry.forms)} | {sigs} | {'; '.join(notes)} |"


TABLE_HEAD = "| name | arguments | script types | notes |\n|---|---|---|---|"


def made_by(doc, here, model):
    forms = []
    path = doc.path
    if doc.replaced_by:
        return (f"no name of its own: `{doc.replaced_by}` names its subclass; this class is that one's parent, "
                f"`Object.getPrototypeOf({doc.replaced_by}.prototype)`")
    maker = next((m for m in ("create", "_create") if f"{path}.{m}" in doc.entries), None)
    if doc.origin == "table":
        if doc.new == "abstract":
            forms.append("not with `new` (abstract)")
        elif doc.new == "guarded":
            forms.append(f"`new {path}(…)` with the arguments of `{path}.{maker}`, making what it makes"
                         if maker else "")
            forms.append("a bare `new` only while the global `initializing` is true")
        elif doc.constructors:
            for params in doc.constructors:
                forms.append(f"`new {path}`" + signature_text(params, None, model, here, doc.module))
        elif maker:
            forms.append(new_with_maker(doc, maker, model))
        else:
            forms.append(f"`new {path}()` (arguments are left to a `_ctor` the game defines; without one they are "
                         "ignored, with a log line)")
    elif path in doc.entries:
        ctor = doc.entries[path]
        for form in ctor.forms or [None]:
            forms.append(f"`new {path}()`" if form is None else f"`new {path}`" + form_text(form, model, here))
    makers = sorted(e.path.rsplit(".", 1)[1] for e in doc.entries.values()
                    if e.kind == "static" and re.match(r"_?create", e.path.rsplit(".", 1)[1]))
    forms += [f"`{path}.{m}(…)`" for m in makers]
    if f"{path}.getInstance" in doc.entries:
        forms.append(f"the shared object: `{path}.getInstance()`")
    if f"{path}.prototype.ctor" in doc.entries:
        forms.append("script subclasses: `ctor(…)`, which makes what `new` makes, of the class the subclass "
                     "extends")
    return " · ".join(f for f in forms if f)


def new_with_maker(doc, maker, model):
    """What `new` takes for a class whose maker it follows."""
    path = doc.path
    entry = doc.entries[f"{path}.{maker}"]
    if entry.origin == "table":
        counts = sorted({c for _, _, cs in entry.signatures for c in cs})
        takes_none, takes_some = 0 in counts, any(c > 0 for c in counts)
    else:
        takes_none = any(low == 0 for form in entry.forms or [] for low, _ in form.counts())
        takes_some = True
    text = f"`new {path}(…)`: what `{path}.{maker}` makes of the same arguments"
    if not takes_some:
        text = (f"`new {path}()`: what `{path}.{maker}()` makes (arguments are left to a `_ctor` the game defines; "
                "without one they are ignored, with a log line)")
    elif not takes_none:
        text += f"; `new {path}()` without arguments: the bare object, for its init methods"
    return text


def render_class(doc, model, here):
    out = [f"## {doc.title}", ""]
    facts = []
    if doc.parent is not None:
        facts.append("Parent: " + class_link(doc.parent, here))
    if doc.origin == "table":
        facts.append(f"Engine class `{doc.engine}`, table `{os.path.basename(doc.source)}`")
    else:
        facts.append(f"Hand-written in `{doc.source}`")
    made = made_by(doc, here, model)
    if made:
        facts.append("Made by: " + made)
    out += [fact + "  " for fact in facts[:-1]] + facts[-1:] + [""]
    for _, text in model.notes.get(doc.path, []):
        out += [text, ""]
    groups = [
        ("Methods", "proto", lambda p: p.split(".prototype.", 1)[1]),
        ("Static functions", "static", lambda p: p[len(doc.path) + 1:]),
    ]
    for title, kind, short in groups:
        entries = sorted((e for e in doc.entries.values() if e.kind == kind and
                          not e.path.endswith(".prototype.ctor") and "__nativeObj" not in e.path),
                         key=lambda e: short(e.path))
        if not entries:
            continue
        out += [f"{title}:", "", TABLE_HEAD]
        out += [native_row(e, short(e.path), model, here) for e in entries]
        out.append("")
    accessors = sorted((e for e in doc.entries.values() if e.kind in ("get", "set") and "__nativeObj" not in e.path),
                       key=lambda e: e.path)
    if accessors:
        names = {}
        for e in accessors:
            name = e.path.split(".prototype.", 1)[1].split(" (")[0]
            names.setdefault(name, []).append(e)
        out += ["Properties: " + ", ".join(f"`{n}` ({property_text(es, model, here)})"
                                           for n, es in sorted(names.items())), ""]
    constants = sorted((e for e in doc.entries.values() if e.kind == "constant"), key=lambda e: e.path)
    if constants:
        out += ["Constants: " + ", ".join(f"`{e.path.rsplit('.', 1)[1]}` = {e.value}" for e in constants), ""]
    return out


def property_text(accessors, model, here):
    """"read and write: type" from a property's accessors."""
    ways = " and ".join("read" if e.kind == "get" else "write" for e in accessors)
    kinds = []
    for e in accessors:
        for form in e.forms or []:
            kind = form.result if e.kind == "get" else (form.params[0][1] if form.params else None)
            if kind and kind not in kinds:
                kinds.append(kind)
    return ways + (": " + " or ".join(declared_type(k, model, here) for k in kinds) if kinds else "")


def sort_key(path):
    return path.lstrip("(").lower()


def plural(count, one, many):
    return f"{count} {one if count == 1 else many}"


def render_page(name, page, blurb, model):
    classes = sorted((d for d in model.classes.values() if page_of(d.path) == page), key=lambda d: sort_key(d.title))
    functions = sorted((e for e in model.functions.values() if page_of(e.path) == page), key=lambda e: e.path)
    title = f"`{name}`" if name else "Globals"
    out = [f"# {title}", "", blurb, "",
           f"Part of the [script API reference](index.md). {plural(len(classes), 'class', 'classes')}, "
           f"{plural(len(functions), 'function', 'functions')}.", ""]
    out += ["## Contents", ""]
    if functions:
        out.append("- [Functions](#functions)")
    if classes:
        out.append("- Classes, by initial:")
        initials = {}
        for doc in classes:
            short = doc.title[len(name) + 1:] if name and doc.title.startswith(name + ".") else doc.title
            initials.setdefault(short.lstrip("_").upper()[:1], []).append(f"[{short}](#{anchor(doc.title)})")
        out += [f"  - {initial}: " + " · ".join(links) for initial, links in sorted(initials.items())]
    out.append("")
    if functions:
        out += ["## Functions", "", TABLE_HEAD]
        out += [native_row(e, e.path, model, page) for e in functions]
        out.append("")
    for doc in classes:
        out += render_class(doc, model, page)
    return "\n".join(out).rstrip() + "\n"


REGENERATE = "python3 tools/bindgen/apidoc.py --out docs/api"


def render_index(model):
    entries = [e for e in model.entries() if e.kind != "constant"]
    table = [e for e in entries if e.origin == "table"]
    out = ["# Script API reference", "",
           "What a game's scripts can call: every class, method, static function and global function the "
           "Calyx player registers, generated from the binding tables (`src/script/generated/*.bind`, "
           "`src/script/plugin/pluginx.bind`) and the hand-written registrations (`src/script/manual`, "
           "`src/script/plugin`, `src/common`).",
           "",
           f"{len(model.classes)} classes; {len(entries)} natives (constructors, methods, static and global "
           f"functions, property accessors), {len(table)} of them from the tables and "
           f"{len(entries) - len(table)} hand-written.", "",
           "| page | holds | classes | functions |", "|---|---|---|---|"]
    for name, page, blurb in PAGES:
        classes = sum(1 for d in model.classes.values() if page_of(d.path) == page)
        functions = sum(1 for e in model.functions.values() if page_of(e.path) == page)
        out.append(f"| [{name or 'Globals'}]({page}) | {blurb} | {classes} | {functions} |")
    out += ["", "## Reading the pages", "",
            "Each class has its parent, how it is made (`new`, the `create` forms, `ctor` for script "
            "subclasses made with `extend`) and tables of its methods (on the prototype) and static "
            "functions (on the class).", "",
            "`new cc.X(…)` makes what `cc.X.create(…)` makes of the same arguments (the maker as the engine "
            "defines it, whatever a script later puts in its place), and so does a script subclass whose `ctor` "
            "hands its arguments to `this._super(…)`, or an ES class that extends `cc.X`: arguments the maker "
            "refuses are its script error, and a maker that makes nothing of them makes `new` throw. Without "
            "arguments `new` makes what `create()` makes where the maker takes none, else the bare object for "
            "the class's init methods (`new cc.MoveTo()` then `initWithDuration`). A `_ctor` the game's scripts "
            "define on the object takes the arguments instead: the bare object is made and `_ctor` runs with "
            "them. Each class's line \"Made by\" says what its `new` takes.", "",
            "- **arguments**: the argument counts the native accepts. Where a hand-written native's "
            "`length` differs from the fewest, the notes give it.",
            "- **script types**: one line per C++ signature of the table (per declared form of a hand-written "
            "native); `[name: type]` is an argument that may be left out. Types are given as scripts see "
            "them:", ""]
    out += ["| C++ | script |", "|---|---|",
            "| `bool` | boolean |", "| integer and floating types, `GLenum`… | number |",
            "| enumerations | number (the enumeration's name) |", "| `std::string`, `const char*` | string |"]
    out += [f"| `{k}` | {v} |" for k, v in VALUE_FAMILIES.items() if k != "std::string"]
    out += ["| `Vector<T*>`, `std::vector<T>` | array of T |",
            "| `std::function<…>` | function (a callback) |",
            "| engine object `T*` | an object of the script class, linked |", ""]
    out += [f"## {OWN_CONVERSIONS}", "",
            "Types a table's header converts itself, with what its source says of the script form:", "",
            "| C++ | header | script form |", "|---|---|---|"]
    out += [f"| `{ctype}` | `{header}` | {said or '—'} |" for ctype, (header, said) in sorted(model.conversions.items())]
    for title, text in model.notes.get("index", []):
        out += ["", f"## {title}", "", text]
    out += ["", f"## {ENUMERATIONS}", "",
            "The enumerations the pages name. Scripts pass and receive their values as numbers "
            "(no script constants are defined for them): use the numbers below.", ""]
    for qualified in sorted(model.enums_named, key=lambda q: enum_title(q).lower()):
        values = model.enum_values[qualified]
        out += [f"### {enum_title(qualified)}", "",
                ", ".join(f"`{name}` = {value}" for name, value in values) if values else "(no values)", ""]
    out += ["## More", ""]
    out += ["Every class from the tables also has the read-only property `__nativeObj` on its prototype.", "",
            "Hand-written natives are marked with the source file that registers them; their arguments "
            "and result come from the declaration file beside it (`<source>.api`). Where the function's "
            "`length` differs from the fewest arguments it accepts, the notes give the `length` too. "
            "`...name: type` stands for any number of further arguments. A hand-written native that "
            "replaces a table's native of the same name says so.", "",
            "## Regenerating", "",
            "The pages are generated; do not edit them. After changing a table or a registration, from the "
            "source tree:", "", "```", REGENERATE, "```", "",
            "The test `apidoc.current` fails while the pages differ from what the generator writes; "
            "`apidoc.coverage` compares them with what the player registers at run time.", ""]
    return "\n".join(out)


def render(model):
    pages = {}
    for name, page, blurb in PAGES:
        pages[page] = render_page(name, page, blurb, model)
    # The index lists the enumerations the other pages name.
    return {"index.md": render_index(model), **pages}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")),
                        help="the source tree (default: the one holding this tool)")
    parser.add_argument("--out", help="write the pages into this folder")
    parser.add_argument("--check", help="compare the pages in this folder with what would be written")
    args = parser.parse_args(argv)
    try:
        model = build_model(args.root)
    except (bindgen.TableError, DeclarationError, OSError) as error:
        print(f"apidoc: {error}", file=sys.stderr)
        return 1
    if model.unplaced:
        print("apidoc: hand-written natives whose object no rule finds (add a rule or a PLACED_BY_HAND line):\n  "
              + "\n  ".join(model.unplaced), file=sys.stderr)
        return 1
    pages = render(model)
    status = 0
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        for name, text in pages.items():
            bindgen.write_if_changed(os.path.join(args.out, name), text)
        for name in sorted(os.listdir(args.out)):
            if name.endswith(".md") and name not in pages:
                os.remove(os.path.join(args.out, name))
    if args.check:
        status = check_pages(args.check, pages)
    return status


def check_pages(folder, pages):
    """Names every page that differs from what the generator writes now."""
    problems = []
    for name, text in sorted(pages.items()):
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                if f.read() != text:
                    problems.append(f"{name} differs")
        except OSError:
            problems.append(f"{name} is missing")
    present = sorted(n for n in os.listdir(folder) if n.endswith(".md")) if os.path.isdir(folder) else []
    problems += [f"{name} is not written by the generator" for name in present if name not in pages]
    if problems:
        print(f"apidoc: the API reference in {folder} is out of date:\n  " + "\n  ".join(problems)
              + f"\nRegenerate it from the source tree with:\n  {REGENERATE}", file=sys.stderr)
        return 1
    print(f"apidoc: the {len(pages)} pages are current")
    return 0


if __name__ == "__main__":
    sys.exit(main())
