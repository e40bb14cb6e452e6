#!/usr/bin/env python3
"""Fails when a source file includes from a folder its layer may not use.

Dependencies point one way: the front ends use the update sequence, which
uses the device link and the firmware images; nothing below includes what
stands above it, and no product code includes the tests. Each include is
resolved as the compiler would find it (next to the file, then from the
project root, then from tests/, the include path of the tests' support
library) and judged by the folder it lands in. An include that resolves
nowhere (a generated header) is judged by its first path component when
that names a folder of the project.

Usage: check-layers.py [ROOT]   (ROOT defaults to the project this script is in)
Prints one line per include that breaks a rule; exit status 1 if any did.
"""
import pathlib
import re
import sys

import treecheck

# What the command line stands on, in each of its rooms.
CLI_BELOW = ["frontend", "update", "link", "firmware"]
# The folders each folder's files may include from, besides its own. A
# folder that is not listed here may include anything (tests/). A listed
# subfolder (cli/bench) is a room of its own: its files are judged by its
# rules, not by those of the folder above.
ALLOWED = {
    # The core: standard C++ plus POSIX or Win32.
    "link": [],
    "firmware": [],
    "update": ["link", "firmware"],
    # What both front ends share, then the front ends.
    "frontend": ["update", "link", "firmware"],
    "ui": ["frontend", "update", "link", "firmware"],
    # The command line's rooms, top to bottom: the commands, the bench of
    # several ports and the station, the record, the console, and the
    # contract (exit statuses, options, the JSON between processes and
    # files). Each room uses only the rooms below it.
    "cli": CLI_BELOW + ["cli/bench", "cli/record", "cli/console", "cli/contract"],
    "cli/bench": CLI_BELOW + ["cli/record", "cli/console", "cli/contract"],
    "cli/record": CLI_BELOW + ["cli/console", "cli/contract"],
    "cli/console": CLI_BELOW + ["cli/contract"],
    "cli/contract": CLI_BELOW,
    # The simulated logger stands beside the core: it answers frames on a
    # port of the device link and reads firmware images, and knows nothing
    # of the update sequence or the front ends.
    "sim": ["link", "firmware"],
    # The generator of the built-in images uses the HEX codec only.
    "tools": ["firmware"],
    # The benchmarks drive the update against the simulator, started with
    # the tests' launcher; they use no other part of the tests.
    "bench": ["update", "sim", "link", "firmware", "tests/support"],
}
# The core never includes Qt.
NO_QT = {"link", "firmware", "update"}
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc", ".cxx", ".hh"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z0-9]*(/|$)")


def folder_of_parts(parts):
    """The project folder of a file's path components: a listed room
    (cli/bench) or tests/support when the path lies in one, else the first
    component; None for a file at the root."""
    if len(parts) >= 3 and "/".join(parts[:2]) in ALLOWED:
        return "/".join(parts[:2])
    if len(parts) >= 2 and parts[0] == "tests" and parts[1] == "support":
        return "tests/support"
    return parts[0] if len(parts) > 1 else None


def folder_of(path, root):
    """The project folder of path, or None outside the project."""
    try:
        parts = path.resolve().relative_to(root).parts
    except ValueError:
        return None
    return folder_of_parts(parts)


def target_folder(source, quote, name, root):
    bases = ([source.parent] if quote == '"' else []) + [root, root / "tests"]
    for base in bases:
        candidate = base / name
        if candidate.is_file():
            return folder_of(candidate, root)
    folder = folder_of_parts(pathlib.PurePosixPath(name).parts)
    first = pathlib.PurePosixPath(name).parts[0]
    return folder if first in ALLOWED or first == "tests" else None


def allowed(own, target, rules):
    if target is None or target == own:
        return True
    for permitted in rules:
        if target == permitted or target.startswith(permitted + "/"):
            return True
    return False


def main():
    root = treecheck.project_root()
    breaks = []
    for own, rules in ALLOWED.items():
        for source in sorted((root / own).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            # A room's files are judged under the room's own rules.
            if folder_of(source, root) != own:
                continue
            relative = source.relative_to(root).as_posix()
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, name = match.groups()
                if own in NO_QT and quote == "<" and QT_HEADER.match(name):
                    breaks.append(f"{relative}:{number}: includes <{name}>: the core never includes Qt")
                    continue
                target = target_folder(source, quote, name, root)
                if not allowed(own, target, rules):
                    breaks.append(f"{relative}:{number}: includes {quote}{name}{'>' if quote == '<' else quote}"
                                  f" from {target}/, which {own}/ may not include")
    return treecheck.report(breaks, "check-layers: {} include(s) point up the layers or into the tests")


if __name__ == "__main__":
    sys.exit(main())
