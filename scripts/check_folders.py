#!/usr/bin/env python3
"""Checks the source's folders against the graph the build declares.

    python3 scripts/check_folders.py SRC_DIR FOLDERS_TXT

FOLDERS_TXT holds one line per folder, "folder:dep,dep" (the build writes it). Every folder of
SRC_DIR that holds sources must be declared; a source may include the headers of its own folder
and of the folders its folder declares, no others; and the declared graph has no cycle. Each
fault is printed with the file and the line that makes it; the exit code is 1 if there is one.
"""
import os
import re
import sys

# The folders whose headers are named from their own root ("text/texts.h" is core/text/texts.h).
INCLUDE_ROOTS = ("core", "team", "app", "ftdi")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_graph(path):
    graph = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            folder, _, deps = line.partition(":")
            graph[folder] = {d for d in deps.split(",") if d}
    return graph


def sources(src):
    found = {}
    for dirpath, _, names in os.walk(src):
        for name in names:
            if name.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
                found[rel] = os.path.dirname(rel) or "."
    return found


def resolve(files, includer, name):
    here = os.path.dirname(includer)
    for candidate in [os.path.join(here, name)] + [os.path.join(r, name) for r in INCLUDE_ROOTS]:
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if candidate in files:
            return candidate
    return None


def find_cycle(graph):
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for dep in sorted(graph.get(node, ())):
            if state.get(dep) == "open":
                return path[path.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def check(src, graph):
    faults = []
    files = sources(src)
    for folder in sorted(set(files.values()) - set(graph)):
        faults.append(f"{folder}: a folder of sources the build does not declare")
    for folder, deps in sorted(graph.items()):
        for dep in sorted(deps - set(graph)):
            faults.append(f"{folder}: depends on {dep}, which is not declared")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("the folders depend on each other in a cycle: " + " -> ".join(cycle))
    for rel, folder in sorted(files.items()):
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(files, rel, m.group(1))
                if target is None:
                    continue  # a generated header, or one of a library
                other = files[target]
                if other != folder and other not in graph.get(folder, ()):
                    faults.append(f"{rel}:{number}: includes {target}, but {folder} does not "
                                  f"depend on {other}")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    faults = check(argv[1], read_graph(argv[2]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_folders.py: {len(faults)} fault(s) in the folders' dependencies",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
