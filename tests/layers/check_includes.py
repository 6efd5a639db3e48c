#!/usr/bin/env python3
"""Fails when a front end includes a part of the engine it must not see.

The front ends see the engine through its facade (engine/api/) only; the settings library and the
picture layer see the job's plain settings record only; the mail helper and the file-manager
extension see nothing of the engine. Nobody outside the engine includes the picture layer
(pictures/), which the engine links privately, but the Office Open XML package layer, whose picture
pass hands its pictures to it. The facade's headers include only each other, so that
nothing of the engine's insides comes with them, and every header in engine/api/ is listed here.
Prints each offending include as FILE:LINE and exits with 1.
"""
import argparse
import pathlib
import re
import sys

FACADE = {
    "engine/api/CompressionJob.h",
    "engine/api/FileLocks.h",
    "engine/api/FileProbe.h",
    "engine/api/JobResult.h",
    "engine/api/JobSettings.h",
    "engine/api/MessageIds.h",
    "engine/api/Progress.h",
    "engine/api/ThreadBudget.h",
}

# What each folder may include of engine/ and pictures/.
ALLOWED = {
    "batch": FACADE,
    "cli": FACADE,
    "gui": FACADE,
    "settings": {"engine/api/JobSettings.h"},
    # The picture layer sits below the engine: of it, only the job's plain settings record.
    "pictures": {"engine/api/JobSettings.h"},
    # The package layer of Office Open XML: its picture pass uses the picture layer and the job's
    # plain settings record, nothing else of the engine.
    "ooxml": {"engine/api/JobSettings.h"},
    "shellext": set(),
    "mail": set(),
}

# Folders that may include every header of another folder.
ALLOWED_FOLDERS = {
    "ooxml": ("pictures/",),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]((?:engine|pictures)/[^">]+)[">]')
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".c", ".cc", ".cpp", ".h", ".hpp"}


def offences(root: pathlib.Path):
    for folder, allowed in sorted(ALLOWED.items()):
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(p for p in base.rglob("*") if p.suffix in SOURCES and p.is_file()):
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), start=1):
                match = INCLUDE.match(line)
                header = match.group(1) if match else ""
                if (match and header not in allowed and not header.startswith(folder + "/")
                        and not header.startswith(ALLOWED_FOLDERS.get(folder, ()))):
                    yield path.relative_to(root), number, match.group(1), folder


def facade_offences(root: pathlib.Path):
    api = root / "engine" / "api"
    for path in sorted(api.glob("*.h")):
        relative = path.relative_to(root).as_posix()
        if relative not in FACADE:
            yield path.relative_to(root), 1, relative, "is in engine/api/ but not in the facade's list"
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = PROJECT_INCLUDE.match(line)
            if match and match.group(1) not in FACADE:
                yield path.relative_to(root), number, match.group(1), "is included by a facade header"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[2])
    args = parser.parse_args()
    found = 0
    for path, number, header, folder in offences(args.root):
        where = "the engine's facade (engine/api/)" if ALLOWED[folder] == FACADE else f"what {folder}/ may use"
        print(f"{path}:{number}: includes {header}, which is not part of {where}")
        found += 1
    for path, number, header, problem in facade_offences(args.root):
        print(f"{path}:{number}: {header} {problem}")
        found += 1
    if found:
        print(f"{found} include(s) reach past the facade", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
