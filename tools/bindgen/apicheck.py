#!/usr/bin/env python3
"""Compares the script API reference's model with what the player registers.

    apicheck.py --player PLAYER --game DIR [--root SOURCE_TREE]

Runs the inventory suite (tests/script/js/apidoc/inventory.js) in the player
through the script-suite runner; the suite logs one line per native it finds
at run time ("apidoc-inventory {json}"). Fails, naming each path, when a
registered native is not in the reference, a documented native is not
registered, the two disagree on a native's argument count (its length), or a
hand-written native has no declaration of its arguments (its source's
`.api` file) or a declaration names no native of its source.
Python standard library only.
"""

import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apidoc  # noqa: E402

PREFIX = "calyx: apidoc-inventory "
END = "calyx: apidoc-inventory-end "


def read_inventory(log_path):
    """The run-time natives, path -> {kind, length}; None when the suite did
    not finish its listing."""
    found, expected = {}, None
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(PREFIX):
                item = json.loads(line[len(PREFIX):])
                found[item["path"]] = item
            elif line.startswith(END):
                expected = int(line[len(END):])
    if expected is None or expected != len(found):
        return None
    return found


def compare(documented, registered):
    """The differences, as lines; empty when the reference is complete."""
    problems = []
    for path in sorted(set(registered) - set(documented)):
        problems.append(f"registered but not documented: {path} ({registered[path]['kind']})")
    for path in sorted(set(documented) - set(registered)):
        problems.append(f"documented but not registered: {path} ({documented[path].kind})")
    for path in sorted(set(documented) & set(registered)):
        if documented[path].count != registered[path]["length"]:
            problems.append(f"argument count differs: {path}: documented {documented[path].count}, "
                            f"registered {registered[path]['length']}")
    return problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--player", required=True)
    parser.add_argument("--game", required=True, help="the folder the suite runs in (made anew)")
    parser.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
    args = parser.parse_args(argv)
    root = args.root
    runner = os.path.join(root, "tests/script/js/run-suite.sh")
    suite = os.path.join(root, "tests/script/js/apidoc/inventory.js")
    run = subprocess.run(["sh", runner, args.player, os.path.join(root, "samples/demo/script"),
                          os.path.join(root, "tests/script/js/suites/lib"), suite, args.game, "2"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    if run.returncode != 0:
        print(run.stdout)
        print(f"apicheck: the inventory suite failed (exit {run.returncode})", file=sys.stderr)
        return 1
    registered = read_inventory(os.path.join(args.game, "log.txt"))
    if registered is None:
        print(f"apicheck: the inventory in {args.game}/log.txt is incomplete", file=sys.stderr)
        return 1
    model = apidoc.build_model(root)
    if model.unplaced:
        print("apicheck: the generator cannot place:\n  " + "\n  ".join(model.unplaced), file=sys.stderr)
        return 1
    documented = {e.path: e for e in model.entries() if e.kind != "constant"}
    problems = compare(documented, registered) + model.undeclared
    if problems:
        print(f"apicheck: the API reference and the player's natives differ ({len(problems)}):\n  "
              + "\n  ".join(problems) + f"\nDeclare the native beside its registration (or mend tools/bindgen/apidoc.py), then: "
              f"{apidoc.REGENERATE}",
              file=sys.stderr)
        return 1
    print(f"apicheck: all {len(registered)} registered natives are documented, with their argument counts; "
          f"the {sum(1 for e in documented.values() if e.origin == 'hand-written')} hand-written ones with "
          "their declared arguments")
    return 0


if __name__ == "__main__":
    sys.exit(main())
