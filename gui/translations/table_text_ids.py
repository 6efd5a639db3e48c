#!/usr/bin/env python3
"""Writes the C++ source that names every numbered text of batch/StringTable.cpp by its
translation id ("trelvane-<number>"), each with its English text as lupdate's source text.

    table_text_ids.py STRINGTABLE_CPP OUTPUT_CPP

lupdate -idbased reads the English from the "//%" comment in front of each QT_TRID_NOOP; the
program reads the numbers and ids from the array the file defines.
"""

import re
import sys

ENTRY = re.compile(r'^\s*\{(\d+),\s*"((?:[^"\\]|\\.)*)"\},\s*$')
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "'": "'", "\\": "\\", "?": "?"}


def decode(literal):
    """The text of a C++ narrow string literal's body (the escapes the table uses)."""
    text, index = [], 0
    while index < len(literal):
        char = literal[index]
        if char != "\\":
            text.append(char)
            index += 1
            continue
        kind = literal[index + 1]
        if kind in SIMPLE_ESCAPES:
            text.append(SIMPLE_ESCAPES[kind])
            index += 2
        elif kind in "uU":
            width = 4 if kind == "u" else 8
            text.append(chr(int(literal[index + 2:index + 2 + width], 16)))
            index += 2 + width
        else:
            raise ValueError(f"unsupported escape \\{kind} in {literal!r}")
    return "".join(text)


def encode(text):
    """A string literal lupdate reads back as text: quotes, backslashes and line breaks escaped,
    everything else as UTF-8."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def entries(source):
    table = []
    inside = False
    for line in source.splitlines():
        if "constexpr Text texts[]" in line:
            inside = True
            continue
        if inside and line.strip() == "};":
            break
        if inside:
            match = ENTRY.match(line)
            if not match:
                raise ValueError(f"unexpected line in the text table: {line!r}")
            table.append((int(match.group(1)), decode(match.group(2))))
    if not table:
        raise ValueError("no text table found")
    return table


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as file:
        table = entries(file.read())
    lines = [
        "// Written by gui/translations/table_text_ids.py from batch/StringTable.cpp: do not edit.",
        '#include "gui/Texts.h"',
        "",
        "#include <QtGlobal>",
        "",
        "namespace trelvane::gui {",
        "",
        "namespace {",
        "",
        "constexpr TableText tableTexts[] = {",
    ]
    for number, text in table:
        lines.append(f"    //% {encode(text)}")
        lines.append(f'    {{{number}, QT_TRID_NOOP("trelvane-{number}")}},')
    lines += [
        "};",
        "",
        "} // namespace",
        "",
        "std::span<const TableText> tableTextIds() { return tableTexts; }",
        "",
        "} // namespace trelvane::gui",
        "",
    ]
    with open(sys.argv[2], "w", encoding="utf-8") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main()
