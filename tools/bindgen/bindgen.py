#!/usr/bin/env python3
"""Generates the script natives of one binding module from its tables.

A table (*.bind) declares classes with one line per engine overload, in C++
syntax; see tools/bindgen/README.md for the format. The output is C++ against
the runtime in src/script/host/Binding.h:

    jsb_<module>_auto.h            declarations (natives, registrations, prototypes)
    jsb_<module>_auto_<k>.cpp      the natives and registrations, classes split
                                   into unity batches k = 0 .. batches-1
    jsb_<module>_auto_register.cpp the module's shared pieces and register-all

Usage: bindgen.py --module calyx --out DIR [--batches N] TABLE.bind...
Python standard library only.
"""

import argparse
import os
import re
import sys

# --- the table format ---------------------------------------------------------

BUILTIN_WORDS = {
    "void", "bool", "char", "short", "int", "long", "signed", "unsigned", "float", "double",
    "const", "ssize_t", "size_t", "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t",
    "uint16_t", "uint32_t", "uint64_t", "GLenum", "GLuint", "GLint", "GLsizei", "GLfloat",
    "GLubyte", "GLboolean", "GLbitfield", "GLshort", "GLushort", "GLclampf", "GLintptr",
}
# Types a pointer parameter cannot point to as an engine object: plain values.
VALUE_TYPES = BUILTIN_WORDS | {
    "Vec2", "Vec3", "Size", "Rect", "Color3B", "Color4B", "Color4F", "BlendFunc", "Mat4",
    "AffineTransform", "FontDefinition", "Value", "ValueMap", "ValueMapIntKey", "ValueVector",
}


class TableError(Exception):
    pass


class Param:
    def __init__(self, ctype, name, default, noconv):
        self.ctype = ctype  # as written, qualified
        self.name = name
        self.default = default
        self.noconv = noconv


class Overload:
    def __init__(self, where, static, result, method, params, is_const, notes):
        self.where = where
        self.static = static
        self.result = result
        self.method = method
        self.params = params
        self.is_const = is_const
        self.script = notes.get("script", method)
        self.native = notes.get("native")
        self.custom = notes.get("custom")
        self.guard = notes.get("guard")
        self.shape = notes.get("shape")
        self.via = notes.get("via")

    def counts(self):
        required = sum(1 for p in self.params if p.default is None)
        return list(range(required, len(self.params) + 1))

    def signature(self):
        return tuple(p.ctype for p in self.params)


class Native:
    """One script name of a class: every overload that serves it."""

    def __init__(self, script, static):
        self.script = script
        self.static = static
        self.overloads = []
        self.native_method = None

    def min_count(self):
        return min(min(o.counts()) for o in self.overloads)


class Klass:
    def __init__(self, where, name, script, parent, options):
        self.where = where
        self.name = name  # engine class name, unqualified
        self.script = script
        self.parent = parent
        self.new = options.get("new", "default")
        # The C++ type when the class lives outside the module's namespace.
        self.cpp_type = options.get("type")
        self.has_ctor = "ctor" in options
        # The class whose script name this one takes over on the namespace
        # (registered after it); the only way one script name serves two.
        self.replaces = options.get("replaces")
        self.constructor_params = None
        # Every constructor line; more than one makes an overloaded constructor.
        self.constructors = []
        self.natives = []  # Native, in table order
        self.by_key = {}

    def native_for(self, overload):
        key = (overload.script, overload.static)
        native = self.by_key.get(key)
        if native is None:
            native = Native(overload.script, overload.static)
            self.by_key[key] = native
            self.natives.append(native)
        return native


class Module:
    def __init__(self, name):
        self.name = name
        self.namespace = "cc"
        self.cpp_namespace = "calyx"
        self.log_source = ""
        # The runtime the generated code calls (namespace and header): the
        # host's own by default; a module with its own link tables and
        # failure forms names its runtime on its module line.
        self.runtime = "jsb"
        self.runtime_header = "script/host/Binding.h"
        self.includes = []
        self.unscripted = set()
        self.externs = {}  # class name -> module name
        self.classes = []
        self.tables = []
        self.registration = None  # classes in registration order; None: table order

    def registration_order(self):
        return self.registration if self.registration is not None else self.classes


def split_top(text, sep=","):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "<([":
            depth += 1
        elif ch in ">)]":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return [p.strip() for p in parts]


def options_of(words):
    options = {}
    for word in words:
        if "=" in word:
            key, value = word.split("=", 1)
            options[key] = value.strip('"')
        else:
            options[word] = True
    return options


def qualify(ctype, module):
    """Qualifies bare engine names with the module's C++ namespace."""
    ns = module.cpp_namespace

    def repl(match):
        start, word = match.start(1), match.group(1)
        before = ctype[:start]
        after = ctype[match.end(1):]
        if before.endswith("::") or after.lstrip().startswith("::"):
            return word
        if word in BUILTIN_WORDS or word == "std":
            return word
        return ns + "::" + word

    return re.sub(r"\b([A-Za-z_]\w*)\b", repl, ctype)


def bare(ctype):
    """The type without const, references and namespaces of its outer name."""
    t = re.sub(r"\bconst\b", "", ctype).replace("&", "").strip()
    return re.sub(r"\s+", " ", t)


def parse_param(text, module, where):
    noconv = "@noconv" in text
    text = text.replace("@noconv", "").strip()
    default = None
    if "=" in text:
        text, default = [s.strip() for s in text.split("=", 1)]
    match = re.match(r"^(.*?[\w*&>\s])\s*\b([A-Za-z_]\w*)$", text)
    type_words = {"int", "char", "short", "long", "unsigned", "signed", "float", "double", "bool"}
    if match and match.group(1).strip() and match.group(2) not in type_words \
            and match.group(1).strip() not in ("const", "unsigned", "signed"):
        ctype, name = match.group(1).strip(), match.group(2)
    else:
        ctype, name = text, None
    if not ctype:
        raise TableError(f"{where}: empty parameter")
    return Param(qualify(ctype, module), name, default, noconv)


def top_level_paren(text):
    """Index of the first "(" outside template brackets, or -1."""
    depth = 0
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            return i
    return -1


def parse_method(line, module, where):
    open_at = top_level_paren(line)
    match = re.match(r"^(static\s+)?(.+?)\s*\b(\w+)\s*$", line[:open_at]) if open_at > 0 else None
    depth, close_at = 0, -1
    for i in range(max(open_at, 0), len(line)):
        depth += {"(": 1, ")": -1}.get(line[i], 0)
        if depth == 0:
            close_at = i
            break
    tail = re.match(r"^\s*(const)?\s*((?:@\w+(?:=\S*)?\s*)*)$", line[close_at + 1:]) if close_at > 0 else None
    if not match or not tail:
        raise TableError(f"{where}: not a declaration: {line}")
    static, result, method = match.groups()
    params_text = line[open_at + 1:close_at]
    is_const, notes_text = tail.groups()
    notes = {}
    for note in (notes_text or "").split():
        key, _, value = note[1:].partition("=")
        notes[key] = value or True
    params = [parse_param(p, module, where) for p in split_top(params_text)] if params_text.strip() else []
    seen_default = False
    for p in params:
        if p.default is not None:
            seen_default = True
        elif seen_default:
            raise TableError(f"{where}: a parameter without default follows one with a default")
    return Overload(where, bool(static), qualify(result.strip(), module), method, params, bool(is_const), notes)


def parse_tables(paths, module_name):
    module = Module(module_name)
    for path in paths:
        module.tables.append(os.path.basename(path))
        klass = None
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                where = f"{os.path.basename(path)}:{number}"
                line = raw.split("#", 1)[0].rstrip()
                if not line.strip():
                    continue
                indented = line[0].isspace()
                line = line.strip()
                if not indented:
                    klass = None
                    words = line.split()
                    head = words[0]
                    if head == "module":
                        if words[1] != module_name:
                            raise TableError(f"{where}: table of module {words[1]}, expected {module_name}")
                        opts = options_of(re.findall(r'\w+="[^"]*"|\S+', " ".join(words[2:])))
                        module.namespace = opts.get("namespace", module.namespace)
                        module.cpp_namespace = opts.get("cppnamespace", module.cpp_namespace)
                        module.log_source = opts.get("logsource", module.log_source)
                        module.runtime = opts.get("runtime", module.runtime)
                        module.runtime_header = opts.get("runtimeheader", module.runtime_header)
                    elif head == "include":
                        module.includes.append(words[1].strip('"'))
                    elif head == "unscripted":
                        module.unscripted.update(w.split("::")[-1] for w in words[1:])
                    elif head == "extern":
                        # extern <Class> from <module>
                        if len(words) != 4 or words[2] != "from":
                            raise TableError(f"{where}: expected 'extern <Class> from <module>'")
                        module.externs[words[1]] = words[3]
                    elif head == "class":
                        klass = parse_class(line, module, where)
                        module.classes.append(klass)
                    else:
                        raise TableError(f"{where}: unknown line: {line}")
                    continue
                if klass is None:
                    raise TableError(f"{where}: declaration outside a class")
                ctor_match = re.match(r"^" + re.escape(klass.name) + r"\s*\((.*)\)$", line)
                if ctor_match:
                    text = ctor_match.group(1)
                    klass.constructor_params = [parse_param(p, module, where) for p in split_top(text)]
                    klass.constructors.append(klass.constructor_params)
                    continue
                overload = parse_method(line, module, where)
                klass.native_for(overload).overloads.append(overload)
    check(module)
    return module


def parse_class(line, module, where):
    match = re.match(r"^class\s+(\w+)(?:\s+script=(\w+))?(?:\s*:\s*(\w+))?(.*)$", line)
    if not match:
        raise TableError(f"{where}: not a class line: {line}")
    name, script, parent, rest = match.groups()
    opts = options_of(re.findall(r'\S+="[^"]*"|\S+', rest))
    return Klass(where, name, script or name, parent, opts)


def check(module):
    """Build-time assertions: what a registration order or a table typo would
    otherwise break at run time."""
    known = {}
    scripts = {}  # script name -> the class that holds it now
    for klass in module.classes:
        if klass.name in known:
            raise TableError(f"{klass.where}: class {klass.name} declared twice")
        if klass.parent and klass.parent not in known and klass.parent not in module.externs:
            raise TableError(f"{klass.where}: parent {klass.parent} of {klass.name} must be declared before it")
        holder = scripts.get(klass.script)
        if klass.replaces is not None:
            if klass.replaces is True or holder is None or holder.name != klass.replaces:
                raise TableError(
                    f"{klass.where}: replaces= names the earlier class whose script name {klass.script} it takes")
        elif holder is not None:
            raise TableError(f"{klass.where}: script name {klass.script} used twice (replaces= takes it over)")
        known[klass.name] = klass
        scripts[klass.script] = klass
        if klass.new not in ("default", "abstract", "guarded") and not klass.new.endswith(")"):
            raise TableError(f"{klass.where}: new= takes default, abstract, guarded or a factory call")
        natives = set()
        for native in klass.natives:
            names = {o.native for o in native.overloads if o.native}
            methods = {o.method for o in native.overloads}
            if len(names) > 1:
                raise TableError(f"{klass.where}: {native.script} has two native names")
            if names:
                native.native_method = names.pop()
            elif len(methods) == 1:
                native.native_method = methods.pop()
            else:
                raise TableError(
                    f"{native.overloads[0].where}: overloads of {native.script} call different engine operations;"
                    " name the native with @native=")
            customs = {o.custom for o in native.overloads if o.custom}
            if customs and len(native.overloads) != 1:
                raise TableError(f"{native.overloads[0].where}: a @custom native has one line")
            if native.native_method in natives:
                raise TableError(f"{native.overloads[0].where}: native {native.native_method} serves two script names")
            natives.add(native.native_method)
            if native.script == "ctor" and not native.static:
                raise TableError(f"{native.overloads[0].where}: 'ctor' is made by the class option ctor")


# --- code generation ----------------------------------------------------------

def cname(module, klass, method):
    return f"js_{module.name}_{klass.name}_{method}"


def cpp_class(module, name):
    return f"{module.cpp_namespace}::{name}"


def klass_type(module, klass):
    return klass.cpp_type or cpp_class(module, klass.name)


def param_kind(param, module):
    """How a parameter converts: 'callback', 'unconvertible', 'noconv' or 'value'."""
    if param.noconv:
        return "noconv"
    t = bare(param.ctype)
    if t.startswith("std::function<"):
        return "callback"
    if param_kind_is_text(param):
        return "value"
    if t.endswith("*"):
        pointee = t[:-1].strip().split("::")[-1]
        if pointee in module.unscripted or pointee in VALUE_TYPES or t.count("*") > 1:
            return "unconvertible"
    return "value"


def local_type(param):
    # A C string parameter converts into a std::string that lives for the
    # call; the engine receives its characters.
    if param_kind_is_text(param):
        return "std::string"
    return bare(param.ctype)


def param_kind_is_text(param):
    return not param.noconv and bare(param.ctype) == "char*" and re.search(r"\bconst\b", param.ctype)


def call_arg(param, i):
    return f"a{i}.c_str()" if param_kind_is_text(param) else f"a{i}"


def result_kind(overload, module):
    t = bare(overload.result)
    if t == "void":
        return "void"
    if t.endswith("*") and t[:-1].strip().split("::")[-1] in module.unscripted:
        return "null"
    return "value"


class Writer:
    def __init__(self):
        self.lines = []

    def __call__(self, text="", indent=0):
        self.lines.append(("    " * indent + text) if text else "")

    def text(self):
        return "\n".join(self.lines) + "\n"


def open_call(module, name):
    """The statement that opens a native's call: the host's runtime names the
    source path of its log lines; another runtime opens the host's call for
    its own natives (link table, registry and failure forms)."""
    if module.runtime == "jsb":
        return f'jsb::Call call(cx, argc, vp, "{name}", js_{module.name}_log_source);'
    return f'{module.runtime}::Call call(cx, argc, vp, "{name}", {module.runtime}::natives());'


def arg_term(module, i):
    """Converts argument i into a{i}: the host's conversions, or the runtime's."""
    if module.runtime == "jsb":
        return f"call.arg({i}, &a{i})"
    return f"{module.runtime}::arg(call, {i}, &a{i})"


def result_term(module, value):
    """Sets the call's result: the host's conversions, or the runtime's."""
    if module.runtime == "jsb":
        return f"call.result({value})"
    return f"{module.runtime}::result(call, {value})"


def emit_args(w, params, module, count, indent):
    """Declares the locals of one signature. Answers the C++ terms that
    convert them (in order), the argument list of the engine call (None when
    a parameter cannot be converted at all) and whether a term can end the
    call (object arguments)."""
    terms, call_args, possible, may_stop = [], [], True, False
    for i, param in enumerate(params[:count]):
        kind = param_kind(param, module)
        if kind == "callback":
            sig = bare(param.ctype)[len("std::function<"):-1]
            w(f"auto a{i} = call.callback<{sig}>({i});", indent)
            call_args.append(f"a{i}")
        elif kind == "unconvertible":
            terms.append(f"call.unconvertibleObjectArg({i})")
            possible, may_stop = False, True
        elif kind == "noconv":
            terms.append(f"call.noConversionArg({i})")
            possible = False
        else:
            t = local_type(param)
            w(f"{t} a{i} {{}};", indent)
            terms.append(arg_term(module, i))
            call_args.append(call_arg(param, i))
            may_stop = may_stop or t.endswith("*")
    return terms, (call_args if possible else None), may_stop


def emit_engine_call(w, module, klass, overload, call_args, indent):
    if overload.via:
        # An engine operation stated as a free function of the object.
        target = overload.via
        args = ", ".join(([] if overload.static else ["self"]) + call_args)
    else:
        target = f"{klass_type(module, klass)}::{overload.method}" if overload.static else f"self->{overload.method}"
        args = ", ".join(call_args)
    if overload.guard:
        pre = ", ".join((["self"] if not overload.static else []) + call_args)
        w(f"if (!{overload.guard}(call{', ' + pre if pre else ''}))", indent)
        w("return false;", indent + 1)
    if getattr(overload, "construct", None):
        maker = "constructWith" if module.runtime == "jsb" else "construct"
        w(f"return {module.runtime}::{maker}<{overload.construct}>(call, [&] {{", indent)
        w(f"auto* object = new (std::nothrow) {overload.construct}({args});", indent + 1)
        w("if (object)", indent + 1)
        w("object->autorelease();", indent + 2)
        w("return object;", indent + 1)
        w("});", indent)
        return
    kind = result_kind(overload, module)
    if kind == "void":
        w(f"{target}({args});", indent)
        w("return call.done();", indent)
    elif kind == "null":
        w(f"(void){target}({args});", indent)
        w("return call.nullResult();", indent)
    else:
        w(f"return {result_term(module, f'{target}({args})')};", indent)


def emit_single(w, module, klass, native, overload):
    """One signature and one count: the counted text."""
    count = len(overload.params)
    w(f"if (argc != {count})", 1)
    w(f"return call.countError({count});", 2)
    emit_counted_body(w, module, klass, overload, count, 1)


def emit_counted_body(w, module, klass, overload, count, indent):
    """Converts every argument, left to right, even after a failure (a later
    valueOf still runs), then calls the engine when all converted."""
    params = overload.params[:count]
    kinds = [param_kind(p, module) for p in params]
    if "value" in kinds or "unconvertible" in kinds or "noconv" in kinds:
        w("bool ok = true;", indent)
    for i, (param, kind) in enumerate(zip(params, kinds)):
        if kind == "value":
            w(f"{local_type(param)} a{i} {{}};", indent)
    call_args, possible, may_stop = [], True, False
    for i, (param, kind) in enumerate(zip(params, kinds)):
        if kind == "callback":
            sig = bare(param.ctype)[len("std::function<"):-1]
            w(f"auto a{i} = call.callback<{sig}>({i});", indent)
            call_args.append(f"a{i}")
        elif kind == "unconvertible":
            w(f"ok = call.unconvertibleObjectArg({i}) && ok;", indent)
            possible, may_stop = False, True
        elif kind == "noconv":
            w(f"ok = call.noConversionArg({i}) && ok;", indent)
            possible = False
        else:
            w(f"ok = {arg_term(module, i)} && ok;", indent)
            call_args.append(call_arg(param, i))
            may_stop = may_stop or local_type(param).endswith("*")
    if may_stop:
        w("if (call.stopped())", indent)
        w("return false;", indent + 1)
    if not possible:
        w("(void)ok;", indent)
        w("return call.argumentsError();", indent)
        return
    if "value" in kinds:
        w("if (!ok)", indent)
        w("return call.argumentsError();", indent + 1)
    emit_engine_call(w, module, klass, overload, call_args, indent)


def emit_optional(w, module, klass, native, overload, static):
    counts = overload.counts()
    for count in counts:
        w(f"if (argc == {count}) {{", 1)
        emit_counted_body(w, module, klass, overload, count, 2)
        w("}", 1)
    if static:
        w("return call.shortCountError();", 1)
    else:
        w(f"return call.countError({counts[0]});", 1)


def emit_overloaded(w, module, klass, native):
    tries = {}
    seen = set()
    for overload in native.overloads:
        for count in overload.counts():
            key = (count, overload.signature()[:count])
            if key in seen:
                continue  # a constant and a non-constant form of one operation
            seen.add(key)
            tries.setdefault(count, []).append(overload)
    for count in sorted(tries):
        w(f"if (argc == {count}) {{", 1)
        for overload in tries[count]:
            if count == 0:
                emit_engine_call(w, module, klass, overload, [], 2)
                break
            w("{", 2)
            terms, call_args, may_stop = emit_args(w, overload.params, module, count, 3)
            condition = " && ".join(terms) if terms else "true"
            if call_args is None:
                w(f"(void)({condition});", 3)
            else:
                w(f"if ({condition}) {{", 3)
                emit_engine_call(w, module, klass, overload, call_args, 4)
                w("}", 3)
            if may_stop:
                w("if (call.stopped())", 3)
                w("return false;", 4)
            w("}", 2)
        w("}", 1)
    w("return call.shortCountError();", 1)


def emit_native(w, module, klass, native):
    name = cname(module, klass, native.native_method)
    overloads = native.overloads
    if overloads[0].custom:
        return
    w(f"bool {name}(JSContext* cx, unsigned argc, JS::Value* vp)")
    w("{")
    w(open_call(module, name), 1)
    if not native.static:
        w(f"auto* self = call.self<{klass_type(module, klass)}>();", 1)
        w("if (!self)", 1)
        w("return false;", 2)
    overloaded = len(overloads) > 1 or overloads[0].shape == "overloaded"
    if overloaded:
        emit_overloaded(w, module, klass, native)
    elif native.static:
        emit_optional(w, module, klass, native, overloads[0], True)
    elif len(overloads[0].counts()) > 1:
        emit_optional(w, module, klass, native, overloads[0], False)
    else:
        emit_single(w, module, klass, native, overloads[0])
    w("}")
    w()


def make_expr(module, klass):
    t = klass_type(module, klass)
    if klass.new in ("default", "guarded", "abstract"):
        return f"{module.runtime}::newAutoreleased<{t}>()"
    return klass.new if "::" in klass.new else f"{t}::{klass.new}"


def create_native(klass):
    """The class's generated static "create" and the argument counts its
    forms take (bit n for n arguments); (None, 0) when it has none or a
    hand-written one."""
    for native in klass.natives:
        if native.static and native.script == "create":
            if native.overloads[0].custom:
                return None, 0
            counts = set()
            for overload in native.overloads:
                counts.update(overload.counts())
            return native, sum(1 << c for c in counts if c < 32)
    return None, 0


def makes_bare(klass):
    """Whether `new` and "ctor" can make the class's bare object: not for
    abstract classes, nor for classes whose constructor takes the arguments
    itself or whose `new` is guarded, unless they have a "ctor" (which makes
    one today)."""
    if klass.new == "abstract":
        return False
    if klass.new == "guarded" or klass.constructors:
        return klass.has_ctor
    return True


def emit_making(w, module, klass):
    """The class's Making (Binding.h): how `new` and "ctor" make its objects."""
    t = klass_type(module, klass)
    prefix = f"js_{module.name}_{klass.name}"
    make = "nullptr"
    if makes_bare(klass):
        make = f"{prefix}_make"
        w(f"static jsb::Made {make}()")
        w("{")
        w(f"return jsb::madeOf({make_expr(module, klass)});", 1)
        w("}")
        w()
    native, counts = create_native(klass)
    create = cname(module, klass, native.native_method) if native else "nullptr"
    w(f"static const jsb::Making {prefix}_making = {{")
    w(f"{make},", 1)
    w(f"jsb::refIsOf<{t}>,", 1)
    w(f"{create},", 1)
    w(f"0x{counts:x}u,", 1)
    w("};")
    w()


def emit_constructors(w, module, klass):
    t = klass_type(module, klass)
    prefix = f"js_{module.name}_{klass.name}"
    if module.runtime == "jsb":
        emit_making(w, module, klass)
        if klass.new == "guarded":
            w(f"bool {prefix}_constructor(JSContext* cx, unsigned argc, JS::Value* vp)")
            w("{")
            w(open_call(module, f"{prefix}_constructor"), 1)
            w(f"return jsb::guardedConstructor(call, typeid({t}).name());", 1)
            w("}")
            w()
        elif klass.new != "abstract" and not klass.constructors:
            w(f"bool {prefix}_constructor(JSContext* cx, unsigned argc, JS::Value* vp)")
            w("{")
            w(open_call(module, f"{prefix}_constructor"), 1)
            w(f"return jsb::construct(call, typeid({t}).name());", 1)
            w("}")
            w()
        if klass.has_ctor:
            w(f"bool {prefix}_ctor(JSContext* cx, unsigned argc, JS::Value* vp)")
            w("{")
            w(open_call(module, f"{prefix}_ctor"), 1)
            w(f"return jsb::ctor(call, typeid({t}).name());", 1)
            w("}")
            w()
        if klass.new in ("guarded", "abstract") or not klass.constructors:
            return
    if klass.new == "abstract":
        pass
    elif klass.new == "guarded":
        w(f"bool {prefix}_constructor(JSContext* cx, unsigned argc, JS::Value* vp)")
        w("{")
        w(f"return {module.runtime}::guardedConstructor(cx, argc, vp, typeid({t}).name());", 1)
        w("}")
        w()
    else:
        w(f"bool {prefix}_constructor(JSContext* cx, unsigned argc, JS::Value* vp)")
        w("{")
        w(open_call(module, f"{prefix}_constructor"), 1)
        params = klass.constructor_params
        if len(klass.constructors) > 1:
            # Tried like overloaded natives: per count, in table order.
            overloads = Native("constructor", True)
            for params in klass.constructors:
                ctor_call = Overload(klass.where, True, "void", klass.name, params, False, {})
                ctor_call.construct = t
                overloads.overloads.append(ctor_call)
            emit_overloaded(w, module, klass, overloads)
        elif params:
            # No count check: a missing argument converts as undefined.
            ctor_call = Overload(klass.where, True, "void", klass.name, params, False, {})
            ctor_call.construct = t
            emit_counted_body(w, module, klass, ctor_call, len(params), 1)
        else:
            w(f"return {module.runtime}::construct<{t}>(call, [] {{ return {make_expr(module, klass)}; }});", 1)
        w("}")
        w()
    if klass.has_ctor and module.runtime != "jsb":
        w(f"bool {prefix}_ctor(JSContext* cx, unsigned argc, JS::Value* vp)")
        w("{")
        w(open_call(module, f"{prefix}_ctor"), 1)
        w(f"return {module.runtime}::ctor<{t}>(call, [] {{ return {make_expr(module, klass)}; }});", 1)
        w("}")
        w()


def function_entry(module, klass, native):
    overload = native.overloads[0]
    fn = overload.custom or cname(module, klass, native.native_method)
    return f'JS_FN("{native.script}", {fn}, {native.min_count()}, JSPROP_ENUMERATE | JSPROP_PERMANENT),'


def parent_slot(module, klass):
    if not klass.parent:
        return "nullptr"
    owner = module.externs.get(klass.parent, module.name)
    return f"&js_{owner}_{klass.parent}_prototype"


def emit_registration(w, module, klass):
    prefix = f"js_{module.name}_{klass.name}"
    w(f"static const JSClass {prefix}_class = {{")
    if module.runtime == "jsb":
        w(f'"{klass.script}", JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots), &jsb_linked_class_ops, nullptr, nullptr, nullptr,', 1)
    else:
        # Another runtime gives its classes' flags, operations and extension.
        rt = module.runtime
        w(f'"{klass.script}", {rt}::kClassFlags, &{rt}::kClassOps, nullptr, &{rt}::kClassExtension, nullptr,', 1)
    w("};")
    w()
    w(f"{module.runtime}::PrototypeSlot {prefix}_prototype;")
    w()
    w(f"static const JSFunctionSpec {prefix}_functions[] = {{")
    for native in klass.natives:
        if not native.static:
            w(function_entry(module, klass, native), 1)
    if klass.has_ctor:
        w(f'JS_FN("ctor", {prefix}_ctor, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),', 1)
    w("JS_FS_END,", 1)
    w("};")
    w()
    statics = [n for n in klass.natives if n.static]
    if statics:
        w(f"static const JSFunctionSpec {prefix}_static_functions[] = {{")
        for native in statics:
            w(function_entry(module, klass, native), 1)
        w("JS_FS_END,", 1)
        w("};")
        w()
    ctor = f"js_{module.name}_abstract_constructor" if klass.new == "abstract" else f"{prefix}_constructor"
    w(f"void {prefix}_register(JSContext* cx, JS::HandleObject ns)")
    w("{")
    w(f"static const {module.runtime}::ClassSpec desc = {{", 1)
    w(f"&{prefix}_class,", 2)
    w(f"{ctor},", 2)
    w(f"js_{module.name}_properties,", 2)
    w(f"{prefix}_functions,", 2)
    w(f"{prefix + '_static_functions' if statics else 'nullptr'},", 2)
    w(f"typeid({klass_type(module, klass)}).name(),", 2)
    w(f'"{prefix}_register",', 2)
    if module.runtime == "jsb":
        w(f"&{prefix}_making,", 2)
        w(f'"{module.namespace}",', 2)
    w("};", 1)
    w(f"{module.runtime}::registerClass(cx, ns, desc, {prefix}_prototype, {parent_slot(module, klass)});", 1)
    w("}")
    w()


def banner(module):
    tables = ", ".join(module.tables)
    return f"// Generated from {tables} by tools/bindgen — do not edit."


def emit_header(module):
    w = Writer()
    w("#pragma once")
    w()
    w(banner(module))
    w()
    w(f'#include "{module.runtime_header}"')
    for other in sorted(set(module.externs.values())):
        w(f'#include "jsb_{other}_auto.h"')
    w()
    if module.runtime == "jsb":
        # Another runtime's natives write no log line.
        w(f'inline constexpr const char* js_{module.name}_log_source = "{module.log_source}";')
        w()
    w(f"extern const JSPropertySpec js_{module.name}_properties[];")
    w(f"bool js_{module.name}_nativeObj_getter(JSContext* cx, unsigned argc, JS::Value* vp);")
    w(f"bool js_{module.name}_abstract_constructor(JSContext* cx, unsigned argc, JS::Value* vp);")
    w(f"// Registers every class of the module on the namespace object \"{module.namespace}\".")
    w(f"void js_{module.name}_register_all(JSContext* cx, JS::HandleObject global);")
    for klass in module.classes:
        prefix = f"js_{module.name}_{klass.name}"
        w()
        w(f"// {klass.script}")
        w(f"extern {module.runtime}::PrototypeSlot {prefix}_prototype;")
        w(f"void {prefix}_register(JSContext* cx, JS::HandleObject ns);")
        if klass.new != "abstract":
            w(f"bool {prefix}_constructor(JSContext* cx, unsigned argc, JS::Value* vp);")
        if klass.has_ctor:
            w(f"bool {prefix}_ctor(JSContext* cx, unsigned argc, JS::Value* vp);")
        for native in klass.natives:
            if not native.overloads[0].custom:
                w(f"bool {cname(module, klass, native.native_method)}(JSContext* cx, unsigned argc, JS::Value* vp);")
    return w.text()


def emit_batch(module, classes):
    w = Writer()
    w(banner(module))
    w()
    w(f'#include "jsb_{module.name}_auto.h"')
    w()
    for include in module.includes:
        w(f'#include "{include}"')
    w()
    w("#include <new>")
    w("#include <typeinfo>")
    w()
    for klass in classes:
        w(f"// --- {klass.script} " + "-" * max(3, 72 - len(klass.script)))
        w()
        for native in klass.natives:
            emit_native(w, module, klass, native)
        emit_constructors(w, module, klass)
        emit_registration(w, module, klass)
    return w.text()


def emit_register_all(module):
    w = Writer()
    w(banner(module))
    w()
    w(f'#include "jsb_{module.name}_auto.h"')
    w()
    w(f"const JSPropertySpec js_{module.name}_properties[] = {{")
    w(f'JS_PSG("__nativeObj", js_{module.name}_nativeObj_getter, JSPROP_ENUMERATE | JSPROP_PERMANENT),', 1)
    w("JS_PS_END,", 1)
    w("};")
    w()
    w(f"bool js_{module.name}_nativeObj_getter(JSContext* cx, unsigned argc, JS::Value* vp)")
    w("{")
    w(f"return {module.runtime}::nativeObjGetter(cx, argc, vp);", 1)
    w("}")
    w()
    w(f"bool js_{module.name}_abstract_constructor(JSContext* cx, unsigned argc, JS::Value* vp)")
    w("{")
    w(f'return {module.runtime}::abstractConstructor(cx, argc, vp, "{module.namespace}");', 1)
    w("}")
    w()
    w(f"void js_{module.name}_register_all(JSContext* cx, JS::HandleObject global)")
    w("{")
    w(f'JS::RootedObject ns(cx, {module.runtime}::namespaceObject(cx, global, "{module.namespace}"));', 1)
    w("if (!ns)", 1)
    w("return;", 2)
    for klass in module.registration_order():
        w(f"js_{module.name}_{klass.name}_register(cx, ns);", 1)
    w("}")
    return w.text()


def apply_order(module, path):
    """Registers the classes in the order a file gives (one engine class a
    line, `#` comments). Every table class must be listed, and a class must
    come after its parent; listed names no table declares are passed over."""
    position = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            name = raw.split("#", 1)[0].strip()
            if not name:
                continue
            if name in position:
                raise TableError(f"{os.path.basename(path)}:{number}: {name} listed twice")
            position[name] = len(position)
    missing = [k.name for k in module.classes if k.name not in position]
    if missing:
        raise TableError(f"{os.path.basename(path)}: not in the registration order: {', '.join(missing)}")
    ordered = sorted(module.classes, key=lambda k: position[k.name])
    registered = set()
    for klass in ordered:
        if klass.parent and klass.parent not in registered and klass.parent not in module.externs:
            raise TableError(f"{os.path.basename(path)}: {klass.name} is registered before its parent {klass.parent}")
        if klass.replaces and klass.replaces not in registered:
            raise TableError(f"{os.path.basename(path)}: {klass.name} is registered before {klass.replaces},"
                             " whose script name it replaces")
        registered.add(klass.name)
    module.registration = ordered


def weight(klass):
    return 4 + sum(len(n.overloads) for n in klass.natives)


def batches_of(classes, count):
    """Splits the classes, in order, into `count` runs of similar size."""
    total = sum(weight(k) for k in classes) or 1
    runs = [[] for _ in range(count)]
    done = 0
    for klass in classes:
        index = min(count - 1, done * count // total)
        runs[index].append(klass)
        done += weight(klass)
    return runs


def output_names(module_name, batches):
    names = [f"jsb_{module_name}_auto.h", f"jsb_{module_name}_auto_register.cpp"]
    names += [f"jsb_{module_name}_auto_{k}.cpp" for k in range(batches)]
    return names


def write_if_changed(path, text):
    # Unchanged outputs keep their time stamps, so an edit of one table line
    # rebuilds only what it touches.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def generate(module, batches):
    files = {
        f"jsb_{module.name}_auto.h": emit_header(module),
        f"jsb_{module.name}_auto_register.cpp": emit_register_all(module),
    }
    for k, classes in enumerate(batches_of(module.classes, batches)):
        files[f"jsb_{module.name}_auto_{k}.cpp"] = emit_batch(module, classes)
    return files


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--batches", type=int, default=1)
    parser.add_argument("--order", help="file giving the registration order of the classes")
    parser.add_argument("tables", nargs="+")
    args = parser.parse_args(argv)
    if args.batches < 1:
        parser.error("--batches must be at least 1")
    try:
        module = parse_tables(args.tables, args.module)
        if args.order:
            apply_order(module, args.order)
    except (TableError, OSError) as error:
        print(f"bindgen: {error}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name, text in generate(module, args.batches).items():
        write_if_changed(os.path.join(args.out, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
