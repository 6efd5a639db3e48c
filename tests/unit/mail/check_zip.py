#!/usr/bin/env python3
"""Reads an archive with Python's zipfile and `unzip -t` and compares every entry with what the
test expects: check_zip.py ARCHIVE EXPECTED.json. Exit status 0 when everything matches."""
import json
import struct
import subprocess
import sys
import zipfile


def extended_timestamp(extra):
    while len(extra) >= 4:
        ident, size = struct.unpack_from("<HH", extra)
        if ident == 0x5455:
            return extra[4:4 + size]
        extra = extra[4 + size:]
    return None


def main():
    archive, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = []
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            problems.append(f"testzip: {bad} is damaged")
        infos = z.infolist()
        if len(infos) != len(expected):
            problems.append(f"{len(infos)} entries, expected {len(expected)}")
        for info, want in zip(infos, expected):
            got = {
                "name": info.filename,
                "size": info.file_size,
                "compressedSize": info.compress_size,
                "crc": info.CRC,
                "flag": info.flag_bits,
                "method": info.compress_type,
                "externalAttributes": info.external_attr,
                "dateTime": list(info.date_time),
                "createSystem": info.create_system,
                "createVersion": info.create_version,
            }
            for key, value in want.items():
                if key in ("source", "modified"):
                    continue
                if got.get(key) != value:
                    problems.append(f"{want['name']}: {key} is {got.get(key)!r}, expected {value!r}")
            stamp = extended_timestamp(info.extra)
            if stamp is None or len(stamp) != 5 or stamp[0] != 7 or \
                    struct.unpack_from("<I", stamp, 1)[0] != want["modified"] & 0xFFFFFFFF:
                problems.append(f"{want['name']}: central timestamp {stamp!r}")
            with open(want["source"], "rb") as f:
                if z.read(info) != f.read():
                    problems.append(f"{want['name']}: content differs from {want['source']}")
    result = subprocess.run(["unzip", "-tq", archive], capture_output=True, text=True)
    if result.returncode != 0:
        problems.append(f"unzip -t: {result.stdout}{result.stderr}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
