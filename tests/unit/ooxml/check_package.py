#!/usr/bin/env python3
"""Python's zipfile as the independent reader of the packages the tests write.

check_package.py make-zip64 OUT        writes a small package whose entries all carry ZIP64 fields
check_package.py compare ORIGINAL COPY exit 0 when COPY is readable, holds the same entries in the
                                       same order with the same bytes, each stored with the same
                                       method and the same compressed bytes
"""
import struct
import sys
import zipfile


def make_zip64(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
        for name, data in (("ppt/presentation.xml", b"<p/>" * 100), ("ppt/media/a.bin", bytes(range(256)) * 40)):
            with z.open(name, "w", force_zip64=True) as f:
                f.write(data)


def raw_data(archive, info):
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        if header[:4] != b"PK\x03\x04":
            raise ValueError(f"{info.filename}: no local header")
        name_length, extra_length = struct.unpack_from("<HH", header, 26)
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def compare(original, copy):
    problems = []
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(copy) as b:
        bad = b.testzip()
        if bad is not None:
            problems.append(f"{bad} is damaged in the copy")
        names_a = [i.filename for i in a.infolist()]
        names_b = [i.filename for i in b.infolist()]
        if names_a != names_b:
            problems.append(f"entries differ: {len(names_a)} against {len(names_b)}")
        for ia, ib in zip(a.infolist(), b.infolist()):
            if ia.filename != ib.filename:
                continue
            if a.read(ia) != b.read(ib):
                problems.append(f"{ia.filename}: bytes differ")
            if ia.compress_type != ib.compress_type:
                problems.append(f"{ia.filename}: method {ia.compress_type} became {ib.compress_type}")
            elif raw_data(original, ia) != raw_data(copy, ib):
                problems.append(f"{ia.filename}: stored bytes differ")
    for problem in problems[:20]:
        print(problem)
    return 1 if problems else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make-zip64":
        make_zip64(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
