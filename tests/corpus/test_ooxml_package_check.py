#!/usr/bin/env python3
"""Unit tests of ooxml_package_check on small packages computed here: a sound one, and copies with
one defect each, alone and as rewrites of an original."""
import contextlib
import io
import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import ooxml_package_check as checker  # noqa: E402

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
IMAGE = REL + "/image"


def png(width, height, shade=0):
    """An RGB PNG of a horizontal gradient, written here."""
    rows = b"".join(b"\x00" + b"".join(bytes((x * 255 // max(1, width - 1), shade, 128)) for x in range(width))
                    for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def jpeg(width, height):
    return subprocess.run(["convert", "-size", f"{width}x{height}", "gradient:red-blue", "jpeg:-"],
                          check=True, capture_output=True).stdout


def content_types(defaults, overrides):
    return ("<?xml version='1.0' encoding='UTF-8'?>"
            "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
            + "".join(f"<Default Extension='{e}' ContentType='{t}'/>" for e, t in defaults)
            + "".join(f"<Override PartName='{p}' ContentType='{t}'/>" for p, t in overrides)
            + "</Types>").encode()


def rels(*relationships):
    body = ""
    for rel_id, kind, target, *mode in relationships:
        extra = f" TargetMode='{mode[0]}'" if mode else ""
        body += f"<Relationship Id='{rel_id}' Type='{kind}' Target='{target}'{extra}/>"
    return ("<?xml version='1.0' encoding='UTF-8'?>"
            "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
            + body + "</Relationships>").encode()


DEFAULTS = [("rels", "application/vnd.openxmlformats-package.relationships+xml"),
            ("xml", "application/xml"), ("png", "image/png"), ("jpeg", "image/jpeg")]
OVERRIDES = [("/ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"),
             ("/ppt/slides/slide1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml")]
SLIDE = (b"<?xml version='1.0'?><p:sld xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
         b"xmlns:r='" + REL.encode() + b"'><p:pic r:embed='rId1'/><p:pic r:embed='rId2'/></p:sld>")


def sound():
    """Name -> bytes of a small sound presentation package with a PNG and a JPEG picture."""
    return {
        "[Content_Types].xml": content_types(DEFAULTS, OVERRIDES),
        "_rels/.rels": rels(("rId1", REL + "/officeDocument", "ppt/presentation.xml"),
                            ("rId2", REL + "/extended-properties", "/docProps/app.xml")),
        "docProps/app.xml": b"<?xml version='1.0'?><Properties/>",
        "ppt/presentation.xml": b"<?xml version='1.0'?><p:presentation xmlns:p='urn:p'/>",
        "ppt/_rels/presentation.xml.rels": rels(("rId1", REL + "/slide", "slides/slide1.xml"),
                                                ("rId2", REL + "/hyperlink", "http://example.com/", "External")),
        "ppt/slides/slide1.xml": SLIDE,
        "ppt/slides/_rels/slide1.xml.rels": rels(("rId1", IMAGE, "../media/image1.png"),
                                                 ("rId2", IMAGE, "/ppt/media/image2.jpeg"),
                                                 ("rId3", REL + "/hyperlink", "#slide1", "Internal")),
        "ppt/media/image1.png": png(64, 48),
        "ppt/media/image2.jpeg": jpeg(80, 60),
    }


class Packages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.count = 0

    def write(self, entries, compression=zipfile.ZIP_DEFLATED):
        """Writes `entries` (a dict, or a list of name/bytes pairs for duplicate names) to a package."""
        self.count += 1
        path = os.path.join(self.folder.name, f"package{self.count}.pptx")
        items = entries.items() if isinstance(entries, dict) else entries
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # duplicate names are written on purpose
            with zipfile.ZipFile(path, "w", compression) as archive:
                for name, data in items:
                    archive.writestr(name, data)
        return path

    def codes(self, report):
        return sorted({(problem.code, problem.part) for problem in report.problems})


class Standalone(Packages):
    def test_sound_package_passes(self):
        report = checker.check(self.write(sound()))
        self.assertEqual([], report.problems)
        self.assertEqual([], report.tolerated)

    def test_content_types_are_matched_without_regard_to_case(self):
        entries = sound()
        entries["[Content_Types].xml"] = content_types(
            [(e.upper(), t) for e, t in DEFAULTS], [(p.upper(), t) for p, t in OVERRIDES])
        self.assertEqual([], checker.check(self.write(entries)).problems)

    def test_each_defect_is_found(self):
        truncated = sound()["ppt/media/image2.jpeg"]
        picture = png(64, 48)
        bad_crc = bytearray(picture)
        bad_crc[40] ^= 0x55  # inside IDAT
        cases = [
            # (what, change to the sound entries, expected (code, part))
            ("missing content type", lambda e: e.update({"ppt/notes.bin": b"x"}),
             ("content-type-undeclared", "/ppt/notes.bin")),
            ("no [Content_Types].xml", lambda e: e.pop("[Content_Types].xml"),
             ("content-types-missing", "/[Content_Types].xml")),
            ("override for a missing part", lambda e: e.update({"[Content_Types].xml": content_types(
                DEFAULTS, OVERRIDES + [("/ppt/slides/slide2.xml", "application/xml")])}),
             ("override-missing-part", "/ppt/slides/slide2.xml")),
            ("dangling relationship", lambda e: e.update({"ppt/_rels/presentation.xml.rels": rels(
                ("rId1", REL + "/slide", "slides/slide1.xml"), ("rId2", REL + "/slide", "slides/slide9.xml"))}),
             ("relationship-dangling", "/ppt/_rels/presentation.xml.rels")),
            ("relationship leaving the package", lambda e: e.update({"_rels/.rels": rels(
                ("rId1", REL + "/officeDocument", "ppt/presentation.xml"), ("rId2", REL + "/x", "../x.xml"))}),
             ("relationship-dangling", "/_rels/.rels")),
            ("duplicate relationship id", lambda e: e.update({"ppt/_rels/presentation.xml.rels": rels(
                ("rId1", REL + "/slide", "slides/slide1.xml"), ("rId1", REL + "/slide", "slides/slide1.xml"))}),
             ("relationship-duplicate-id", "/ppt/_rels/presentation.xml.rels")),
            ("relationships of a missing part", lambda e: e.update({"ppt/slides/_rels/slide7.xml.rels": rels()}),
             ("relationships-orphan", "/ppt/slides/_rels/slide7.xml.rels")),
            ("malformed XML", lambda e: e.update({"ppt/slides/slide1.xml": SLIDE[:-4]}),
             ("xml-malformed", "/ppt/slides/slide1.xml")),
            ("malformed .rels", lambda e: e.update({"ppt/slides/_rels/slide1.xml.rels": b"<Relationships"}),
             ("xml-malformed", "/ppt/slides/_rels/slide1.xml.rels")),
            (".rels without the relationships namespace", lambda e: e.update(
                {"ppt/_rels/presentation.xml.rels": b"<Relationships><Relationship Id='rId1' Type='t' "
                                                    b"Target='slides/slide1.xml'/></Relationships>"}),
             ("relationship-malformed", "/ppt/_rels/presentation.xml.rels")),
            ("relationship without a target", lambda e: e.update({"ppt/_rels/presentation.xml.rels": rels(
                ("rId1", REL + "/slide", "slides/slide1.xml")).replace(b"Target=", b"Targets=")}),
             ("relationship-malformed", "/ppt/_rels/presentation.xml.rels")),
            ("content types in another namespace", lambda e: e.update({"[Content_Types].xml": content_types(
                DEFAULTS, OVERRIDES).replace(b"2006/content-types", b"2006/other")}),
             ("content-types-malformed", "/[Content_Types].xml")),
            ("DOCTYPE", lambda e: e.update({"ppt/presentation.xml": b"<!DOCTYPE p [<!ENTITY a 'b'>]><p>&a;</p>"}),
             ("xml-doctype", "/ppt/presentation.xml")),
            ("external entity", lambda e: e.update({"_rels/.rels": b"<!DOCTYPE r SYSTEM 'file:///etc/passwd'><r/>"}),
             ("xml-doctype", "/_rels/.rels")),
            ("PNG bytes in a .jpeg part", lambda e: e.update({"ppt/media/image2.jpeg": picture}),
             ("picture-magic", "/ppt/media/image2.jpeg")),
            ("truncated JPEG", lambda e: e.update({"ppt/media/image2.jpeg": truncated[:len(truncated) // 2]}),
             ("picture-decode", "/ppt/media/image2.jpeg")),
            ("truncated PNG", lambda e: e.update({"ppt/media/image1.png": picture[:-20]}),
             ("picture-decode", "/ppt/media/image1.png")),
            ("PNG chunk with a wrong CRC", lambda e: e.update({"ppt/media/image1.png": bytes(bad_crc)}),
             ("picture-decode", "/ppt/media/image1.png")),
            ("segment ending in a dot", lambda e: e.update({"ppt/media./image3.png": picture}),
             ("part-name", "/ppt/media./image3.png")),
            ("part name continuing another", lambda e: e.update({"ppt/slides/slide1.xml/x.xml": b"<x/>"}),
             ("part-name", "/ppt/slides/slide1.xml/x.xml")),
            ("folder entry", lambda e: e.update({"ppt/": b""}), ("zip-folder-entry", "/ppt/")),
        ]
        for what, change, expected in cases:
            with self.subTest(what):
                entries = sound()
                change(entries)
                found = self.codes(checker.check(self.write(entries)))
                self.assertEqual([expected], found)

    def test_duplicate_names_are_found_without_regard_to_case(self):
        for other in ("ppt/slides/slide1.xml", "PPT/Slides/Slide1.XML"):
            with self.subTest(other):
                entries = list(sound().items()) + [(other, SLIDE)]
                self.assertEqual([("zip-duplicate-name", "/" + other)], self.codes(checker.check(self.write(entries))))

    def test_damaged_archives(self):
        path = self.write(sound(), zipfile.ZIP_STORED)
        data = bytearray(pathlib.Path(path).read_bytes())
        offset = data.index(b"<p:sld")
        data[offset + 1] ^= 0x20
        pathlib.Path(path).write_bytes(bytes(data))
        self.assertEqual([("zip-crc", "/ppt/slides/slide1.xml")], self.codes(checker.check(path)))
        pathlib.Path(path).write_bytes(bytes(data[:len(data) // 2]))
        self.assertEqual([("zip-unreadable", "")], self.codes(checker.check(path)))
        path = self.write({"[Content_Types].xml": content_types(DEFAULTS, []), "a.xml": b"<a/>"}, zipfile.ZIP_BZIP2)
        self.assertEqual([("zip-compression", "/[Content_Types].xml"), ("zip-compression", "/a.xml")],
                         self.codes(checker.check(path)))

    def test_tolerated_codes_do_not_count(self):
        entries = sound()
        entries["ppt/notes.bin"] = b"x"
        entries["ppt/"] = b""
        entries["ppt/slides/_rels/slide7.xml.rels"] = rels(("rId1", IMAGE, "../media/gone.png"))
        report = checker.check(self.write(entries), tolerate=checker.TOLERABLE)
        self.assertEqual([("content-type-undeclared", "/ppt/notes.bin")], self.codes(report))
        self.assertEqual(["relationship-dangling", "relationships-orphan", "zip-folder-entry"],
                         sorted(p.code for p in report.tolerated))


class PartNames(unittest.TestCase):
    def test_part_names(self):
        cases = [
            ("/ppt/slides/slide1.xml", True), ("/a/%D1%86.xml", True), ("/ppt/media/image(1).png", True),
            ("", False), ("/", False), ("ppt/x.xml", False), ("/ppt/", False), ("//xml/a", False),
            ("/ppt/a./b.xml", False), ("/ppt/../b.xml", False), ("/ppt/%41.xml", False), ("/ppt/a%2Fb.xml", False),
            ("/ppt/a%5cb.xml", False), ("/ppt/a b.xml", False), ("/ppt/é.xml", False), ("/ppt/a#b.xml", False),
        ]
        for name, valid in cases:
            with self.subTest(name):
                self.assertEqual(valid, not checker.part_name_faults(name))

    def test_targets(self):
        cases = [
            ("/", "ppt/presentation.xml", "/ppt/presentation.xml"),
            ("/ppt/slides/slide1.xml", "../media/a.png", "/ppt/media/a.png"),
            ("/ppt/slides/slide1.xml", "/ppt/media/a.png", "/ppt/media/a.png"),
            ("/ppt/slides/slide1.xml", "./b/../c.xml", "/ppt/slides/c.xml"),
            ("/ppt/slides/slide1.xml", "#slide2", "/ppt/slides/slide1.xml"),
            ("/ppt/slides/slide1.xml", "../../../x.xml", None),
            ("/", "../x.xml", None),
        ]
        for source, target, expected in cases:
            with self.subTest(target):
                self.assertEqual(expected, checker.resolve_target(source, target))

    def test_relationship_sources(self):
        cases = [("/_rels/.rels", "/"), ("/ppt/_rels/presentation.xml.rels", "/ppt/presentation.xml"),
                 ("/ppt/slides/_rels/slide1.xml.rels", "/ppt/slides/slide1.xml"), ("/ppt/slide1.xml.rels", None),
                 ("/ppt/_rels/.rels", None)]
        for name, expected in cases:
            with self.subTest(name):
                self.assertEqual(expected, checker.rels_source(name))


def rewritten():
    """A correct rewrite of sound(): the PNG is halved and becomes a JPEG (relationship and content
    types follow), the JPEG is re-encoded at the same size."""
    entries = sound()
    entries.pop("ppt/media/image1.png")
    entries["ppt/media/image1.jpeg"] = jpeg(32, 24)
    entries["ppt/media/image2.jpeg"] = subprocess.run(
        ["convert", "jpeg:-", "-quality", "40", "jpeg:-"], input=entries["ppt/media/image2.jpeg"],
        check=True, capture_output=True).stdout
    entries["ppt/slides/_rels/slide1.xml.rels"] = rels(("rId1", IMAGE, "../media/image1.jpeg"),
                                                       ("rId2", IMAGE, "/ppt/media/image2.jpeg"),
                                                       ("rId3", REL + "/hyperlink", "#slide1", "Internal"))
    return entries


class Rewrites(Packages):
    def setUp(self):
        super().setUp()
        self.original = self.write(sound())

    def test_correct_rewrite_passes_and_reports_the_changed_pictures(self):
        report = checker.check(self.write(rewritten()), self.original)
        self.assertEqual([], report.problems)
        changes = {(c["original"], c["output"]): c for c in report.changes}
        self.assertEqual({("/ppt/media/image1.png", "/ppt/media/image1.jpeg"),
                          ("/ppt/media/image2.jpeg", "/ppt/media/image2.jpeg")}, set(changes))
        halved = changes[("/ppt/media/image1.png", "/ppt/media/image1.jpeg")]
        self.assertEqual(([64, 48], [32, 24]), (halved["original_size"], halved["output_size"]))
        self.assertEqual("image/jpeg", halved["output_type"])

    def test_identical_pictures_may_become_one(self):
        original = sound()
        original["ppt/media/image3.png"] = original["ppt/media/image1.png"]
        original["ppt/slides/_rels/slide1.xml.rels"] = rels(("rId1", IMAGE, "../media/image1.png"),
                                                            ("rId2", IMAGE, "../media/image2.jpeg"),
                                                            ("rId4", IMAGE, "../media/image3.png"))
        output = dict(original)
        output.pop("ppt/media/image3.png")
        output["ppt/slides/_rels/slide1.xml.rels"] = rels(("rId1", IMAGE, "../media/image1.png"),
                                                          ("rId2", IMAGE, "../media/image2.jpeg"),
                                                          ("rId4", IMAGE, "../media/image1.png"))
        self.assertEqual([], checker.check(self.write(output), self.write(original)).problems)

    def test_each_defect_of_a_rewrite_is_found(self):
        cases = [
            ("changed non-picture part", lambda e: e.update({"ppt/presentation.xml": b"<p:presentation xmlns:p='urn:q'/>"}),
             ("original-part-changed", "/ppt/presentation.xml")),
            ("missing non-picture part", lambda e: e.pop("docProps/app.xml"),
             ("original-part-missing", "/docProps/app.xml"), ("relationship-dangling", "/_rels/.rels")),
            ("added part", lambda e: e.update({"ppt/extra.xml": b"<x/>"}), ("output-part-added", "/ppt/extra.xml")),
            ("picture no longer referenced", lambda e: e.update({"ppt/slides/_rels/slide1.xml.rels": rels(
                ("rId1", IMAGE, "../media/image1.jpeg"))}),
             ("picture-reference-lost", "/ppt/media/image2.jpeg")),
            ("reference turned to a part that is no picture", lambda e: e.update({"ppt/slides/_rels/slide1.xml.rels": rels(
                ("rId1", IMAGE, "../media/image1.jpeg"), ("rId2", IMAGE, "../presentation.xml"))}),
             ("picture-reference-lost", "/ppt/media/image2.jpeg")),
            ("renamed picture without its content type", lambda e: e.update({
                "ppt/media/image1.jpg": e.pop("ppt/media/image1.jpeg"),
                "ppt/slides/_rels/slide1.xml.rels": rels(("rId1", IMAGE, "../media/image1.jpg"),
                                                         ("rId2", IMAGE, "/ppt/media/image2.jpeg"))}),
             # without a content type the part is no picture, so no picture is referenced any longer
             ("content-type-undeclared", "/ppt/media/image1.jpg"), ("output-part-added", "/ppt/media/image1.jpg"),
             ("picture-reference-lost", "/ppt/media/image1.png")),
            ("picture relationship of another type", lambda e: e.update({"ppt/slides/_rels/slide1.xml.rels": rels(
                ("rId1", IMAGE, "../media/image1.jpeg"), ("rId2", REL + "/oleObject", "/ppt/media/image2.jpeg"))}),
             ("relationship-type-changed", "/ppt/slides/_rels/slide1.xml.rels")),
            ("stale Override for the renamed picture", lambda e: e.update({"[Content_Types].xml": content_types(
                DEFAULTS, OVERRIDES + [("/ppt/media/image1.png", "image/png")])}),
             ("override-missing-part", "/ppt/media/image1.png")),
            ("changed picture that does not decode", lambda e: e.update(
                {"ppt/media/image1.jpeg": e["ppt/media/image1.jpeg"][:200]}),
             ("picture-decode", "/ppt/media/image1.jpeg")),
        ]
        for what, change, *expected in cases:
            with self.subTest(what):
                entries = rewritten()
                change(entries)
                found = self.codes(checker.check(self.write(entries), self.original))
                self.assertEqual(sorted(expected), found)

    def test_problems_the_original_had_do_not_count(self):
        original = sound()
        original["ppt/_rels/presentation.xml.rels"] = rels(("rId1", REL + "/slide", "slides/slide1.xml"),
                                                           ("rId9", REL + "/slide", "slides/slide9.xml"))
        original_path = self.write(original)
        self.assertEqual([], checker.check(self.write(original), original_path).problems)
        worse = dict(original)
        worse["ppt/slides/_rels/slide1.xml.rels"] = rels(("rId1", IMAGE, "../media/image1.png"),
                                                         ("rId2", IMAGE, "/ppt/media/image2.jpeg"),
                                                         ("rId5", REL + "/slide", "slide8.xml"))
        report = checker.check(self.write(worse), original_path)
        self.assertEqual([("relationship-dangling", "/ppt/slides/_rels/slide1.xml.rels")], self.codes(report))
        self.assertEqual(["relationship-dangling"], [p.code for p in report.tolerated])

    def test_minimum_sizes(self):
        output = self.write(rewritten())
        cases = [({"/ppt/media/image1.png": (32, 24)}, []),
                 ({"/ppt/media/image1.png": (33, 24)}, [("picture-too-small", "/ppt/media/image1.jpeg")]),
                 ({"/ppt/media/image1.jpeg": (32, 25)}, [("picture-too-small", "/ppt/media/image1.jpeg")]),
                 ({"/ppt/media/image2.jpeg": (80, 60)}, [])]
        for sizes, expected in cases:
            with self.subTest(sizes):
                self.assertEqual(expected, self.codes(checker.check(output, self.original, sizes)))

    def test_command_line(self):
        output = self.write(rewritten())
        sizes = os.path.join(self.folder.name, "sizes.json")
        pathlib.Path(sizes).write_text(json.dumps({"pictures": [
            {"part": "ppt/media/image1.png", "min_width": 40, "min_height": 30}]}))
        cases = [
            ([output], 0, []),
            ([output, "--original", self.original], 0, []),
            ([output, "--original", self.original, "--min-size", "ppt/media/image1.png=40x30"], 1,
             ["picture-too-small"]),
            ([output, "--original", self.original, "--min-sizes", sizes], 1, ["picture-too-small"]),
            ([self.write(dict(sound(), **{"ppt/": b""}))], 1, ["zip-folder-entry"]),
            ([self.write(dict(sound(), **{"ppt/": b""})), "--lenient"], 0, []),
            ([self.write(dict(sound(), **{"ppt/": b""})), "--tolerate", "zip-folder-entry,part-name"], 0, []),
        ]
        for arguments, status, codes in cases:
            with self.subTest(arguments[1:]):
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    self.assertEqual(status, checker.main(arguments + ["--json"]))
                report = json.loads(printed.getvalue())
                self.assertEqual(codes, [p["code"] for p in report["problems"]])
                self.assertEqual(status == 0, report["ok"])
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            checker.main([output, "--original", self.original])
        self.assertIn("changed picture: /ppt/media/image1.png (image/png, 64x48, ", printed.getvalue())
        self.assertIn("-> /ppt/media/image1.jpeg (image/jpeg, 32x24, ", printed.getvalue())


if __name__ == "__main__":
    unittest.main()
