#!/usr/bin/env python3
"""Checks that script `new` makes what the class's maker makes, form by form.

    newcheck.py --player PLAYER --game DIR [--root SOURCE_TREE] [--list]

Reads every maker of the script API from the reference's model (the static
"create" of each class, else its "_create": the binding tables' overloads with
each count their default parameters allow, and the declared forms of the
hand-written ones), writes them as "script/new-create-forms.js" into the suite
library of the new-and-create suite (tests/script/js/newcreate/new-create.js)
and runs the suite in the player through the script-suite runner. For each form
the suite makes sample arguments from the parameters' kinds and names and
compares what the maker makes with what `new` makes from the same arguments,
and what a script subclass's `new` makes (one without a ctor of its own, and
one whose ctor hands its arguments to this._super). A class added to a table
or a hand-written maker is in the list the day it is registered.
--list prints the forms instead of running the suite.
Python standard library only.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apidoc  # noqa: E402
import bindgen  # noqa: E402

MAKERS = ("create", "_create")
FORMS_FILE = "new-create-forms.js"
# What the suite's `new` with arguments nothing takes must log, once per class.
UNUSED_NODE = ("new cc.Node: 2 arguments given that nothing takes (cc.Node.create takes none and the object has no "
               "_ctor); made as cc.Node.create() makes it")
UNUSED_LAYER = ("new cc.Layer: 1 argument given that nothing takes (cc.Layer.create takes none and the object has no "
                "_ctor); made as cc.Layer.create() makes it")


def kind_of_text(text, model):
    """The sample kind of a script type as the reference writes it: number,
    boolean, string, point, size, rect, colour3, colour4, vec3, function,
    object, any, array:<kind>, class:<path>, file:<what> ..."""
    text = text.strip()
    linked = re.match(r"^\[([\w.]+)\]\(", text)
    if linked:
        return "class:" + linked.group(1)
    if text in model.classes:
        return "class:" + text
    if text.startswith("array of "):
        return "array:" + kind_of_text(text[len("array of "):], model)
    if text.startswith("function"):
        return "function"
    if text.startswith("number"):
        return "number"
    if text.startswith("colour {r, g, b, a}"):
        return "colour4"
    if text.startswith("colour"):
        return "colour3"
    for word, kind in (("point", "point"), ("size", "size"), ("rect", "rect"), ("{x, y, z}", "vec3"),
                       ("boolean", "boolean"), ("string", "string"), ("object", "object"), ("any", "any")):
        if text.startswith(word):
            return kind
    if "ParticleFileName" in text:
        return "string"
    return "unknown:" + text


def table_forms(entry, model, here):
    """[[{name, kind}]] of a table native: each signature at each count."""
    forms = []
    for params, _, counts in entry.signatures:
        for count in counts:
            form = []
            for i, p in enumerate(params[:count]):
                text = apidoc.script_type(p.ctype, model, here)
                form.append({"name": p.name or f"arg{i + 1}", "kind": kind_of_text(text, model)})
            if form not in forms:
                forms.append(form)
    return forms


def declared_forms(entry, model):
    """The same for a hand-written native from its declared forms: optional
    arguments left out and given, a rest argument once and twice."""
    forms = []
    for declared in entry.forms or []:
        fixed = [p for p in declared.params if not p[3]]
        rest = [p for p in declared.params if p[3]]
        required = [p for p in fixed if not p[2]]
        variants = [fixed[:n] for n in range(len(required), len(fixed) + 1)]
        for variant in variants:
            for extra in ([], rest, rest + rest) if rest else ([],):
                form = [{"name": name, "kind": kind_of_text(kind, model)} for name, kind, _, _ in variant + extra]
                if form not in forms:
                    forms.append(form)
    return forms


def collect(root):
    """[{path, reach, maker, forms}] for every class with a maker."""
    model = apidoc.build_model(root)
    out = []
    for path, doc in sorted(model.classes.items()):
        for maker in MAKERS:
            entry = doc.entries.get(f"{path}.{maker}")
            if entry is None:
                continue
            here = apidoc.page_of(path)
            forms = table_forms(entry, model, here) if entry.origin == "table" else declared_forms(entry, model)
            # The script path that reaches the class: a class whose script
            # name a later one took over is that one's parent.
            reach = path
            if doc.replaced_by:
                reach = f"Object.getPrototypeOf({doc.replaced_by}.prototype).constructor"
            out.append({"path": path if not doc.replaced_by else doc.title, "reach": reach, "maker": maker,
                        "forms": forms, "ctor": f"{path}.prototype.ctor" in doc.entries or bool(doc.has_ctor)})
            break
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--player")
    parser.add_argument("--game", help="the folder the suite runs in (made anew)")
    parser.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv)
    root = args.root
    classes = collect(root)
    if args.list:
        for cls in classes:
            for form in cls["forms"]:
                print(f"{cls['path']}.{cls['maker']}(" + ", ".join(f"{p['name']}: {p['kind']}" for p in form) + ")")
        return 0
    if not args.player or not args.game:
        parser.error("--player and --game are needed to run the suite")
    unknown = sorted({p["kind"] for cls in classes for form in cls["forms"] for p in form
                      if p["kind"].startswith("unknown:")})
    if unknown:
        print("newcheck: parameter kinds without samples: " + ", ".join(unknown), file=sys.stderr)
        return 1
    lib = tempfile.mkdtemp(prefix="newcheck-lib-")
    try:
        shutil.copytree(os.path.join(root, "tests/script/js/suites/lib"), lib, dirs_exist_ok=True)
        with open(os.path.join(lib, FORMS_FILE), "w", encoding="utf-8") as f:
            f.write("// Written by tools/bindgen/newcheck.py: every maker's forms.\n")
            f.write("var NEW_CREATE_FORMS = " + json.dumps(classes, indent=1) + ";\n")
        runner = os.path.join(root, "tests/script/js/run-suite.sh")
        suite = os.path.join(root, "tests/script/js/newcreate/new-create.js")
        run = subprocess.run(["sh", runner, args.player, os.path.join(root, "samples/demo/script"), lib, suite,
                              args.game, "8"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    finally:
        shutil.rmtree(lib, ignore_errors=True)
    print(run.stdout)
    if run.returncode != 0:
        print(f"newcheck: the new-and-create suite failed (exit {run.returncode}); its log: {args.game}/log.txt",
              file=sys.stderr)
        return 1
    with open(os.path.join(args.game, "log.txt"), encoding="utf-8", errors="replace") as f:
        log = f.read()
    for line in (UNUSED_NODE, UNUSED_LAYER):
        if log.count(line) != 1:
            print(f"newcheck: the log holds {log.count(line)} times, not once: {line}", file=sys.stderr)
            return 1
    forms = sum(len(cls["forms"]) for cls in classes)
    print(f"newcheck: new and create agree on {forms} forms of {len(classes)} classes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
