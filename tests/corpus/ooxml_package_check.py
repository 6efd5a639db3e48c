#!/usr/bin/env python3
"""Independent reader of Office Open XML packages (.pptx, .pptm, .ppsx, .ppsm, .potx, .potm).

Checks one package and lists every problem found: the ZIP archive (readable, CRCs, duplicate and
badly formed part names), the XML parts (well-formed, no DOCTYPE), [Content_Types].xml (every part
has a content type, no Override for a missing part), the relationships (internal targets resolve,
ids unique), and the pictures (bytes match the content type, raster pictures decode: JPEG with
djpeg, other raster formats with ImageMagick's convert).

With --original, the package is judged as a rewrite of the original whose picture parts may change:
every other part stays byte for byte, every picture the original references is still referenced,
changed pictures decode and keep a minimum size when one is given, and only problems the original
did not already have count.

--lenient lets the oddities real writers leave (TOLERABLE) pass, --tolerate CODE any problem code.

Exit status: 0 when no problem counts, 1 when one does, 2 for a wrong command line.
"""
import argparse
import binascii
import json
import posixpath
import re
import struct
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree
import xml.parsers.expat
import zipfile
from dataclasses import dataclass, field

CONTENT_TYPES = "[Content_Types].xml"
RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"

# Oddities that real writers leave in packages that common readers still open (--lenient): a folder
# entry in the archive, an Override for a part that is not there, an internal relationship whose
# target is missing, and a .rels part whose source part is missing. Content types and part names
# match without regard to case in every mode.
TOLERABLE = frozenset({
    "zip-folder-entry",
    "override-missing-part",
    "relationship-dangling",
    "relationships-orphan",
})

# A part larger than this is not read (the archive says how large it is before it is inflated).
PART_LIMIT = 1 << 30


@dataclass(frozen=True)
class Problem:
    code: str
    part: str
    message: str
    subject: str = ""  # what, besides the part, tells two problems of one code apart

    def key(self):
        return (self.code, self.part.lower(), self.subject.lower())

    def text(self):
        return f"{self.code}: {self.part or '(package)'}: {self.message}"


@dataclass
class Relationship:
    source: str       # part name of the source ("/" for the package)
    rels_part: str
    rel_id: str
    rel_type: str
    target: str
    external: bool
    resolved: str     # part name the internal target names ("" for external ones)


@dataclass
class Package:
    """What one reading of a package found."""
    path: str
    problems: list = field(default_factory=list)
    parts: dict = field(default_factory=dict)           # part name -> bytes (unreadable parts left out)
    damaged: set = field(default_factory=set)           # names of the parts that do not read back
    content_types: dict = field(default_factory=dict)   # part name -> content type
    relationships: list = field(default_factory=list)
    sizes: dict = field(default_factory=dict)          # picture part -> decoded (width, height)
    readable: bool = False

    def add(self, code, part, message, subject=""):
        self.problems.append(Problem(code, part, message, subject))

    def lookup(self, name):
        """The part named `name` (case-insensitive, percent-decoding ignored), or ""."""
        return self._index().get(fold(name), "")

    def _index(self):
        if not hasattr(self, "_folded"):
            self._folded = {fold(name): name for name in self.parts}
            self._folded.update({fold(name): name for name in self.damaged})
        return self._folded

    def pictures(self):
        return {name for name, kind in self.content_types.items() if is_picture(kind) and name in self.parts}

    def picture_references(self):
        """(source part, relationship id) -> picture part, for internal relationships to pictures."""
        pictures = self.pictures()
        return {(rel.source, rel.rel_id): rel.resolved for rel in self.relationships
                if not rel.external and rel.resolved in pictures}


def fold(name):
    return urllib.parse.unquote(name).lower()


def is_picture(content_type):
    return content_type.lower().startswith("image/")


def is_xml(content_type):
    kind = content_type.lower().split(";")[0].strip()
    return kind.endswith("+xml") or kind.endswith("/xml")


# ---------------------------------------------------------------------------------------------
# Part names

PCHAR = re.compile(r"(?:[A-Za-z0-9\-._~!$&'()*+,;=:@]|%[0-9A-Fa-f]{2})+\Z")
UNRESERVED = re.compile(r"[A-Za-z0-9\-._~]")


def part_name_faults(name):
    """Why `name` (with its leading slash) is not a valid part name; empty when it is one."""
    faults = []
    if name in ("", "/"):
        return ["is empty"]
    if not name.startswith("/"):
        faults.append("does not start with a slash")
    if name.endswith("/"):
        faults.append("ends with a slash")
    segments = name[1:].split("/")
    if name.endswith("/"):
        segments.pop()
    for segment in segments:
        if segment == "":
            faults.append("has an empty segment")
            continue
        if not PCHAR.match(segment):
            faults.append(f"segment {segment!r} holds characters a part name may not hold")
        for escape in re.findall(r"%([0-9A-Fa-f]{2})", segment):
            character = chr(int(escape, 16))
            if character in "/\\":
                faults.append(f"segment {segment!r} holds an encoded slash")
            elif UNRESERVED.match(character):
                faults.append(f"segment {segment!r} encodes the unreserved character {character!r}")
        if segment.endswith("."):
            faults.append(f"segment {segment!r} ends with a dot")
    return sorted(set(faults))


# ---------------------------------------------------------------------------------------------
# XML

class XmlFault(Exception):
    pass


def parse_xml(data):
    """The root element of `data`; XmlFault when it is not well-formed or has a DOCTYPE (no DTD,
    entity declaration or external entity is ever read)."""
    parser = xml.parsers.expat.ParserCreate()
    parser.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    def doctype(*_):
        raise XmlFault("has a DOCTYPE declaration")

    def entity(*_):
        raise XmlFault("declares an entity")

    def external(*_):
        raise XmlFault("refers to an external entity")

    parser.StartDoctypeDeclHandler = doctype
    parser.EntityDeclHandler = entity
    parser.ExternalEntityRefHandler = external
    try:
        parser.Parse(data, True)
    except XmlFault:
        raise
    except xml.parsers.expat.ExpatError as error:
        raise XmlFault(f"is not well-formed XML ({xml.parsers.expat.ErrorString(error.code)}, "
                       f"line {error.lineno} column {error.offset})") from None
    except (ValueError, RecursionError) as error:
        raise XmlFault(f"is not well-formed XML ({error})") from None
    # Safe now: no DOCTYPE, so no entity the tree builder could expand.
    return ElementTree.fromstring(data)


def local_name(element):
    return element.tag.rsplit("}", 1)[-1]


# ---------------------------------------------------------------------------------------------
# Pictures

def _png_size(data):
    if len(data) >= 24 and data[12:16] == b"IHDR":
        return struct.unpack(">II", data[16:24])
    return None


def _jpeg_size(data):
    offset = 2
    while offset + 4 <= len(data):
        if data[offset] != 0xFF:
            return None
        marker = data[offset + 1]
        if marker == 0xFF:
            offset += 1
            continue
        if marker in (0x01, 0xD8) or 0xD0 <= marker <= 0xD7:
            offset += 2
            continue
        length = struct.unpack(">H", data[offset + 2:offset + 4])[0]
        if length < 2:
            return None
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            if offset + 9 > len(data):
                return None
            height, width = struct.unpack(">HH", data[offset + 5:offset + 9])
            return width, height
        offset += 2 + length
    return None


def _emf(data):
    return len(data) >= 44 and data[0:4] == b"\x01\x00\x00\x00" and data[40:44] == b" EMF"


def _wmf(data):
    return data[0:4] == b"\xd7\xcd\xc6\x9a" or data[0:4] in (b"\x01\x00\x09\x00", b"\x02\x00\x09\x00")


def _svg(data):
    try:
        root = parse_xml(data)
    except (XmlFault, ElementTree.ParseError):
        return False
    return local_name(root) == "svg"


# content type -> (format name, does the start of the bytes match, ImageMagick coder or None)
FORMATS = {
    "image/png": ("PNG", lambda d: d.startswith(b"\x89PNG\r\n\x1a\n"), "png"),
    "image/jpeg": ("JPEG", lambda d: d.startswith(b"\xff\xd8\xff"), "jpeg"),
    "image/gif": ("GIF", lambda d: d[:6] in (b"GIF87a", b"GIF89a"), "gif"),
    "image/bmp": ("BMP", lambda d: d.startswith(b"BM"), "bmp"),
    "image/tiff": ("TIFF", lambda d: d[:4] in (b"II*\x00", b"MM\x00*"), "tiff"),
    "image/webp": ("WebP", lambda d: d[:4] == b"RIFF" and d[8:12] == b"WEBP", "webp"),
    "image/x-emf": ("EMF", _emf, None),
    "image/x-wmf": ("WMF", _wmf, None),
    "image/svg+xml": ("SVG", _svg, None),
    "image/vnd.ms-photo": ("JPEG XR", lambda d: d[:3] == b"II\xbc", None),
    "image/x-icon": ("ICO", lambda d: d[:4] == b"\x00\x00\x01\x00", None),
}
ALIASES = {
    "image/jpg": "image/jpeg", "image/pjpeg": "image/jpeg", "image/x-png": "image/png",
    "image/x-bmp": "image/bmp", "image/x-ms-bmp": "image/bmp", "image/tif": "image/tiff",
    "image/x-tiff": "image/tiff", "image/emf": "image/x-emf", "image/wmf": "image/x-wmf",
}


def picture_format(content_type):
    kind = content_type.lower().split(";")[0].strip()
    return FORMATS.get(ALIASES.get(kind, kind))


def sniff(data):
    """The name of the format the bytes start like, or "unknown"."""
    for name, matches, _ in FORMATS.values():
        if name != "SVG" and matches(data):
            return name
    return "unknown"


def _run(command, data):
    try:
        done = subprocess.run(command, input=data, capture_output=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, str(error)
    message = done.stderr.decode("utf-8", "replace").strip().splitlines()
    return done, (message[0] if message else f"exit status {done.returncode}")


def decode(content_type, data):
    """(width, height) of a raster picture after decoding all of it, None for a picture that is not
    decoded here (vector or unknown formats); raises ValueError when decoding fails."""
    found = picture_format(content_type)
    if not found or not found[2]:
        return None
    name, _, coder = found
    if name == "PNG":
        _walk_png(data)
    if name == "JPEG":
        # djpeg stops with status 2 on warnings such as a premature end of the data.
        done, message = _run(["djpeg", "-fast", "-outfile", "/dev/null"], data)
        size = _jpeg_size(data)
        if done is not None and done.returncode == 0 and size:
            return size
        djpeg_message = message
    else:
        djpeg_message = None
    done, message = _run(["convert", "-regard-warnings", f"{coder}:-[0]", "-format", "%w %h\n", "info:"], data)
    if done is not None and done.returncode == 0:
        fields = done.stdout.decode("ascii", "replace").split()
        if len(fields) >= 2 and fields[0].isdigit() and fields[1].isdigit():
            return int(fields[0]), int(fields[1])
        message = "no size in the decoder's output"
    if djpeg_message:
        message = f"djpeg: {djpeg_message}; convert: {message}"
    raise ValueError(f"does not decode as {name} ({message})")


def _walk_png(data):
    """Checks every chunk's length and CRC up to IEND."""
    offset = 8
    while True:
        if offset + 12 > len(data):
            raise ValueError("does not decode as PNG (the data ends before IEND)")
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        if offset + 12 + length > len(data):
            raise ValueError(f"does not decode as PNG (chunk {kind!r} runs past the end)")
        body = data[offset + 4:offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        if binascii.crc32(body) & 0xFFFFFFFF != crc:
            raise ValueError(f"does not decode as PNG (chunk {kind!r} has a wrong CRC)")
        offset += 12 + length
        if kind == b"IEND":
            return


# ---------------------------------------------------------------------------------------------
# Reading a package

def rels_source(rels_name):
    """The source part of a relationships part ("/" for the package), or None for a name that is
    not one of a relationships part."""
    folder, base = posixpath.split(rels_name)
    if posixpath.basename(folder) != "_rels" or not base.lower().endswith(".rels"):
        return None
    owner = posixpath.dirname(folder)
    source = base[:-len(".rels")]
    if source == "":
        return "/" if owner == "/" else None
    return posixpath.join(owner, source)


def resolve_target(source, target):
    """The part name an internal target names, or None when it leaves the package."""
    path = urllib.parse.urlsplit(target).path
    if path == "":
        return source if source != "/" else None  # a same-document reference such as "#slide2"
    if path.startswith("/"):
        joined = path
    else:
        base = "/" if source == "/" else posixpath.dirname(source)
        joined = posixpath.join(base, path)
    parts = []
    for segment in joined.split("/"):
        if segment in ("", "."):
            continue
        if segment == "..":
            if not parts:
                return None
            parts.pop()
        else:
            parts.append(segment)
    return "/" + "/".join(parts)


def read_package(path):
    package = Package(path)
    try:
        archive = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError, ValueError, EOFError, NotImplementedError) as error:
        package.add("zip-unreadable", "", f"not a readable ZIP archive ({error})")
        return package
    with archive:
        package.readable = True
        _read_entries(package, archive)
    content_types_data = package.parts.pop("/" + CONTENT_TYPES, None)
    _check_content_types(package, content_types_data)
    _check_xml(package)
    _read_relationships(package)
    _check_pictures(package)
    return package


def _read_entries(package, archive):
    seen = {}
    names = []
    for info in archive.infolist():
        name = info.filename
        folded = name.lower()
        if folded in seen:
            package.add("zip-duplicate-name", "/" + name,
                        f"the archive holds this name more than once (also as {seen[folded]!r})", name)
            continue
        seen[folded] = name
        if name.endswith("/") and info.file_size == 0:
            package.add("zip-folder-entry", "/" + name, "the archive holds a folder entry, which is no part")
            continue
        part = "/" + name
        if name != CONTENT_TYPES:
            for fault in part_name_faults(part):
                package.add("part-name", part, f"not a valid part name: {fault}", fault)
        names.append(part)
        if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            package.add("zip-compression", part, f"compression method {info.compress_type}; a package "
                        "stores or deflates its parts")
        if info.flag_bits & 0x1:
            package.add("zip-entry-unreadable", part, "the entry is encrypted")
            package.damaged.add(part)
            continue
        if info.file_size > PART_LIMIT:
            package.add("zip-entry-unreadable", part, f"the entry is larger than {PART_LIMIT} bytes")
            package.damaged.add(part)
            continue
        try:
            with archive.open(info) as stream:
                data = stream.read(PART_LIMIT + 1)
        except zipfile.BadZipFile as error:
            code = "zip-crc" if "CRC" in str(error) else "zip-entry-unreadable"
            package.add(code, part, f"the entry does not read back ({error})")
            package.damaged.add(part)
            continue
        except Exception as error:  # zlib.error, EOFError, NotImplementedError and others alike
            package.add("zip-entry-unreadable", part, f"the entry does not read back ({error})")
            package.damaged.add(part)
            continue
        package.parts[part] = data
    # A part name that is the start of another's, segment by segment, is not allowed.
    folded = {name.lower() for name in names}
    for name in names:
        prefix = name.lower()
        while True:
            prefix = posixpath.dirname(prefix)
            if prefix in ("", "/"):
                break
            if prefix in folded:
                package.add("part-name", name, f"the part name continues the part name {prefix!r}", prefix)
                break


def _check_content_types(package, data):
    part = "/" + CONTENT_TYPES
    if not package.readable:
        return
    if data is None:
        package.add("content-types-missing", part, "the package has no [Content_Types].xml")
        return
    try:
        root = parse_xml(data)
    except XmlFault as fault:
        package.add("xml-doctype" if "DOCTYPE" in str(fault) else "xml-malformed", part, str(fault))
        return
    if root.tag != f"{{{CONTENT_TYPES_NS}}}Types":
        package.add("content-types-malformed", part, f"the root element is {root.tag}, not Types in the "
                    "content-types namespace")
    defaults, overrides = {}, {}
    for element in root:
        tag = local_name(element)
        if tag == "Default":
            extension = element.get("Extension", "").lower()
            kind = element.get("ContentType")
            if not extension or not kind:
                package.add("content-types-malformed", part, "a Default without Extension or ContentType")
            elif extension in defaults:
                package.add("content-types-malformed", part, f"two Defaults for extension {extension!r}",
                            extension)
            else:
                defaults[extension] = kind
        elif tag == "Override":
            name = element.get("PartName", "")
            kind = element.get("ContentType")
            if not name or not kind:
                package.add("content-types-malformed", part, "an Override without PartName or ContentType")
            elif name.lower() in overrides:
                package.add("content-types-malformed", part, f"two Overrides for {name!r}", name)
            else:
                overrides[name.lower()] = (name, kind)
    for folded, (name, _) in sorted(overrides.items()):
        if not package.lookup(name):
            package.add("override-missing-part", name, "[Content_Types].xml has an Override for a part "
                        "that is not in the package")
    for name in sorted(package.parts):
        override = overrides.get(name.lower()) or overrides.get(urllib.parse.unquote(name).lower())
        base = name.rsplit("/", 1)[-1]
        extension = base.rsplit(".", 1)[1].lower() if "." in base else ""
        if override:
            package.content_types[name] = override[1]
        elif extension in defaults:
            package.content_types[name] = defaults[extension]
        else:
            package.add("content-type-undeclared", name, "no Default or Override gives this part a "
                        "content type")


def _check_xml(package):
    for name, data in sorted(package.parts.items()):
        if name.lower().endswith(".rels") or is_xml(package.content_types.get(name, "")):
            try:
                parse_xml(data)
            except XmlFault as fault:
                package.add("xml-doctype" if "DOCTYPE" in str(fault) else "xml-malformed", name, str(fault))


def _read_relationships(package):
    for rels_name in sorted(package.parts):
        if not rels_name.lower().endswith(".rels"):
            continue
        source = rels_source(rels_name)
        if source is None:
            package.add("relationships-misplaced", rels_name, "a .rels part outside a _rels folder")
            continue
        if source != "/" and not package.lookup(source):
            package.add("relationships-orphan", rels_name, f"the source part {source} is not in the package")
        try:
            root = parse_xml(package.parts[rels_name])
        except XmlFault:
            continue  # already reported
        if root.tag != f"{{{RELATIONSHIPS_NS}}}Relationships":
            package.add("relationship-malformed", rels_name, f"the root element is {root.tag}, not "
                        "Relationships in the relationships namespace")
            continue
        ids = set()
        for element in root:
            if element.tag != f"{{{RELATIONSHIPS_NS}}}Relationship":
                continue
            rel_id = element.get("Id", "")
            rel_type = element.get("Type", "")
            target = element.get("Target")
            external = element.get("TargetMode", "Internal") == "External"
            if not rel_id or not rel_type or target is None:
                package.add("relationship-malformed", rels_name, f"relationship {rel_id or '(no Id)'} lacks "
                            "an Id, a Type or a Target", rel_id)
                continue
            if rel_id in ids:
                package.add("relationship-duplicate-id", rels_name, f"the id {rel_id} is used twice", rel_id)
            ids.add(rel_id)
            resolved = ""
            if not external:
                name = resolve_target(source, target)
                resolved = package.lookup(name) if name else ""
                if not resolved:
                    where = "leaves the package" if name is None else f"names {name}, which is not in the package"
                    package.add("relationship-dangling", rels_name, f"{rel_id} -> {target!r} {where}", target)
            package.relationships.append(
                Relationship(source, rels_name, rel_id, rel_type, target, external, resolved))


def _check_pictures(package):
    for name in sorted(package.pictures()):
        kind = package.content_types[name]
        data = package.parts[name]
        found = picture_format(kind)
        if not found:
            continue  # a picture format this reader does not know: not judged
        format_name, matches, _ = found
        if not matches(data):
            package.add("picture-magic", name, f"content type {kind} but the bytes look like {sniff(data)}",
                        kind)
            continue
        try:
            package.sizes[name] = decode(kind, data)
        except ValueError as error:
            package.add("picture-decode", name, str(error))


# ---------------------------------------------------------------------------------------------
# Comparing with the original

def parse_size(text):
    match = re.fullmatch(r"\s*(\d+)\s*[xX]\s*(\d+)\s*", str(text))
    if not match:
        raise ValueError(f"not a size WxH: {text!r}")
    return int(match.group(1)), int(match.group(2))


def load_min_sizes(path):
    """Minimum sizes from a JSON file: an object of part name -> "WxH" or [W, H], or a list of
    objects with "part" and "min_width"/"min_height" (or "width"/"height"), or an object holding
    such a list under "pictures"."""
    with open(path, encoding="utf-8") as stream:
        document = json.load(stream)
    if isinstance(document, dict) and isinstance(document.get("pictures"), list):
        document = document["pictures"]
    sizes = {}
    if isinstance(document, dict):
        for part, size in document.items():
            sizes[part] = tuple(size) if isinstance(size, list) else parse_size(size)
    elif isinstance(document, list):
        for entry in document:
            width = entry.get("min_width", entry.get("width"))
            height = entry.get("min_height", entry.get("height"))
            if "part" in entry and width is not None and height is not None:
                sizes[entry["part"]] = (int(width), int(height))
    else:
        raise ValueError("the minimum-size file holds neither an object nor a list")
    return {("/" + part.lstrip("/")).lower(): size for part, size in sizes.items()}


def compare(output, original, min_sizes):
    """Problems of `output` as a rewrite of `original`, and a list of the pictures that changed."""
    problems = []
    changes = []
    if not output.readable or not original.readable:
        return problems, changes
    original_pictures = original.pictures()
    references = original.picture_references()
    picture_sources = {source for source, _ in references}
    exempt = original_pictures | picture_sources
    for name, data in sorted(original.parts.items()):
        if name.lower().endswith(".rels") or name in exempt:
            if name in picture_sources and not output.lookup(name):
                problems.append(Problem("original-part-missing", name, "the part is not in the output"))
            continue
        present = output.lookup(name)
        if not present:
            problems.append(Problem("original-part-missing", name, "the part is not in the output"))
        elif present in output.parts and output.parts[present] != data:
            problems.append(Problem("original-part-changed", name,
                                    f"the part differs from the original ({len(data)} -> "
                                    f"{len(output.parts[present])} bytes)"))
    output_pictures = output.pictures()
    for name in sorted(output.parts):
        if not original.lookup(name) and name not in output_pictures and not name.lower().endswith(".rels"):
            problems.append(Problem("output-part-added", name, "the output has a part the original does "
                                    "not have that is no picture"))
    output_references = output.picture_references()
    output_relationships = {(rel.source.lower(), rel.rel_id): rel for rel in output.relationships}
    mapping = {}
    for (source, rel_id), old in sorted(references.items()):
        rel = output_relationships.get((source.lower(), rel_id))
        new = output_references.get((rel.source, rel_id)) if rel else None
        if not new:
            problems.append(Problem("picture-reference-lost", old, f"{source} no longer refers to a picture "
                                    f"through {rel_id}", f"{source} {rel_id}"))
            continue
        before = next(r for r in original.relationships if (r.source, r.rel_id) == (source, rel_id))
        if rel.rel_type != before.rel_type:
            problems.append(Problem("relationship-type-changed", rel.rels_part, f"{rel_id} has the type "
                                    f"{rel.rel_type}, not {before.rel_type}", rel_id))
        mapping.setdefault(old, set()).add(new)
    for old, news in sorted(mapping.items()):
        for new in sorted(news):
            if new == output.lookup(old) and output.parts[new] == original.parts[old]:
                continue
            old_size = original.sizes.get(old)
            new_size = output.sizes.get(new)
            change = {"original": old, "output": new,
                      "original_type": original.content_types[old], "output_type": output.content_types[new],
                      "original_bytes": len(original.parts[old]), "output_bytes": len(output.parts[new]),
                      "original_size": list(old_size) if old_size else None,
                      "output_size": list(new_size) if new_size else None}
            changes.append(change)
            wanted = min_sizes.get(old.lower()) or min_sizes.get(new.lower())
            if wanted and new_size and (new_size[0] < wanted[0] or new_size[1] < wanted[1]):
                problems.append(Problem("picture-too-small", new,
                                        f"{new_size[0]}x{new_size[1]} is smaller than the minimum "
                                        f"{wanted[0]}x{wanted[1]} (from {old})"))
    return problems, changes


# ---------------------------------------------------------------------------------------------
# The whole check

@dataclass
class Report:
    path: str
    problems: list       # the problems that count
    tolerated: list      # problems found that do not count (tolerated, or also in the original)
    changes: list        # changed pictures (with --original)

    def ok(self):
        return not self.problems

    def as_json(self):
        def entries(problems):
            return [{"code": p.code, "part": p.part, "message": p.message} for p in problems]
        return {"path": self.path, "ok": self.ok(), "problems": entries(self.problems),
                "tolerated": entries(self.tolerated), "changed_pictures": self.changes}


def check(path, original=None, min_sizes=None, tolerate=()):
    """Checks the package at `path`; with `original`, as a rewrite of that package. Problems whose
    code is in `tolerate`, and with an original, problems the original has as well, do not count."""
    package = read_package(path)
    found = list(package.problems)
    changes = []
    baseline = set()
    if original is not None:
        source = read_package(original)
        baseline = {problem.key() for problem in source.problems}
        extra, changes = compare(package, source, {k.lower(): v for k, v in (min_sizes or {}).items()})
        found += extra
    # An output that is no readable archive counts even when the original is not one either.
    counted = [p for p in found if p.code not in tolerate and (p.key() not in baseline or p.code == "zip-unreadable")]
    counted_set = set(counted)
    tolerated = [p for p in found if p not in counted_set]
    return Report(path, counted, tolerated, changes)


def _size_text(size):
    return f"{size[0]}x{size[1]}" if size else "-"


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", help="the package to check")
    parser.add_argument("--original", help="the package the output was written from")
    parser.add_argument("--min-size", action="append", default=[], metavar="PART=WxH",
                        help="smallest pixel size a changed picture may have (original or output part name)")
    parser.add_argument("--min-sizes", metavar="JSON", help="minimum sizes from a JSON file")
    parser.add_argument("--tolerate", action="append", default=[], metavar="CODE",
                        help="a problem code that does not count (may repeat, or be comma-separated)")
    parser.add_argument("--lenient", action="store_true",
                        help="tolerate the oddities real writers leave: " + ", ".join(sorted(TOLERABLE)))
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    options = parser.parse_args(arguments)
    min_sizes = {}
    try:
        if options.min_sizes:
            min_sizes.update(load_min_sizes(options.min_sizes))
        for entry in options.min_size:
            part, _, size = entry.partition("=")
            min_sizes[("/" + part.lstrip("/")).lower()] = parse_size(size)
    except (OSError, ValueError, AttributeError, TypeError) as error:
        parser.error(f"minimum sizes: {error}")
    tolerate = {code for entry in options.tolerate for code in entry.split(",") if code}
    if options.lenient:
        tolerate |= TOLERABLE
    report = check(options.output, options.original, min_sizes, tolerate)
    if options.json:
        print(json.dumps(report.as_json(), indent=2))
    else:
        for problem in report.problems:
            print(problem.text())
        for problem in report.tolerated:
            print("tolerated " + problem.text())
        for change in report.changes:
            print(f"changed picture: {change['original']} ({change['original_type']}, "
                  f"{_size_text(change['original_size'])}, {change['original_bytes']} bytes) -> "
                  f"{change['output']} ({change['output_type']}, {_size_text(change['output_size'])}, "
                  f"{change['output_bytes']} bytes)")
        print(f"{options.output}: {'ok' if report.ok() else f'{len(report.problems)} problem(s)'}")
    return 0 if report.ok() else 1


if __name__ == "__main__":
    sys.exit(main())
