#!/usr/bin/env python3
"""Writes a large presentation for the benchmarks: one slide-less document whose blip store lists
copies of a picture, each with its own identifier, so that nothing is stored once. The copies are
stored as metafile (EMF) records, which the picture pass leaves alone, so the job measures the
engine's reading and writing only.

Usage: make_large_presentation.py CFBTOOL OUTPUT.ppt PICTURE MEGABYTES
  PICTURE is any file; it is repeated until the Pictures stream holds about MEGABYTES.
"""
import hashlib
import os
import pathlib
import struct
import subprocess
import sys
import tempfile


def record(version, instance, kind, body):
    return struct.pack("<HHI", version | (instance << 4), kind, len(body)) + body


def document_stream(entries):
    bstore = record(0xF, len(entries), 0xF001, b"".join(entries))
    dgg = record(0x0, 0, 0xF006, struct.pack("<IIII", 1026, 1, 0, 0))
    drawing_group = record(0xF, 0, 0x040B, record(0xF, 0, 0xF000, dgg + bstore))
    atom = record(0x1, 0, 0x03E9, struct.pack("<ii", 5760, 4320) + bytes(32))
    document = record(0xF, 0, 0x03E8, atom + drawing_group + record(0, 0, 0x03EA, b""))
    directory_offset = len(document)
    directory = record(0, 0, 0x1772, struct.pack("<II", 1 | (1 << 20), 0))
    edit_offset = directory_offset + len(directory)
    edit = record(0, 0, 0x0FF5, struct.pack("<IHBBIIIIHH", 256, 0, 0, 3, 0, directory_offset, 1, 1, 1, 0))
    return document + directory + edit, edit_offset


def current_user(edit_offset):
    name = b"bench"
    body = struct.pack("<IIIHHBBH", 20, 0xE391C05F, edit_offset, len(name), 0x03F4, 3, 0, 0) + name
    body += struct.pack("<I", 8) + name.decode().encode("utf-16-le")
    return record(0, 0, 0x0FF6, body)


def main():
    cfbtool, output, picture, megabytes = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    data = pathlib.Path(picture).read_bytes()
    count = max(1, megabytes * 1048576 // len(data))
    with tempfile.TemporaryDirectory(prefix="trelvane-bench-") as work:
        pictures_path = os.path.join(work, "pictures")
        entries = []
        offset = 0
        with open(pictures_path, "wb") as pictures:
            for i in range(count):
                uid = hashlib.md5(b"%d" % i).digest()
                fields = struct.pack("<I4iiiIBB", len(data), 0, 0, 1000, 1000, 12700000, 12700000, len(data), 0xFE, 0xFE)
                blip = record(0, 0x3D4, 0xF01A, uid + fields + data)
                pictures.write(blip)
                entries.append(record(2, 2, 0xF007, struct.pack("<BB16sHIIIBBBB", 2, 2, uid, 0xFF, len(blip), 1,
                                                                   offset, 0, 0, 0, 0)))
                offset += len(blip)
        document, edit_offset = document_stream(entries)
        pathlib.Path(work, "document").write_bytes(document)
        pathlib.Path(work, "user").write_bytes(current_user(edit_offset))
        subprocess.run([cfbtool, "pack", output, "PowerPoint Document=" + os.path.join(work, "document"),
                        "Current User=" + os.path.join(work, "user"), "Pictures=" + pictures_path], check=True)
    print("wrote %s: %d pictures, %d bytes" % (output, count, os.path.getsize(output)))


if __name__ == "__main__":
    main()
