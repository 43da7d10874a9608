#!/usr/bin/env python3
"""Checks the shape of src/:

    layers.py SRC_DIR

Every source file lives in a folder of FOLDERS (main.cpp alone at the top), and
includes only files of its own folder or of the folders that FOLDERS lets it
reach, so that the data of one expression goes down through the folders without
coming back up. Inside a folder the includes form no cycle. Every file opens
with a comment line saying what it is for, stays within MAX_LINES lines, and
every folder within MAX_FILES files. A file outside every folder, a folder
missing from FOLDERS, an include of no file and an upward edge in FOLDERS
itself fail the check, so that a new file or folder is placed on purpose.
"""

import os
import re
import sys

# Each folder and the folders below it that it may include, top first. A
# folder may name only folders listed after it.
FOLDERS = [
    ("", ["run", "platform"]),  # main.cpp: the standard streams set up, then the run
    ("run", ["language", "output", "matrix", "platform"]),
    ("language", ["chain", "input", "matrix", "platform"]),
    ("chain", ["matrix", "product", "platform"]),
    ("input", ["matrix", "platform"]),
    ("output", ["matrix", "platform"]),
    ("matrix", ["product", "platform"]),
    ("product", ["kernels", "platform"]),
    ("kernels", ["platform"]),
    ("platform", []),
]

MAX_LINES = 400
MAX_FILES = 16

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def check_folders(problems):
    order = [name for name, _ in FOLDERS]
    for depth, (name, below) in enumerate(FOLDERS):
        for other in below:
            if other not in order:
                problems.append(f"FOLDERS: '{name}' reaches '{other}', which is not a folder of the list")
            elif order.index(other) <= depth:
                problems.append(f"FOLDERS: '{name}' reaches '{other}', which is not below it")


def source_files(src, problems):
    """Every source file of src/, as paths relative to it."""
    listed = {name for name, _ in FOLDERS}
    files = []
    for entry in sorted(os.listdir(src)):
        path = os.path.join(src, entry)
        if os.path.isdir(path):
            if entry not in listed:
                problems.append(f"{entry}/: a folder on no layer")
            inside = sorted(f for f in os.listdir(path) if f.endswith((".hpp", ".cpp")))
            if len(inside) > MAX_FILES:
                problems.append(f"{entry}/: {len(inside)} files, more than {MAX_FILES}")
            files += [f"{entry}/{f}" for f in inside]
        elif entry.endswith((".hpp", ".cpp")):
            if entry != "main.cpp":
                problems.append(f"{entry}: a file outside every folder")
            files.append(entry)
    return files


def folder_of(path):
    return os.path.dirname(path)


def main(argv):
    src = argv[0]
    problems = []
    check_folders(problems)
    reach = dict(FOLDERS)
    files = source_files(src, problems)
    known = set(files)
    edges = {}
    for path in files:
        with open(os.path.join(src, path), encoding="utf-8") as f:
            text = f.read()
        if not text.startswith("//"):
            problems.append(f"{path}: does not open with a comment line saying what it is for")
        lines = text.count("\n")
        if lines > MAX_LINES:
            problems.append(f"{path}: {lines} lines, more than {MAX_LINES}")
        edges[path] = []
        for included in INCLUDE.findall(text):
            if included not in known:
                problems.append(f"{path}: includes '{included}', which is no file of src/")
                continue
            here, there = folder_of(path), folder_of(included)
            if here == there:
                edges[path].append(included)
            elif here in reach and there not in reach[here]:
                problems.append(f"{path}: includes '{included}', but '{here or 'src'}' may not reach '{there}'")
    problems += include_cycles(edges)
    for problem in problems:
        print(problem)
    print(f"layering: {len(files)} files, {len(problems)} problem(s)")
    if not files:
        print("layering: no source file found")
        return 1
    return 1 if problems else 0


def include_cycles(edges):
    """The include cycles inside one folder, each reported once."""
    problems = []
    state = {}

    def visit(path, trail):
        state[path] = "open"
        for included in edges.get(path, []):
            if state.get(included) == "open":
                cycle = trail[trail.index(included):] + [included]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif included not in state:
                visit(included, trail + [included])
        state[path] = "done"

    for path in sorted(edges):
        if path not in state:
            visit(path, [path])
    return problems


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
