#!/usr/bin/env python3
"""Fails when a relative link in the project's Markdown files leads nowhere.

Every inline link, image and link definition whose target has no scheme is
followed: the file or folder must exist (relative to the Markdown file, or
to the project root when the target starts with "/"), and an anchor into a
Markdown file must be one of its headings' anchors (as GitHub makes them)
or an explicit id. Links inside code are not links. Build trees (folders
holding a CMakeCache.txt, build*/ at the top) and hidden folders are not
searched.

Usage: check-links.py [ROOT]   (ROOT defaults to the project this script is in)
Prints one line per broken link; exit status 1 if there was any.
"""
import functools
import os
import pathlib
import re
import sys
import urllib.parse

import treecheck

FENCE = re.compile(r"^\s{0,3}(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
# [text](target "title") and ![alt](target); the text may hold brackets one deep.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s)]+)(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
EXPLICIT_ID = re.compile(r"""<a\s[^>]*(?:name|id)\s*=\s*["']([^"']+)["']""")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files(root):
    for folder, subfolders, files in os.walk(root):
        here = pathlib.Path(folder)
        subfolders[:] = sorted(
            name for name in subfolders
            if not name.startswith(".")
            and not (here == root and name.startswith("build"))
            and not (here / name / "CMakeCache.txt").exists())
        for name in sorted(files):
            if name.endswith(".md"):
                yield here / name


def prose_lines(text):
    """(line number, line) of every line outside fenced code."""
    fence = None
    for number, line in enumerate(text.splitlines(), start=1):
        match = FENCE.match(line)
        if match:
            if fence is None:
                fence = match.group(1)
            elif match.group(1) == fence:
                fence = None
            continue
        if fence is None:
            yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: its text without markup, lower
    case, without punctuation but hyphens and underscores, spaces as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text
    text = text.replace("`", "").replace("*", "")
    text = re.sub(r"<[^>]+>", "", text)
    text = "".join(c for c in text.lower() if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


@functools.cache
def anchors(path):
    """The anchors a Markdown file offers; a repeated heading's get -1, -2..."""
    found, seen = set(), {}
    for _, line in prose_lines(path.read_text(encoding="utf-8", errors="replace")):
        found.update(EXPLICIT_ID.findall(line))
        match = HEADING.match(line)
        if match:
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def broken(source, target, root):
    """Why the link from source to target leads nowhere, or None."""
    target = target[1:-1] if target.startswith("<") else target
    if not target or SCHEME.match(target) or target.startswith("//"):
        return None
    path_part, _, anchor = target.partition("#")
    path_part = urllib.parse.unquote(path_part)
    if not path_part:
        path = source
    elif path_part.startswith("/"):
        path = root / path_part.lstrip("/")
    else:
        path = source.parent / path_part
    if not path.exists():
        return "no such file or folder"
    if anchor and path.is_file() and path.suffix == ".md":
        if urllib.parse.unquote(anchor) not in anchors(path):
            return "no heading or id there gives that anchor"
    return None


def main():
    root = treecheck.project_root()
    faults = []
    for source in markdown_files(root):
        for number, line in prose_lines(source.read_text(encoding="utf-8", errors="replace")):
            line = CODE_SPAN.sub("", line)
            targets = INLINE_LINK.findall(line)
            definition = DEFINITION.match(line)
            if definition:
                targets.append(definition.group(1))
            for target in targets:
                reason = broken(source, target, root)
                if reason:
                    faults.append(f"{source.relative_to(root).as_posix()}:{number}: link to {target}: {reason}")
    return treecheck.report(faults, "check-links: {} broken relative link(s)")


if __name__ == "__main__":
    sys.exit(main())
