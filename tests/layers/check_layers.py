#!/usr/bin/env python3
"""Keeps the floors of the house: reads the `#include "..."` lines under src/ and fails on an
include that goes up a layer, on a view or the shell that reaches into the engines, and on a
loop, between folders or between the files of one folder.

A file's "unit" is its name without the extension (Foo.h and Foo.cpp are one unit); a loop
between units is two units that need each other, however long the way round.

Run: check_layers.py SRC_DIR
"""

import os
import re
import sys

# What each top-level folder of src/ may include besides itself, lowest layer first:
#   app -> ui (the views: every page is a folder of ui) -> model -> engines -> text -> platform
# The views and the shell read the engines' words through the model's headers (never
# engines/); text is below the engines so every layer may show a localized text. The
# file-manager helper, the icon renderer, the preview helper and the library reader helper are
# programs of their own beside the app.
ALLOWED = {
    "platform": set(),
    "text": {"platform"},
    "engines": {"text", "platform"},
    "model": {"engines", "text", "platform"},
    # Inside ui the window makes the pages and the pages build on style, controls and the pieces
    # they share; the loop check keeps that one way.
    "ui": {"model", "text", "platform"},
    "app": {"ui", "model", "text", "platform"},
    "context": {"engines", "text", "platform"},
    "desktop": {"text", "platform"},
    # The PDF preview helper, a process the program can kill: it shares the ui's page reader.
    "preview": {"ui", "text", "platform"},
    # The archive library's reader helper, a process the program can end: it runs the engines'
    # own reading code.
    "libraryreader": {"engines", "text", "platform"},
}

# Loops that are known and being broken elsewhere; each entry is the set of folders (or, for a
# loop inside one folder, of units) that need each other. Remove an entry when its loop is
# broken: the check then fails if the entry goes stale, so the list only shrinks.
KNOWN_LOOPS = []

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_includes(src):
    """{unit: set(included units)} over every .h/.cpp under src, units as 'folder/Name'."""
    graph = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            unit = os.path.relpath(os.path.splitext(path)[0], src)
            edges = graph.setdefault(unit, set())
            with open(path, encoding="utf-8") as f:
                for line in f:
                    match = INCLUDE.match(line)
                    if match and "/" in match.group(1):
                        target = os.path.splitext(match.group(1))[0]
                        if target != unit:
                            edges.add(target)
    return graph


def layer(unit):
    return unit.split("/", 1)[0]


def folder(unit):
    return os.path.dirname(unit)


def strongly_connected(graph):
    """Tarjan's components with more than one node, each as a set."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        # Iterative, so a deep include chain cannot exhaust Python's recursion limit.
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[current] = min(low[current], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == current:
                        break
                if len(component) > 1:
                    found.append(component)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def check(src):
    """The faults found, as lines of text, and the loops that were allowed."""
    graph = read_includes(src)
    faults = []

    for unit in sorted(graph):
        source_layer = layer(unit)
        # Judged once per file, whether or not it includes anything.
        if source_layer not in ALLOWED:
            faults.append(f"{unit}: folder src/{source_layer} has no place in the layers")
            continue
        for target in sorted(graph[unit]):
            target_layer = layer(target)
            if target_layer != source_layer and target_layer not in ALLOWED[source_layer]:
                faults.append(f"{unit} includes {target}: src/{source_layer} may not use "
                              f"src/{target_layer}")

    folders = {}
    for unit, targets in graph.items():
        edges = folders.setdefault(folder(unit), set())
        edges.update(folder(t) for t in targets if folder(t) != folder(unit))
    units_in_folder = {}
    for unit, targets in graph.items():
        units_in_folder.setdefault(unit, {t for t in targets if folder(t) == folder(unit)})

    allowed_loops = []
    unused = [set(known) for known in KNOWN_LOOPS]
    for loop in strongly_connected(folders) + strongly_connected(units_in_folder):
        if loop in unused:
            unused.remove(loop)
            allowed_loops.append(loop)
        else:
            faults.append("loop: " + " <-> ".join(sorted(loop)))
    for stale in unused:
        faults.append("known loop no longer there, remove it from KNOWN_LOOPS: "
                      + " <-> ".join(sorted(stale)))
    return faults, allowed_loops


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults, allowed = check(argv[1])
    for loop in allowed:
        print("known loop (allowed for now): " + " <-> ".join(sorted(loop)))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
