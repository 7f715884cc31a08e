#!/usr/bin/env python3
"""Holds every #include of src against the folders' declared dependencies.

usage: check-layers.py FOLDER_DEPENDENCIES SRC_DIR

FOLDER_DEPENDENCIES is the build's folder-dependencies.txt ("name: dep dep" per folder, as the
CMake files declare them). A file in src/F may include headers of F and of the folders F depends
on, directly or through them; a header of any other folder of src is a fault. So is a folder of src
with sources that declares nothing (unless the configuration does not build it: the configurations
that build it check it), and two folders that depend on each other (directly or round a
longer circle). Includes of what is not a folder of src (generated headers, the system's) are not
looked at. Exit status 0 when all is in order, 1 with one line per fault otherwise.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


NOT_BUILT = "(not built)"


def read_dependencies(path):
    """The declared dependencies, and the folders this configuration does not build."""
    deps, not_built = {}, set()
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        name, _, rest = line.partition(":")
        if rest.strip() == NOT_BUILT:
            not_built.add(name.strip())
        else:
            deps[name.strip()] = set(rest.split())
    return deps, not_built


def closure(deps, name):
    seen, todo = set(), list(deps.get(name, ()))
    while todo:
        d = todo.pop()
        if d not in seen:
            seen.add(d)
            todo.extend(deps.get(d, ()))
    return seen


def main():
    deps, not_built = read_dependencies(sys.argv[1])
    src = Path(sys.argv[2])
    faults = []
    for name in sorted(deps):
        for d in sorted(deps[name]):
            if d not in deps:
                faults.append(f"{name}: depends on {d}, which declares no dependencies of its own")
        if name in closure(deps, name):
            faults.append(f"{name}: depends on itself through {' '.join(sorted(deps[name]))}")
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for folder in sorted(folders):
        files = [f for f in (src / folder).rglob("*") if f.suffix in (".h", ".cpp", ".c")]
        if not files or folder in not_built:
            continue
        if folder not in deps:
            faults.append(f"{folder}: has sources but declares no dependencies (zol_folder_dependencies)")
            continue
        allowed = closure(deps, folder) | {folder}
        for f in sorted(files):
            for number, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) in folders and m.group(1) not in allowed:
                    faults.append(f"{f.relative_to(src.parent)}:{number}: includes {m.group(1)}/, "
                                  f"which {folder} does not depend on")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"layers in order: {len(deps)} folders, their includes within their dependencies")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
