#!/usr/bin/env python3
"""Shows that the checks on the source tree catch what they are for: each
builds a small tree in a temporary folder with planted faults and sound
cases beside them, runs the check on it, and compares the lines the check
names with the planted faults, both ways.

Usage: planted_faults.py layers|links SCRIPTS_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

# (file, include line, whether the check must name it)
INCLUDES = [
    ("update/a.cpp", '#include "link/x.h"', False),
    ("update/a.cpp", '#include "firmware/x.h"', False),
    ("frontend/a.cpp", '#include "update/x.h"', False),
    ("ui/a.cpp", '#include "frontend/x.h"', False),
    ("cli/a.cpp", '#include "update/x.h"', False),
    ("sim/a.cpp", '#include "firmware/x.h"', False),
    ("tools/a.cpp", '#include "firmware/x.h"', False),
    ("bench/a.cpp", '#include "support/launcher.h"', False),
    ("link/a.cpp", '#include "a.h"', False),
    ("link/a.cpp", "#include <windows.h>", False),
    ("firmware/a.cpp", '#include "generated_image.h"', False),
    ("tests/a.cpp", '#include "ui/x.h"', False),
    ("link/b.cpp", '#include "cli/x.h"', True),
    ("link/c.h", '#include "cli/generated.h"', True),  # found nowhere, judged by its folder
    ("firmware/b.cpp", '#include "sim/x.h"', True),
    ("update/b.cpp", '#include "../frontend/x.h"', True),
    ("update/c.cpp", "#include <QString>", True),
    ("frontend/b.h", '  #  include "ui/x.h"', True),
    ("frontend/c.cpp", '#include "cli/x.h"', True),
    ("ui/b.cpp", '#include "cli/x.h"', True),
    ("sim/b.cpp", '#include "update/x.h"', True),
    ("tools/b.cpp", '#include "update/x.h"', True),
    ("cli/b.cpp", '#include "support/launcher.h"', True),
    ("bench/b.cpp", '#include "link/fake.h"', True),  # tests/link/fake.h: not the support library
    # The command line's rooms: each may include those below it, never one above.
    ("cli/a.cpp", '#include "cli/bench/x.h"', False),
    ("cli/bench/a.cpp", '#include "cli/record/x.h"', False),
    ("cli/bench/a.cpp", '#include "x.h"', False),  # its own room, found next to it
    ("cli/record/a.cpp", '#include "cli/console/x.h"', False),
    ("cli/console/a.cpp", '#include "cli/contract/x.h"', False),
    ("cli/contract/a.cpp", '#include "frontend/x.h"', False),
    ("cli/bench/b.cpp", '#include "cli/x.h"', True),
    ("cli/record/b.cpp", '#include "cli/bench/x.h"', True),
    ("cli/record/c.cpp", '#include "../x.h"', True),
    ("cli/console/b.cpp", '#include "cli/record/x.h"', True),
    ("cli/contract/b.cpp", '#include "cli/console/x.h"', True),
    ("cli/contract/c.h", '#include "cli/bench/generated.h"', True),  # found nowhere, judged by its room
]
# Headers the includes above find.
HEADERS = ["link/x.h", "link/a.h", "firmware/x.h", "frontend/x.h", "update/x.h", "sim/x.h", "ui/x.h", "cli/x.h",
           "tests/support/launcher.h", "tests/link/fake.h",
           "cli/bench/x.h", "cli/record/x.h", "cli/console/x.h", "cli/contract/x.h"]

# (file, line, whether the check must name it); the files in MARKDOWN_FILES exist.
LINKS = [
    ("README.md", "# The tool", False),
    ("README.md", "See [the notes](docs/NOTES.md) and [the folder](docs/).", False),
    ("README.md", "[Frames](docs/NOTES.md#frames-and-crc-8) and [a repeat](docs/NOTES.md#a-step-1).", False),
    ("README.md", "[A `code` heading](docs/NOTES.md#transfer-and-its-attempts), [up](#the-tool).", False),
    ("README.md", "[web](https://example.org/none.md), [mail](mailto:a@example.org), `[code](none.md)`", False),
    ("README.md", "[root](/docs/NOTES.md), [spaces](docs/With%20space.md), [id](docs/NOTES.md#kept)", False),
    ("README.md", "[definition]: docs/NOTES.md#a-step", False),
    ("README.md", "```", False),
    ("README.md", "[fenced](none.md)", False),
    ("README.md", "```", False),
    ("README.md", "[gone](docs/GONE.md)", True),
    ("README.md", "![picture](docs/shot.png)", True),
    ("README.md", "[no such heading](docs/NOTES.md#nowhere)", True),
    ("README.md", "[third repeat](docs/NOTES.md#a-step-2)", True),
    ("README.md", "[here](#nowhere)", True),
    ("README.md", "[definition]: docs/GONE.md", True),
    ("docs/NOTES.md", "# Notes", False),
    ("docs/NOTES.md", "## Frames and CRC-8", False),
    ("docs/NOTES.md", "## A step", False),
    ("docs/NOTES.md", "## A step", False),
    ("docs/NOTES.md", "### `Transfer` and its *attempts*", False),
    ("docs/NOTES.md", '<a id="kept"></a>', False),
    ("docs/NOTES.md", "[back](../README.md#the-tool) [up](../README.md#nowhere)", True),
]
MARKDOWN_FILES = ["docs/With space.md"]
# A build tree's Markdown is not the project's.
IGNORED = {"build/dev/README.md": "[gone](nowhere.md)", "out/CMakeCache.txt": "", "out/x.md": "[gone](nowhere.md)"}


def plant(root, rows, files):
    """Writes the rows' lines to their files; returns the file:line of the faults."""
    lines, faults = {}, set()
    for name, line, fault in rows:
        lines.setdefault(name, []).append(line)
        if fault:
            faults.add(f"{name}:{len(lines[name])}")
    for name, content in list(lines.items()) + [(name, []) for name in files]:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(line + "\n" for line in content), encoding="utf-8")
    return faults


def main():
    which, scripts = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        if which == "layers":
            faults = plant(root, INCLUDES, HEADERS)
        else:
            faults = plant(root, LINKS, MARKDOWN_FILES)
            for name, text in IGNORED.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text + "\n", encoding="utf-8")
        result = subprocess.run([sys.executable, str(scripts / f"check-{which}.py"), str(root)],
                                capture_output=True, text=True, check=False)
    named = {":".join(line.split(":")[:2]) for line in result.stdout.splitlines()}
    print(result.stdout, end="")
    ok = True
    for fault in sorted(faults - named):
        print(f"not named: {fault}")
        ok = False
    for line in sorted(named - faults):
        print(f"named, but sound: {line}")
        ok = False
    if result.returncode != 1:
        print(f"exit status {result.returncode}, not 1")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
