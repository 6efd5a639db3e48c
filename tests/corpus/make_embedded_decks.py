#!/usr/bin/env python3
"""Presentations with embedded OLE objects, made here with LibreOffice, for the suites that test how
embedded documents are handled.

  inner.ppt      two slides: a 2000 x 1500 computed photograph saved as PNG, and a caption.
  middle.ppt     its own JPEG photograph, and inner embedded as a PowerPoint presentation.
  outer.ppt      its own JPEG photograph, middle embedded as a presentation (so inner sits two levels
                 down), a spreadsheet (Excel workbook object), a chart (LibreOffice keeps a chart as
                 its own ODF package in an OLE wrapper: no Microsoft chart format is written) and a
                 text document (Word document object), each shown on a slide.
  docs_only.ppt  one slide with one embedded spreadsheet and nothing else embedded.

The decks are written as flat ODF with the embedded documents inline, and LibreOffice (headless, with
a private profile whose Microsoft Office conversion options are on) saves them as "MS PowerPoint 97".
It writes every embedded presentation, spreadsheet and text document as the matching Microsoft OLE
object: an ExEmbed in the ExObjList whose ExOleObjAtom names, by persist id, an ExOleObjStg of
instance 1 (4-byte size, then zlib data) holding the object's compound file.

Two things are then done to LibreOffice's files, in Python (rewrite_embeds):
- LibreOffice 7.4 can lose data when it compresses a large embedded object whose bytes do not
  compress (its zlib loop drops the input that deflate has not taken when the output buffer fills):
  the middle deck embedded in outer inflates to 32,768 bytes fewer than its size says and is no
  longer a compound file. So the storage of each embedded presentation is replaced with the file of
  the same deck made in the same run (middle's with inner.ppt, outer's with the final middle.ppt),
  compressed again, and the check demands that each is that file byte for byte. Files rewritten
  this way are written out again as compound files by write_compound_file; the others are
  LibreOffice's bytes.
- LibreOffice writes no CString atoms (menu name, program id, clipboard name) in an ExEmbed, where
  PowerPoint writes them. With --program-ids they are added to every ExEmbed, at every level.

The photographs are plasma fractals with grain (ImageMagick, fixed seeds): they compress like camera
pictures, so a tool that recompresses pictures can make every level much smaller.

Usage (with /usr/bin/python3, which has olefile):
  make_embedded_decks.py [--program-ids] DIR   make the four files in DIR and check them; prints one line
  make_embedded_decks.py --check [--program-ids] DIR
                                               check the four files in DIR (with --program-ids: demand the
                                               program ids) and list what each embeds; ends with
                                               'N passed, N failed'
It needs LibreOffice Impress, Calc and Writer, poppler-utils, ImageMagick and cjpeg.

The check reads the files with olefile and zlib only: per file, the slides' pictures, and per embedded
object its program id (CString instance 2, '-' when absent), the identity its own compound file gives
(CompObj user type and program id, root CLSID), what its storage holds (a "PowerPoint Document"
stream, a Workbook, a WordDocument, or an ODF package) and, for an embedded presentation, the same
again one level down. The tree must match EXPECTED, and LibreOffice must open every file: it renders
each to PDF, and pdfinfo must count the expected pages.
"""
import argparse
import base64
import hashlib
import io
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
import zlib

import olefile

CONVERT = "/usr/bin/convert"
CJPEG = "cjpeg"
NAMES = ("inner.ppt", "middle.ppt", "outer.ppt", "docs_only.ppt")

# What each file must embed: a tuple of (kind, children) per ExEmbed, children for presentations only.
# Kinds: ppt (a compound file with a "PowerPoint Document" stream), xls (Workbook), doc (WordDocument),
# chart (an ODF chart package in an OLE wrapper).
# photos: the photograph each level holds, the file's own first, then its embedded presentation's,
# and so on down.
EXPECTED = {
    "inner.ppt": {"pages": 2, "photos": ("png",), "embeds": ()},
    "middle.ppt": {"pages": 2, "photos": ("jpeg", "png"), "embeds": (("ppt", ()),)},
    "outer.ppt": {"pages": 4, "photos": ("jpeg", "jpeg", "png"),
                  "embeds": (("ppt", (("ppt", ()),)), ("xls", ()), ("chart", ()), ("doc", ()))},
    "docs_only.ppt": {"pages": 1, "photos": (), "embeds": (("xls", ()),)},
}
PHOTO_MIN_BYTES = 300_000

# LibreOffice 7.4 loses data when it compresses a large embedded object whose bytes do not compress
# (its zlib loop drops input that deflate has not consumed when the output buffer fills), so an
# embedded presentation holding photographs can come out truncated. Each embedded presentation's
# storage is therefore replaced with the file of the same deck, made in the same run: ExEmbed index
# in the file -> the deck it shows.
EMBEDDED_DECKS = {"middle.ppt": {0: "inner.ppt"}, "outer.ppt": {0: "middle.ppt"}}

# Program ids, menu names and clipboard names that --program-ids writes, by kind.
PROGRAM_IDS = {
    "ppt": ("Presentation", "PowerPoint.Show.8", "Microsoft PowerPoint Presentation"),
    "xls": ("Worksheet", "Excel.Sheet.8", "Microsoft Excel Worksheet"),
    "doc": ("Document", "Word.Document.8", "Microsoft Word Document"),
    "chart": ("Chart", "LibreOffice.ChartDocument.1", "LibreOffice Chart"),
}

RT_DOCUMENT, RT_EX_OBJ_LIST, RT_EX_EMBED, RT_EX_OLE_OBJ_ATOM = 0x03E8, 0x0409, 0x0FCC, 0x0FC3
RT_CSTRING, RT_EX_OLE_OBJ_STG, RT_USER_EDIT, RT_PERSIST_DIRECTORY = 0x0FBA, 0x1011, 0x0FF5, 0x1772
BLIP_TYPES = {0xF01A: "emf", 0xF01B: "wmf", 0xF01C: "pict", 0xF01D: "jpeg", 0xF01E: "png", 0xF01F: "dib",
              0xF029: "tiff", 0xF02A: "jpeg"}

# ----------------------------------------------------------------------------------------------
# Making the decks

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')

PROFILE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
%s
</oor:items>
""" % "\n".join(
    '<item oor:path="/org.openoffice.Office.Common/Filter/Microsoft/%s"><prop oor:name="%s" oor:op="fuse">'
    '<value>true</value></prop></item>' % (group, name)
    for group, name in (("Export", "ImpressToPowerPoint"), ("Export", "CalcToExcel"), ("Export", "WriterToWinWord"),
                        ("Import", "PowerPointToImpress"), ("Import", "ExcelToCalc"), ("Import", "WinWordToWriter")))


def photo(work, name, seed, kind):
    """A 2000 x 1500 plasma fractal with grain, as 8-bit PNG or as JPEG at quality 92."""
    ppm = os.path.join(work, name + ".ppm")
    subprocess.run([CONVERT, "-size", "2000x1500", "-seed", str(seed), "plasma:fractal", "-blur", "0x1.5",
                    "-attenuate", "0.25", "+noise", "Gaussian", "-depth", "8", ppm], check=True)
    out = os.path.join(work, "%s.%s" % (name, kind))
    if kind == "jpg":
        subprocess.run([CJPEG, "-quality", "92", "-outfile", out, ppm], check=True)
    else:
        subprocess.run([CONVERT, ppm, "-define", "png:exclude-chunks=date,time", out], check=True)
    os.remove(ppm)
    return out


def image(path, x, y, width, height):
    data = base64.b64encode(pathlib.Path(path).read_bytes()).decode()
    return ('<draw:frame svg:x="%scm" svg:y="%scm" svg:width="%scm" svg:height="%scm"><draw:image>'
            '<office:binary-data>%s</office:binary-data></draw:image></draw:frame>' % (x, y, width, height, data))


def text(x, y, width, height, *paragraphs):
    return ('<draw:frame draw:style-name="Words" svg:x="%scm" svg:y="%scm" svg:width="%scm" svg:height="%scm">'
            '<draw:text-box>%s</draw:text-box></draw:frame>'
            % (x, y, width, height, "".join("<text:p>%s</text:p>" % p for p in paragraphs)))


def embedded(document, x, y, width, height):
    return ('<draw:frame svg:x="%scm" svg:y="%scm" svg:width="%scm" svg:height="%scm"><draw:object>%s'
            '</draw:object></draw:frame>' % (x, y, width, height, document))


def presentation(slides, root=False):
    """A presentation as an office:document element: the whole flat file when root, else inline."""
    pages = "".join('<draw:page draw:name="page%d" draw:master-page-name="Default">%s</draw:page>'
                    % (i + 1, "".join(shapes)) for i, shapes in enumerate(slides))
    return ('<office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            '<office:styles/><office:automatic-styles><style:page-layout style:name="Screen">'
            '<style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>'
            '<style:style style:name="Words" style:family="graphic"><style:graphic-properties draw:stroke="none" '
            'draw:fill="none"/><style:text-properties fo:font-size="24pt"/></style:style></office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="Screen"/>'
            '</office:master-styles><office:body><office:presentation>%s</office:presentation></office:body>'
            '</office:document>' % (NS if root else "", pages))


def cell(value):
    if isinstance(value, str):
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % value
    return '<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (
        value, value)


def spreadsheet():
    rows = [("Region", "Q1", "Q2", "Q3", "Q4")] + [("Region %d" % r, *(r * 10 + q * 3 for q in range(4)))
                                                   for r in range(1, 7)]
    return ('<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet><table:table table:name="Sales">%s</table:table></office:spreadsheet>'
            '</office:body></office:document>'
            % "".join("<table:table-row>%s</table:table-row>" % "".join(cell(v) for v in row) for row in rows))


def chart():
    header = "<table:table-cell><text:p/></table:table-cell>" + cell("North") + cell("South")
    rows = "".join("<table:table-row>%s</table:table-row>" % (cell("Q%d" % q) + cell(3 * q + 2) + cell(12 - 2 * q))
                   for q in range(1, 5))
    return ('<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.chart">'
            '<office:body><office:chart><chart:chart chart:class="chart:bar" svg:width="11cm" svg:height="8cm">'
            '<chart:plot-area table:cell-range-address="local-table.$A$1:.$C$5" chart:data-source-has-labels="both">'
            '<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories '
            'table:cell-range-address="local-table.$A$2:.$A$5"/></chart:axis>'
            '<chart:axis chart:dimension="y" chart:name="primary-y"/>'
            '<chart:series chart:values-cell-range-address="local-table.$B$2:.$B$5" '
            'chart:label-cell-address="local-table.$B$1"/>'
            '<chart:series chart:values-cell-range-address="local-table.$C$2:.$C$5" '
            'chart:label-cell-address="local-table.$C$1"/></chart:plot-area>'
            '<table:table table:name="local-table"><table:table-header-columns><table:table-column/>'
            '</table:table-header-columns><table:table-columns><table:table-column table:number-columns-repeated="2"/>'
            '</table:table-columns><table:table-header-rows><table:table-row>%s</table:table-row>'
            '</table:table-header-rows><table:table-rows>%s</table:table-rows></table:table></chart:chart>'
            '</office:chart></office:body></office:document>' % (header, rows))


def text_document():
    return ('<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
            '<office:body><office:text><text:h text:outline-level="1">Embedded text document</text:h>'
            '<text:p>This document sits inside the outer presentation as a Word document object.</text:p>'
            '<text:p>It holds two paragraphs of plain text and no pictures.</text:p>'
            '</office:text></office:body></office:document>')


def deck_slides(work):
    """The slides of the four decks; middle's and outer's embedded presentations are inner's and
    middle's own slides, so each embedded object is the same deck as the file of that name."""
    inner = [[image(photo(work, "inner", 1101, "png"), 0, 0, 25.4, 19.05)],
             [text(2, 2, 21.4, 4, "Inner deck", "Slide 2: the PNG photograph is on slide 1.")]]
    middle = [[image(photo(work, "middle", 1202, "jpg"), 2.7, 4, 20, 15),
               text(2, 0.5, 21.4, 3, "Middle deck: its own JPEG photograph")],
              [text(2, 0.5, 21.4, 3, "Middle deck: the inner deck, embedded"),
               embedded(presentation(inner), 4.7, 4, 16, 12)]]
    outer = [[image(photo(work, "outer", 1303, "jpg"), 2.7, 4, 20, 15),
              text(2, 0.5, 21.4, 3, "Outer deck: its own JPEG photograph")],
             [text(2, 0.5, 21.4, 3, "Outer deck: the middle deck, embedded"),
              embedded(presentation(middle), 4.7, 4, 16, 12)],
             [text(2, 0.5, 21.4, 3, "A spreadsheet and a chart, embedded"),
              embedded(spreadsheet(), 1, 4, 12, 5), embedded(chart(), 13.4, 4, 11, 8)],
             [text(2, 0.5, 21.4, 3, "A text document, embedded"), embedded(text_document(), 3, 4, 19.4, 12)]]
    docs_only = [[text(2, 0.5, 21.4, 3, "One embedded spreadsheet, nothing else"),
                  embedded(spreadsheet(), 3, 5, 19, 8)]]
    return {"inner": inner, "middle": middle, "outer": outer, "docs_only": docs_only}


def soffice(work, args, timeout):
    """Runs LibreOffice headless with a private profile, in a process group of its own that is
    ended afterwards, so no soffice outlives the call."""
    profile = pathlib.Path(work, "lo-profile")
    settings = profile / "user" / "registrymodifications.xcu"
    if not settings.exists():
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(PROFILE_SETTINGS, encoding="utf-8")
    process = subprocess.Popen(["soffice", "-env:UserInstallation=" + profile.as_uri(), "--headless", "--invisible",
                                "--norestore", "--nologo", "--nodefault", *args],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        output = b"timed out"
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    return output.decode(errors="replace")


def make(outdir, program_ids):
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="embedded-decks-") as work:
        sources = []
        for name, slides in deck_slides(work).items():
            source = os.path.join(work, name + ".fodp")
            pathlib.Path(source).write_text('<?xml version="1.0" encoding="UTF-8"?>' + presentation(slides, root=True),
                                            encoding="utf-8")
            sources.append(source)
        made = os.path.join(work, "made")
        log = soffice(work, ["--infilter=OpenDocument Presentation Flat XML", "--convert-to", "ppt:MS PowerPoint 97",
                             "--outdir", made, *sources], timeout=600)
        final = {}
        for name in NAMES:
            if not os.path.exists(os.path.join(made, name)):
                sys.exit("LibreOffice did not make %s:\n%s" % (name, log))
            storages = {index: final[deck] for index, deck in EMBEDDED_DECKS.get(name, {}).items()}
            final[name] = rewrite_embeds(pathlib.Path(made, name).read_bytes(), storages, program_ids)
            pathlib.Path(outdir, name).write_bytes(final[name])


# ----------------------------------------------------------------------------------------------
# Reading the files

def records(data, start, end):
    """(offset, instance, type, length) of the records between start and end."""
    while start + 8 <= end:
        ver_inst, rec_type, length = struct.unpack_from("<HHI", data, start)
        if start + 8 + length > end:
            raise ValueError("record 0x%04X at %d runs past its container" % (rec_type, start))
        yield start, ver_inst >> 4, rec_type, length
        start += 8 + length


def persist_directory(doc, current_edit):
    """The persist id -> offset map of the newest edit, the document's persist id, and the offsets
    of every UserEditAtom and PersistDirectoryAtom on the chain."""
    persist, chain, doc_ref, edit, seen = {}, [], None, current_edit, set()
    while edit not in seen:
        seen.add(edit)
        _, rec_type, _ = struct.unpack_from("<HHI", doc, edit)
        if rec_type != RT_USER_EDIT:
            raise ValueError("no UserEditAtom at %d" % edit)
        last_edit, directory, document = struct.unpack_from("<III", doc, edit + 16)
        doc_ref = document if doc_ref is None else doc_ref
        _, rec_type, length = struct.unpack_from("<HHI", doc, directory)
        if rec_type != RT_PERSIST_DIRECTORY:
            raise ValueError("no PersistDirectoryAtom at %d" % directory)
        chain.append((edit, directory))
        pos, end = directory + 8, directory + 8 + length
        while pos < end:
            word = struct.unpack_from("<I", doc, pos)[0]
            pos += 4
            for i in range(word >> 20):
                persist.setdefault((word & 0xFFFFF) + i, struct.unpack_from("<I", doc, pos)[0])
                pos += 4
        if last_edit == 0:
            break
        edit = last_edit
    return persist, doc_ref, chain


def ex_embeds(doc, persist, doc_ref):
    """Per ExEmbed in the document's ExObjList: its offset and length, its CStrings by instance, and
    the storage record its ExOleObjAtom names."""
    doc_offset = persist[doc_ref]
    _, rec_type, length = struct.unpack_from("<HHI", doc, doc_offset)
    if rec_type != RT_DOCUMENT:
        raise ValueError("persist id %d is not the DocumentContainer" % doc_ref)
    found = []
    for list_offset, _, list_type, list_length in records(doc, doc_offset + 8, doc_offset + 8 + length):
        if list_type != RT_EX_OBJ_LIST:
            continue
        for offset, _, rec_type, rec_length in records(doc, list_offset + 8, list_offset + 8 + list_length):
            if rec_type != RT_EX_EMBED:
                continue
            entry = {"offset": offset, "length": rec_length, "list": list_offset, "strings": {}, "storage": None}
            for child, instance, child_type, child_length in records(doc, offset + 8, offset + 8 + rec_length):
                if child_type == RT_CSTRING:
                    entry["strings"][instance] = doc[child + 8:child + 8 + child_length].decode("utf-16-le")
                elif child_type == RT_EX_OLE_OBJ_ATOM:
                    entry["storage"] = persist.get(struct.unpack_from("<I", doc, child + 24)[0])
            found.append(entry)
    return found


def storage_bytes(doc, offset):
    """The compound file an ExOleObjStg holds; raises when it is not instance 1 with a 4-byte size
    and zlib data of exactly that size."""
    ver_inst, rec_type, length = struct.unpack_from("<HHI", doc, offset)
    if rec_type != RT_EX_OLE_OBJ_STG:
        raise ValueError("persist offset %d holds record 0x%04X, not ExOleObjStg" % (offset, rec_type))
    if ver_inst >> 4 != 1:
        raise ValueError("ExOleObjStg at %d is instance %d, not compressed" % (offset, ver_inst >> 4))
    size = struct.unpack_from("<I", doc, offset + 8)[0]
    data = zlib.decompress(doc[offset + 12:offset + 8 + length])
    if len(data) != size:
        raise ValueError("ExOleObjStg at %d inflates to %d bytes, not %d" % (offset, len(data), size))
    return data


def compobj(ole):
    """(user type, program id) from a CompObj stream, empty strings where absent."""
    if not ole.exists("\x01CompObj"):
        return "", ""
    data = ole.openstream("\x01CompObj").read()

    def ansi(pos):
        n = struct.unpack_from("<I", data, pos)[0]
        return data[pos + 4:pos + 4 + n].split(b"\0")[0].decode("latin-1"), pos + 4 + n
    try:
        user, pos = ansi(28)
        marker = struct.unpack_from("<I", data, pos)[0]
        pos = pos + 8 if marker in (0xFFFFFFFF, 0xFFFFFFFE) else pos + 4 if marker == 0 else ansi(pos)[1]
        program = ansi(pos)[0]
    except (struct.error, IndexError):
        return "", ""
    return user, program


def pictures(ole):
    """Kinds and sizes of the pictures in the Pictures stream."""
    found = []
    if ole.exists("Pictures"):
        data = ole.openstream("Pictures").read()
        for _, _, rec_type, length in records(data, 0, len(data)):
            found.append((BLIP_TYPES.get(rec_type, "0x%04X" % rec_type), length))
    return found


def kind_of(ole):
    streams = {"/".join(s) for s in ole.listdir()}
    if "PowerPoint Document" in streams:
        return "ppt"
    if "Workbook" in streams:
        return "xls"
    if "WordDocument" in streams:
        return "doc"
    if "package_stream" in streams:
        try:
            mime = zipfile.ZipFile(io.BytesIO(ole.openstream("package_stream").read())).read("mimetype").decode()
        except (zipfile.BadZipFile, KeyError):
            return "odf?"
        return "chart" if mime.endswith(".chart") else "odf:" + mime.rsplit(".", 1)[-1]
    return "other"


def analyse(data):
    """What a presentation's compound file holds: its pictures and, per ExEmbed, the program id,
    the storage's identity and kind, and for a presentation the same analysis one level down."""
    ole = olefile.OleFileIO(data)
    doc = ole.openstream("PowerPoint Document").read()
    current_edit = struct.unpack_from("<I", ole.openstream("Current User").read(), 16)[0]
    persist, doc_ref, _ = persist_directory(doc, current_edit)
    embeds = []
    for entry in ex_embeds(doc, persist, doc_ref):
        if entry["storage"] is None:
            raise ValueError("ExEmbed at %d names no stored object" % entry["offset"])
        stored = storage_bytes(doc, entry["storage"])
        inner = olefile.OleFileIO(stored)
        kind = kind_of(inner)
        user, program = compobj(inner)
        embeds.append({"program_id": entry["strings"].get(2), "strings": entry["strings"], "kind": kind,
                       "user_type": user, "compobj_program": program, "clsid": inner.root.clsid,
                       "digest": hashlib.sha256(stored).hexdigest(),
                       "nested": analyse(stored) if kind == "ppt" else None})
    return {"pictures": pictures(ole), "embeds": embeds}


def shape(tree):
    return tuple((e["kind"], shape(e["nested"]) if e["nested"] else ()) for e in tree["embeds"])


def describe(tree, depth=1):
    pics = ", ".join("%s %d B" % p for p in tree["pictures"]) or "none"
    lines = ["%spictures: %s" % ("  " * depth, pics)]
    for i, e in enumerate(tree["embeds"]):
        lines.append('%s[%d] %s: program id %s, CompObj "%s" %s, CLSID %s'
                     % ("  " * depth, i + 1, e["kind"], e["program_id"] or "-", e["user_type"],
                        e["compobj_program"] or "-", e["clsid"] or "-"))
        if e["nested"]:
            lines.extend(describe(e["nested"], depth + 2))
    return lines


def has_photo(tree, kind):
    return any(k == kind and size >= PHOTO_MIN_BYTES for k, size in tree["pictures"])


def page_counts(folder, work):
    """Pages of each file as LibreOffice renders it to PDF (one soffice run), None when it cannot."""
    pdfs = os.path.join(work, "pdf")
    soffice(work, ["--convert-to", "pdf", "--outdir", pdfs, *(os.path.join(folder, n) for n in NAMES)], timeout=600)
    counts = {}
    for name in NAMES:
        pdf = os.path.join(pdfs, name[:-4] + ".pdf")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout if os.path.exists(pdf) else ""
        counts[name] = next((int(l.split()[1]) for l in info.splitlines() if l.startswith("Pages:")), None)
    return counts


def check_file(name, path, pages, program_ids):
    """(description lines, failures) of one file."""
    want = EXPECTED[name]
    try:
        tree = analyse(path)
    except Exception as error:  # whatever the readers raise on a broken file is a failure of the check
        return [], ["%s: cannot read: %s" % (name, error)]
    lines = ["%s: %d bytes, %s pages in LibreOffice, embeds %s"
             % (name, os.path.getsize(path), pages, shape(tree) or "nothing")] + describe(tree)
    failures = []
    if pages != want["pages"]:
        failures.append("%s: LibreOffice renders %s pages, expected %d" % (name, pages, want["pages"]))
    if shape(tree) != want["embeds"]:
        failures.append("%s: embeds %s, expected %s" % (name, shape(tree), want["embeds"]))
    for index, deck in EMBEDDED_DECKS.get(name, {}).items():
        deck_path = os.path.join(os.path.dirname(path), deck)
        same = (index < len(tree["embeds"]) and os.path.exists(deck_path)
                and tree["embeds"][index]["digest"] == hashlib.sha256(pathlib.Path(deck_path).read_bytes()).hexdigest())
        lines.append("  embedded presentation [%d] is %s byte for byte: %s"
                     % (index + 1, deck, "yes" if same else "no"))
        if not same:
            failures.append("%s: embedded presentation [%d] is not %s byte for byte" % (name, index + 1, deck))
    # each level of embedded presentations still holds its own deck's photograph
    level = tree
    for depth, kind in enumerate(want["photos"]):
        if level is None or not has_photo(level, kind):
            failures.append("%s: no %s photograph of %d bytes or more at depth %d"
                            % (name, kind, PHOTO_MIN_BYTES, depth))
            break
        level = next((e["nested"] for e in level["embeds"] if e["nested"]), None)
    if program_ids is not None:
        stack = list(tree["embeds"])
        while stack:
            e = stack.pop()
            expected = PROGRAM_IDS.get(e["kind"], (None, None))[1] if program_ids else None
            if e["program_id"] != expected:
                failures.append("%s: a %s object has program id %s, expected %s" % (name, e["kind"], e["program_id"],
                                                                                   expected))
            stack.extend(e["nested"]["embeds"] if e["nested"] else ())
    return lines, failures


def check(folder, program_ids=None):
    """(description lines, failures) of the four files. program_ids: True to demand the CString
    program ids, False to demand none, None to accept either."""
    with tempfile.TemporaryDirectory(prefix="embedded-decks-check-") as work:
        counts = page_counts(folder, work)
    lines, failures = [], []
    for name in NAMES:
        more_lines, more_failures = check_file(name, os.path.join(folder, name), counts[name], program_ids)
        lines += more_lines
        failures += more_failures
    return lines, failures


# ----------------------------------------------------------------------------------------------
# Rewriting embedded objects: storages replaced, program ids (CString atoms) added

def cstring(instance, value):
    body = value.encode("utf-16-le")
    return struct.pack("<HHI", instance << 4, RT_CSTRING, len(body)) + body


def rewrite_embeds(data, storages, program_ids):
    """The presentation's compound file with the ExOleObjStg of the n-th ExEmbed holding
    storages[n] (a compound file, stored compressed), and with program_ids the menu name, program id
    and clipboard name CStrings (instances 1, 2 and 3) appended to every ExEmbed that has none, as
    PowerPoint writes them.

    Changing bytes in the PowerPoint Document stream moves what follows: the lengths of the ExEmbed,
    its ExObjList and the DocumentContainer grow by the CStrings; every persist directory offset, the
    UserEditAtom's offsets and the Current User stream's offset of the current edit shift by the
    bytes added before the place they point at. Nothing else in that stream holds an offset: persist
    objects refer to each other by persist id, and picture offsets are into the Pictures stream."""
    ole = olefile.OleFileIO(data)
    if any(len(path) != 1 for path in ole.listdir(streams=True, storages=True)):
        raise ValueError("only compound files with root-level streams alone are rewritten")
    doc = bytearray(ole.openstream("PowerPoint Document").read())
    current_user = bytearray(ole.openstream("Current User").read())
    current_edit = struct.unpack_from("<I", current_user, 16)[0]
    persist, doc_ref, chain = persist_directory(doc, current_edit)
    doc_offset = persist[doc_ref]
    doc_end = doc_offset + 8 + struct.unpack_from("<I", doc, doc_offset + 4)[0]

    edits = []  # (offset, bytes replaced there, new bytes)
    growth = {}  # container offset -> bytes its length grows by
    for index, entry in enumerate(ex_embeds(doc, persist, doc_ref)):
        if entry["storage"] is None or doc_offset <= entry["storage"] < doc_end:
            raise ValueError("ExEmbed %d names no stored object outside the DocumentContainer" % index)
        if index in storages:
            try:
                was = kind_of(olefile.OleFileIO(storage_bytes(doc, entry["storage"])))
            except Exception:  # truncated by LibreOffice: what replacing it is for
                was = "ppt"
            if was != "ppt":
                raise ValueError("ExEmbed %d holds %s, not the presentation to replace" % (index, was))
            ver_inst, rec_type, length = struct.unpack_from("<HHI", doc, entry["storage"])
            if rec_type != RT_EX_OLE_OBJ_STG or ver_inst >> 4 != 1:
                raise ValueError("ExEmbed %d names no compressed ExOleObjStg" % index)
            body = struct.pack("<I", len(storages[index])) + zlib.compress(storages[index], 6)
            edits.append((entry["storage"], 8 + length, struct.pack("<HHI", ver_inst, rec_type, len(body)) + body))
            kind = kind_of(olefile.OleFileIO(storages[index]))
        else:
            kind = kind_of(olefile.OleFileIO(storage_bytes(doc, entry["storage"])))
        if not program_ids or entry["strings"] or kind not in PROGRAM_IDS:
            continue
        added = b"".join(cstring(i + 1, value) for i, value in enumerate(PROGRAM_IDS[kind]))
        edits.append((entry["offset"] + 8 + entry["length"], 0, added))
        for container in (doc_offset, entry["list"], entry["offset"]):
            growth[container] = growth.get(container, 0) + len(added)
    if not edits:
        return data

    def moved(position):
        return position + sum(len(new) - replaced for at, replaced, new in edits if at + replaced <= position)

    for container, extra in growth.items():
        struct.pack_into("<I", doc, container + 4, struct.unpack_from("<I", doc, container + 4)[0] + extra)
    for edit, directory in chain:
        pos, end = directory + 8, directory + 8 + struct.unpack_from("<I", doc, directory + 4)[0]
        while pos < end:
            count = struct.unpack_from("<I", doc, pos)[0] >> 20
            pos += 4
            for _ in range(count):
                struct.pack_into("<I", doc, pos, moved(struct.unpack_from("<I", doc, pos)[0]))
                pos += 4
        last_edit, directory_offset = struct.unpack_from("<II", doc, edit + 16)
        struct.pack_into("<II", doc, edit + 16, moved(last_edit) if last_edit else 0, moved(directory_offset))
    struct.pack_into("<I", current_user, 16, moved(current_edit))
    for at, replaced, new in sorted(edits, key=lambda e: e[0], reverse=True):
        doc[at:at + replaced] = new

    streams = {path[0]: ole.openstream(path).read() for path in ole.listdir()}
    streams["PowerPoint Document"] = bytes(doc)
    streams["Current User"] = bytes(current_user)
    return write_compound_file(streams, ole.root.clsid)


def write_compound_file(streams, root_clsid):
    """A version 3 compound file (512-byte sectors) holding the given root-level streams."""
    sector, mini_sector, cutoff, free, end_of_chain = 512, 64, 4096, 0xFFFFFFFF, 0xFFFFFFFE
    names = sorted(streams, key=lambda n: (len(n), n.upper()))
    sectors, fat = [], []

    def place(payload):
        count = -(-len(payload) // sector)
        first = len(sectors)
        for i in range(count):
            sectors.append(payload[i * sector:(i + 1) * sector].ljust(sector, b"\0"))
            fat.append(first + i + 1 if i + 1 < count else end_of_chain)
        return first if count else end_of_chain

    mini_data, mini_fat, starts = bytearray(), [], {}
    for name in names:
        data = streams[name]
        if len(data) >= cutoff:
            starts[name] = place(data)
            continue
        count = -(-len(data) // mini_sector)
        first = len(mini_fat)
        starts[name] = first if count else end_of_chain
        mini_fat.extend(first + i + 1 if i + 1 < count else end_of_chain for i in range(count))
        mini_data += data.ljust(count * mini_sector, b"\0")
    mini_stream_start = place(bytes(mini_data))
    mini_fat_bytes = b"".join(struct.pack("<I", v) for v in mini_fat)
    mini_fat_start = place(mini_fat_bytes)

    def entry(name, kind, left, right, child, clsid, start, size):
        encoded = (name + "\0").encode("utf-16-le") if name else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, 1, left, right, child)
                + clsid + bytes(20) + struct.pack("<IQ", start, size))

    # the streams as a balanced binary tree under the root, every node black
    links = {}

    def subtree(lo, hi):
        if lo > hi:
            return free
        mid = (lo + hi) // 2
        links[mid] = (subtree(lo, mid - 1), subtree(mid + 1, hi))
        return mid + 1

    top = subtree(0, len(names) - 1)
    clsid = uuid.UUID(root_clsid).bytes_le if root_clsid else bytes(16)
    directory = [entry("Root Entry", 5, free, free, top, clsid, mini_stream_start, len(mini_data))]
    directory += [entry(name, 2, *links[i], free, bytes(16), starts[name], len(streams[name]))
                  for i, name in enumerate(names)]
    directory += [entry("", 0, free, free, free, bytes(16), 0, 0)] * (-len(directory) % 4)
    directory_start = place(b"".join(directory))

    # FAT sectors, and DIFAT sectors when more than the header's 109 FAT sectors are needed
    fat_count = difat_count = 0
    while True:
        need_fat = -(-(len(sectors) + fat_count + difat_count) // (sector // 4))
        need_difat = max(0, -(-(need_fat - 109) // 127))
        if (need_fat, need_difat) == (fat_count, difat_count):
            break
        fat_count, difat_count = need_fat, need_difat
    fat_first = len(sectors)
    difat_first = fat_first + fat_count
    fat.extend([0xFFFFFFFD] * fat_count + [0xFFFFFFFC] * difat_count)
    fat.extend([free] * (fat_count * (sector // 4) - len(fat)))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)
    sectors.extend(fat_bytes[i * sector:(i + 1) * sector] for i in range(fat_count))
    fat_ids = list(range(fat_first, fat_first + fat_count))
    for i in range(difat_count):
        ids = fat_ids[109 + 127 * i:109 + 127 * (i + 1)]
        following = difat_first + i + 1 if i + 1 < difat_count else end_of_chain
        sectors.append(b"".join(struct.pack("<I", v) for v in ids + [free] * (127 - len(ids)) + [following]))
    header_difat = fat_ids[:109] + [free] * (109 - min(109, fat_count))
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
              + struct.pack("<9I", 0, fat_count, directory_start, 0, cutoff,
                            mini_fat_start if mini_fat else end_of_chain, -(-len(mini_fat_bytes) // sector),
                            difat_first if difat_count else end_of_chain, difat_count)
              + b"".join(struct.pack("<I", v) for v in header_difat))
    return header + b"".join(sectors)


# ----------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Make or check presentations with embedded OLE objects.")
    parser.add_argument("folder")
    parser.add_argument("--check", action="store_true", help="only check the files already in the folder")
    parser.add_argument("--program-ids", action="store_true",
                        help="add menu name, program id and clipboard name CStrings to every ExEmbed "
                             "(with --check: demand them)")
    args = parser.parse_args()
    started = time.monotonic()
    if not args.check:
        make(args.folder, args.program_ids)
    lines, failures = check(args.folder, args.program_ids if not args.check or args.program_ids else None)
    failed = sorted({f.split(":")[0] for f in failures})
    if args.check:
        print("\n".join(lines + ["FAIL " + f for f in failures]))
        print("%d passed, %d failed" % (len(NAMES) - len(failed), len(failed)))
        return 1 if failures else 0
    if failures:
        print("\n".join(lines + ["FAIL " + f for f in failures]))
        return 1
    print("made and checked %s in %s in %.0f s: inner is embedded two levels down in outer%s" % (
        ", ".join("%s (%.1f MB)" % (n, os.path.getsize(os.path.join(args.folder, n)) / 1e6) for n in NAMES),
        args.folder, time.monotonic() - started, ", program ids added" if args.program_ids else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
